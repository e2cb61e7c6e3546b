// Coherence of the card and the CPU mirror: uploads, fills and copies on the card, the pack into the
// native copy, the readback, the 24-bit display policy, switches of back end, and the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/present/sw_present.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_state.h"
#include "renderer_sw/sw_renderer.h"
#include "support/gl_test_context.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

namespace {

class GlCoherence : public testing::Test {
protected:
    void TearDown() override
    {
        gl_test_stop();
        gpu_scene_reset();
    }
    void start(int scale, u16 fill = 0) { ASSERT_TRUE(gl_scene_start(scale, fill)); }
};

// The high-resolution surface's pixel as RGBA bytes, and its stencil.
u32 hr_rgba(int hx, int hy)
{
    u8 p[4] = {};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    glReadPixels(hx, hy, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return static_cast<u32>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}

u8 hr_stencil(int hx, int hy)
{
    u8 s = 0xEE;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(hx, hy, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return s;
}

GlCohEntry last_event(u64 back = 1)
{
    GlCohEntry e = {};
    EXPECT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - back, &e), 1);
    return e;
}

// ---- the upload queue ----

TEST_F(GlCoherence, UploadQueueWrapsMergesAndFlushesTheSixteenthRectangle)
{
    start(1);
    gl_renderer_flush_cpu_uploads();
    ASSERT_EQ(g_gl.coh.up_nrects, 0);
    // A transfer across both VRAM edges queues its four parts.
    std::vector<u16> words(16 * 16, 0x1234);
    gr_vram_transfer_in(1020, 510, 16, 16, words.data());
    const i32 want[4][4] = {{1020, 510, 1023, 511}, {0, 510, 11, 511}, {1020, 0, 1023, 13}, {0, 0, 11, 13}};
    ASSERT_EQ(g_gl.coh.up_nrects, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::equal(want[i], want[i] + 4, g_gl.coh.up_rects[i])) << "part " << i;
    const GlCohEntry upload = last_event();
    EXPECT_EQ(upload.kind, GL_COH_UPLOAD);
    EXPECT_EQ(upload.x1, 1035);

    // Side by side on the same lines they merge; one column apart they do not.
    gl_renderer_flush_cpu_uploads();
    up_add(0, 0, 9, 9);
    up_add(10, 0, 19, 9);
    EXPECT_EQ(g_gl.coh.up_nrects, 1);
    EXPECT_EQ(g_gl.coh.up_rects[0][2], 19);
    up_add(21, 0, 29, 9);
    EXPECT_EQ(g_gl.coh.up_nrects, 2);
    up_add(2, 2, 3, 3);
    EXPECT_EQ(g_gl.coh.up_nrects, 2) << "a rectangle inside a queued one adds nothing";

    // Seventeen disjoint pixels: the seventeenth flushes the sixteen before it.
    gl_renderer_flush_cpu_uploads();
    const u64 before = gl_renderer_coh_total();
    for (int i = 0; i < 17; ++i)
        up_add(i * 4, 100, i * 4, 100);
    EXPECT_EQ(g_gl.coh.up_nrects, 1);
    EXPECT_EQ(gl_renderer_coh_total() - before, 16u) << "one flush event per flushed rectangle";
    EXPECT_EQ(last_event().kind, GL_COH_FLUSH);
}

TEST_F(GlCoherence, WithoutTheCardTheSeventeenthRectangleCollapsesTheQueue)
{
    gpu_scene_reset();
    g_gl.coh.up_nrects = 0;
    for (int i = 0; i < 17; ++i)
        up_add(i * 4, 100 + i, i * 4, 100 + i);
    ASSERT_EQ(g_gl.coh.up_nrects, 1);
    const i32 box[4] = {0, 100, 64, 116};
    EXPECT_TRUE(std::equal(box, box + 4, g_gl.coh.up_rects[0]));
    g_gl.coh.up_nrects = 0;
}

// The mask bit travels in alpha and, through the two passes of the upload, into stencil bit 0.
TEST_F(GlCoherence, UploadedMaskBitReachesAlphaAndStencilOfItsBlock)
{
    start(2);
    const u16 words[2] = {0x8000, 0x7FFF};
    gr_vram_transfer_in(10, 10, 2, 1, words);
    gl_renderer_flush_cpu_uploads();
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            EXPECT_EQ(hr_rgba(20 + dx, 20 + dy), 0xFF000000u);
            EXPECT_EQ(hr_stencil(20 + dx, 20 + dy) & 1, 1);
            EXPECT_EQ(hr_rgba(22 + dx, 20 + dy), 0x00F8F8F8u);
            EXPECT_EQ(hr_stencil(22 + dx, 20 + dy) & 1, 0);
        }
    }
    EXPECT_EQ(gl_peek_region(10, 10, 2, 1), std::vector<u16>(words, words + 2));
}

// The pack takes the top-left sample of each native pixel, rounds each channel to 8 bits and keeps 5.
TEST_F(GlCoherence, PackOfAHighResolutionPixel)
{
    start(2);
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(10, 10, 1, 1);  // only the top-left sample of native pixel (5, 5)
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(12, 12, 2, 2);  // native pixel (6, 6) but its top-left sample
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::vector<u16> got = gl_peek_region(5, 5, 2, 2);
    EXPECT_EQ(got[0], 31 | 16 << 5 | 0x8000);
    EXPECT_EQ(got[3], 31 | 16 << 5 | 0x8000);
    glFinish();
}

// ---- fills and copies on the card ----

TEST_F(GlCoherence, FillWrapsIntoFourSegmentsMarksThemAllAndRecordsTheUnwrappedRectangle)
{
    start(2);
    gl_renderer_flush_cpu_uploads();
    std::fill(std::begin(g_gl.coh.present_dirty), std::end(g_gl.coh.present_dirty), u64{0});
    const u16 c = rgb555(3, 9, 27);
    gr_fill_rect(1000, 500, 64, 32, c);
    const GlCohEntry e = last_event();
    EXPECT_EQ(e.kind, GL_COH_FILL);
    EXPECT_EQ(e.x0, 1000);
    EXPECT_EQ(e.y0, 500);
    EXPECT_EQ(e.x1, 1063);
    EXPECT_EQ(e.y1, 531);
    struct Segment {
        int x, y, w, h;
    };
    for (const Segment& s :
         {Segment{1000, 500, 24, 12}, Segment{0, 500, 40, 12}, Segment{1000, 0, 24, 20}, Segment{0, 0, 40, 20}}) {
        EXPECT_EQ(gl_peek_region(s.x, s.y, s.w, s.h), std::vector<u16>(static_cast<size_t>(s.w) * s.h, c))
            << s.x << ", " << s.y;
        EXPECT_EQ(gl_renderer_present_rect_dirty(s.x, s.y, s.w, s.h), 1) << "segment " << s.x << ", " << s.y;
    }
    EXPECT_EQ(gl_peek_region(40, 0, 1, 20), std::vector<u16>(20, 0)) << "the wrapped part stops at column 39";
    EXPECT_EQ(gl_peek_region(0, 20, 40, 1), std::vector<u16>(40, 0));
    EXPECT_EQ(gl_renderer_present_rect_dirty(100, 100, 16, 16), 0);

    // A fill with no width does nothing on the card.
    const u64 events = gl_renderer_coh_total();
    gr_fill_rect(200, 200, 0, 10, c);
    EXPECT_EQ(gl_renderer_coh_total(), events);
}

TEST_F(GlCoherence, CopyIsClippedAtTheSourceEdge)
{
    start(1);
    scene_upload(0, 0, 1024, 4, [](int x, int y) { return static_cast<u16>(x + y * 7); });
    gr_copy_rect(1000, 0, 0, 100, 100, 4);
    const GlCohEntry src = last_event(2), dst = last_event();
    const std::vector<u16> got = gl_peek_region(0, 100, 100, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(got[y * 100 + x], x < 24 ? 1000 + x + y * 7 : 0) << x << ", " << y;
    EXPECT_EQ(src.kind, GL_COH_COPY_SRC);
    EXPECT_EQ(src.x1, 1023);
    EXPECT_EQ(dst.kind, GL_COH_COPY);
    EXPECT_EQ(dst.x1, 23);
}

// A copy larger than the scratch may grow to goes through the scratch in tiles, in the console's order.
TEST_F(GlCoherence, CopyWhoseScratchCannotGrowGoesInTiles)
{
    start(4);
    scene_upload(0, 0, 1024, 300, [](int x, int y) { return static_cast<u16>((x * 3 + y * 5) & 0x7FFF); });
    gl_renderer_flush_cpu_uploads();
    std::vector<u16> want(vram, vram + 1024 * 512);
    g_gl.scale.max_dim = 2048;  // the scratch holds 512 x 512 native pixels at 4x and may not grow
    testing::internal::CaptureStdout();
    gr_copy_rect(0, 0, 10, 40, 1000, 200);  // downwards onto itself
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("kivrel: GL copy/stencil scratch 4000x2048 refused (GPU limit 2048); kept at 2048x2048\n"),
              std::string::npos)
        << log;
    for (int row = 0; row < 200; ++row)  // row by row, top to bottom: the console's order
        std::copy_n(&want[static_cast<size_t>(row) * 1024], 1000, &want[static_cast<size_t>(row + 40) * 1024 + 10]);
    const std::vector<u16> got = gl_peek_region(0, 0, 1024, 300);
    EXPECT_EQ(picture_differences(got, std::vector<u16>(want.begin(), want.begin() + 1024 * 300), 1024, 300), "");
}

// ---- the readback and the authority ----

TEST_F(GlCoherence, ReadsComeFromTheCardThroughTheMirrorAndTheDiffFindsWhatDiffers)
{
    start(2);
    gr_fill_rect(0, 0, 32, 32, rgb555(31, 0, 0));
    EXPECT_EQ(vram[0], 0) << "card writes reach the mirror only when it is read";
    EXPECT_EQ(gr_vram_read(5, 5), rgb555(31, 0, 0));
    EXPECT_EQ(last_event().kind, GL_COH_ENSURE);
    EXPECT_EQ(vram[5 * 1024 + 5], rgb555(31, 0, 0));

    u32 count = 99;
    i32 box[4], xy[16];
    u16 words[16];
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy, words), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(box[0], 1024);
    EXPECT_EQ(box[3], -1);
    for (int i = 0; i < 1000; ++i)
        vram[400 * 1024 + i] = 0x0421;  // the mirror alone changes
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy, words), 3) << "samples at the 1st and the 978th difference";
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 400);
    EXPECT_EQ(box[2], 999);
    EXPECT_EQ(xy[2], 977);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0x0421);
}

TEST_F(GlCoherence, DualRasterKeepsTheMirrorAuthoritative)
{
    start(2);
    EXPECT_EQ(gl_renderer_set_cpu_auth_dual(1), 1);
    gr_fill_rect(0, 0, 8, 8, rgb555(0, 31, 0));
    EXPECT_EQ(vram[0], rgb555(0, 31, 0)) << "the software renderer drew it into the mirror";
    EXPECT_EQ(gl_peek_region(0, 0, 1, 1)[0], rgb555(0, 31, 0)) << "and the card drew it too";
    EXPECT_EQ(g_gl.coh.gpu_dirty, 0);
    const u64 events = gl_renderer_coh_total();
    gl_renderer_sync_cpu();
    EXPECT_EQ(gl_renderer_coh_total(), events) << "nothing is read back";
    gl_renderer_set_cpu_auth_dual(0);
}

// Each back end goes on from exactly the VRAM the other left.
TEST_F(GlCoherence, SwitchingBackEndsKeepsVram)
{
    auto sequence = [](int step) {
        if (step == 0)
            scene_tri_flat();  // additive triangles...
        if (step == 1)
            scene_copy_overlap();  // ...copies over them...
        if (step == 2)
            scene_tri_mask();  // ...and the mask scene over everything
    };
    gpu_scene_reset();
    for (int step = 0; step < 3; ++step)
        sequence(step);
    const std::vector<u16> software = vram_region(0, 0, 64, 64);

    ASSERT_TRUE(gl_test_start(2));
    gpu_scene_reset();
    sequence(0);  // software
    testing::internal::CaptureStdout();
    gr_set_backend(GR_OPENGL);
    sequence(1);  // the card
    gr_set_backend(GR_SOFTWARE);
    sequence(2);  // software again
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(picture_differences(vram_region(0, 0, 64, 64), software, 64, 64), "");

    // The netplay forcing leaves the card the same way.
    gpu_scene_reset();
    testing::internal::CaptureStdout();
    gr_set_backend(GR_OPENGL);
    testing::internal::CaptureStderr();
    for (int step = 0; step < 3; ++step)
        sequence(step);
    psx_frontend_netplay_force_sw_gpu();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(picture_differences(vram_region(0, 0, 64, 64), software, 64, 64), "");
    sw_set_faithful_authority(0);
}

TEST_F(GlCoherence, ShutdownLeavesTheCardsVramInTheMirror)
{
    start(2);
    scene_tri_semi_modes();
    gl_test_stop();
    EXPECT_TRUE(golden_matches("gpu/tri_semi_modes", vram_region(0, 0, 64, 64), 64, 64));
}

// ---- the 24-bit display ----

class GlDepth24 : public GlCoherence {
protected:
    void SetUp() override
    {
        gpu.boot();
        start(1);
        gpu_reset_state(0);
        show_test_display(gpu, true);
        gr_vram_read(0, 0);  // any operation on VRAM follows the display into 24-bit
        ASSERT_EQ(g_gl.mode.depth24_skip_uploads, 1);
    }
    void TearDown() override
    {
        gpu.gp1(0x00000000);  // the GPU's reset: a 15-bit display, which the scenes after this one draw under
        GlCoherence::TearDown();
    }
    GpuPorts gpu;
};

TEST_F(GlDepth24, ScanoutFramesStayOffTheCardOtherUploadsDoNot)
{
    // The 320 x 240 display takes 480 words a line.
    std::vector<u16> frame(480 * 240, rgb555(20, 20, 20)), small(64 * 64, rgb555(1, 2, 3));
    gr_vram_transfer_in(0, 0, 480, 240, frame.data());
    EXPECT_EQ(g_gl.coh.up_nrects, 0) << "a scanout frame is not queued";
    EXPECT_TRUE(g_gl.coh.d24_skip_fb.valid);
    EXPECT_EQ(g_gl.coh.d24_skip_fb.x1, 479);
    EXPECT_EQ(g_gl.coh.d24_skip_fb.y1, 239);
    gr_vram_transfer_in(0, 0, 64, 64, small.data());
    EXPECT_EQ(g_gl.coh.up_nrects, 1) << "a small upload is";
    // 320 x 240 words is a frame only by its area (76,800 >= 57,600).
    gl_renderer_flush_cpu_uploads();
    std::vector<u16> narrow(320 * 240, rgb555(5, 5, 5));
    gr_vram_transfer_in(0, 0, 320, 240, narrow.data());
    EXPECT_EQ(g_gl.coh.up_nrects, 0);
    std::vector<u16> all(1024 * 512, rgb555(7, 7, 7));
    gr_vram_transfer_in(0, 0, 1024, 512, all.data());
    EXPECT_EQ(g_gl.coh.up_nrects, 1) << "all of VRAM goes to the card";
    EXPECT_EQ(g_gl.coh.d24_skip_fb.x0, 0) << "and the band starts again from the display";
    EXPECT_EQ(g_gl.coh.d24_skip_fb.x1, 479);
}

// Leaving the 24-bit display uploads the frames that were kept off the card from the mirror, so the card
// and the mirror go on from the last picture shown; uploads queued on entering are not lost.
TEST_F(GlDepth24, LeavingUploadsTheKeptBandAndEnteringKeepsTheQueue)
{
    std::vector<u16> frame(480 * 240, rgb555(20, 10, 5));
    gr_vram_transfer_in(0, 0, 480, 240, frame.data());
    ASSERT_EQ(g_gl.coh.up_nrects, 0);
    show_test_display(gpu, false);
    EXPECT_EQ(gr_vram_read(100, 100), rgb555(20, 10, 5)) << "the mirror keeps the frame";
    EXPECT_EQ(g_gl.mode.depth24_skip_uploads, 0);
    EXPECT_EQ(gl_peek_region(0, 0, 480, 240), frame) << "and the card has it too";

    // An upload still queued when the display turns 24-bit reaches the card.
    std::vector<u16> later(16 * 16, rgb555(1, 1, 1));
    gr_vram_transfer_in(600, 300, 16, 16, later.data());
    ASSERT_EQ(g_gl.coh.up_nrects, 1);
    show_test_display(gpu, true);
    gr_vram_read(0, 0);
    EXPECT_EQ(g_gl.mode.depth24_skip_uploads, 1);
    show_test_display(gpu, false);
    gr_vram_read(0, 0);
    EXPECT_EQ(gl_peek_region(600, 300, 16, 16), later);
}

// ---- the readers ----

TEST_F(GlCoherence, ReadersRefuseWhatTheyCannotServe)
{
    u16 word;
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, &word), 0) << "no card";
    start(2);
    std::vector<u16> all(1024 * 512);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, all.data()), 1);
    EXPECT_EQ(gl_renderer_fbo_peek(1, 0, 1024, 1, all.data()), 0);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 0, 1, all.data()), 0);
    EXPECT_EQ(gl_renderer_fbo_peek(-1, 0, 4, 1, all.data()), 0);
    // Without a render thread the deferred peek reads at once into the renderer's buffer.
    const u64 ticket = gl_renderer_fbo_peek_deferred(0, 0, 4, 4);
    EXPECT_NE(ticket, 0u);
    EXPECT_EQ(last_event().kind, GL_COH_PEEK);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(1, 0, 1024, 1), 0u);
    EXPECT_EQ(gl_renderer_fbo_peek_collect(ticket, all.data()), 1);
    EXPECT_EQ(gl_renderer_fbo_peek_collect(ticket, all.data()), -1) << "a ticket is spent once collected";

    std::vector<u32> pixels(640 * 480, 0);
    int w = 0, h = 0;
    EXPECT_EQ(gl_read_display_argb(0, 0, 320, 240, pixels.data(), 2560, 640 * 480, &w, &h), 307200);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](u32 p) { return (p >> 24) == 0xFF; }));
    EXPECT_EQ(gl_read_display_argb(0, 0, 320, 240, pixels.data(), 2560, 640 * 480 - 1, nullptr, nullptr), 0);
    EXPECT_EQ(gl_read_display_argb(0, 0, 320, 240, pixels.data(), 2556, 640 * 480, nullptr, nullptr), 0);
    EXPECT_EQ(gl_read_display_argb(0, 0, 320, 240, pixels.data(), 2562, 640 * 480, nullptr, nullptr), 0);
    EXPECT_EQ(gl_read_display_argb(800, 0, 320, 240, pixels.data(), 2560, 640 * 480, nullptr, nullptr), 0);

    EXPECT_EQ(gl_renderer_present_rect_dirty(1000, 500, 100, 100), 1) << "the part inside VRAM is tested";
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 0, 10), 0);

    u64 skipped = 1, swaps = 1, marks = 0;
    i32 forced = -1;
    gr_fill_rect(0, 0, 4, 4, 1);
    gl_renderer_present_probe_take(&skipped, &swaps, &marks, &forced);
    EXPECT_GE(marks, 1u);
    EXPECT_EQ(forced, 0);
    gl_renderer_present_probe_take(nullptr, nullptr, &marks, nullptr);
    EXPECT_EQ(marks, 0u) << "taken counters start again";
}

TEST_F(GlCoherence, CoherenceRingKeepsTheNewest65536Events)
{
    for (int i = 0; i < kGlCohRingSize + 5; ++i)
        gl_coh_push(GL_COH_DRAW, i & 0x7FFF, 0, 0, 0);
    const u64 total = gl_renderer_coh_total();
    GlCohEntry e;
    EXPECT_EQ(gl_renderer_coh_get(total - 1, &e), 1);
    EXPECT_EQ(e.x0, (kGlCohRingSize + 4) & 0x7FFF);
    EXPECT_EQ(gl_renderer_coh_get(total - kGlCohRingSize, &e), 1);
    EXPECT_EQ(gl_renderer_coh_get(total - kGlCohRingSize - 1, &e), 0) << "overwritten";
    EXPECT_EQ(gl_renderer_coh_get(total, &e), 0) << "not yet written";
}

}  // namespace
