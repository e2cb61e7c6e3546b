// The renderer scenes of tests/fixtures/gpu/ drawn through the OpenGL back end: the same gr_ calls as
// the software renderer's tests make, read back from the card (packed at the 1x sample points) and held
// to the goldens, at internal scales 1, 2 and 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_state.h"
#include "support/gl_test_context.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

namespace {

int channel(u16 p, int k) { return (p >> (5 * k)) & 31; }

int channel_distance(u16 a, u16 b)
{
    int d = 0;
    for (int k = 0; k < 3; ++k)
        d = std::max(d, std::abs(channel(a, k) - channel(b, k)));
    return d;
}

// After a sync the card and the CPU mirror hold the same VRAM.
void expect_card_equals_mirror()
{
    gl_renderer_sync_cpu();
    u32 count = 99;
    i32 box[4];
    i32 xy[16];
    u16 words[16];
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy, words), 1);
    EXPECT_EQ(count, 0u);
}

struct Scene {
    const char* golden;
    int w, h;
    void (*draw)();
};

std::string scene_name(const char* golden) { return std::string(golden + 4); }

// ---- the scenes that are exact ----

// Fills, copies, flat triangles and rectangles, blending, the mask bits and sprites through pages and
// CLUTs: coverage and colour as the console's rules give them, at every scale.
const Scene kExact[] = {
    {"gpu/tri_flat", 64, 64, scene_tri_flat},       {"gpu/tri_semi_modes", 64, 64, scene_tri_semi_modes},
    {"gpu/tri_mask", 64, 64, scene_tri_mask},       {"gpu/rect_sizes", 64, 64, scene_rect_sizes},
    {"gpu/rect_scaled", 64, 48, scene_rect_scaled}, {"gpu/copy_overlap", 64, 64, scene_copy_overlap},
};

class GlExactScenes : public testing::TestWithParam<std::tuple<int, int>> {
protected:
    void TearDown() override { gpu_scene_reset(); }
};

TEST_P(GlExactScenes, PackedVramEqualsTheGolden)
{
    const Scene& s = kExact[std::get<0>(GetParam())];
    ASSERT_TRUE(gl_scene_start(std::get<1>(GetParam())));
    s.draw();
    EXPECT_TRUE(golden_matches(s.golden, gl_peek_region(0, 0, s.w, s.h), s.w, s.h));
    expect_card_equals_mirror();
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlExactScenes,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kExact))),
                                          testing::Values(1, 2, 4)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return scene_name(kExact[std::get<0>(info.param)].golden) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "x";
                         });

class GlBoundedScenes : public testing::TestWithParam<int> {
protected:
    // The scene through the command port leaves its drawing area and offset in the GPU's registers,
    // where the next test's primitives would be moved and clipped by them.
    void TearDown() override
    {
        gpu_reset_state(0);
        gpu_scene_reset();
    }
    int scale() const { return GetParam(); }
};

// Gouraud shading: the card interpolates each colour on the triangle's plane at the pixel and rounds;
// the software renderer interpolates along the edges, then across the row from the row's first pixel,
// truncating each time. Coverage is exact; a channel differs by at most 3 steps.
TEST_P(GlBoundedScenes, GouraudSceneHasTheGoldensCoverageAndColoursWithinThreeSteps)
{
    ASSERT_TRUE(gl_scene_start(scale()));
    scene_tri_gouraud();
    const std::vector<u16> got = gl_peek_region(0, 0, 64, 64), want = golden_picture("gpu/tri_gouraud", 64, 64);
    ASSERT_EQ(want.size(), got.size());
    int worst = 0, coverage = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        coverage += (got[i] == 0) != (want[i] == 0) || (got[i] & 0x8000) != (want[i] & 0x8000);
        worst = std::max(worst, channel_distance(got[i], want[i]));
    }
    EXPECT_EQ(coverage, 0);
    EXPECT_LE(worst, 3);
    expect_card_equals_mirror();
}

// Textured triangles. The textured quad (two triangles, u = x - 4 and v = y - 4) is held exactly to what
// the rules give from the scene's texture: page, CLUT, window, raw texels, blending of bit-15 texels;
// only the scene with modulation (255, 128, 64) rounds each channel where the software renderer
// truncates, by at most one step. The rotated and the shaded triangle are not held pixel by pixel: the
// card samples texture coordinates and colours on the triangle's plane, the software renderer along
// the edges and then across the row from its first pixel, so where a mapping is rotated or shaded the
// two pick texels up to a pixel's step apart. Of the whole scene at least 75% of the pixels equal the
// golden within one step.
TEST_P(GlBoundedScenes, TexturedScenesFetchTheQuadExactlyAndStayNearTheGolden)
{
    for (const SceneTextured& s : kSceneTextured) {
        SCOPED_TRACE(s.golden);
        ASSERT_TRUE(gl_scene_start(scale()));
        scene_textured(s);
        const std::vector<u16> got = gl_peek_region(0, 0, 64, 64), want = golden_picture(s.golden, 64, 64);
        ASSERT_EQ(want.size(), got.size());
        const int modulation_bound = s.mod[0] == 128 && s.mod[1] == 128 && s.mod[2] == 128 ? 0 : s.raw ? 0 : 1;
        for (int y = 4; y < 44; ++y) {
            for (int x = 4; x < 44; ++x) {
                int u = x - 4, v = y - 4;
                u = (u & ~(s.window[0] * 8)) | ((s.window[2] & s.window[0]) * 8);
                v = (v & ~(s.window[1] * 8)) | ((s.window[3] & s.window[1]) * 8);
                const u16 t = s.depth == 0   ? scene_clut16_entry(scene_tex4_index(u, v))
                              : s.depth == 1 ? scene_clut256_entry(scene_tex8_index(u, v))
                                             : scene_tex15(u, v);
                const u16 bg = scene_textured_background(x, y);
                u16 c = bg;
                if (t) {
                    c = t & 0x7FFF;
                    if (!s.raw) {
                        u16 m = 0;
                        for (int k = 0; k < 3; ++k)
                            m = static_cast<u16>(m | std::min((channel(t, k) * (s.mod[k] >> 3)) >> 4, 31) << (5 * k));
                        c = m;
                    }
                    if (t & 0x8000) {
                        u16 b = 0;
                        for (int k = 0; k < 3; ++k)
                            b = static_cast<u16>(b | reference_blend(channel(bg, k), channel(c, k), 0) << (5 * k));
                        c = with_mask(b);
                    }
                }
                const u16 g = got[y * 64 + x];
                ASSERT_EQ(g & 0x8000, c & 0x8000) << x << ", " << y;
                ASSERT_LE(channel_distance(g, c), modulation_bound)
                    << x << ", " << y << ": 0x" << std::hex << g << " for 0x" << c;
            }
        }
        int near = 0;
        for (size_t i = 0; i < got.size(); ++i)
            near += (got[i] & 0x8000) == (want[i] & 0x8000) && channel_distance(got[i], want[i]) <= 1;
        EXPECT_GE(near * 4, static_cast<int>(got.size()) * 3);
    }
}

// Lines: at 1x the card draws GL lines, which leave out a line's last pixel; from 2x each line is a
// quad one native pixel wide whose packed sample may fall on the pixel beside the console's. Every pixel
// drawn on either side has a pixel of the same colour within one pixel on the other.
TEST_P(GlBoundedScenes, LinesStayWithinOnePixelOfTheGolden)
{
    ASSERT_TRUE(gl_scene_start(scale()));
    scene_lines();
    const std::vector<u16> got = gl_peek_region(0, 0, 64, 64), want = golden_picture("gpu/lines", 64, 64);
    ASSERT_EQ(want.size(), got.size());
    // Where the sixteen lines cross at the centre, the last line over a pixel sets its colour, so there
    // only the coverage is compared.
    auto matched = [](const std::vector<u16>& a, const std::vector<u16>& b, int x, int y) {
        const bool centre = std::abs(x - kSceneLineCx) <= 3 && std::abs(y - kSceneLineCy) <= 3;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = x + dx, yy = y + dy;
                if (xx < 0 || yy < 0 || xx >= 64 || yy >= 64)
                    continue;
                const u16 other = b[yy * 64 + xx];
                if (centre ? other != 0 : other == a[y * 64 + x])
                    return true;
            }
        return false;
    };
    int differ = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            differ += got[y * 64 + x] != want[y * 64 + x];
            if (got[y * 64 + x]) {
                EXPECT_TRUE(matched(got, want, x, y)) << "drawn by the card at " << x << ", " << y;
            }
            if (want[y * 64 + x]) {
                EXPECT_TRUE(matched(want, got, x, y)) << "drawn by the console at " << x << ", " << y;
            }
        }
    }
    if (scale() == 1) {
        EXPECT_LE(differ, 21) << "at 1x only line ends differ: one per line at most";
    }
}

// Within 1.5 pixels of the segment (x0, y0)-(x1, y1).
bool near_segment(int x, int y, int x0, int y0, int x1, int y1)
{
    const double dx = x1 - x0, dy = y1 - y0;
    const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= 1.5;
}

// The scene through the command port: a Gouraud triangle and two lines among exact primitives.
TEST_P(GlBoundedScenes, SceneThroughTheCommandPortHasTheGoldensCoverageBesideItsLine)
{
    GpuPorts gpu;
    gpu.boot();
    ASSERT_TRUE(gl_scene_start(scale()));
    gpu_reset_state(0);
    scene_gp0(gpu);
    const std::vector<u16> got = gl_peek_region(0, 0, 64, 64), want = golden_picture("gpu/gp0_scene", 64, 64);
    ASSERT_EQ(want.size(), got.size());
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const u16 g = got[y * 64 + x], w = want[y * 64 + x];
            // The two lines (a flat and a shaded one, offset (2, 3)) are held by the lines' scene.
            if (near_segment(x, y, 32, 43, 57, 61) || near_segment(x, y, 52, 27, 60, 53))
                continue;
            const bool gouraud = x >= 32 && x < 52 && y < 23;  // the Gouraud triangle
            ASSERT_LE(channel_distance(g, w), gouraud ? 3 : 0) << x << ", " << y;
            ASSERT_EQ(g & 0x8000, w & 0x8000) << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlBoundedScenes, testing::Values(1, 2, 4),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

// ---- the picture at internal scale ----

class GlHighResolution : public testing::Test {
protected:
    void TearDown() override { gpu_scene_reset(); }
};

TEST_F(GlHighResolution, TriangleAtTwiceTheScaleEqualsTheScaledGolden)
{
    ASSERT_TRUE(gl_scene_start(2));
    scene_tri_scale2();
    EXPECT_TRUE(golden_matches("gpu/tri_scale2", gl_display_region(0, 0, 64, 64), 128, 128));
}

// A slanted edge drawn at 1x and upscaled changes only at multiples of the scale; drawn at the scale it
// steps in between too.
TEST_F(GlHighResolution, SlantedEdgesStepFinerThanUpscaledOnes)
{
    for (int scale : {2, 4}) {
        ASSERT_TRUE(gl_scene_start(scale));
        gr_draw_flat_triangle(4, 2, 60, 20, 10, 62, rgb555(31, 31, 31));
        const std::vector<u16> hr = gl_display_region(0, 0, 64, 64);
        const int side = 64 * scale;
        int off_grid = 0;
        for (int row = 0; row < side; ++row) {
            int left = -1;
            for (int x = 0; x < side && left < 0; ++x)
                if (hr[static_cast<size_t>(row) * side + x])
                    left = x;
            if (left > 0 && left % scale != 0)
                ++off_grid;
        }
        EXPECT_GT(off_grid, side / 8) << "at " << scale << "x";
    }
}

// Triangles that share edges tile their union: additively drawn, every pixel inside is hit exactly once.
TEST_F(GlHighResolution, FanAndQuadStripLeaveNoGapsAndNoDoubleHits)
{
    ASSERT_TRUE(gl_scene_start(4));
    gr_set_semi_transparency(1, 1);
    const u16 c = rgb555(4, 4, 4);
    // A fan of eight triangles around (32, 32), then a strip of five skewed quads below it.
    const int ring[8][2] = {{56, 32}, {49, 49}, {32, 56}, {15, 49}, {8, 32}, {15, 15}, {32, 8}, {49, 15}};
    for (int i = 0; i < 8; ++i)
        gr_draw_flat_triangle(32, 32, ring[i][0], ring[i][1], ring[(i + 1) % 8][0], ring[(i + 1) % 8][1], c);
    const int strip[6][2] = {{2, 0}, {14, 3}, {25, 1}, {37, 4}, {49, 2}, {61, 0}};
    for (int i = 0; i < 5; ++i) {
        const int x0 = strip[i][0], x1 = strip[i + 1][0], t0 = 70 + strip[i][1], t1 = 70 + strip[i + 1][1];
        gr_draw_flat_triangle(x0, t0, x1, t1, x0, 100, c);
        gr_draw_flat_triangle(x1, t1, x1, 100, x0, 100, c);
    }
    const std::vector<u16> hr = gl_display_region(0, 0, 64, 104);
    const int s = 4, w = 64 * s;
    int inside = 0;
    auto check = [&](int px, int py) {
        const u16 p = hr[static_cast<size_t>(py) * w + px];
        ++inside;
        EXPECT_EQ(p, c) << "hr pixel " << px << ", " << py;
    };
    // Inside the fan: within the inscribed circle of the octagon, away from its edges.
    for (int py = 0; py < 64 * s; ++py)
        for (int px = 0; px < w; ++px) {
            const double dx = (px + 0.5) / s - 32, dy = (py + 0.5) / s - 32;
            if (dx * dx + dy * dy < 21.0 * 21.0)
                check(px, py);
        }
    // Inside the strip: below the highest top edge, above the bottom, between the outer columns.
    for (int py = 75 * s; py < 100 * s - 1; ++py)
        for (int px = 2 * s + 1; px < 61 * s - 1; ++px)
            check(px, py);
    EXPECT_GT(inside, 10000);
}

}  // namespace
