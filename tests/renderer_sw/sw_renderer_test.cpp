/*
 * Drives the software renderer's state setters and checks what they leave behind, through getters,
 * straight from the g_ globals, or by drawing and scanning VRAM. The settings are shared by the
 * whole process, so the fixture resets the scene on both sides of each test. Scale decides whether
 * the surface behind g_hr exists, and exactness decides whether filter, precise and perspective
 * requests take effect.
 */
#include <gtest/gtest.h>

#include "gpu/vram.h"
#include "renderer_sw/sw_rects_lines.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_triangles.h"
#include "support/gpu_scene.h"

namespace {

class SwState : public testing::Test {
protected:
    void SetUp() override { gpu_scene_reset(); }
    void TearDown() override { gpu_scene_reset(); }
};

TEST_F(SwState, ScaleIsClampedAndOnlyTwoOrMoreHasASurface)
{
    const struct {
        int asked, scale, w, h;
        bool surface;
    } cases[] = {{0, 1, 1024, 512, false},
                 {1, 1, 1024, 512, false},
                 {2, 2, 2048, 1024, true},
                 {9, 4, 4096, 2048, true},
                 {-3, 1, 1024, 512, false}};
    // The cases build on each other: 9 is cut to 4 and leaves a 4096 x 2048 surface, so the last
    // one also checks that -3 goes back to scale 1 and a null g_hr.
    for (const auto& c : cases) {
        sw_renderer_set_scale(c.asked);
        EXPECT_EQ(sw_renderer_scale(), c.scale) << "asked " << c.asked;
        EXPECT_EQ(g_hr != nullptr, c.surface) << "asked " << c.asked;
        EXPECT_EQ(g_hr_w, c.w);
        EXPECT_EQ(g_hr_h, c.h);
    }
}

TEST_F(SwState, ANewSurfaceStartsBlackWhateverVramHolds)
{
    vram[0] = 0x7FFF;
    sw_renderer_set_scale(2);
    ASSERT_NE(g_hr, nullptr);
    EXPECT_EQ(g_hr[0], 0);
    EXPECT_EQ(g_hr[g_hr_w * g_hr_h - 1], 0);
}

TEST_F(SwState, DrawAreaIsClampedIntoVramAndAnInvertedAreaDrawsNothing)
{
    // Each coordinate is clamped on its own and the corners are not swapped: y1 becomes 511 and y2
    // becomes 0, which leaves no row to draw.
    sw_set_draw_area(-5, 600, 2000, -1);
    i32 x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 511);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 0);
    sw_draw_flat_rect(0, 0, 1024, 512, 0x7FFF);
    sw_draw_flat_triangle(0, 0, 1000, 0, 0, 500, 0x7FFF);
    sw_draw_line(0, 0, 600, 300, 0x7FFF);
    for (u16 p : vram)
        ASSERT_EQ(p, 0);
}

TEST_F(SwState, ExactnessRemembersFilterRequestsAndDropsSubPixelData)
{
    EXPECT_EQ(sw_set_faithful_authority(1), 0);
    // The getter gives the filter in effect, so it stays 0 here while the request is kept for the
    // moment exactness ends.
    sw_set_texture_filter(1);
    EXPECT_EQ(sw_texture_filter(), 0);
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_precise_valid, 0);
    const u64 before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1) << "an accepted request is counted even when exact";
    EXPECT_EQ(sw_set_faithful_authority(0), 1) << "the remembered request takes effect";
    EXPECT_EQ(sw_texture_filter(), 1);
    sw_set_texture_filter(7);
    EXPECT_EQ(g_texture_filter, 1) << "any non-zero mode is bilinear";
}

TEST_F(SwState, PerspectiveRequestsNeedEveryWeightAboveZero)
{
    const u64 before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    sw_set_perspective_triangle(1, 1.0f, 0.25f, 3.0f);
    EXPECT_EQ(g_perspective_valid, 1);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
}

TEST_F(SwState, SettersStoreTheirFields)
{
    // Eight-bit channels are stored as five bits: 128 >> 3 is 16, the value that leaves a texel as
    // it is.
    sw_set_color_modulation(255, 128, 0, 1);
    EXPECT_EQ(g_mod_r, 31);
    EXPECT_EQ(g_mod_g, 16);
    EXPECT_EQ(g_mod_b, 0);
    EXPECT_EQ(g_raw_texture, 1);
    // Four five-bit fields are packed from bit 0 up. Bit 20 lies above them: let in, it would make
    // the y offset 41 instead of 9.
    sw_set_texture_window(3u | 5u << 5 | 7u << 10 | 9u << 15 | 1u << 20);
    EXPECT_EQ(g_tw_mask_x, 3);
    EXPECT_EQ(g_tw_mask_y, 5);
    EXPECT_EQ(g_tw_off_x, 7);
    EXPECT_EQ(g_tw_off_y, 9);
    sw_set_semi_transparency(1, 6);
    EXPECT_EQ(g_semi_trans_mode, 2);
    sw_set_mask_bits(1, 0);
    EXPECT_EQ(g_mask_set_bit, 1);
    EXPECT_EQ(g_mask_check_bit, 0);
}

TEST_F(SwState, InitResetsDrawStateButKeepsScaleAndExactness)
{
    sw_renderer_set_scale(3);
    sw_set_faithful_authority(1);
    sw_set_semi_transparency(1, 3);
    sw_set_mask_bits(1, 1);
    sw_set_texture_window(0xFFFFF);
    sw_set_color_modulation(0, 0, 0, 1);
    sw_set_draw_area(10, 10, 20, 20);
    sw_renderer_init(vram);
    EXPECT_EQ(sw_renderer_scale(), 3);
    EXPECT_NE(g_hr, nullptr);
    EXPECT_EQ(sw_faithful_authority(), 1);
    EXPECT_EQ(g_semi_trans_enabled, 0);
    EXPECT_EQ(g_mask_set_bit | g_mask_check_bit, 0);
    EXPECT_EQ(g_tw_mask_x | g_tw_mask_y | g_tw_off_x | g_tw_off_y, 0);
    EXPECT_EQ(g_mod_r, 16);
    EXPECT_EQ(g_raw_texture, 0);
    EXPECT_EQ(g_clip_x1, 0);
    EXPECT_EQ(g_clip_x2, 1023);
    EXPECT_EQ(g_clip_y2, 511);
}

TEST_F(SwState, PrecisePositionsRoundHalvesAwayFromZero)
{
    // p16 has 16 fraction bits: 0x34000 is 3.25, which at scale 2 is 6.5 and rounds to 7. A third
    // of 0x10000 at scale 3 is 65535 / 65536 and rounds to 1.
    const struct {
        i32 p16, scale, want;
    } cases[] = {
        {0x8000, 1, 1},  {-0x8000, 1, -1},  {0x7FFF, 1, 0},   {-0x7FFF, 1, 0},
        {0x34000, 2, 7}, {-0x34000, 2, -7}, {0x30000, 4, 12}, {0x10000 / 3, 3, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sw_precise_scaled(c.p16, c.scale), c.want) << c.p16 << " at scale " << c.scale;
}

TEST_F(SwState, InternalScaleTargetCoversWholeBlocksOfTheDrawingArea)
{
    sw_renderer_set_scale(2);
    sw_set_draw_area(10, 20, 30, 40);
    const RasterTarget t = sw_hr_target();
    EXPECT_EQ(t.pixels, g_hr);
    EXPECT_EQ(t.width, 2048);
    EXPECT_EQ(t.height, 1024);
    EXPECT_EQ(t.scale, 2);
    // Clip edges are inclusive, so the far one takes in the whole last block: (30 + 1) * 2 - 1 =
    // 61.
    EXPECT_EQ(t.clip_x1, 20);
    EXPECT_EQ(t.clip_y1, 40);
    EXPECT_EQ(t.clip_x2, 61);
    EXPECT_EQ(t.clip_y2, 81);
    const RasterTarget v = sw_vram_target();
    EXPECT_EQ(v.pixels, vram);
    EXPECT_EQ(v.clip_x2, 30);
}

}  // namespace
