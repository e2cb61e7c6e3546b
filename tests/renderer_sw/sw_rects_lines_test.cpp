#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "gpu/vram.h"
#include "gpu/vram_dirty.h"
#include "renderer_sw/sw_rects_lines.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_texels.h"
#include "renderer_sw/sw_triangles.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

u16& at(int x, int y) { return vram[(y & 511) * VRAM_WIDTH + (x & 1023)]; }
u16 hr_at(int x, int y) { return g_hr[static_cast<size_t>(y) * g_hr_w + x]; }

// The scenes' 4-bit texture (support/gpu_golden_scenes.h).
constexpr int kPage4 = kSceneRectPage;
constexpr int kClutX = kSceneClutX, kClutY = kSceneClutY;
u16 texel(int u, int v) { return scene_rect_texel(u, v); }
void upload_texture() { scene_upload_rect_texture(); }

std::vector<u16> picture_of(int w, int h, auto&& pixel)
{
    std::vector<u16> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<size_t>(y) * w + x] = pixel(x, y);
    return px;
}

class Rects : public testing::Test {
protected:
    void SetUp() override { gpu_scene_reset(); }
    void TearDown() override { gpu_scene_reset(); }
};

// ---- rectangles ----

TEST_F(Rects, RectangleSceneCoversEachSizeClassInsideTheDrawingArea)
{
    scene_rect_sizes();
    const std::vector<u16> want = picture_of(64, 64, [](int x, int y) {
        u16 p = scene_rect_background(x, y);
        if (x > 59 || y > 59)
            return p;
        for (const SceneRect& r : kSceneFlatRects)
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
                p = rgb555(((p & 31) + 31) / 2, (((p >> 5) & 31) + 20) / 2, ((p >> 10) & 31) / 2);
        for (const SceneRect& r : kSceneTexturedRects) {
            if (!(x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h))
                continue;
            const u16 t = texel((r.u + x - r.x) & 0xFF, (r.v + y - r.y) & 0xFF);
            if (t == 0)
                continue;
            if (t & 0x8000)
                p = with_mask(rgb555(((p & 31) + (t & 31)) / 2, (((p >> 5) & 31) + ((t >> 5) & 31)) / 2,
                                     (((p >> 10) & 31) + ((t >> 10) & 31)) / 2));
            else
                p = t;
        }
        return p;
    });
    const std::vector<u16> got = vram_region(0, 0, 64, 64);
    EXPECT_EQ(picture_differences(got, want, 64, 64), "");
    EXPECT_TRUE(golden_matches("gpu/rect_sizes", got, 64, 64));
}

TEST_F(Rects, ScaledRectanglesStretchShrinkAndMirrorTheTexture)
{
    scene_rect_scaled();
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(at(j, 0), texel(35 - j, 0)) << "mirrored column " << j;
    const std::vector<u16> want = picture_of(64, 48, [&](int x, int y) {
        u16 p = 0;
        for (const SceneScaledRect& c : kSceneScaledRects) {
            if (x < c.x || x >= c.x + c.w || y < c.y || y >= c.y + c.h)
                continue;
            const int j = x - c.x, i = y - c.y;
            const int u = c.u0 + j * (c.u1 - c.u0) / c.w, v = c.v0 + i * (c.v1 - c.v0) / c.h;
            const u16 t = texel(u & 0xFF, v & 0xFF);
            if (t)
                p = t;
        }
        return p;
    });
    const std::vector<u16> got = vram_region(0, 0, 64, 48);
    EXPECT_EQ(picture_differences(got, want, 64, 48), "");
    EXPECT_TRUE(golden_matches("gpu/rect_scaled", got, 64, 48));
}

// The drawing state a row of a rectangle reads once: the texture depth and window, the mask bits, the
// blending mode and the modulation.
struct RowRules {
    const char* name;
    int depth;   // 0, 1 or 2: 4, 8 or 15 bits
    u32 window;  // the GP0 E2 word
    int set_mask, check_mask;
    int semi, mode;
    int mod_r, mod_g, mod_b, raw;  // 8-bit modulation as the GPU passes it (128 leaves a texel as it is)
};

const RowRules kRowRules[] = {
    {"15-bit raw", 2, 0, 0, 0, 0, 0, 128, 128, 128, 1},
    {"15-bit neutral modulation", 2, 0, 0, 0, 0, 0, 128, 128, 128, 0},
    {"8-bit modulated and averaged", 1, 0, 0, 0, 1, 0, 200, 64, 128, 0},
    {"4-bit added under a window", 0, 0x000C6318, 0, 0, 1, 1, 128, 128, 128, 0},
    {"15-bit subtracted, mask checked", 2, 0, 0, 1, 1, 2, 90, 128, 250, 0},
    {"8-bit quarter-added, mask set", 1, 0x00021084, 1, 0, 1, 3, 128, 128, 128, 1},
    {"4-bit mask set and checked", 0, 0, 1, 1, 0, 0, 30, 160, 255, 0},
    {"4-bit plain", 0, 0, 0, 0, 0, 0, 128, 128, 128, 0},
    {"4-bit modulated, mask set", 0, 0, 1, 0, 0, 0, 200, 64, 100, 0},
    {"4-bit subtracted, mask checked", 0, 0, 0, 1, 1, 2, 128, 128, 128, 1},
};

// Pseudo-random VRAM with every bit pattern: transparent texels, texels with bit 15 and masked pixels.
void scramble_vram(u32 seed)
{
    for (u16& p : vram) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<u16>(seed >> 8);
        if ((seed & 0x70000000u) == 0)
            p = 0;
    }
}

void set_row_rules(const RowRules& r)
{
    sw_set_texture_window(r.window);
    sw_set_mask_bits(r.set_mask, r.check_mask);
    sw_set_semi_transparency(r.semi, r.mode);
    sw_set_color_modulation(r.mod_r, r.mod_g, r.mod_b, r.raw);
}

TEST_F(Rects, RectangleRowsDrawEveryPixelAsTheOnePixelRulesDo)
{
    // Rectangles draw a row at a time with the row's rules read once; each pixel must still be what the
    // one-pixel rules give it, in the order they give it. At scale 1 the target is VRAM, which the
    // texture overlaps; at scale 2 a surface of the test's own, where each texel covers 2 x 2 pixels. The
    // second CLUT lies in the rectangle's own rows, which overwrite it as they draw. The wide rectangle is
    // large enough for a 4-bit page's rows to take four texels at once.
    std::vector<u16> surface(2048 * 1024);
    for (const RowRules& r : kRowRules) {
        for (const auto& [clut_x, clut_y] : {std::pair{300, 7}, std::pair{48, 255}}) {
            for (const auto& [w, h] : {std::pair{37, 19}, std::pair{150, 17}})
                for (int scale = 1; scale <= 2; ++scale) {
                    scramble_vram(static_cast<u32>(r.depth * 7 + scale));
                    for (size_t k = 0; k < surface.size(); ++k)
                        surface[k] = vram[k % (VRAM_WIDTH * VRAM_HEIGHT)];
                    set_row_rules(r);
                    const int page = (r.depth << 7) | 0x10 | 1;  // x 64, y 256
                    const RasterTarget t =
                        scale == 1 ? sw_vram_target() : RasterTarget{surface.data(), 2048, 1024, 2, 0, 0, 2047, 1023};
                    auto pixels = [&] {
                        return scale == 1 ? std::vector<u16>(vram, vram + VRAM_WIDTH * VRAM_HEIGHT) : surface;
                    };
                    auto restore = [&](const std::vector<u16>& px) {
                        if (scale == 1)
                            std::copy(px.begin(), px.end(), vram);
                        else
                            surface = px;
                    };
                    const std::vector<u16> before = pixels();

                    // The one-pixel rules, starting 3 pixels into the rectangle (mid-texel at scale 2).
                    const int x = 40, y = 250, u = 250, v = 3, cut = 3;
                    for (int i = 0; i < h; ++i)
                        for (int j = cut; j < w; ++j)
                            put_textured(
                                t, x + j, y + i,
                                texel_fetch((u + j / scale) & 0xFF, (v + i / scale) & 0xFF, page, clut_x, clut_y),
                                g_mod_r, g_mod_g, g_mod_b, g_raw_texture);
                    const std::vector<u16> textured_want = pixels();
                    for (int i = 0; i < 5; ++i)
                        for (int j = 0; j < 29; ++j)
                            put_untextured(t, 100 + j, 20 + i, 0x7C1F | static_cast<u16>(i << 15));
                    const std::vector<u16> want = pixels();

                    restore(before);
                    RasterTarget clipped = t;
                    clipped.clip_x1 = x + cut;
                    raster_textured_rect(clipped, x, y, w, h, u, v, clut_x, clut_y, page);
                    EXPECT_TRUE(pixels() == textured_want)
                        << r.name << ", textured " << w << " x " << h << ", CLUT row " << clut_y << ", scale " << scale;
                    for (int i = 0; i < 5; ++i)
                        raster_flat_rect(t, 100, 20 + i, 29, 1, 0x7C1F | static_cast<u16>(i << 15));
                    EXPECT_TRUE(pixels() == want) << r.name << ", flat, scale " << scale;
                }
        }
    }
}

TEST_F(Rects, ASpriteOverItsOwnTextureRowsReadsEachTexelAfterThePixelsBeforeIt)
{
    // A 4-bit sprite drawn over the VRAM rows its texels come from, across the words it reads or beside
    // them: each pixel must take its texel as the one-pixel rules read it, after every pixel before it
    // is written.
    const int page = 1, clut_x = 300, clut_y = 7;  // page at x 64, y 0; the CLUT above the sprite
    const int y = 10, v = 10, w = 41, h = 3;
    for (int x : {20, 56, 62, 63, 64, 65, 67, 128}) {
        for (int u : {0, 1, 250}) {
            scramble_vram(static_cast<u32>(x * 7 + u));
            const RasterTarget t = sw_vram_target();
            const std::vector<u16> before(vram, vram + VRAM_WIDTH * VRAM_HEIGHT);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j)
                    put_textured(t, x + j, y + i, texel_fetch((u + j) & 0xFF, v + i, page, clut_x, clut_y), g_mod_r,
                                 g_mod_g, g_mod_b, g_raw_texture);
            const std::vector<u16> want(vram, vram + VRAM_WIDTH * VRAM_HEIGHT);
            std::copy(before.begin(), before.end(), vram);
            raster_textured_rect(t, x, y, w, h, u, v, clut_x, clut_y, page);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), vram)) << "sprite at x " << x << ", u " << u;
        }
    }
}

TEST_F(Rects, EmptyRectanglesDrawNothing)
{
    upload_texture();
    sw_draw_flat_rect(4, 4, 0, 10, 0x7FFF);
    sw_draw_flat_rect(4, 4, 10, -2, 0x7FFF);
    sw_draw_textured_rect(4, 4, 0, 4, 0, 0, kClutX, kClutY, kPage4);
    sw_draw_textured_rect_scaled(4, 4, 4, 0, 0, 0, 4, 4, kClutX, kClutY, kPage4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(at(x, y), 0);
}

TEST_F(Rects, FilteredSpritesSampleNearTexelCentresInsideTheirLimits)
{
    // A 15-bit page at (576, 0) whose texels u 9 and u 10 differ. A filtered pixel samples 0.484375 into
    // its texel: 252/256 of it and 4/256 of the texel to the left, unless the limits hold the neighbour
    // inside the sprite.
    const int page = 9 | 2 << 7;
    for (int y = 0; y < 8; ++y) {
        at(576 + 9, y) = rgb555(0, 0, 1);
        at(576 + 10, y) = rgb555(31, 0, 1);
    }
    sw_set_texture_filter(1);
    sw_draw_textured_rect(100, 100, 1, 1, 10, 0, 0, 0, page);
    EXPECT_EQ(at(100, 100), rgb555(31, 0, 1)) << "the sprite's own limits clamp the neighbour to u 10";
    sw_set_texture_window(1u << 5);  // mask y 1, offset y 0: rows 0-7 unchanged, and no clamping
    sw_draw_textured_rect(101, 100, 1, 1, 10, 0, 0, 0, page);
    EXPECT_EQ(at(101, 100), rgb555(31 * 252 / 256, 0, 1));
}

TEST_F(Rects, TexturedRectangleAtScaleTwoRepeatsEachTexelAsABlock)
{
    upload_texture();
    sw_renderer_set_scale(2);
    sw_draw_textured_rect(10, 10, 12, 8, 5, 6, kClutX, kClutY, kPage4);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 24; ++j)
            ASSERT_EQ(hr_at(20 + j, 20 + i), texel(5 + j / 2, 6 + i / 2)) << j << ", " << i;
}

// A rectangle cut by the target's top-left corner keeps its texels where they were: each target pixel
// shows the texel of its offset in the whole rectangle, at every scale.
TEST_F(Rects, TexturedRectangleCutAtTheTopLeftKeepsItsTexelPlaces)
{
    upload_texture();
    for (int scale : {1, 2, 3}) {
        gpu_scene_reset();
        upload_texture();
        sw_renderer_set_scale(scale);
        sw_set_draw_area(0, 0, 1023, 511);
        sw_draw_textured_rect(-3, -2, 9, 7, 5, 6, kClutX, kClutY, kPage4);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(at(x, y), texel(5 + 3 + x, 6 + 2 + y)) << "scale " << scale << " at " << x << ", " << y;
        if (scale == 1)
            continue;
        for (int i = 0; i < 5 * scale; ++i)
            for (int j = 0; j < 6 * scale; ++j)
                ASSERT_EQ(hr_at(j, i), texel(5 + 3 + j / scale, 6 + 2 + i / scale))
                    << "scale " << scale << " at " << j << ", " << i;
    }
}

// ---- lines ----

std::set<std::pair<int, int>> lit_points(int w, int h)
{
    std::set<std::pair<int, int>> pts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (at(x, y))
                pts.insert({x, y});
    return pts;
}

TEST_F(Rects, LinesPlotBothEndPointsOnePixelPerMajorStep)
{
    using Pts = std::set<std::pair<int, int>>;
    sw_draw_line(5, 5, 5, 5, 0x7FFF);
    EXPECT_EQ(lit_points(16, 16), (Pts{{5, 5}}));
    gpu_scene_reset();
    sw_draw_line(0, 0, 3, 1, 0x7FFF);
    EXPECT_EQ(lit_points(16, 16), (Pts{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
}

TEST_F(Rects, LineSceneStaysWithinHalfAPixelOfTheIdealLine)
{
    // Sixteen lines from the centre into every octant, then a polyline drawn as its segments.
    const int cx = kSceneLineCx, cy = kSceneLineCy;
    for (auto [x, y] : kSceneLineEnds) {
        gpu_scene_reset();
        sw_draw_line(cx, cy, x, y, 0x7FFF);
        const auto pts = lit_points(64, 64);
        const int dx = std::abs(x - cx), dy = std::abs(y - cy);
        ASSERT_EQ(static_cast<int>(pts.size()), std::max(dx, dy) + 1) << "to " << x << ", " << y;
        EXPECT_TRUE(pts.count({cx, cy}) && pts.count({x, y}));
        for (auto [px, py] : pts) {
            // Distance along the minor axis from the ideal line, in exact arithmetic: |cross| / major <= 1/2.
            const long cross = static_cast<long>(px - cx) * (y - cy) - static_cast<long>(py - cy) * (x - cx);
            EXPECT_LE(2 * std::abs(cross), std::max(dx, dy)) << "(" << px << ", " << py << ") to " << x << ", " << y;
        }
    }
    gpu_scene_reset();
    scene_lines();
    for (auto [x, y] : kSceneLinePoly)
        EXPECT_EQ(at(x, y), rgb555(31, 31, 0)) << "polyline vertices are drawn";
    EXPECT_TRUE(golden_matches("gpu/lines", vram_region(0, 0, 64, 64), 64, 64));
}

TEST_F(Rects, GouraudLineStepsEachChannelByTruncatedDivision)
{
    sw_draw_shaded_line(0, 0, with_mask(rgb555(31, 0, 6)), 3, 0, rgb555(0, 9, 6));
    EXPECT_EQ(at(0, 0), rgb555(31, 0, 6)) << "the inputs' bit 15 is dropped";
    EXPECT_EQ(at(1, 0), rgb555(21, 3, 6));
    EXPECT_EQ(at(2, 0), rgb555(11, 6, 6));
    EXPECT_EQ(at(3, 0), rgb555(0, 9, 6));
}

TEST_F(Rects, LinesObeyTheDrawingAreaMaskBitsAndBlending)
{
    sw_set_draw_area(2, 0, 5, 10);
    at(4, 0) = 0x8000;
    sw_set_mask_bits(0, 1);
    sw_set_semi_transparency(1, 1);
    at(3, 0) = rgb555(1, 1, 1);
    sw_draw_line(-3, 0, 9, 0, rgb555(4, 4, 4));
    EXPECT_EQ(at(1, 0), 0) << "outside the drawing area";
    EXPECT_EQ(at(2, 0), rgb555(4, 4, 4));
    EXPECT_EQ(at(3, 0), rgb555(5, 5, 5)) << "blended";
    EXPECT_EQ(at(4, 0), 0x8000) << "masked";
    EXPECT_EQ(at(6, 0), 0);
    EXPECT_EQ(at(1023, 0), 0) << "lines do not wrap";
}

// A flat rectangle writes whole runs of a row when no pixel rule varies along it, and pixel by pixel
// when the mask test or blending does: both give each pixel what the pixel rules say.
TEST_F(Rects, FlatRectanglesObeyTheDrawingAreaMaskBitsAndBlendingOnEveryPixel)
{
    struct Case {
        const char* what;
        int set_mask, check_mask, semi;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0}, {"set mask", 1, 0, 0}, {"mask test", 0, 1, 0}, {"blended", 0, 0, 1}, {"all three", 1, 1, 1},
    };
    const u16 colour = rgb555(4, 4, 4);
    for (const Case& c : cases) {
        gpu_scene_reset();
        sw_set_draw_area(2, 1, 9, 3);
        sw_set_mask_bits(c.set_mask, c.check_mask);
        sw_set_semi_transparency(c.semi, 1);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 12; ++x)
                at(x, y) = (x + y) % 3 == 0 ? static_cast<u16>(0x8000 | rgb555(1, 1, 1)) : rgb555(1, 1, 1);
        sw_draw_flat_rect(0, 0, 12, 5, colour);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 12; ++x) {
                const u16 back = (x + y) % 3 == 0 ? static_cast<u16>(0x8000 | rgb555(1, 1, 1)) : rgb555(1, 1, 1);
                u16 want = back;
                if (x >= 2 && x <= 9 && y >= 1 && y <= 3 && !(c.check_mask && (back & 0x8000)))
                    want = static_cast<u16>((c.semi ? rgb555(5, 5, 5) : colour) | (c.set_mask ? 0x8000 : 0));
                EXPECT_EQ(at(x, y), want) << c.what << " at " << x << ", " << y;
            }
    }
}

TEST_F(Rects, LinePointsAreBlocksAtInternalScale)
{
    sw_renderer_set_scale(3);
    sw_set_draw_area(0, 0, 100, 100);
    sw_draw_line(1, 1, 3, 1, rgb555(9, 9, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 15; ++x)
            EXPECT_EQ(hr_at(x, y), (x >= 3 && x < 12 && y >= 3 && y < 6) ? rgb555(9, 9, 9) : 0) << x << ", " << y;
}

// ---- fill and copy ----

TEST_F(Rects, FillWrapsIgnoresTheDrawingAreaAndMaskAndWritesTheColourAsGiven)
{
    sw_renderer_set_scale(2);
    sw_set_draw_area(100, 100, 101, 101);
    sw_set_mask_bits(0, 1);
    at(1021, 511) = 0x8000;
    sw_fill_rect(1020, 510, 8, 4, 0x8001);
    for (int y : {510, 511, 0, 1})
        for (int x : {1020, 1021, 1022, 1023, 0, 1, 2, 3})
            EXPECT_EQ(at(x, y), 0x8001) << x << ", " << y;
    EXPECT_EQ(at(4, 0), 0);
    EXPECT_EQ(at(1019, 510), 0);
    EXPECT_EQ(at(1020, 2), 0);
    // The internal-scale surface wraps the same way.
    for (int y : {1020, 1023, 0, 3})
        for (int x : {2040, 2047, 0, 7})
            EXPECT_EQ(hr_at(x, y), 0x8001) << x << ", " << y;
    EXPECT_EQ(hr_at(8, 0), 0);
    EXPECT_EQ(hr_at(0, 4), 0);
}

// The copy model: each source row read whole, then written, top to bottom.
void model_copy(std::vector<u16>& img, int w, int sx, int sy, int dx, int dy, int cw, int ch)
{
    for (int i = 0; i < ch; ++i) {
        std::vector<u16> row(img.begin() + (sy + i) * w + sx, img.begin() + (sy + i) * w + sx + cw);
        std::copy(row.begin(), row.end(), img.begin() + (dy + i) * w + dx);
    }
}

TEST_F(Rects, OverlappingCopiesAreExactWithinARowAndReadWrittenRowsBelow)
{
    std::vector<u16> model(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            model[y * 64 + x] = scene_copy_pattern(x, y);
    const std::vector<u16> before = model;
    scene_copy_overlap();
    for (const SceneCopy& c : kSceneCopies)
        model_copy(model, 64, c.sx, c.sy, c.dx, c.dy, c.w, c.h);
    std::vector<u16> first = before;
    model_copy(first, 64, 2, 2, 7, 2, 30, 10);
    for (int y = 2; y < 12; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(first[y * 64 + 7 + x], before[y * 64 + 2 + x]) << "within a row the copy is exact";
    EXPECT_NE(model[29 * 64 + 40], before[26 * 64 + 38]) << "the scene shows the smear";
    const std::vector<u16> got = vram_region(0, 0, 64, 64);
    EXPECT_EQ(picture_differences(got, model, 64, 64), "");
    EXPECT_TRUE(golden_matches("gpu/copy_overlap", got, 64, 64));
}

TEST_F(Rects, CopyHonoursTheMaskBitsAndWraps)
{
    at(10, 10) = rgb555(5, 5, 5);
    sw_set_mask_bits(1, 0);
    sw_copy_rect(10, 10, 10, 10, 1, 1);
    EXPECT_EQ(at(10, 10), with_mask(rgb555(5, 5, 5))) << "a copy onto itself with the set bit sets bit 15";
    sw_set_mask_bits(0, 1);
    at(20, 10) = 0x8000;
    sw_copy_rect(10, 10, 20, 10, 1, 1);
    EXPECT_EQ(at(20, 10), 0x8000) << "a masked destination is kept";
    sw_set_mask_bits(0, 0);
    at(1022, 511) = 0x1111;
    at(1023, 511) = 0x2222;
    at(0, 511) = 0x3333;
    at(1022, 0) = 0x4444;
    sw_copy_rect(1022, 511, 1, 300, 3, 2);
    EXPECT_EQ(at(1, 300), 0x1111);
    EXPECT_EQ(at(2, 300), 0x2222);
    EXPECT_EQ(at(3, 300), 0x3333);
    EXPECT_EQ(at(1, 301), 0x4444);
}

TEST_F(Rects, CopyMovesInternalScaleBlocksAsTheyAre)
{
    sw_renderer_set_scale(2);
    sw_draw_flat_triangle(0, 0, 9, 0, 0, 9, rgb555(31, 0, 0));  // finer at scale 2 than VRAM shows
    sw_copy_rect(0, 0, 100, 50, 10, 10);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(hr_at(200 + x, 100 + y), hr_at(x, y)) << x << ", " << y;
}

TEST_F(Rects, DrawingMarksTheRowsItWrites)
{
    gpu_vram_dirty_set_tracking(1);
    struct Step {
        const char* what;
        void (*draw)();
        int rows;
    };
    const Step steps[] = {
        {"rectangle", [] { sw_draw_flat_rect(0, 10, 4, 3, 0x7FFF); }, 3},
        {"line", [] { sw_draw_line(0, 20, 3, 24, 0x7FFF); }, 5},
        {"fill", [] { sw_fill_rect(0, 510, 16, 4, 0x7FFF); }, 4},
        {"copy", [] { sw_copy_rect(0, 0, 0, 100, 4, 6); }, 6},
        {"triangle", [] { sw_draw_flat_triangle(0, 40, 8, 40, 0, 48, 0x7FFF); }, 8},
    };
    for (const Step& s : steps) {
        gpu_vram_dirty_clear();
        s.draw();
        EXPECT_EQ(gpu_vram_dirty_row_count(), s.rows) << s.what;
    }
}

}  // namespace KV_TEST_FILE
