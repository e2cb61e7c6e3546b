/*
 * Draws triangles with the software renderer into the global VRAM array and compares the result
 * with pixels worked out separately. In the scene tests reference_triangle walks the rows that
 * reference_row reports and hands covered pixels to a callback, which shades them into a Picture;
 * expect_scene then checks the renderer's output against both that picture and a stored golden
 * image. Scale, mask bits, blending, texture window and one-shot vertex data are global state, so
 * a test sets what it needs before drawing, and the fixture calls gpu_scene_reset before and
 * after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_texels.h"
#include "renderer_sw/sw_triangles.h"
#include "renderer_sw/sw_wide.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_scene.h"

namespace {

// A picture of the scene region, the expected side of each scene test.
struct Picture {
    int x0, y0, w, h;
    std::vector<u16> px;
    // The background function receives absolute VRAM coordinates, not offsets into the picture.
    // Pixels are stored row by row with a stride of w.
    Picture(int x, int y, int width, int height, std::function<u16(int, int)> background)
        : x0(x), y0(y), w(width), h(height), px(static_cast<size_t>(width) * height)
    {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                px[static_cast<size_t>(j) * w + i] = background(x0 + i, y0 + j);
    }
    bool holds(int x, int y) const { return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h; }
    // Takes absolute coordinates and makes no range check. reference_triangle hands out only
    // pixels inside the picture, which keeps the index valid.
    u16& at(int x, int y) { return px[static_cast<size_t>(y - y0) * w + (x - x0)]; }
};

// Both ends are inclusive, unlike Picture, whose far edges are exclusive. The defaults cover all
// 1024 by 512 pixels of VRAM.
struct Clip {
    int x1 = 0, y1 = 0, x2 = 1023, y2 = 511;
    bool holds(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// Calls shade(row, x) for every pixel the reference rule gives the triangle inside the picture.
void reference_triangle(Picture& pic, const Clip& clip, const int xs[3], const int ys[3],
                        const std::function<void(const RefRow&, int)>& shade)
{
    for (int y = pic.y0; y < pic.y0 + pic.h; ++y) {
        RefRow row;
        if (!reference_row(xs, ys, y, &row))
            continue;
        // row.left is the first covered column and row.right is one past the last. Because shade
        // runs only when the span holds at least one column, a callback may divide by right -
        // left.
        for (int x = std::max(row.left, pic.x0); x < std::min(row.right, pic.x0 + pic.w); ++x)
            if (clip.holds(x, y))
                shade(row, x);
    }
}

// The documented pixel rule for untextured pixels, as the reference applies it.
u16 reference_put(u16 dest, u16 colour, int semi, int mode, int set_bit, int check_bit, bool* written)
{
    *written = !(check_bit && (dest & 0x8000));
    // A protected pixel keeps its old value whole, bit 15 included, and skips both the blend and
    // set_bit.
    if (!*written)
        return dest;
    u16 c = colour;
    // Blending rebuilds c from the three 5-bit channels, so bit 15 of the colour is dropped here.
    // Without semi the colour passes through with bit 15 as it came.
    if (semi) {
        auto ch = [&](int shift) { return reference_blend((dest >> shift) & 31, (colour >> shift) & 31, mode); };
        c = static_cast<u16>(ch(0) | ch(5) << 5 | ch(10) << 10);
    }
    return static_cast<u16>(c | (set_bit ? 0x8000 : 0));
}

class Triangles : public testing::Test {
protected:
    void SetUp() override { gpu_scene_reset(); }
    void TearDown() override { gpu_scene_reset(); }

    // Reads back the region that want describes and makes two separate checks. Both are EXPECT, so
    // a picture that breaks the rules still gets compared with its golden image.
    void expect_scene(const char* golden, const Picture& want)
    {
        const std::vector<u16> got = vram_region(want.x0, want.y0, want.w, want.h);
        const std::string diff = picture_differences(got, want.px, want.w, want.h);
        EXPECT_TRUE(diff.empty()) << "the picture breaks the rules:\n" << diff;
        EXPECT_TRUE(golden_matches(golden, got, want.w, want.h));
    }
};

// ---- coverage ----

TEST_F(Triangles, SmallRightTriangleCoversItsUpperLeftHalf)
{
    // Row y covers x from 0 up to but not including 4 - y: row 0 has x 0 to 3, row 3 has x 0
    // alone. Right and bottom edges are exclusive, hence the empty fifth row and column in the
    // table.
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    const char* want[] = {"####.", "###..", "##...", "#....", "....."};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(vram[y * 1024 + x] != 0, want[y][x] == '#') << "(" << x << ", " << y << ")";
}

TEST_F(Triangles, DegenerateTrianglesDrawNothing)
{
    sw_draw_flat_triangle(5, 7, 30, 7, 12, 7, 0x7FFF);    // one row
    sw_draw_flat_triangle(0, 0, 10, 10, 20, 20, 0x7FFF);  // one line
    // These points also share one line, of slope 3: 7 * 42 - 14 * 21 = 0, so the area is exactly
    // zero. The gouraud call repeats them because it is a separate entry point.
    sw_draw_flat_triangle(0, 0, 7, 21, 14, 42, 0x7FFF);
    sw_draw_gouraud_triangle(0, 0, 0x1F, 7, 21, 0x1F, 14, 42, 0x1F);
    // ASSERT stops at the first stray pixel instead of reporting up to 524288 of them.
    for (u16 p : vram)
        ASSERT_EQ(p, 0);
}

TEST_F(Triangles, AHorizontalTopEdgeDrawsDownToTheRowAboveTheBottomVertex)
{
    sw_draw_flat_triangle(10, 20, 30, 20, 20, 30, 0x7FFF);
    // Scanning columns 0 to 63 takes in the whole triangle, whose x runs from 10 to 30.
    auto row_has = [](int y) {
        for (int x = 0; x < 64; ++x)
            if (vram[y * 1024 + x])
                return true;
        return false;
    };
    EXPECT_FALSE(row_has(19));
    EXPECT_TRUE(row_has(20));
    EXPECT_TRUE(row_has(29));
    EXPECT_FALSE(row_has(30)) << "the bottom row is exclusive";
}

// Additive blending shows any pixel that two triangles of one quad both drew.
TEST_F(Triangles, FlatSceneFollowsTheTopLeftRuleAndSharedEdgesAreDrawnOnce)
{
    Clip clip;
    clip.x2 = kSceneFlatAreaX2, clip.y2 = kSceneFlatAreaY2;
    scene_tri_flat();
    Picture want(0, 0, 64, 64, [](int, int) { return u16{0}; });
    for (const SceneTri& t : kSceneFlatTris) {
        reference_triangle(want, clip, t.x, t.y, [&](const RefRow& row, int x) {
            bool written;
            // Semi-transparency in mode 1 adds the colour to what is already there. Over the black
            // start one draw leaves the plain colour, and a second draw of the same pixel would
            // add it again.
            want.at(x, row.y) = reference_put(want.at(x, row.y), t.colour, 1, 1, 0, 0, &written);
        });
    }
    expect_scene("gpu/tri_flat", want);
}

// ---- gouraud ----

// The documented interpolation: edge colours truncated along each edge, then truncated across the row.
u16 reference_gouraud(const RefRow& row, int x, const u16 cs[3])
{
    auto chan = [](u16 c, int k) { return (c >> (5 * k)) & 31; };
    u16 out = 0;
    for (int k = 0; k < 3; ++k) {
        // The long edge runs from vertex t to b and the short one from sa to sb; fl and fs are the
        // fractions travelled at this row. The cast truncates towards zero, so direction matters:
        // halfway from 0 to 31 gives 15, but halfway from 31 to 0 gives 31 - 15 = 16.
        const int cl_long =
            chan(cs[row.t], k) + static_cast<int>(row.fl * static_cast<float>(chan(cs[row.b], k) - chan(cs[row.t], k)));
        const int cl_short = chan(cs[row.sa], k) +
                             static_cast<int>(row.fs * static_cast<float>(chan(cs[row.sb], k) - chan(cs[row.sa], k)));
        const int cl = row.long_left ? cl_long : cl_short, cr = row.long_left ? cl_short : cl_long;
        // The fraction is 0 at the first pixel and never reaches 1, because right is exclusive:
        // with left 10 and right 14 it takes 0, 0.25, 0.5 and 0.75.
        const float t = static_cast<float>(x - row.left) / static_cast<float>(row.right - row.left);
        const int c = std::clamp(cl + static_cast<int>(t * static_cast<float>(cr - cl)), 0, 31);
        out = static_cast<u16>(out | c << (5 * k));
    }
    return out;
}

// What the rules give for the gouraud scene.
Picture gouraud_scene_reference()
{
    Picture want(0, 0, 64, 64, [](int, int) { return u16{0}; });
    for (const SceneGouraudTri& t : kSceneGouraud) {
        // The shade replaces whatever is there, without blending or masking, so a later triangle
        // wins where two overlap.
        reference_triangle(want, Clip{}, t.x, t.y,
                           [&](const RefRow& row, int x) { want.at(x, row.y) = reference_gouraud(row, x, t.c); });
    }
    return want;
}

TEST_F(Triangles, GouraudSceneInterpolatesAlongEdgesThenAcrossRows)
{
    scene_tri_gouraud();
    expect_scene("gpu/tri_gouraud", gouraud_scene_reference());
}

TEST_F(Triangles, GouraudAlongOneAxisGivesTheExpectedRamp)
{
    // Colours vary with y only: every row is one colour, red = trunc(31 y / 16).
    sw_draw_gouraud_triangle(8, 0, rgb555(0, 0, 0), 0, 16, rgb555(31, 0, 0), 16, 16, rgb555(31, 0, 0));
    // Column 8 runs straight down from the top vertex. Row 8 expects 31 * 8 / 16 = 15 and row 15
    // expects 29; row 0 expects black, the colour of that vertex.
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(vram[y * 1024 + 8], rgb555(31 * y / 16, 0, 0)) << "row " << y;
}

TEST_F(Triangles, GouraudPixelsTakeThePixelRuleUnderEveryMaskAndBlend)
{
    // Shaded rows read the mask bits and the blending once: each pixel must still be what the pixel rule
    // makes of its shade (the triangle's colour there, drawn alone) over a background of every bit pattern.
    const i32 xs[3] = {3, 60, 20}, ys[3] = {2, 17, 40};
    const u16 cs[3] = {rgb555(31, 0, 4), rgb555(2, 31, 9), rgb555(7, 12, 31)};
    const RasterTarget t = sw_vram_target();
    // This pass must come before the mask bits are set: with the check on, a background of bit 15
    // would block every pixel. Whatever still holds 0x8000 afterwards lies outside the triangle.
    std::fill(std::begin(vram), std::end(vram), u16{0x8000});  // a shade never has bit 15
    raster_gouraud_triangle(t, xs, ys, cs);
    const std::vector<u16> shades(vram, vram + VRAM_WIDTH * VRAM_HEIGHT);
    struct Rules {
        int semi, mode, set_bit, check_bit;
    };
    // Two opaque cases, one checking bit 15 and one setting it, then each blend mode once with a
    // different pair of mask settings.
    for (const Rules& r : {Rules{0, 0, 0, 1}, Rules{0, 0, 1, 0}, Rules{1, 0, 0, 0}, Rules{1, 1, 1, 1},
                           Rules{1, 2, 0, 1}, Rules{1, 3, 1, 0}}) {
        // Gives each case its own repeatable noise: mode 1 with both mask bits starts from 4 + 2 +
        // 1 = 7. The seed is unsigned, so overflow in the generator wraps in a defined way.
        u32 seed = static_cast<u32>(r.mode * 4 + r.set_bit * 2 + r.check_bit);
        std::vector<u16> want(VRAM_WIDTH * VRAM_HEIGHT);
        for (size_t i = 0; i < want.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            // Bits 8 to 23 are used because the lowest bits of such a generator repeat quickly.
            // The expected pixel is worked out from this value here, before the draw overwrites
            // it.
            vram[i] = static_cast<u16>(seed >> 8);
            bool written;
            want[i] = shades[i] == 0x8000
                          ? vram[i]
                          : reference_put(vram[i], shades[i], r.semi, r.mode, r.set_bit, r.check_bit, &written);
        }
        sw_set_semi_transparency(r.semi, r.mode);
        sw_set_mask_bits(r.set_bit, r.check_bit);
        raster_gouraud_triangle(t, xs, ys, cs);
        // All of VRAM is compared, so a write outside the triangle fails as surely as a wrong
        // pixel inside it.
        EXPECT_TRUE(std::equal(want.begin(), want.end(), vram))
            << "semi " << r.semi << " mode " << r.mode << " set " << r.set_bit << " check " << r.check_bit;
    }
}

// The software renderer has no dithering: the dither switch changes nothing, so shading stays the
// truncated ramp.
TEST_F(Triangles, DitherSwitchLeavesGouraudShadingUndithered)
{
    gr_set_dither(1);
    scene_tri_gouraud();
    expect_scene("gpu/tri_gouraud", gouraud_scene_reference());
}

// ---- textured ----

// The scenes' textures (support/gpu_golden_scenes.h), each a function of (u, v) after the texture window.

u16 model_texel(int depth, int u, int v, const int window[4])
{
    // The window holds mask x, mask y, offset x and offset y in units of 8 texels. Masked bits are
    // replaced by offset bits, and offset bits outside the mask are dropped: with mask 1 and
    // offset 1, u = 3 becomes (3 & ~8) | 8 = 11.
    u = (u & ~(window[0] * 8)) | ((window[2] & window[0]) * 8);
    v = (v & ~(window[1] * 8)) | ((window[3] & window[1]) * 8);
    return depth == 0   ? scene_clut16_entry(scene_tex4_index(u, v))
           : depth == 1 ? scene_clut256_entry(scene_tex8_index(u, v))
                        : scene_tex15(u, v);
}

u16 reference_textured_write(u16 dest, u16 texel, int mr, int mg, int mb, int raw, int semi, int mode, bool* written)
{
    *written = texel != 0;
    // A texel of zero is transparent whatever the modulation or blending, and dest keeps its bit
    // 15 too.
    if (!*written)
        return dest;
    // The factors are 5-bit with 16 as neutral: a channel of 20 stays 20 at 16, becomes 10 at 8,
    // and at 31 gives 38, which is held at 31. Either branch leaves bit 15 clear until the return.
    u16 c = raw ? static_cast<u16>(texel & 0x7FFF)
                : rgb555(std::min(((texel & 31) * mr) >> 4, 31), std::min((((texel >> 5) & 31) * mg) >> 4, 31),
                         std::min((((texel >> 10) & 31) * mb) >> 4, 31));
    // Blending needs both the switch and the texel's own bit 15. The mask arguments are 0, so
    // reference_put does nothing but blend.
    if ((texel & 0x8000) && semi) {
        bool unused;
        c = reference_put(dest, c, 1, mode, 0, 0, &unused);
    }
    return static_cast<u16>(c | (texel & 0x8000));
}

// The documented texture interpolation: u, v (and colours) in floats along the edges, then across the
// row; the texel at trunc(u), trunc(v).
void reference_textured(Picture& want, const SceneTexTri& t, int depth, const int window[4], int mod[3], int raw,
                        int semi, int mode)
{
    const int xs[3] = {t.p[0].x, t.p[1].x, t.p[2].x}, ys[3] = {t.p[0].y, t.p[1].y, t.p[2].y};
    reference_triangle(want, Clip{}, xs, ys, [&](const RefRow& row, int x) {
        // Interpolates one vertex attribute down both edges and then across the row, where get
        // maps a vertex index to its value. Nothing is truncated on the way, unlike
        // reference_gouraud, which truncates at each step.
        auto attr = [&](auto get) {
            const float on_long = get(row.t) + row.fl * (get(row.b) - get(row.t));
            const float on_short = get(row.sa) + row.fs * (get(row.sb) - get(row.sa));
            const float l = row.long_left ? on_long : on_short, r = row.long_left ? on_short : on_long;
            const float w = row.right == row.left ? 1.0f : static_cast<float>(row.right - row.left);
            const float f = static_cast<float>(x - row.left) / w;
            return l + f * (r - l);
        };
        const float u = attr([&](int i) { return static_cast<float>(t.p[i].u); });
        const float v = attr([&](int i) { return static_cast<float>(t.p[i].v); });
        int m[3] = {mod[0], mod[1], mod[2]};
        // A shaded triangle uses its vertex colours in place of mod. They are cut from 8 to 5 bits
        // before interpolating, so 0x80 becomes the neutral 16.
        if (t.shaded)
            for (int k = 0; k < 3; ++k)
                m[k] = std::clamp(static_cast<int>(attr([&](int i) {
                                      return static_cast<float>(((t.p[i].colour >> (8 * k)) & 0xFF) >> 3);
                                  })),
                                  0, 31);
        // Masking with 0xFF wraps the coordinates within a 256-texel page before the window
        // applies.
        const u16 texel = model_texel(depth, static_cast<int>(u) & 0xFF, static_cast<int>(v) & 0xFF, window);
        bool written;
        want.at(x, row.y) =
            reference_textured_write(want.at(x, row.y), texel, m[0], m[1], m[2], raw, semi, mode, &written);
    });
}

class TexturedScenes : public Triangles, public testing::WithParamInterface<SceneTextured> {};

TEST_P(TexturedScenes, TexturedSceneFetchesThroughPageClutAndWindow)
{
    const SceneTextured& s = GetParam();
    scene_textured(s);
    int mod5[3] = {s.mod[0] >> 3, s.mod[1] >> 3, s.mod[2] >> 3};
    Picture want(0, 0, 64, 64, scene_textured_background);
    // The reference has blending on in mode 0 for every triangle, yet only texels with bit 15 set
    // are blended.
    for (const SceneTexTri& t : kSceneTexTris)
        reference_textured(want, t, s.depth, s.window, mod5, s.raw, 1, 0);
    expect_scene(s.golden, want);
}

INSTANTIATE_TEST_SUITE_P(Depths, TexturedScenes, testing::ValuesIn(kSceneTextured),
                         [](const testing::TestParamInfo<SceneTextured>& info) {
                             // Parameter names may hold only letters, digits and underscores, so
                             // the first four characters, the length of "gpu/", are skipped.
                             return std::string(info.param.golden + 4);
                         });

TEST_F(Triangles, ShadedTexturedRawArgumentReplacesTheGlobalFlag)
{
    // Vertex colours 0x404040 (8 per channel) halve every texel unless the triangle's own raw flag is set,
    // whatever the global raw flag says.
    scene_upload_texture(2);
    // The 8 places the page at x 8 * 64 = 512, bit 4 places it at y 256, and the 2 from bit 7 up
    // selects 15-bit texels.
    const int page = 8 | 1 << 4 | 2 << 7;
    sw_set_color_modulation(128, 128, 128, 1);
    sw_draw_shaded_textured_triangle(0, 0, 100, 100, 0x404040, 16, 0, 116, 100, 0x404040, 0, 16, 100, 116, 0x404040, 0,
                                     0, page, 0);
    const u16 t = scene_tex15(100, 100);
    // A factor of 8 gives (c * 8) >> 4, which is c / 2 rounded down. The global raw flag is 1 for
    // this draw and the triangle's own is 0.
    EXPECT_EQ(vram[0], rgb555((t & 31) / 2, ((t >> 5) & 31) / 2, ((t >> 10) & 31) / 2));
    sw_set_color_modulation(128, 128, 128, 0);
    // The two flags swap roles. This triangle starts at row 20, clear of rows 0 to 15 used by the
    // first.
    sw_draw_shaded_textured_triangle(0, 20, 100, 100, 0x404040, 16, 20, 116, 100, 0x404040, 0, 36, 100, 116, 0x404040,
                                     0, 0, page, 1);
    EXPECT_EQ(vram[20 * 1024], t);
}

TEST_F(Triangles, TextureWindowMaskingIsApplied)
{
    // A window of mask x 1, offset x 1 maps every u with bit 3 clear onto u | 8.
    scene_upload_texture(2);
    const int page = 8 | 1 << 4 | 2 << 7;
    sw_set_texture_window(1u | 1u << 10);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_triangle(0, 0, 0, 0, 64, 0, 64, 0, 0, 64, 0, 64, 0, 0, page);
    for (int x = 0; x < 32; ++x) {
        // On row 0 u equals x, as 64 texels span 64 pixels. Pixels 0 to 7 therefore read texels 8
        // to 15, the same ones that pixels 8 to 15 read.
        const int u = (x & ~8) | 8;
        EXPECT_EQ(vram[x], scene_tex15(u, 0)) << "x " << x;
    }
}

TEST_F(Triangles, PerspectiveWithEqualWeightsIsTheAffineMapping)
{
    scene_upload_texture(2);
    const int page = 8 | 1 << 4 | 2 << 7;
    sw_draw_textured_triangle(50, 2, 200, 10, 62, 30, 250, 60, 46, 60, 180, 90, 0, 0, page);
    const std::vector<u16> affine = vram_region(0, 0, 64, 64);
    // The reset clears VRAM, the texture included, so the texture has to be uploaded again before
    // the second draw.
    gpu_scene_reset();
    scene_upload_texture(2);
    // Scaling by 2.0 and dividing it out again is exact in binary floats, which lets the two
    // pictures be compared for equality.
    sw_set_perspective_triangle(1, 2.0f, 2.0f, 2.0f);
    EXPECT_EQ(g_perspective_valid, 1);
    sw_draw_textured_triangle(50, 2, 200, 10, 62, 30, 250, 60, 46, 60, 180, 90, 0, 0, page);
    EXPECT_EQ(g_perspective_valid, 0) << "the weights lasted one triangle";
    EXPECT_EQ(vram_region(0, 0, 64, 64), affine);
}

TEST_F(Triangles, PerspectiveWeightsPullTexelsTowardsTheNearVertex)
{
    // One row of a wide triangle: u runs 0..64 across x 0..64; a heavier weight at the left vertex keeps
    // more of the row near u 0 than the affine mapping would.
    scene_upload_texture(2);
    const int page = 8 | 1 << 4 | 2 << 7;
    // One weight per vertex, in drawing order. The third vertex shares u 0 and weight 4 with the
    // first, so the left edge is uniform and the weight falls only towards the right.
    sw_set_perspective_triangle(1, 4.0f, 1.0f, 4.0f);
    sw_draw_textured_triangle(0, 0, 0, 0, 64, 0, 64, 0, 0, 64, 0, 0, 0, 0, page);
    // At x = 32 the affine u is 32; with weights 4 and 1: u = (0 * 4 + 64 * 1 * t') / q at t = 0.5:
    // uq = 0.5 * 64 = 32, q = 4 + 0.5 * (1 - 4) = 2.5, u = 12.8.
    EXPECT_EQ(vram[32], scene_tex15(12, 0));
}

TEST_F(Triangles, ZeroAreaTexturedTrianglesConsumeTheirDataAndDrawNothing)
{
    sw_renderer_set_scale(2);
    // Comes after the scale is set, because a scale change discards the wide surfaces.
    sw_wide_configure(424, 52);
    sw_wide_set_target(0);
    // In 16.16 these are (0, 0), (1, 0) and (2, 1), which do span an area, while the integer
    // vertices below lie on one line. The one-shot data must be used up even so, or the next
    // triangle would inherit it.
    sw_set_precise_triangle(1, 0, 0, 0x10000, 0, 0x20000, 0x10000);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_textured_triangle(0, 0, 0, 0, 10, 10, 0, 0, 20, 20, 0, 0, 0, 0, 0x100);
    EXPECT_EQ(g_precise_valid, 0);
    EXPECT_EQ(g_perspective_valid, 0);
    for (u16 p : vram)
        ASSERT_EQ(p, 0);
    for (int i = 0; i < g_hr_w * g_hr_h; ++i)
        ASSERT_EQ(g_hr[i], 0);
}

// ---- semi-transparency and mask bits ----

TEST_F(Triangles, SemiTransparencySceneBlendsEachModeOverTheBackground)
{
    scene_tri_semi_modes();
    Picture want(0, 0, 64, 64, scene_semi_background);
    for (int mode = 0; mode < 4; ++mode) {
        // Each mode has a band of 16 rows and fills the first 14: mode 2 covers rows 32 to 45. The
        // two triangles share the diagonal from (63, y0) to (0, y1), whose pixels must be blended
        // once.
        const int y0 = mode * 16, y1 = y0 + 14;
        const int xs_a[3] = {0, 63, 0}, ys_a[3] = {y0, y0, y1};
        const int xs_b[3] = {63, 63, 0}, ys_b[3] = {y0, y1, y1};
        // The pairs hold pointers to the four arrays, not copies, so the arrays must live as long
        // as this loop.
        for (auto [xs, ys] : {std::pair{xs_a, ys_a}, std::pair{xs_b, ys_b}})
            reference_triangle(want, Clip{}, xs, ys, [&](const RefRow& row, int x) {
                bool written;
                want.at(x, row.y) = reference_put(want.at(x, row.y), kSceneSemiFront, 1, mode, 0, 0, &written);
            });
    }
    expect_scene("gpu/tri_semi_modes", want);
}

TEST_F(Triangles, MaskSceneChecksAndSetsBit15)
{
    scene_tri_mask();
    Picture want(0, 0, 64, 64, scene_mask_background);
    // The order of the steps matters, since a check sees the bit 15 left by the steps before it.
    for (const SceneMaskStep& s : kSceneMaskSteps)
        reference_triangle(want, Clip{}, s.xs, s.ys, [&](const RefRow& row, int x) {
            bool written;
            want.at(x, row.y) = reference_put(want.at(x, row.y), s.colour, 0, 0, s.set_bit, s.check_bit, &written);
        });
    expect_scene("gpu/tri_mask", want);
}

// ---- the internal-scale and wide passes ----

TEST_F(Triangles, InternalScalePassDrawsTheTriangleAtScaledVertices)
{
    sw_renderer_set_scale(2);
    scene_tri_scale2();
    const int sx[3] = {6, 100, 20}, sy[3] = {4, 40, 74};
    Picture want(0, 0, 128, 128, [](int, int) { return u16{0}; });
    Clip clip;
    // Clip limits are inclusive, so a VRAM limit of 40 becomes (40 + 1) * 2 - 1 = 81 at scale 2;
    // 80 would lose the last scaled column and row.
    clip.x2 = 81, clip.y2 = 81;
    reference_triangle(want, clip, sx, sy, [&](const RefRow& row, int x) { want.at(x, row.y) = rgb555(31, 16, 0); });
    const std::vector<u16> got = surface_region(g_hr, g_hr_w, 0, 0, 128, 128);
    EXPECT_EQ(picture_differences(got, want.px, 128, 128), "");
    EXPECT_TRUE(golden_matches("gpu/tri_scale2", got, 128, 128));
}

TEST_F(Triangles, PreciseVerticesPlaceTheScaledPassesButNotTheVramPass)
{
    sw_renderer_set_scale(4);
    // 16.16 positions (2.25, 1.5), (20.75, 3.125), (7.5, 18.875) of the integer triangle (2, 1), (20, 3), (7, 18).
    sw_set_precise_triangle(1, 0x24000, 0x18000, 0x14C000, 0x32000, 0x78000, 0x12E000);
    sw_draw_flat_triangle(2, 1, 20, 3, 7, 18, 0x7FFF);
    EXPECT_EQ(g_precise_valid, 0);
    // The VRAM pass is expected at the integer vertices even though precise ones were supplied.
    Picture vram_want(0, 0, 32, 32, [](int, int) { return u16{0}; });
    const int xs[3] = {2, 20, 7}, ys[3] = {1, 3, 18};
    reference_triangle(vram_want, Clip{}, xs, ys, [&](const RefRow& row, int x) { vram_want.at(x, row.y) = 0x7FFF; });
    EXPECT_EQ(picture_differences(vram_region(0, 0, 32, 32), vram_want.px, 32, 32), "");
    // round(4 p): 9, 6; 83, 12.5 -> 13; 30, 75.5 -> 76.
    const int sx[3] = {9, 83, 30}, sy[3] = {6, 13, 76};
    Picture hr_want(0, 0, 128, 128, [](int, int) { return u16{0}; });
    reference_triangle(hr_want, Clip{}, sx, sy, [&](const RefRow& row, int x) { hr_want.at(x, row.y) = 0x7FFF; });
    EXPECT_EQ(picture_differences(surface_region(g_hr, g_hr_w, 0, 0, 128, 128), hr_want.px, 128, 128), "");
}

TEST_F(Triangles, ExactnessScalesIntegerVerticesWithoutPerspective)
{
    sw_renderer_set_scale(2);
    scene_upload_texture(2);
    const int page = 8 | 1 << 4 | 2 << 7;
    sw_draw_textured_triangle(1, 1, 0, 0, 30, 2, 120, 8, 4, 29, 16, 100, 0, 0, page);
    const std::vector<u16> plain = surface_region(g_hr, g_hr_w, 0, 0, 64, 64);
    sw_renderer_set_scale(2);
    sw_set_faithful_authority(1);
    // The precise vertices are each half a pixel off the integer ones: 1.5 at scale 2 would land
    // on 3 instead of 2. With the authority switch on, neither they nor the uneven weights may
    // change the picture.
    sw_set_precise_triangle(1, 0x18000, 0x18000, 0x1E8000, 0x28000, 0x48000, 0x1D8000);
    sw_set_perspective_triangle(1, 1.0f, 3.0f, 0.5f);
    sw_draw_textured_triangle(1, 1, 0, 0, 30, 2, 120, 8, 4, 29, 16, 100, 0, 0, page);
    EXPECT_EQ(surface_region(g_hr, g_hr_w, 0, 0, 64, 64), plain);
}

TEST_F(Triangles, FilteredTexelOffsetSamplesNearTheTexelCentre)
{
    // u = x exactly along row 0 of this triangle; with filtering at scale 1 pixel x samples u = x + 0.484375:
    // 252/256 of texel x and 4/256 of texel x - 1 (no limits apply under a texture window).
    const int page = 0 | 2 << 7;
    for (int v = 0; v < 4; ++v) {
        // Both texels carry blue 1, so neither is zero and thus transparent, and only red shows
        // the filter's weights.
        vram[v * 1024 + 9] = rgb555(0, 0, 1);
        vram[v * 1024 + 10] = rgb555(31, 0, 1);
    }
    sw_set_texture_window(1u << 5);  // mask y 1 offset y 0: leaves rows 0-3 alone, turns clamping off
    sw_set_texture_filter(1);
    sw_draw_textured_triangle(600, 100, 0, 0, 700, 100, 100, 0, 600, 104, 0, 4, 0, 0, page);
    // Pixel 610 has u = 10, so it mixes red 31 from texel 10 with red 0 from texel 9: 31 * 252 /
    // 256 = 30 after truncation.
    EXPECT_EQ(vram[100 * 1024 + 610], rgb555(31 * 252 / 256, 0, 1));
}

}  // namespace
