// The card's wide surfaces and mask-bit stencils: the software renderer's wide scene drawn through the
// OpenGL back end gives the same surface, the slots live and die with the width, the readbacks keep to
// the caller's buffer, and a mask-checked draw after unchecked ones sees stencil bit 0 equal to alpha.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stencil.h"
#include "renderer_gl/gl_wide.h"
#include "renderer_sw/sw_wide.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

// Surfaces 424 pixels wide with the 4:3 framebuffer of 320 pixels 52 in from the left, as the software
// renderer's wide tests use.
constexpr int kW = 424, kM = 52;

u16 word_of(u32 argb)
{
    return static_cast<u16>(((argb >> 16) & 0xFF) >> 3 | (((argb >> 8) & 0xFF) >> 3) << 5 | ((argb & 0xFF) >> 3) << 10);
}

// Geometry the console would clip reaches both sides of the surface, drawn over margins cleared to black
// around a cleared 4:3 region: the scene of the software renderer's wide test.
void wide_margins_scene()
{
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 64, rgb555(4, 4, 8));
    gr_wide_clear_margins(0, 0, 64, 0, 3);
    gr_set_draw_area(0, 0, 319, 63);
    gr_draw_flat_rect(-40, 5, 30, 16, rgb555(31, 0, 0));
    gr_draw_flat_rect(300, 30, 60, 20, rgb555(0, 31, 0));
    gr_draw_flat_rect(-60, 56, 460, 4, rgb555(31, 31, 31));
    gr_draw_flat_triangle(-52, 24, 150, 4, 371, 50, rgb555(0, 0, 31));
}

// The first 64 lines of the surface of base 0 as 15-bit words, at the native sample points (the top-left
// device pixel of each native one).
std::vector<u16> wide_rows(int scale)
{
    const int w = kW * scale;
    std::vector<u32> shown(static_cast<size_t>(w) * 64 * scale);
    EXPECT_EQ(gr_render_wide_display(shown.data(), w * 4, 0, 0, 64), w * 64 * scale);
    std::vector<u16> out(static_cast<size_t>(kW) * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < kW; ++x)
            out[static_cast<size_t>(y) * kW + x] = word_of(shown[static_cast<size_t>(y) * scale * w + x * scale]);
    return out;
}

class GlWide : public testing::Test {
protected:
    void TearDown() override
    {
        if (g_gl.ctx.gl_context)
            gr_wide_configure(0, 0);
        gl_renderer_set_wide_fast(1);
        gpu_scene_reset();
    }
};

// With the fast path off every draw also goes to the wide surface: it equals the software renderer's.
// With it on (the default) the primitives inside the 4:3 area are drawn once and the centre is the VRAM
// surface's, copied in before the readback; the margins are the same.
TEST_F(GlWide, MarginSceneEqualsTheSoftwareWideSurfaceAtEveryScale)
{
    gpu_scene_reset();
    wide_margins_scene();
    const std::vector<u16> want = wide_rows(1);
    ASSERT_EQ(want[5 * kW + kM - 40], rgb555(31, 0, 0)) << "the software surface holds the left-margin rectangle";
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(gl_scene_start(scale));
        gl_renderer_set_wide_fast(0);
        wide_margins_scene();
        EXPECT_EQ(picture_differences(wide_rows(scale), want, kW, 64), "");
        gr_wide_configure(0, 0);

        gl_renderer_set_wide_fast(1);
        wide_margins_scene();
        std::vector<u16> fast_want = want;
        const std::vector<u16> centre = gl_peek_region(0, 0, 320, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 320; ++x)
                fast_want[static_cast<size_t>(y) * kW + kM + x] = centre[static_cast<size_t>(y) * 320 + x] & 0x7FFF;
        EXPECT_EQ(picture_differences(wide_rows(scale), fast_want, kW, 64), "");
        gr_wide_configure(0, 0);
    }
}

// A live change of the internal scale re-creates the wide surfaces at the new scale with their pictures.
TEST_F(GlWide, LiveScaleChangeKeepsTheWidePicture)
{
    ASSERT_TRUE(gl_scene_start(2));
    gl_renderer_set_wide_fast(0);
    wide_margins_scene();
    const std::vector<u16> want = wide_rows(2);
    ASSERT_EQ(gl_renderer_set_internal_scale_live(4), 4);
    EXPECT_EQ(g_gl.wide.wide_as[0], 4);
    EXPECT_EQ(picture_differences(wide_rows(4), want, kW, 64), "") << "up to 4x";
    ASSERT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    EXPECT_EQ(picture_differences(wide_rows(2), want, kW, 64), "") << "back to 2x";
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_GE(st.wide_reallocs, 2u);
    gl_renderer_set_wide_fast(1);
    gr_wide_configure(0, 0);
    gl_test_stop();
}

// The pixel of wide-local (x, y) of the surface of a base, 0xAARRGGBB, at 1x.
u32 dumped_at(int base, int x, int y)
{
    std::vector<u32> full(static_cast<size_t>(g_gl.wide.wide_w) * 512);
    i32 w = 0, h = 0;
    EXPECT_GT(gr_wide_dump_full(full.data(), static_cast<int>(full.size()), &w, &h, base), 0);
    return full[static_cast<size_t>(y) * w + x];
}

// The same through the display readback, which draws the pending batches first; RGB only.
u32 shown_at(int base, int x, int y)
{
    std::vector<u32> row(static_cast<size_t>(g_gl.wide.wide_w));
    EXPECT_GT(gr_render_wide_display(row.data(), g_gl.wide.wide_w * 4, base, y, 1), 0);
    return row[x] & 0xFFFFFF;
}

TEST_F(GlWide, TheViewShiftsDrawsAndItsPadsStayUntouched)
{
    ASSERT_TRUE(gl_scene_start(1));
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    gr_set_draw_area(0, 0, 319, 63);
    gr_wide_set_view(1, 4, 10, 6);
    gr_draw_flat_rect(-60, 2, 30, 4, rgb555(31, 0, 0));  // wide columns -4 .. 25 with the shift
    gr_draw_flat_rect(344, 2, 40, 4, rgb555(31, 0, 0));  // 400 .. 439, into the right pad
    EXPECT_EQ(shown_at(0, 9, 3), 0u) << "the left pad";
    EXPECT_EQ(shown_at(0, 10, 3), 0xF80000u);
    EXPECT_EQ(shown_at(0, 25, 3), 0xF80000u);
    EXPECT_EQ(shown_at(0, 26, 3), 0u) << "shifted by 4";
    EXPECT_EQ(shown_at(0, kW - 7, 3), 0xF80000u);
    EXPECT_EQ(shown_at(0, kW - 6, 3), 0u) << "the right pad";
    gr_wide_set_view(0, 9, 9, 9);
    EXPECT_EQ(g_gl.wide.view_shift, 0) << "a view switched off stores no shift or pads";
    EXPECT_EQ(g_gl.wide.view_pad_left, 0);
    EXPECT_EQ(g_gl.wide.view_pad_right, 0);
}

// Another buffer's wide surface drawn into the current one as texels, modulated and blended; a source
// that is the current target itself draws nothing.
TEST_F(GlWide, FeedbackCopiesAnotherSurfaceAsBlendedTexels)
{
    ASSERT_TRUE(gl_scene_start(1));
    gl_renderer_set_wide_fast(0);  // the source pixel lies in the 4:3 area
    gr_wide_configure(kW, kM);
    gr_wide_set_target(320);
    gr_wide_clear(320, 0, 8, 0);
    gr_set_draw_area(320, 0, 639, 63);
    gr_draw_flat_rect(320 + 5, 2, 1, 1, rgb555(10, 10, 10));  // wide column kM + 5 of base 320
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 8, rgb555(4, 4, 4));
    gr_wide_feedback_rect(320, 320 + 5, 2, 7, 3, 2, 1, 128, 128, 128, 0, 1);
    EXPECT_EQ(dumped_at(0, kM + 7, 3), 0xFF707070u) << "added in mode 1: 14 steps";
    EXPECT_EQ(dumped_at(0, kM + 8, 3), 0x00202020u) << "a zero source texel is skipped";
    gr_wide_feedback_rect(0, 5, 2, 7, 3, 2, 1, 128, 128, 128, 0, 1);  // from itself
    EXPECT_EQ(dumped_at(0, kM + 7, 3), 0xFF707070u);
}

// A clear or a dump that comes after draws still in a batch sees them: the clear covers them, the dump
// shows them, as the software renderer's surfaces do.
TEST_F(GlWide, ClearsAndDumpsComeAfterTheDrawsBeforeThem)
{
    ASSERT_TRUE(gl_scene_start(1));
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    gr_set_draw_area(0, 0, 319, 63);
    gr_draw_flat_rect(-40, 2, 20, 4, rgb555(31, 0, 0));
    gr_wide_clear(0, 0, 8, rgb555(0, 0, 31));
    EXPECT_EQ(shown_at(0, kM - 30, 3), 0x0000F8u) << "the clear covers the rectangle drawn before it";
    gr_draw_flat_rect(-40, 2, 20, 4, rgb555(31, 0, 0));
    EXPECT_EQ(dumped_at(0, kM - 30, 3), 0x00F80000u) << "the dump shows the rectangle drawn before it";
}

TEST_F(GlWide, WidthDecidesTheSlotsAndAFifthBaseGetsNone)
{
    ASSERT_TRUE(gl_scene_start(1));
    gr_wide_configure(kW, kM);
    for (int base : {0, 320, 640, 960})
        gr_wide_set_target(base);
    EXPECT_NE(g_gl.wide.wide_fbo[3], 0u);
    testing::internal::CaptureStdout();
    gr_wide_set_target(100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a fifth buffer is refused without a message";
    EXPECT_EQ(g_gl.wide.wide_cur, 0u);
    gr_wide_set_target(640);
    const GLuint kept = g_gl.wide.wide_cur;
    gr_wide_configure(kW, kM + 4);
    EXPECT_EQ(g_gl.wide.wide_fbo[2], kept) << "the same width with a new margin keeps the slots";
    EXPECT_EQ(g_gl.wide.wide_off, kM + 4);
    gr_wide_configure(0, 10);
    for (int i = 0; i < kWideSlots; ++i) {
        EXPECT_EQ(g_gl.wide.wide_fbo[i], 0u);
        EXPECT_EQ(g_gl.wide.wide_base[i], -1);
    }
    EXPECT_EQ(g_gl.wide.wide_cur, 0u);
    EXPECT_EQ(g_gl.wide.wide_off, 0);
    gr_wide_set_target(0);
    EXPECT_EQ(g_gl.wide.wide_fbo[0], 0u) << "nothing is created while the width is 0";
}

TEST_F(GlWide, ASurfaceOverTheGpuLimitIsRefusedOncePerWidth)
{
    ASSERT_TRUE(gl_scene_start(1));
    const i32 limit = g_gl.scale.max_dim;
    g_gl.scale.max_dim = 400;
    gr_wide_configure(kW, kM);
    testing::internal::CaptureStdout();
    gr_wide_set_target(0);
    gr_wide_set_target(0);
    gr_wide_configure(kW + 8, kM);
    gr_wide_set_target(0);
    const std::string out = testing::internal::GetCapturedStdout();
    g_gl.scale.max_dim = limit;
    EXPECT_EQ(out, "kivrel: GL native-wide surface 424x512 at 1x exceeds the GPU limit 400; presenting 4:3\n"
                   "kivrel: GL native-wide surface 432x512 at 1x exceeds the GPU limit 400; presenting 4:3\n");
    EXPECT_EQ(g_gl.wide.wide_cur, 0u);
}

TEST_F(GlWide, ReadbacksKeepToTheCallersBuffer)
{
    ASSERT_TRUE(gl_scene_start(1));
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 512, rgb555(0, 31, 0));
    std::vector<u32> full(static_cast<size_t>(kW) * 512 + 16, 0xDEADBEEFu);
    i32 w = 0, h = 0;
    struct Case {
        int capacity, result, rows;
    };
    const Case cases[] = {
        {kW * 5 / 2, kW * 2, 2},  // two and a half rows: two whole rows
        {kW - 1, 0, 0},           // less than one row
        {0, 0, 0},                // no room at all: nothing is written
        {-1, 0, 0},
        {kW * 512, kW * 512, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        std::fill(full.begin(), full.end(), 0xDEADBEEFu);
        w = h = -1;
        EXPECT_EQ(gr_wide_dump_full(full.data(), c.capacity, &w, &h, 0), c.result);
        if (c.rows) {
            EXPECT_EQ(w, kW);
            EXPECT_EQ(h, c.rows);
        }
        EXPECT_EQ(full[static_cast<size_t>(std::max(c.result, 0))], 0xDEADBEEFu) << "nothing past the result";
    }
    EXPECT_EQ(full[0], 0x0000F800u) << "the dump keeps the surface's alpha (mask bit clear)";
    std::vector<u32> shown(static_cast<size_t>(kW) * 4);
    EXPECT_EQ(gr_render_wide_display(shown.data(), kW * 4, 0, 10, 4), kW * 4);
    EXPECT_EQ(shown[0], 0xFF00F800u) << "the display readback is opaque";
    EXPECT_EQ(gr_render_wide_display(shown.data(), kW * 4 - 4, 0, 10, 4), 0) << "rows narrower than the surface";
    EXPECT_EQ(gr_render_wide_display(shown.data(), kW * 4, 320, 10, 4), 0) << "no slot has that base";
}

// ---- the mask-bit stencil ----

// Stencil bit 0 and alpha of a device rectangle of a framebuffer; the count of pixels where they differ.
int stencil_alpha_mismatches(GLuint fbo, int x, int y, int w, int h)
{
    std::vector<u8> stencil(static_cast<size_t>(w) * h), rgba(static_cast<size_t>(w) * h * 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int bad = 0;
    for (size_t i = 0; i < stencil.size(); ++i)
        bad += (stencil[i] & 1) != (rgba[i * 4 + 3] >= 128 ? 1 : 0);
    return bad;
}

// A 16 x 16 direct-colour texture at VRAM (512, 0) whose odd columns carry the mask bit, drawn raw as a
// sprite at (x, 10) without the mask check: its mask bits come from the texels, which the stencil pass
// of the draw cannot follow.
void draw_masked_sprite(int x)
{
    std::vector<u16> texels(16 * 16);
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u)
            texels[v * 16 + u] = static_cast<u16>(rgb555(u + 4, v + 4, 9) | ((u & 1) ? 0x8000 : 0));
    gr_vram_transfer_in(512, 0, 16, 16, texels.data());
    gr_set_color_modulation(128, 128, 128, 1);
    gr_set_mask_bits(0, 0);
    gr_draw_textured_rect(x, 10, 16, 16, 0, 0, 0, 0, 8 | 2 << 7);
}

TEST_F(GlWide, MaskCheckAfterUncheckedDrawsSeesStencilEqualToAlpha)
{
    ASSERT_TRUE(gl_scene_start(2));
    gr_set_draw_area(0, 0, 319, 239);
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    draw_masked_sprite(-30);  // into the left margin of the wide surface
    draw_masked_sprite(20);
    gl_renderer_flush_cpu_uploads();
    hiw_flush_queue();
    EXPECT_EQ(g_gl.coh.stencil_valid, 0) << "the unchecked sprite leaves the stencil stale";
    EXPECT_GT(stencil_alpha_mismatches(g_gl.surfaces.hr_fbo, 40, 20, 32, 32), 0);

    gr_set_mask_bits(0, 1);
    EXPECT_EQ(g_gl.coh.stencil_valid, 1);
    EXPECT_EQ(stencil_alpha_mismatches(g_gl.surfaces.hr_fbo, 0, 0, 128, 96), 0);
    EXPECT_EQ(stencil_alpha_mismatches(g_gl.wide.wide_fbo[0], 2 * (kM - 30), 20, 32, 32), 0) << "the margin part";

    // A checked fill over the sprite keeps its masked texels.
    gr_draw_flat_rect(20, 10, 16, 16, rgb555(0, 0, 31));
    const std::vector<u16> got = gl_peek_region(20, 10, 16, 16);
    for (int u = 0; u < 16; ++u)
        EXPECT_EQ(got[u], (u & 1) ? with_mask(rgb555(u + 4, 4, 9)) : rgb555(0, 0, 31)) << "column " << u;
}

TEST_F(GlWide, ARebuildThatCannotRunLeavesTheStencilStale)
{
    ASSERT_TRUE(gl_scene_start(2));
    gr_set_draw_area(0, 0, 319, 239);
    draw_masked_sprite(20);
    gl_renderer_flush_cpu_uploads();
    ASSERT_EQ(g_gl.coh.stencil_valid, 0);
    const i32 limit = g_gl.scale.max_dim, sw = g_gl.surfaces.scratch_w, sh = g_gl.surfaces.scratch_h;
    const int logged = g_gl.surfaces.scratch_refused_logged;
    g_gl.scale.max_dim = 8;  // the scratch may not grow to the stale area
    g_gl.surfaces.scratch_w = g_gl.surfaces.scratch_h = 1;
    testing::internal::CaptureStdout();
    gr_set_mask_bits(0, 1);
    testing::internal::GetCapturedStdout();
    g_gl.scale.max_dim = limit, g_gl.surfaces.scratch_w = sw, g_gl.surfaces.scratch_h = sh;
    g_gl.surfaces.scratch_refused_logged = logged;
    EXPECT_EQ(g_gl.coh.stencil_valid, 0);
    EXPECT_EQ(g_gl.stencil.stencil_stale.valid, 1) << "its area is still to be rebuilt";
    gr_set_mask_bits(0, 0);
    gr_set_mask_bits(0, 1);
    EXPECT_EQ(g_gl.coh.stencil_valid, 1);
    EXPECT_EQ(stencil_alpha_mismatches(g_gl.surfaces.hr_fbo, 0, 0, 128, 96), 0);
}

TEST_F(GlWide, DrawsUnderTheMaskCheckAreNotRecordedAndThePaddingIsClamped)
{
    ASSERT_TRUE(gl_scene_start(2));
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    const float corner[12] = {-kM, 0, 0, 0, 0, 0, -kM + 4.0f, 3, 0, 0, 0, 0};
    wst_note_draw(g_gl.wide.wide_cur, corner, 2, 6, gl_wide_translation(), 1.0f, 0.0f, 1);
    EXPECT_GE(g_gl.stencil.wst_x0[0], g_gl.stencil.wst_x1[0]) << "skipped under the mask check";
    wst_note_draw(g_gl.wide.wide_cur, corner, 2, 6, gl_wide_translation(), 1.0f, 0.0f, 0);
    EXPECT_EQ(g_gl.stencil.wst_x0[0], 0);
    EXPECT_EQ(g_gl.stencil.wst_y0[0], 0);
    EXPECT_EQ(g_gl.stencil.wst_x1[0], 7);
    EXPECT_EQ(g_gl.stencil.wst_y1[0], 6);
}

}  // namespace KV_TEST_FILE
