/*
 * Draws triangles through the software renderer and compares VRAM, or the scaled surface g_hr,
 * with a model that the tests compute pixel by pixel. reference_triangle takes row spans from
 * reference_row and hands each covered pixel to a callback; the flat, gouraud and textured models
 * plug in there and write into a Picture. The scene tests give that Picture to expect_scene, which
 * also compares the pixels with a golden. Renderer settings and VRAM are global, so the fixture
 * resets them around each test. Where triangles overlap, the model must apply them in the order
 * they were drawn, since a pixel depends on what was there before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include "gpu/gr_backend.h"
#include "gpu/sw_renderer.h"
#include "gpu/sw_texels.h"
#include "gpu/sw_triangles.h"
#include "gpu/sw_wide.h"
#include "gpu/vram.h"
#include "support/gpu_scene.h"

namespace {

// A picture of the scene region, the expected side of each scene test.
struct Picture {
    int x0, y0, w, h;
    std::vector<u16> px;
    // The background receives absolute coordinates, not offsets into the picture, so the same
    // function can fill both VRAM and the expected side.
    Picture(int x, int y, int width, int height, std::function<u16(int, int)> background)
        : x0(x), y0(y), w(width), h(height), px(static_cast<size_t>(width) * height)
    {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                px[static_cast<size_t>(j) * w + i] = background(x0 + i, y0 + j);
    }
    bool holds(int x, int y) const { return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h; }
    // Takes absolute coordinates and does no bounds check: the caller must stay inside the region,
    // as reference_triangle does by cutting its rows and spans to the picture.
    u16& at(int x, int y) { return px[static_cast<size_t>(y - y0) * w + (x - x0)]; }
};

// All four bounds are inclusive, like the arguments of sw_set_draw_area, whereas a Picture ends
// before x0 + w and y0 + h. The defaults cover the whole 1024 x 512 VRAM.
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
        // The span is half open: row.left is drawn and row.right is not. Two triangles that share
        // an edge therefore meet without drawing a pixel twice. A callback runs only when left <
        // right, so it may divide by the row's width.
        for (int x = std::max(row.left, pic.x0); x < std::min(row.right, pic.x0 + pic.w); ++x)
            if (clip.holds(x, y))
                shade(row, x);
    }
}

// The documented pixel rule for untextured pixels, as the reference applies it.
u16 reference_put(u16 dest, u16 colour, int semi, int mode, int set_bit, int check_bit, bool* written)
{
    *written = !(check_bit && (dest & 0x8000));
    // With the check on, a destination that has bit 15 set is returned untouched, and neither
    // blending nor set_bit applies to it.
    if (!*written)
        return dest;
    u16 c = colour;
    if (semi) {
        // Each 5-bit channel blends on its own and the word is rebuilt from the three results, so
        // bit 15 of the incoming colour does not survive a blend. Without blending the colour
        // passes through whole.
        auto ch = [&](int shift) { return reference_blend((dest >> shift) & 31, (colour >> shift) & 31, mode); };
        c = static_cast<u16>(ch(0) | ch(5) << 5 | ch(10) << 10);
    }
    return static_cast<u16>(c | (set_bit ? 0x8000 : 0));
}

class Triangles : public testing::Test {
protected:
    void SetUp() override { gpu_scene_reset(); }
    void TearDown() override { gpu_scene_reset(); }

    // Checks the same pixels twice, against the model and against the golden. Both are EXPECT
    // checks, so a test that breaks the model still reports whether the golden matches.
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
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    // The right and bottom edges are exclusive: row y covers x from 0 to 3 - y, which gives 4 + 3
    // + 2 + 1 = 10 pixels and an empty row 4.
    const char* want[] = {"####.", "###..", "##...", "#....", "....."};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(vram[y * 1024 + x] != 0, want[y][x] == '#') << "(" << x << ", " << y << ")";
}

TEST_F(Triangles, DegenerateTrianglesDrawNothing)
{
    sw_draw_flat_triangle(5, 7, 30, 7, 12, 7, 0x7FFF);  // one row
    sw_draw_flat_triangle(0, 0, 10, 10, 20, 20, 0x7FFF);  // one line
    // Collinear with a slope of 3, since 14 * 21 = 7 * 42, so the cross product is zero although
    // all three rows and columns differ.
    sw_draw_flat_triangle(0, 0, 7, 21, 14, 42, 0x7FFF);
    sw_draw_gouraud_triangle(0, 0, 0x1F, 7, 21, 0x1F, 14, 42, 0x1F);
    // The whole of VRAM is scanned, so a stray pixel far from the triangle is caught too. ASSERT
    // stops at the first one instead of reporting each pixel.
    for (u16 p : vram)
        ASSERT_EQ(p, 0);
}

TEST_F(Triangles, AHorizontalTopEdgeDrawsDownToTheRowAboveTheBottomVertex)
{
    sw_draw_flat_triangle(10, 20, 30, 20, 20, 30, 0x7FFF);
    auto row_has = [](int y) {
        for (int x = 0; x < 64; ++x)
            if (vram[y * 1024 + x])
                return true;
        return false;
    };
    EXPECT_FALSE(row_has(19));
    EXPECT_TRUE(row_has(20));
    // At row 29 the edges have closed in to x = 19 and x = 21, so a narrow span is still left
    // there.
    EXPECT_TRUE(row_has(29));
    EXPECT_FALSE(row_has(30)) << "the bottom row is exclusive";
}

// Additive blending shows any pixel that two triangles of one quad both drew.
TEST_F(Triangles, FlatSceneFollowsTheTopLeftRuleAndSharedEdgesAreDrawnOnce)
{
    struct Tri {
        int x[3], y[3];
        u16 colour;
    };
    // The quad's halves use separate channels: a pixel drawn by both would hold red 20 and green
    // 20 together, and a gap along the diagonal would stay 0.
    const Tri tris[] = {
        {{4, 28, 4}, {4, 4, 28}, rgb555(20, 0, 0)},        // a quad split on its diagonal...
        {{28, 28, 4}, {4, 28, 28}, rgb555(0, 20, 0)},      // ...drawn in the other winding
        {{40, 41, 39}, {2, 30, 60}, rgb555(0, 0, 31)},     // a sliver
        {{34, 60, 47}, {34, 34, 60}, rgb555(31, 31, 0)},   // horizontal top edge
        {{50, 36, 62}, {2, 20, 20}, rgb555(0, 31, 31)},    // horizontal bottom edge
        {{2, 30, 10}, {40, 45, 62}, rgb555(31, 0, 31)},    // fractional slopes
        {{30, 45, 10}, {45, 58, 62}, rgb555(10, 10, 10)},  // shares an edge with the previous one
        {{45, 70, 50}, {40, 50, 70}, rgb555(12, 24, 6)},   // crosses the drawing area's edges
    };
    Clip clip;
    // The bounds are inclusive, so columns 56 to 63 and rows 59 to 63 of the 64 x 64 picture must
    // stay untouched. The last triangle reaches x = 70 and y = 70 and is cut on both sides.
    clip.x2 = 55, clip.y2 = 58;
    sw_set_draw_area(clip.x1, clip.y1, clip.x2, clip.y2);
    sw_set_semi_transparency(1, 1);
    Picture want(0, 0, 64, 64, [](int, int) { return u16{0}; });
    for (const Tri& t : tris) {
        sw_draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.colour);
        reference_triangle(want, clip, t.x, t.y, [&](const RefRow& row, int x) {
            bool written;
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
        // The long edge runs from vertex t to vertex b, the short one from sa to sb, with fl and
        // fs as the fractions travelled. The cast truncates the change, not the sum, and that
        // matters for falling channels: 31 going down by 15.5 gives 31 - 15 = 16, where truncating
        // the sum would give 15.
        const int cl_long = chan(cs[row.t], k) +
                            static_cast<int>(row.fl * static_cast<float>(chan(cs[row.b], k) - chan(cs[row.t], k)));
        const int cl_short = chan(cs[row.sa], k) +
                             static_cast<int>(row.fs * static_cast<float>(chan(cs[row.sb], k) - chan(cs[row.sa], k)));
        // Either edge can be the left one, so the pair is swapped before going across the row;
        // otherwise the ramp would run backwards on triangles whose long edge is on the right.
        const int cl = row.long_left ? cl_long : cl_short, cr = row.long_left ? cl_short : cl_long;
        // The divisor is the exclusive right end, so t starts at 0 and stays below 1: the last
        // pixel of a row stops short of the right edge's colour.
        const float t = static_cast<float>(x - row.left) / static_cast<float>(row.right - row.left);
        const int c = std::clamp(cl + static_cast<int>(t * static_cast<float>(cr - cl)), 0, 31);
        out = static_cast<u16>(out | c << (5 * k));
    }
    return out;
}

struct GouraudTri {
    int x[3], y[3];
    u16 c[3];
};

// All vertices lie within 0..63, so the 64 x 64 picture holds the whole scene. The triangles are
// opaque, and where they overlap the later one wins.
const GouraudTri kGouraud[] = {
    {{2, 60, 10}, {3, 12, 58}, {rgb555(31, 0, 0), rgb555(0, 31, 0), rgb555(0, 0, 31)}},
    {{62, 40, 63}, {30, 63, 63}, {rgb555(31, 31, 31), rgb555(0, 0, 0), rgb555(5, 20, 31)}},
    {{20, 50, 35}, {40, 40, 20}, {rgb555(3, 30, 9), rgb555(30, 3, 18), rgb555(16, 16, 0)}},
};

// Draws the gouraud scene with `draw` and returns what the rules give for it.
Picture gouraud_scene(void (*draw)(int, int, u16, int, int, u16, int, int, u16))
{
    // The draw function is a parameter so that the same scene and model can run through both
    // sw_draw_gouraud_triangle and the gr_ entry point.
    Picture want(0, 0, 64, 64, [](int, int) { return u16{0}; });
    for (const GouraudTri& t : kGouraud) {
        draw(t.x[0], t.y[0], t.c[0], t.x[1], t.y[1], t.c[1], t.x[2], t.y[2], t.c[2]);
        reference_triangle(want, Clip{}, t.x, t.y,
                           [&](const RefRow& row, int x) { want.at(x, row.y) = reference_gouraud(row, x, t.c); });
    }
    return want;
}

TEST_F(Triangles, GouraudSceneInterpolatesAlongEdgesThenAcrossRows)
{
    // The argument is evaluated before the body of expect_scene runs, so the triangles are already
    // in VRAM when it reads the region back.
    expect_scene("gpu/tri_gouraud", gouraud_scene(sw_draw_gouraud_triangle));
}

TEST_F(Triangles, GouraudAlongOneAxisGivesTheExpectedRamp)
{
    // Colours vary with y only: every row is one colour, red = trunc(31 y / 16).
    sw_draw_gouraud_triangle(8, 0, rgb555(0, 0, 0), 0, 16, rgb555(31, 0, 0), 16, 16, rgb555(31, 0, 0));
    // Column 8 is straight below the apex and so lies inside the triangle on its way down. The
    // division truncates: row 1 expects red 1, row 8 expects 15 and row 15 expects 29.
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(vram[y * 1024 + 8], rgb555(31 * y / 16, 0, 0)) << "row " << y;
}

// The software renderer has no dithering: the dither switch changes nothing, so shading stays the
// truncated ramp.
TEST_F(Triangles, DitherSwitchLeavesGouraudShadingUndithered)
{
    // Uses the golden of the undithered scene on purpose, so a single dithered pixel would fail
    // both comparisons.
    gr_set_dither(1);
    expect_scene("gpu/tri_gouraud", gouraud_scene(gr_draw_gouraud_triangle));
}

// ---- textured ----

// Textures of the scenes, each a function of (u, v) after the texture window; the scene uploads them.
constexpr int kClutX = 0, kClutY = 500;

// Entry 0 is the word 0, which is transparent, and only entry 15 carries bit 15. One texture thus
// exercises skipped, opaque and blended texels.
u16 clut16_entry(int i) { return i == 0 ? 0 : i == 15 ? with_mask(rgb555(31, 31, 0)) : rgb555(2 * i, 31 - 2 * i, i); }
int tex4_index(int u, int v) { return ((u >> 2) + (v >> 2)) & 15; }
u16 clut256_entry(int i) { return i == 0 ? 0 : rgb555(i & 31, (i >> 3) & 31, 31 - (i & 31)); }
// The index wraps at 256: u = 255, v = 1 gives 258 & 255 = 2.
int tex8_index(int u, int v) { return (u + 3 * v) & 255; }
// Columns 20 to 23 are transparent holes. The blue sum is at most 510 >> 4 = 31, so it fits its
// five bits.
u16 tex15(int u, int v) { return (u >> 2) == 5 ? 0 : rgb555(u >> 3, v >> 3, (u + v) >> 4); }

// Writes a 256 x 256-texel page at VRAM (page_x, page_y) in the given depth.
void upload_texture(int page_x, int page_y, int depth)
{
    for (int v = 0; v < 256; ++v) {
        for (int u = 0; u < 256; ++u) {
            // A VRAM word holds four 4-bit texels, two 8-bit texels or one 15-bit texel, so a page
            // is 64, 128 or 256 words wide.
            u16& word = vram[(page_y + v) * 1024 + page_x + (depth == 0 ? u / 4 : depth == 1 ? u / 2 : u)];
            // Indices are packed from the low bits up: in 4-bit depth u = 5 lands in word 1,
            // shifted left by 4. They are ORed in, so the page must be zero beforehand; the scene
            // reset provides that.
            if (depth == 0)
                word = static_cast<u16>(word | tex4_index(u, v) << (4 * (u & 3)));
            else if (depth == 1)
                word = static_cast<u16>(word | tex8_index(u, v) << (8 * (u & 1)));
            else
                word = tex15(u, v);
        }
    }
    // Both tables are written whatever the depth, the 16-entry one in row 500 and the 256-entry
    // one in row 501. At x 0 to 255 they stay clear of the pages that the tests place at x = 512.
    for (int i = 0; i < 16; ++i)
        vram[kClutY * 1024 + kClutX + i] = clut16_entry(i);
    for (int i = 0; i < 256; ++i)
        vram[(kClutY + 1) * 1024 + kClutX + i] = clut256_entry(i);
}

// The window works in steps of 8 texels: bits under the mask are replaced by the offset's bits,
// and offset bits outside the mask are dropped. With mask (2, 3) and offset (1, 2), u = 20 becomes
// 4, because 1 & 2 is 0, and v = 13 becomes 5 | 16 = 21.
u16 model_texel(int depth, int u, int v, const int window[4])
{
    u = (u & ~(window[0] * 8)) | ((window[2] & window[0]) * 8);
    v = (v & ~(window[1] * 8)) | ((window[3] & window[1]) * 8);
    return depth == 0 ? clut16_entry(tex4_index(u, v)) : depth == 1 ? clut256_entry(tex8_index(u, v)) : tex15(u, v);
}

u16 reference_textured_write(u16 dest, u16 texel, int mr, int mg, int mb, int raw, int semi, int mode, bool* written)
{
    *written = texel != 0;
    if (!*written)
        return dest;
    // Modulation factors are 5-bit and 16 leaves a channel unchanged. Larger ones brighten and
    // need the cap: 31 * 31 >> 4 is 60, stored as 31.
    u16 c = raw ? static_cast<u16>(texel & 0x7FFF)
                : rgb555(std::min(((texel & 31) * mr) >> 4, 31), std::min((((texel >> 5) & 31) * mg) >> 4, 31),
                         std::min((((texel >> 10) & 31) * mb) >> 4, 31));
    // Blending needs both the switch and bit 15 of the texel. That bit then goes into the
    // destination as well, even though the raw and modulated colours were built without it.
    if ((texel & 0x8000) && semi) {
        bool unused;
        c = reference_put(dest, c, 1, mode, 0, 0, &unused);
    }
    return static_cast<u16>(c | (texel & 0x8000));
}

struct TexVertex {
    int x, y, u, v;
    u32 colour;  // 24-bit, shaded triangles only
};

struct TexTri {
    TexVertex p[3];
    bool shaded;
};

// The documented texture interpolation: u, v (and colours) in floats along the edges, then across the
// row; the texel at trunc(u), trunc(v).
void reference_textured(Picture& want, const TexTri& t, int depth, const int window[4], int mod[3], int raw,
                        int semi, int mode)
{
    const int xs[3] = {t.p[0].x, t.p[1].x, t.p[2].x}, ys[3] = {t.p[0].y, t.p[1].y, t.p[2].y};
    reference_triangle(want, Clip{}, xs, ys, [&](const RefRow& row, int x) {
        // Interpolates one vertex attribute, which get returns by vertex index. Unlike in
        // reference_gouraud, everything stays in float along the edge and across the row, and only
        // the caller truncates the final value.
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
        // A fresh copy for each pixel, because a shaded triangle replaces the factors with its
        // interpolated vertex colours. Those are cut to 5 bits before interpolation, red in the
        // lowest byte: 0x40 becomes 8.
        int m[3] = {mod[0], mod[1], mod[2]};
        if (t.shaded)
            for (int k = 0; k < 3; ++k)
                m[k] = std::clamp(
                    static_cast<int>(attr([&](int i) { return static_cast<float>(((t.p[i].colour >> (8 * k)) & 0xFF) >> 3); })),
                    0, 31);
        const u16 texel = model_texel(depth, static_cast<int>(u) & 0xFF, static_cast<int>(v) & 0xFF, window);
        bool written;
        want.at(x, row.y) = reference_textured_write(want.at(x, row.y), texel, m[0], m[1], m[2], raw, semi, mode, &written);
    });
}

struct TexturedScene {
    const char* golden;
    int depth;
    int window[4];  // mask x, mask y, offset x, offset y
    int mod[3];     // 8-bit modulation as the command gives it
    int raw;
};

// googletest finds this by argument-dependent lookup and uses it to print the parameter by name
// instead of as raw bytes.
void PrintTo(const TexturedScene& s, std::ostream* os) { *os << s.golden; }

void draw_textured(const TexTri& t, int page, int raw)
{
    const TexVertex* p = t.p;
    // The shaded call takes the raw flag as an argument, while the plain one depends on the flag
    // last given to sw_set_color_modulation. Callers must therefore set both to the same value.
    // Bits 7 and 8 of the page word hold the depth, and depth 1 picks the 256-entry table one row
    // down.
    if (t.shaded)
        sw_draw_shaded_textured_triangle(p[0].x, p[0].y, p[0].u, p[0].v, p[0].colour, p[1].x, p[1].y, p[1].u, p[1].v,
                                         p[1].colour, p[2].x, p[2].y, p[2].u, p[2].v, p[2].colour, kClutX,
                                         static_cast<u16>(kClutY + (((page >> 7) & 3) == 1 ? 1 : 0)),
                                         static_cast<u16>(page), raw);
    else
        sw_draw_textured_triangle(p[0].x, p[0].y, p[0].u, p[0].v, p[1].x, p[1].y, p[1].u, p[1].v, p[2].x, p[2].y,
                                  p[2].u, p[2].v, kClutX,
                                  static_cast<u16>(kClutY + (((page >> 7) & 3) == 1 ? 1 : 0)), static_cast<u16>(page));
}

const TexTri kTexTris[] = {
    {{{4, 4, 0, 0, 0}, {44, 4, 40, 0, 0}, {4, 44, 0, 40, 0}}, false},      // a textured quad...
    {{{44, 4, 40, 0, 0}, {44, 44, 40, 40, 0}, {4, 44, 0, 40, 0}}, false},  // ...in two halves
    {{{50, 2, 200, 10, 0}, {62, 30, 250, 60, 0}, {46, 60, 180, 90, 0}}, false},  // rotated mapping
    {{{2, 48, 10, 10, 0x0000FF}, {40, 50, 70, 20, 0x00FF00}, {20, 63, 30, 60, 0xFF8040}}, true},  // shaded
};

class TexturedScenes : public Triangles, public testing::WithParamInterface<TexturedScene> {};

TEST_P(TexturedScenes, TexturedSceneFetchesThroughPageClutAndWindow)
{
    const TexturedScene& s = GetParam();
    const int page_x = 512, page_y = 256;
    // The page word holds x / 64 in its low bits, bit 4 for y = 256 and the depth from bit 7 up:
    // depth 1 gives 8 + 16 + 128 = 152.
    const int page = (page_x / 64) | 1 << 4 | s.depth << 7;
    upload_texture(page_x, page_y, s.depth);
    sw_set_texture_window(static_cast<u32>(s.window[0] | s.window[1] << 5 | s.window[2] << 10 | s.window[3] << 15));
    sw_set_color_modulation(s.mod[0], s.mod[1], s.mod[2], s.raw);
    sw_set_semi_transparency(1, 0);  // only texels with bit 15 blend
    // The model works with the 5-bit factors, so 255, 128 and 64 become 31, 16 and 8.
    int mod5[3] = {s.mod[0] >> 3, s.mod[1] >> 3, s.mod[2] >> 3};
    Picture want(0, 0, 64, 64, [](int x, int y) { return rgb555(x / 4, y / 4, 8); });
    // VRAM must hold the same gradient as the picture before the first triangle, because
    // transparent texels leave it visible and blended ones mix with it.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            vram[y * 1024 + x] = want.at(x, y);
    for (const TexTri& t : kTexTris) {
        draw_textured(t, page, s.raw);
        reference_textured(want, t, s.depth, s.window, mod5, s.raw, 1, 0);
    }
    expect_scene(s.golden, want);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, TexturedScenes,
    testing::Values(TexturedScene{"gpu/tri_tex4", 0, {0, 0, 0, 0}, {128, 128, 128}, 0},
                    TexturedScene{"gpu/tri_tex8_window", 1, {2, 3, 1, 2}, {255, 128, 64}, 0},
                    TexturedScene{"gpu/tri_tex15_raw", 2, {0, 0, 0, 0}, {0, 0, 0}, 1}),
    [](const testing::TestParamInfo<TexturedScene>& info) {
        // Skips "gpu/", since googletest accepts only letters, digits and underscores in the name
        // of a parameterised test.
        return std::string(info.param.golden + 4);
    });

TEST_F(Triangles, ShadedTexturedRawArgumentReplacesTheGlobalFlag)
{
    // Vertex colours 0x404040 (8 per channel) halve every texel unless the triangle's own raw flag is set,
    // whatever the global raw flag says.
    upload_texture(512, 256, 2);
    const int page = 8 | 1 << 4 | 2 << 7;
    sw_set_color_modulation(128, 128, 128, 1);
    sw_draw_shaded_textured_triangle(0, 0, 100, 100, 0x404040, 16, 0, 116, 100, 0x404040, 0, 16, 100, 116, 0x404040,
                                     0, 0, page, 0);
    // Pixel (0, 0) is the first vertex, so it samples texel (100, 100), which is rgb555(12, 12,
    // 12). A factor of 8 halves that to 6 per channel, while the raw draw further down must return
    // it unchanged.
    const u16 t = tex15(100, 100);
    EXPECT_EQ(vram[0], rgb555((t & 31) / 2, ((t >> 5) & 31) / 2, ((t >> 10) & 31) / 2));
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_shaded_textured_triangle(0, 20, 100, 100, 0x404040, 16, 20, 116, 100, 0x404040, 0, 36, 100, 116,
                                     0x404040, 0, 0, page, 1);
    EXPECT_EQ(vram[20 * 1024], t);
}

TEST_F(Triangles, TextureWindowMaskingIsApplied)
{
    // A window of mask x 1, offset x 1 maps every u with bit 3 clear onto u | 8.
    upload_texture(512, 256, 2);
    const int page = 8 | 1 << 4 | 2 << 7;
    sw_set_texture_window(1u | 1u << 10);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_triangle(0, 0, 0, 0, 64, 0, 64, 0, 0, 64, 0, 64, 0, 0, page);
    for (int x = 0; x < 32; ++x) {
        // Columns 3 and 11 both read u = 11, and column 20 reads u = 28. Setting bit 3 also keeps
        // the row off the transparent columns 20 to 23.
        const int u = (x & ~8) | 8;
        EXPECT_EQ(vram[x], tex15(u, 0)) << "x " << x;
    }
}

TEST_F(Triangles, PerspectiveWithEqualWeightsIsTheAffineMapping)
{
    upload_texture(512, 256, 2);
    const int page = 8 | 1 << 4 | 2 << 7;
    sw_draw_textured_triangle(50, 2, 200, 10, 62, 30, 250, 60, 46, 60, 180, 90, 0, 0, page);
    const std::vector<u16> affine = vram_region(0, 0, 64, 64);
    // The reset wipes the texture along with the first picture, so the page has to be uploaded
    // again before the second draw.
    gpu_scene_reset();
    upload_texture(512, 256, 2);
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
    upload_texture(512, 256, 2);
    const int page = 8 | 1 << 4 | 2 << 7;
    // The weights go with the vertices in draw order. Both left vertices have weight 4 and u = 0,
    // so only the right one pulls on u.
    sw_set_perspective_triangle(1, 4.0f, 1.0f, 4.0f);
    sw_draw_textured_triangle(0, 0, 0, 0, 64, 0, 64, 0, 0, 64, 0, 0, 0, 0, page);
    // At x = 32 the affine u is 32; with weights 4 and 1: u = (0 * 4 + 64 * 1 * t') / q at t = 0.5:
    // uq = 0.5 * 64 = 32, q = 4 + 0.5 * (1 - 4) = 2.5, u = 12.8.
    EXPECT_EQ(vram[32], tex15(12, 0));
}

TEST_F(Triangles, ZeroAreaTexturedTrianglesConsumeTheirDataAndDrawNothing)
{
    sw_renderer_set_scale(2);
    sw_wide_configure(424, 52);
    sw_wide_set_target(0);
    // These precise positions, (0, 0), (1, 0) and (2, 1), do span an area, while the integer
    // vertices lie on one line. The empty g_hr shows that the integer triangle decides whether
    // anything is drawn.
    sw_set_precise_triangle(1, 0, 0, 0x10000, 0, 0x20000, 0x10000);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_textured_triangle(0, 0, 0, 0, 10, 10, 0, 0, 20, 20, 0, 0, 0, 0, 0x100);
    // Both one-shot values must be used up even though nothing was drawn, or they would apply to
    // the next triangle.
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
    auto background = [](int x, int y) { return rgb555(x / 2, 31 - x / 2, y / 2); };
    Picture want(0, 0, 64, 64, background);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            vram[y * 1024 + x] = background(x, y);
    const u16 front = with_mask(rgb555(20, 8, 31));
    for (int mode = 0; mode < 4; ++mode) {
        // Each mode gets a band of 16 rows. The bottom row is exclusive, so the quad fills 14 of
        // them and two rows of background separate it from the next band.
        const int y0 = mode * 16, y1 = y0 + 14;
        const int xs_a[3] = {0, 63, 0}, ys_a[3] = {y0, y0, y1};
        const int xs_b[3] = {63, 63, 0}, ys_b[3] = {y0, y1, y1};
        sw_set_semi_transparency(1, mode);
        sw_draw_flat_triangle(xs_a[0], ys_a[0], xs_a[1], ys_a[1], xs_a[2], ys_a[2], front);
        sw_draw_flat_triangle(xs_b[0], ys_b[0], xs_b[1], ys_b[1], xs_b[2], ys_b[2], front);
        // Modelling both halves after both draws gives the same result as alternating, because
        // they share only the diagonal and no pixel belongs to both.
        for (auto [xs, ys] : {std::pair{xs_a, ys_a}, std::pair{xs_b, ys_b}})
            reference_triangle(want, Clip{}, xs, ys, [&](const RefRow& row, int x) {
                bool written;
                want.at(x, row.y) = reference_put(want.at(x, row.y), front, 1, mode, 0, 0, &written);
            });
    }
    expect_scene("gpu/tri_semi_modes", want);
}

TEST_F(Triangles, MaskSceneChecksAndSetsBit15)
{
    // 4 x 4 blocks of a checkerboard carry the mask bit.
    auto background = [](int x, int y) {
        const u16 c = rgb555(8, 8, 8);
        return ((x / 4 + y / 4) & 1) ? with_mask(c) : c;
    };
    Picture want(0, 0, 64, 64, background);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            vram[y * 1024 + x] = background(x, y);
    struct Step {
        int set_bit, check_bit;
        int xs[3], ys[3];
        u16 colour;
    };
    // The order matters: the second step sets bit 15 on what it draws, and the third must then
    // leave those pixels alone.
    const Step steps[] = {
        {0, 1, {2, 60, 2}, {2, 2, 40}, rgb555(31, 0, 0)},    // check only: masked blocks survive
        {1, 0, {62, 62, 20}, {10, 60, 60}, rgb555(0, 31, 0)},  // set only: everything drawn gains bit 15
        {1, 1, {0, 63, 30}, {30, 30, 63}, rgb555(0, 0, 31)},   // both: only unmasked pixels, then masked
    };
    for (const Step& s : steps) {
        sw_set_mask_bits(s.set_bit, s.check_bit);
        sw_draw_flat_triangle(s.xs[0], s.ys[0], s.xs[1], s.ys[1], s.xs[2], s.ys[2], s.colour);
        reference_triangle(want, Clip{}, s.xs, s.ys, [&](const RefRow& row, int x) {
            bool written;
            want.at(x, row.y) = reference_put(want.at(x, row.y), s.colour, 0, 0, s.set_bit, s.check_bit, &written);
        });
    }
    expect_scene("gpu/tri_mask", want);
}

// ---- the internal-scale and wide passes ----

TEST_F(Triangles, InternalScalePassDrawsTheTriangleAtScaledVertices)
{
    sw_renderer_set_scale(2);
    sw_set_draw_area(0, 0, 40, 40);
    const int xs[3] = {3, 50, 10}, ys[3] = {2, 20, 37};
    sw_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], rgb555(31, 16, 0));
    const int sx[3] = {6, 100, 20}, sy[3] = {4, 40, 74};
    Picture want(0, 0, 128, 128, [](int, int) { return u16{0}; });
    Clip clip;
    // The area's last column, 40, covers scaled columns 80 and 81, so the inclusive bound is 40 *
    // 2 + 1 = 81.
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
    upload_texture(512, 256, 2);
    const int page = 8 | 1 << 4 | 2 << 7;
    sw_draw_textured_triangle(1, 1, 0, 0, 30, 2, 120, 8, 4, 29, 16, 100, 0, 0, page);
    const std::vector<u16> plain = surface_region(g_hr, g_hr_w, 0, 0, 64, 64);
    sw_renderer_set_scale(2);
    sw_set_faithful_authority(1);
    // Each precise coordinate is half a pixel beyond its integer vertex, which is one whole pixel
    // at scale 2. Using them, or the unequal weights below, would change the picture.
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
    // Column 9 has no red and column 10 has full red, so the red result shows the filter weight
    // directly: 31 * 252 / 256 = 30. Both share blue 1, which also keeps column 9 from being the
    // transparent word 0.
    for (int v = 0; v < 4; ++v) {
        vram[v * 1024 + 9] = rgb555(0, 0, 1);
        vram[v * 1024 + 10] = rgb555(31, 0, 1);
    }
    sw_set_texture_window(1u << 5);  // mask y 1 offset y 0: leaves rows 0-3 alone, turns clamping off
    sw_set_texture_filter(1);
    sw_draw_textured_triangle(600, 100, 0, 0, 700, 100, 100, 0, 600, 104, 0, 4, 0, 0, page);
    EXPECT_EQ(vram[100 * 1024 + 610], rgb555(31 * 252 / 256, 0, 1));
}

}  // namespace
