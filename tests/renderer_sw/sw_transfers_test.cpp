/*
 * Checks the ways pixels enter and leave the software renderer: block uploads and reads,
 * single-pixel access, and conversion of a VRAM area to 32-bit colour for display. An upload goes
 * to vram and, at scale 2 or more, is repeated over the matching blocks of the g_hr surface, so
 * tests compare both. Direct stores through at() reach VRAM alone. The hires display call reads
 * the surface when there is one and gives the native picture at scale 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/service_hd_textures.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "gpu/vram_dirty.h"
#include "renderer_sw/sw_rects_lines.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_transfers.h"
#include "renderer_sw/sw_triangles.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

u16& at(int x, int y) { return vram[(y & 511) * VRAM_WIDTH + (x & 1023)]; }
// Does not wrap and needs a surface, so the caller keeps x and y inside it and the scale at 2 or
// more.
u16 hr_at(int x, int y) { return g_hr[static_cast<size_t>(y) * g_hr_w + x]; }

// The display conversion written out: 5-bit channels widened by repeating their top bits.
u32 expected_argb(u16 c)
{
    auto w = [](int v) { return static_cast<u32>(v << 3 | v >> 2); };
    return 0xFF000000u | w(c & 31) << 16 | w((c >> 5) & 31) << 8 | w((c >> 10) & 31);
}

class Transfers : public testing::Test {
protected:
    void SetUp() override { gpu_scene_reset(); }
    void TearDown() override { gpu_scene_reset(); }
};

TEST_F(Transfers, UploadsWrapAtTheRightAndBottomEdges)
{
    for (int scale : {1, 2}) {
        gpu_scene_reset();
        sw_renderer_set_scale(scale);
        const u16 pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        sw_vram_transfer_in(1022, 511, 4, 2, pixels);
        const int cols[4] = {1022, 1023, 0, 1}, rows[2] = {511, 0};
        for (int j = 0; j < 2; ++j) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(at(cols[k], rows[j]), pixels[j * 4 + k]) << "scale " << scale;
                // At scale 1 g_hr is null and hr_at would read through it.
                if (scale != 2)
                    continue;
                for (int l = 0; l < 2; ++l)
                    for (int m = 0; m < 2; ++m)
                        EXPECT_EQ(hr_at(2 * cols[k] + m, 2 * rows[j] + l), pixels[j * 4 + k]);
            }
        }
        u16 back[8] = {};
        sw_vram_transfer_out(1022, 511, 4, 2, back);
        EXPECT_EQ(std::vector<u16>(back, back + 8), std::vector<u16>(pixels, pixels + 8));
    }
}

TEST_F(Transfers, WholeVramUploadFillsEveryInternalScaleBlock)
{
    sw_renderer_set_scale(3);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    std::vector<u16> image(VRAM_PIXELS);
    // The unsigned product wraps and its high half is kept, so neighbours differ and a shifted
    // copy would show.
    for (int i = 0; i < VRAM_PIXELS; ++i)
        image[i] = static_cast<u16>(i * 2654435761u >> 16);
    sw_vram_transfer_in(0, 0, 1024, 512, image.data());
    EXPECT_EQ(std::vector<u16>(vram, vram + VRAM_PIXELS), image);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    // Each VRAM pixel fills a 3 x 3 block: surface pixel (5, 4) must hold VRAM pixel (1, 1).
    for (int y = 0; y < g_hr_h; ++y)
        for (int x = 0; x < g_hr_w; ++x)
            ASSERT_EQ(hr_at(x, y), image[(y / 3) * 1024 + x / 3]) << x << ", " << y;
    std::vector<u16> back(VRAM_PIXELS);
    sw_vram_transfer_out(0, 0, 1024, 512, back.data());
    EXPECT_EQ(back, image);
}

TEST_F(Transfers, UploadsMarkTheirRowsAndIgnoreMaskAndDrawingArea)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_set_mask_bits(1, 1);
    sw_set_draw_area(0, 0, 1, 1);
    // Bit 15 would protect this pixel from a draw with the mask check on, and the upload lies
    // outside the drawing area, so either setting would stop a draw here.
    at(100, 100) = 0x8000;
    const u16 pixels[6] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
    sw_vram_transfer_in(100, 100, 2, 3, pixels);
    EXPECT_EQ(at(100, 100), 0x1111) << "no mask check, no set bit";
    EXPECT_EQ(at(101, 102), 0x6666);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
    gpu_vram_dirty_clear();
    sw_vram_transfer_in(0, 511, 1, 2, pixels);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    sw_vram_transfer_in(0, 0, 0, 2, pixels);
    sw_vram_transfer_in(0, 0, 2, 2, nullptr);
    sw_vram_transfer_out(0, 0, 2, 2, nullptr);  // nothing, and no crash
}

TEST_F(Transfers, SinglePixelsWrapAndFillTheirBlock)
{
    sw_renderer_set_scale(2);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_set_mask_bits(1, 0);
    // 1030 & 1023 is 6 and 515 & 511 is 3, so the surface block starts at (12, 6).
    sw_vram_write(1030, 515, 0x1234);
    EXPECT_EQ(at(6, 3), 0x1234) << "written as given, without the set bit";
    EXPECT_EQ(sw_vram_read(1030, 515), 0x1234);
    EXPECT_EQ(gr_vram_read(6, 3), 0x1234);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1);
    for (int l = 0; l < 2; ++l)
        for (int m = 0; m < 2; ++m)
            EXPECT_EQ(hr_at(12 + m, 6 + l), 0x1234);
}

TEST_F(Transfers, DisplayConvertsEachChannelToEightBits)
{
    const struct {
        u16 vram;
        u32 argb;
    } cases[] = {{0x7FFF, 0xFFFFFFFF}, {0x001F, 0xFFFF0000}, {0x8000, 0xFF000000}, {0x03E0, 0xFF00FF00},
                 {0x7C00, 0xFF0000FF}, {0x0010, 0xFF840000}, {0xFFFF, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        at(0, 0) = c.vram;
        u32 out = 0;
        // The pitch is in bytes, 4 for a single pixel, and the result is the number of pixels
        // written, 0 for an empty or negative size.
        EXPECT_EQ(sw_render_display(&out, 4, 0, 0, 1, 1), 1);
        EXPECT_EQ(out, c.argb) << std::hex << c.vram;
    }
    u32 out = 0;
    EXPECT_EQ(sw_render_display(&out, 4, 0, 0, 0, 1), 0);
    EXPECT_EQ(sw_render_display_hires(&out, 4, 0, 0, 1, -1), 0);
}

// Asked for HD replacements, which it cannot draw, the renderer in use says so once a session and shows the
// native picture; a session without replacements hears nothing.
TEST_F(Transfers, HdReplacementsAskedOfThisRendererAreRefusedInOneLine)
{
    // Static because the hooks are lambdas without captures, which can read it but not an ordinary
    // local.
    static int s_replacing = 0;
    CoreHdTextureHooks hooks = {};
    hooks.active = [] { return s_replacing; };
    hooks.replacements_enabled = [] { return s_replacing; };
    core_service_install_hd_textures(&hooks);
    at(0, 0) = 0x001F;
    u32 out = 0;
    const std::string line = "kivrel: HD texture replacement needs the OpenGL renderer\n";
    for (int replacing : {0, 1}) {
        s_replacing = replacing;
        // Starts a new session. The six display calls that follow must then print the line once in
        // total, or not at all with replacing at 0.
        sw_renderer_init(vram);
        testing::internal::CaptureStdout();
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(sw_render_display(&out, 4, 0, 0, 1, 1), 1);
            EXPECT_EQ(sw_render_display_hires(&out, 4, 0, 0, 1, 1), 1);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), replacing ? line : "");
        EXPECT_EQ(out, 0xFFFF0000u) << "the native picture";
    }
    // The OpenGL back end draws through this renderer for its copy of VRAM and shows the replacements itself.
    const GrBackend* active = g_b;
    // Its entries are null and only its address matters, so the calls below go to the sw_
    // functions directly and not through g_b.
    static const GrBackend s_other = {};
    g_b = &s_other;
    sw_renderer_init(vram);
    testing::internal::CaptureStdout();
    sw_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0);
    EXPECT_EQ(sw_render_display(&out, 4, 0, 0, 1, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "not while another back end is in use";
    g_b = active;
    // s_replacing is still 1, so hooks left installed would carry the request into later tests.
    core_service_install_hd_textures(nullptr);
}

// A small scene, drawn once, then shown at 15 bits through the display conversion.
void draw_display_scene()
{
    // Red and blue together tell the 1024 columns apart, so a wrong column shows; green repeats
    // every 32 rows.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 1024; ++x)
            at(x, y) = rgb555(x & 31, y & 31, (x >> 5) & 31);
    sw_draw_gouraud_triangle(8, 4, rgb555(31, 0, 0), 60, 20, rgb555(0, 31, 0), 20, 60, rgb555(0, 0, 31));
    // This triangle sits at the right edge, inside the picture that wraps, and its bit 15 must not
    // change the displayed colour.
    sw_draw_flat_triangle(1000, 2, 1023, 30, 990, 40, with_mask(rgb555(31, 31, 31)));
}

TEST_F(Transfers, FifteenBitDisplayAtNativeScaleShowsVramRowsAndWraps)
{
    draw_display_scene();
    // 80 x 48 from x = 1000 wraps to column 0; rows are 81 pixels apart to check the pitch.
    const int w = 80, h = 48, pitch_px = 81;
    std::vector<u32> out(static_cast<size_t>(pitch_px) * h, 0xDEADBEEF);
    EXPECT_EQ(sw_render_display(out.data(), pitch_px * 4, 1000, 10, w, h), w * h);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j)
            ASSERT_EQ(out[i * pitch_px + j], expected_argb(at(1000 + j, 10 + i))) << j << ", " << i;
        EXPECT_EQ(out[i * pitch_px + w], 0xDEADBEEF) << "nothing beyond the row";
    }
    u32 same[4];
    EXPECT_EQ(sw_render_display_hires(same, 16, 0, 0, 4, 1), 4) << "at scale 1 the hires image is the native one";
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(same[j], expected_argb(at(j, 0)));
}

TEST_F(Transfers, FifteenBitDisplayAtInternalScaleShowsTheSurface)
{
    sw_renderer_set_scale(2);
    draw_display_scene();  // the background rows go to VRAM only; the triangles reach the surface too
    const int w = 64, h = 32;
    std::vector<u32> out(static_cast<size_t>(w) * 2 * h * 2);
    // Position and size are given in VRAM pixels: 64 x 32 gives 128 x 64 output pixels, 8192 in
    // all, and VRAM row 8 is surface row 16.
    EXPECT_EQ(sw_render_display_hires(out.data(), w * 2 * 4, 0, 8, w, h), w * h * 4);
    for (int i = 0; i < h * 2; ++i)
        for (int j = 0; j < w * 2; ++j)
            ASSERT_EQ(out[i * w * 2 + j], expected_argb(hr_at(j, 16 + i))) << j << ", " << i;
    // VRAM pixel (20, 20) lies inside the first triangle, so the comparison above was not made on
    // a black surface alone.
    EXPECT_NE(hr_at(40, 40), 0) << "the triangle is on the surface";
    // Surface rows wrap: from VRAM row 510, two rows on are surface rows 1020..1023 then 0..3.
    std::vector<u32> wrap(2 * 2 * 4 * 2);
    // Writes eight output rows of four pixels; index 16 opens the fifth row, the first one after
    // the wrap.
    sw_render_display_hires(wrap.data(), 4 * 4, 0, 510, 2, 4);
    EXPECT_EQ(wrap[4 * 4], expected_argb(hr_at(0, 0)));
}

TEST_F(Transfers, TwentyFourBitAreasAreShownAsTheirFifteenBitWords)
{
    // In 24-bit display modes three bytes make a pixel; the back end's conversion still reads the area as
    // 15-bit words and leaves the 24-bit decoding to the GPU's display path.
    const u8 rgb[6] = {0xFF, 0x00, 0x80, 0x10, 0x20, 0x30};  // two 24-bit pixels in three words
    for (int k = 0; k < 3; ++k)
        at(k, 0) = static_cast<u16>(rgb[2 * k] | rgb[2 * k + 1] << 8);
    u32 out[3];
    // The width counts 16-bit words: 3 here, though they hold two 24-bit pixels.
    EXPECT_EQ(sw_render_display(out, 12, 0, 0, 3, 1), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(out[k], expected_argb(at(k, 0)));
}

TEST_F(Transfers, TheUploadBracketCommitsThroughTheBackEnd)
{
    const u16 pixels[4] = {0x0001, 0x0002, 0x0003, 0x0004};
    gr_vram_upload_begin(10, 10, 2, 2);
    gr_vram_upload_commit(10, 10, 2, 2, pixels);
    EXPECT_EQ(at(11, 11), 0x0004);
    u16 back[4];
    gr_vram_transfer_out(10, 10, 2, 2, back);
    EXPECT_EQ(back[2], 0x0003);
}

}  // namespace KV_TEST_FILE
