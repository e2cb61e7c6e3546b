/*
 * Checks the wide surfaces, which receive a second copy of each draw with room for a margin on
 * both sides of the 4:3 region. A surface belongs to a framebuffer base and is created when a
 * target or a clear first asks for it. Setup has an order: scale first, then the width and margin,
 * then the target, since a scale change discards the surfaces. The helpers read the current target
 * through g_wide_cur, so they need a target to be set.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "renderer_sw/sw_rects_lines.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_triangles.h"
#include "renderer_sw/sw_wide.h"
#include "support/gpu_scene.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"

namespace {

// Wide surfaces 424 pixels wide with the 4:3 framebuffer of 320 pixels 52 in from the left.
constexpr int kW = 424, kM = 52, kRegion = kW - 2 * kM;

// Coordinates are surface pixels, already scaled and with the margin included, not VRAM ones. At
// scale 2 a row is 848 pixels long, and VRAM x 0 is column 104.
u16 surf_at(int x, int y) { return g_wide_cur[static_cast<size_t>(y) * g_scale * kW + x]; }

// The first and one-past-last columns of a surface row that hold `colour`, or -1, -1.
std::pair<int, int> run_of(int y, u16 colour)
{
    // Only the outermost matches count, so a gap between them does not shorten the run.
    int first = -1, last = -1;
    for (int x = 0; x < g_scale * kW; ++x)
        if (surf_at(x, y) == colour) {
            if (first < 0)
                first = x;
            last = x + 1;
        }
    return {first, last};
}

class Wide : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to come first, as it would undo the configuration.
        gpu_scene_reset();
        sw_wide_configure(kW, kM);
    }
    void TearDown() override { gpu_scene_reset(); }
};

TEST_F(Wide, ConfiguringTheSameWidthKeepsTheSurfacesAndAnotherDiscardsThem)
{
    sw_wide_set_target(0);
    u16* surface = g_wide_cur;
    ASSERT_NE(surface, nullptr);
    sw_wide_configure(kW, kM);
    EXPECT_EQ(g_wide_cur, surface);
    EXPECT_EQ(g_wide_base[0], 0);
    // The margin follows from the width: (428 - 320) / 2 = 54. A new width also drops the target,
    // which is why the current surface becomes null.
    sw_wide_configure(428, 54);
    EXPECT_EQ(g_wide_cur, nullptr);
    EXPECT_EQ(g_wide_base[0], -1);
    EXPECT_EQ(sw_wide_width(), 428);
    EXPECT_EQ(g_wide_off, 54);
    // Width 0 turns wide output off, and the margin is then held at 0 whatever value is passed.
    sw_wide_configure(0, 10);
    EXPECT_EQ(sw_wide_width(), 0);
    EXPECT_EQ(g_wide_off, 0);
    EXPECT_EQ(wide_surf_for(0), nullptr) << "no surfaces while wide output is off";
}

TEST_F(Wide, FourBasesHaveSurfacesAndAFifthGetsNone)
{
    // Slots are filled in the order of the requests, so base 320 lands in slot 1.
    for (int base : {0, 320, 640, 960})
        EXPECT_NE(wide_surf_for(base), nullptr);
    EXPECT_EQ(wide_surf_for(320), g_wide_surf[1]) << "a base keeps its surface";
    EXPECT_EQ(wide_surf_for(100), nullptr);
    // A target without a surface must not stop the normal draw into VRAM.
    sw_wide_set_target(100);
    sw_draw_flat_rect(0, 0, 10, 10, 0x7FFF);  // the wide pass is simply off
    EXPECT_EQ(vram[0], 0x7FFF);
}

TEST_F(Wide, ChangingTheInternalScaleDiscardsEverySurface)
{
    sw_wide_set_target(0);
    sw_renderer_set_scale(2);
    EXPECT_EQ(g_wide_cur, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_wide_base[i], -1);
    EXPECT_EQ(sw_wide_width(), kW) << "the configuration stays";
}

TEST_F(Wide, VramColumnsLandMarginPixelsIntoTheSurface)
{
    for (int scale : {1, 2}) {
        // The reset drops the wide configuration as well, so each pass repeats the whole setup.
        gpu_scene_reset();
        sw_renderer_set_scale(scale);
        sw_wide_configure(kW, kM);
        sw_wide_set_target(0);
        sw_draw_flat_rect(0, 4, 1, 1, rgb555(31, 0, 0));
        sw_draw_flat_rect(-52, 6, 1, 1, rgb555(0, 31, 0));
        EXPECT_EQ(surf_at(52 * scale, 4 * scale), rgb555(31, 0, 0)) << "x 0 is column M at scale " << scale;
        EXPECT_EQ(surf_at(0, 6 * scale), rgb555(0, 31, 0)) << "x -52 is column 0 at scale " << scale;
        EXPECT_EQ(vram[6 * 1024], 0) << "VRAM keeps the drawing area";
    }
}

TEST_F(Wide, ARectangleCoveringTheWholeRegionFillsTheWholeWidth)
{
    sw_wide_set_target(0);
    sw_draw_flat_rect(0, 2, kRegion, 1, rgb555(1, 2, 3));
    EXPECT_EQ(run_of(2, rgb555(1, 2, 3)), std::make_pair(0, kW));
    // The same width one pixel further right no longer covers the region, so it is placed
    // normally, in columns 53 to 372.
    sw_draw_flat_rect(1, 4, kRegion, 1, rgb555(1, 2, 3));
    EXPECT_EQ(run_of(4, rgb555(1, 2, 3)), std::make_pair(kM + 1, kM + 1 + kRegion)) << "from x 1 it does not";
}

TEST_F(Wide, BackdropStretchMovesTheRegionEdgesOutToTheSurfaceEdges)
{
    sw_wide_set_target(0);
    gpu_ws_set_nw_phase_backdrop(1);
    // A triangle from the region's left edge (x = base) to its right edge; stretched, x = base moves to
    // base - M and x = base + 320 to base + 320 + M.
    sw_draw_flat_triangle(0, 0, kRegion, 0, 0, 40, rgb555(31, 31, 0));
    EXPECT_EQ(run_of(0, rgb555(31, 31, 0)), std::make_pair(0, kW));
    EXPECT_EQ(vram[kRegion - 1], rgb555(31, 31, 0)) << "VRAM is not stretched";
    // A textured sprite stretched over the whole width shows its texels from the scaled routine.
    auto texel = [](int u) { return rgb555(u % 31 + 1, u / 32, 0); };
    // Red runs from 1 to 31 and is never 0, so no texel is zero and taken as transparent.
    for (int u = 0; u < 256; ++u)
        vram[256 * 1024 + 512 + u] = texel(u);
    sw_draw_textured_rect(0, 50, 200, 1, 0, 0, 0, 0, 8 | 1 << 4 | 2 << 7);
    // x 0..200 stretches to -52..213 (265 columns from column 0); column j shows texel j * 200 / 265.
    EXPECT_EQ(run_of(50, texel(0)).first, 0);
    // Column 100 shows texel 20000 / 265 = 75, and column 264, the last one, shows texel 199.
    // Column 265 must stay empty.
    for (int j : {0, 1, 100, 264})
        EXPECT_EQ(surf_at(j, 50), texel(j * 200 / 265)) << "column " << j;
    EXPECT_EQ(surf_at(265, 50), 0);
    // A percentage of 150 stretches by 1.5 about the region's middle.
    g_ws_bd_stretch_pct = 150;
    sw_draw_flat_rect(60, 60, 100, 1, rgb555(0, 0, 31));  // x 60..160 -> 10..160
    EXPECT_EQ(run_of(60, rgb555(0, 0, 31)), std::make_pair(10 + kM, 160 + kM));
    // Off by switch, or for primitives outside the backdrop.
    g_ws_bd_stretch_on = 0;
    sw_draw_flat_rect(60, 62, 100, 1, rgb555(0, 0, 31));
    EXPECT_EQ(run_of(62, rgb555(0, 0, 31)), std::make_pair(60 + kM, 160 + kM));
}

TEST_F(Wide, PreciseTrianglesAreNotStretched)
{
    sw_wide_set_target(0);
    gpu_ws_set_nw_phase_backdrop(1);
    sw_renderer_set_scale(2);
    // The scale change has just discarded the surface of the first call, so the target must be set
    // again before drawing.
    sw_wide_set_target(0);
    sw_set_precise_triangle(1, 0, 0, 100 << 16, 0, 0, 20 << 16);
    sw_draw_flat_triangle(0, 0, 100, 0, 0, 20, rgb555(9, 9, 9));
    // At scale 2 the run is columns 104 to 303, the plain placement. A stretched triangle would
    // start at column 0.
    EXPECT_EQ(run_of(0, rgb555(9, 9, 9)), std::make_pair(2 * kM, 2 * (kM + 100)));
}

TEST_F(Wide, ViewShiftsAndPadsWhereGeometryMayGo)
{
    sw_wide_set_target(0);
    // The arguments are the switch, the shift, and the left and right pads. The rectangle below
    // maps to columns -38 to 562, so the pads alone limit it, to 20 up to 394.
    sw_wide_set_view(1, 10, 20, 30);
    sw_draw_flat_rect(-100, 0, 600, 1, rgb555(5, 5, 5));
    EXPECT_EQ(run_of(0, rgb555(5, 5, 5)), std::make_pair(20, kW - 30));
    sw_draw_flat_rect(0, 2, 1, 1, rgb555(6, 6, 6));
    EXPECT_EQ(surf_at(kM + 10, 2), rgb555(6, 6, 6)) << "shifted by 10";
    sw_wide_set_view(0, 10, 20, 30);
    sw_draw_flat_rect(0, 4, 1, 1, rgb555(6, 6, 6));
    EXPECT_EQ(surf_at(kM, 4), rgb555(6, 6, 6)) << "a view turned off drops shift and pads";
}

TEST_F(Wide, TheDrawingAreaClipsRowsButNotColumns)
{
    sw_wide_set_target(0);
    sw_set_draw_area(0, 10, 319, 20);
    // Columns -40 to -11 lie left of the drawing area yet land in the margin, at 12 to 41. Rows 9
    // and 21 are the first ones outside the inclusive limits 10 and 20.
    sw_draw_flat_rect(-40, 0, 30, 40, rgb555(31, 0, 0));
    EXPECT_EQ(run_of(15, rgb555(31, 0, 0)), std::make_pair(kM - 40, kM - 10));
    EXPECT_EQ(run_of(9, rgb555(31, 0, 0)).first, -1);
    EXPECT_EQ(run_of(21, rgb555(31, 0, 0)).first, -1);
}

TEST_F(Wide, LinePointsArePlacedAsBlocks)
{
    sw_renderer_set_scale(2);
    sw_wide_configure(kW, kM);
    sw_wide_set_target(0);
    // Both ends of the line are drawn, so it has three points, x -10 to -8. Each becomes a 2 by 2
    // block, which gives columns 84 to 89 on rows 6 and 7.
    sw_draw_line(-10, 3, -8, 3, rgb555(0, 31, 31));
    EXPECT_EQ(run_of(6, rgb555(0, 31, 31)), std::make_pair(2 * (kM - 10), 2 * (kM - 7)));
    EXPECT_EQ(run_of(7, rgb555(0, 31, 31)), std::make_pair(2 * (kM - 10), 2 * (kM - 7)));
}

TEST_F(Wide, ClearsFillRowsAndMarginsOfTheirBase)
{
    sw_renderer_set_scale(2);
    sw_wide_configure(kW, kM);
    sw_wide_clear(320, 10, 4, rgb555(1, 1, 1));
    u16* s = g_wide_surf[0];
    ASSERT_EQ(g_wide_base[0], 320) << "a clear creates the surface of its base";
    // Reads slot 0 directly, since no target is set here and g_wide_cur cannot be used. The 2 is
    // the scale.
    auto px = [&](int x, int y) { return s[static_cast<size_t>(y) * 2 * kW + x]; };
    EXPECT_EQ(px(0, 20), rgb555(1, 1, 1));
    EXPECT_EQ(px(2 * kW - 1, 27), rgb555(1, 1, 1));
    EXPECT_EQ(px(0, 19), 0);
    EXPECT_EQ(px(0, 28), 0);
    // The last argument is a set of sides: 1 is left, 2 is right and 3 is both. At scale 2 the
    // left margin is columns 0 to 103 and the right one starts at 744.
    sw_wide_clear_margins(320, 10, 4, rgb555(2, 2, 2), 1);
    EXPECT_EQ(px(2 * kM - 1, 20), rgb555(2, 2, 2));
    EXPECT_EQ(px(2 * kM, 20), rgb555(1, 1, 1));
    EXPECT_EQ(px(2 * kW - 1, 20), rgb555(1, 1, 1)) << "only the left side";
    sw_wide_clear_margins(320, 10, 4, rgb555(3, 3, 3), 2);
    EXPECT_EQ(px(2 * (kW - kM), 20), rgb555(3, 3, 3));
    EXPECT_EQ(px(2 * (kW - kM) - 1, 20), rgb555(1, 1, 1));
    sw_wide_clear(320, -5, 1000, rgb555(4, 4, 4));  // rows clamp to the surface
    EXPECT_EQ(px(5, 0), rgb555(4, 4, 4));
    EXPECT_EQ(px(5, 1023), rgb555(4, 4, 4));
    // Only the margin changes. The surface is kept because the width is the same, and the check
    // below depends on that, as px still reads through s.
    sw_wide_configure(kW, 0);
    sw_wide_clear_margins(320, 0, 1, rgb555(5, 5, 5), 3);
    EXPECT_EQ(px(0, 0), rgb555(4, 4, 4)) << "no margin, nothing to fill";
}

TEST_F(Wide, DisplayAndDumpOnlyShowExistingSurfaces)
{
    std::vector<u32> out(kW * 4, 0x12345678);
    EXPECT_EQ(sw_render_wide_display(out.data(), kW * 4, 0, 0, 4), 0);
    EXPECT_EQ(out[0], 0x12345678u) << "nothing written for a base with no surface";
    EXPECT_EQ(g_wide_base[0], -1) << "and none created";
    i32 w = 0, h = 0;
    std::vector<u32> full(kW * 512);
    EXPECT_EQ(sw_wide_dump_full(full.data(), kW * 512, &w, &h, 0), 0);

    sw_wide_clear(0, 0, 512, rgb555(31, 0, 0));
    sw_wide_clear(0, 511, 1, rgb555(0, 31, 0));
    // Starts at row 510, so the four output rows are 510, 511 and then 511 twice more. The pitch
    // is in bytes, while the return value counts pixels.
    EXPECT_EQ(sw_render_wide_display(out.data(), kW * 4, 0, 510, 4), kW * 4);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[kW], 0xFF00FF00u);
    EXPECT_EQ(out[3 * kW + kW - 1], 0xFF00FF00u) << "rows past the bottom repeat the last row";
    EXPECT_EQ(sw_wide_dump_full(full.data(), kW * 512 - 1, &w, &h, 0), 0) << "one pixel short";
    EXPECT_EQ(sw_wide_dump_full(full.data(), kW * 512, &w, &h, 0), kW * 512);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(full[511 * kW], 0xFF00FF00u);
}

// The margins the configuration gives: geometry the console would clip reaches both sides of the surface,
// drawn over margins cleared to black around a cleared 4:3 region.
TEST_F(Wide, WideSceneFillsTheMarginsBesideTheRegion)
{
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 64, rgb555(4, 4, 8));
    gr_wide_clear_margins(0, 0, 64, 0, 3);
    gr_set_draw_area(0, 0, 319, 63);
    struct Rect {
        int x, y, w, h;
        u16 colour;
    };
    // The first rectangle lies wholly in the left margin, the second crosses the region's right
    // edge, and the third runs past both sides of the surface.
    const Rect rects[] = {
        {-40, 5, 30, 16, rgb555(31, 0, 0)}, {300, 30, 60, 20, rgb555(0, 31, 0)}, {-60, 56, 460, 4, rgb555(31, 31, 31)}};
    for (const Rect& r : rects)
        gr_draw_flat_rect(r.x, r.y, r.w, r.h, r.colour);
    const int tx[3] = {-52, 150, 371}, ty[3] = {24, 4, 50};
    gr_draw_flat_triangle(tx[0], ty[0], tx[1], ty[1], tx[2], ty[2], rgb555(0, 0, 31));

    std::vector<u16> want(static_cast<size_t>(kW) * 64);
    // Builds the expected picture in drawing order: cleared margins and region, then the
    // rectangles, then the triangle. A later shape replaces an earlier one, so the order of the
    // tests in the loop matters.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int vx = x - kM;  // the VRAM x that lands in column x
            u16 p = (x < kM || x >= kW - kM) ? 0 : rgb555(4, 4, 8);
            for (const Rect& r : rects)
                if (vx >= r.x && vx < r.x + r.w && y >= r.y && y < r.y + r.h)
                    p = r.colour;
            if (reference_covers(tx, ty, vx, y))
                p = rgb555(0, 0, 31);
            want[static_cast<size_t>(y) * kW + x] = p;
        }
    }
    const std::vector<u16> got = surface_region(g_wide_cur, kW, 0, 0, kW, 64);
    EXPECT_EQ(picture_differences(got, want, kW, 64), "");
    EXPECT_TRUE(golden_matches("gpu/wide_margins", got, kW, 64));
    // Shown through the display, the image is the surface's, S * W pixels a row.
    std::vector<u32> shown(static_cast<size_t>(kW) * 64);
    EXPECT_EQ(gr_render_wide_display(shown.data(), kW * 4, 0, 0, 64), kW * 64);
    // Row 5, column 12 is the top left corner of the first rectangle, whose VRAM x is -40. Output
    // pixels are 0xAARRGGBB with alpha at 0xFF, even for the black margin.
    EXPECT_EQ(shown[5 * kW + kM - 40], 0xFFFF0000u);
    EXPECT_EQ(shown[0], 0xFF000000u);
}

TEST_F(Wide, FeedbackCopiesAnotherSurfaceAsBlendedTexels)
{
    u16* src = wide_surf_for(320);
    ASSERT_NE(src, nullptr);
    src[2 * kW + kM + 5] = rgb555(10, 10, 10);  // source VRAM x 5 (relative to its base 320), row 2
    sw_wide_set_target(0);
    for (int x = 0; x < kW; ++x)
        g_wide_cur[3 * kW + x] = rgb555(4, 4, 4);
    // Blending off with mode 3 differs from what the copy uses, so the checks below can tell
    // whether both settings were put back.
    sw_set_semi_transparency(0, 3);
    // Copies 2 by 1 pixels from x 5, row 2 of the source to x 7, row 3 of the target. Modulation
    // 128 is neutral, so 10 is added to 4 and gives 14, with bit 15 set.
    sw_wide_feedback_rect(320, 320 + 5, 2, 7, 3, 2, 1, 128, 128, 128, 0, 1);
    EXPECT_EQ(surf_at(kM + 7, 3), with_mask(rgb555(14, 14, 14))) << "added in mode 1";
    EXPECT_EQ(surf_at(kM + 8, 3), rgb555(4, 4, 4)) << "a zero source pixel is skipped";
    EXPECT_EQ(g_semi_trans_enabled, 0) << "semi-transparency is restored";
    EXPECT_EQ(g_semi_trans_mode, 3);
    sw_wide_feedback_rect(0, 5, 2, 7, 3, 2, 1, 128, 128, 128, 0, 1);  // from itself: nothing
    EXPECT_EQ(surf_at(kM + 7, 3), with_mask(rgb555(14, 14, 14)));
}

TEST_F(Wide, TilesAreClippedTo240RowsFromTheTop)
{
    // Each texel encodes its own u and v, plus 1 so that none is zero and transparent.
    for (int u = 0; u < 16; ++u)
        for (int v = 0; v < 16; ++v)
            vram[(256 + v) * 1024 + 512 + u] = rgb555(u + 1, v + 1, 0);
    sw_wide_set_target(0);
    // The first argument is the top row, so drawing stops at 10 + 240 = 250. Of the tile's 16 rows
    // from 245, only the first 5 are shown.
    sw_wide_emit_tile(10, -30, 245, 0, 0, 0, 0, 8 | 1 << 4 | 2 << 7, 0x808080, 0, 0, 0);
    EXPECT_EQ(surf_at(kM - 30, 245), rgb555(1, 1, 0));
    EXPECT_EQ(surf_at(kM - 30 + 15, 249), rgb555(16, 5, 0));
    EXPECT_EQ(surf_at(kM - 30, 250), 0) << "row 250 is past top + 240";
    // 0x80 in the tile's colour becomes 0x80 >> 3 = 16. Later draws see this value until something
    // sets the modulation again.
    EXPECT_EQ(g_mod_r, 16) << "the tile's modulation stays set";
}

}  // namespace
