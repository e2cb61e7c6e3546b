// Precise-geometry depth: which triangles are depth-tested, when the depth is cleared and why, the
// nearer of two opaque 3D triangles showing in either order, the seams, and colours interpolated by depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gpu/gr_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_geometry.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_textured.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"

namespace {

// Checks the depth settings and seam widening as plain arithmetic first, then through the drawing
// backend on a live GL context. A precise triangle is described in order: its corners, its depths,
// optionally its perspective values, then the draw call, which appends vertices to the batch in
// g_gl. Results are read back as pixels, as differences between running counters, or straight from
// the batch before a flush consumes it. The settings and g_gl.scale.out are global, so a test that
// changes one has to put it back.
TEST(GlDepthSettings, TolerancesNearThresholdAndSeamWidths)
{
    // Out-of-range input is pulled to the nearer end, 2 to 0.5 and -1 to 0, while null gives the
    // default 0.02.
    EXPECT_FLOAT_EQ(gl_pgxp_depth_tol_from("2"), 0.5f);
    EXPECT_FLOAT_EQ(gl_pgxp_depth_tol_from("-1"), 0.0f);
    EXPECT_FLOAT_EQ(gl_pgxp_depth_tol_from(""), 0.02f);
    EXPECT_FLOAT_EQ(gl_pgxp_depth_tol_from(nullptr), 0.02f);
    // Null and unparsable text differ: null gives the default 1024, but text that is no number
    // gives 0 and not the default.
    EXPECT_FLOAT_EQ(gl_pgxp_depth_near_from(nullptr), 1024.0f);
    EXPECT_FLOAT_EQ(gl_pgxp_depth_near_from("abc"), 0.0f) << "unparsable values parse as 0";

    const i32 scale = g_gl.scale.out;
    struct Case {
        int mode, out_scale;
        float width;
    };
    // pgxp_seam_width takes no arguments and reads the mode and output scale set just before. For
    // a non-zero mode at 2x or more the width is one output pixel in native units, 1/4 = 0.25 or
    // 1/2 = 0.5; at 1x, or in mode 0, it is 0.
    for (const Case& c : {Case{1, 4, 0.25f}, Case{1, 1, 0.0f}, Case{2, 1, 0.0f}, Case{2, 2, 0.5f}, Case{0, 4, 0.0f},
                          Case{1, 2, 0.5f}}) {
        gl_renderer_set_pgxp_seam(c.mode);
        g_gl.scale.out = c.out_scale;
        EXPECT_FLOAT_EQ(pgxp_seam_width(), c.width) << "mode " << c.mode << " at " << c.out_scale << "x";
    }
    g_gl.scale.out = scale;
    // The setter returns 1 even for a value it had to clamp, so the stored mode has to be read
    // back with the getter.
    EXPECT_EQ(gl_renderer_set_pgxp_seam(7), 1);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 2) << "clamped to 0..2";
    gl_renderer_set_pgxp_seam(0);
}

// seam_expand rewrites the corners in place, returns 1 when it widened the triangle and 0 when it
// left it alone, and fills w with three barycentric weights per new corner, taken against the old
// corners. seam_attr then uses w to carry other vertex data to the new corners.
TEST(GlDepthSettings, SeamMovesEveryEdgeOutByTheWidth)
{
    float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10}, w[9];
    u64 before = 0, after = 0;
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &before);
    ASSERT_EQ(seam_expand(xs, ys, 0.25f, w), 1);
    // The legs lie on x = -0.25 and y = -0.25 now; the hypotenuse x + y = 10 moved out by 0.25.
    EXPECT_NEAR(xs[0], -0.25f, 1e-5);
    EXPECT_NEAR(ys[0], -0.25f, 1e-5);
    EXPECT_NEAR(ys[1], -0.25f, 1e-5);
    // The hypotenuse starts 10 / sqrt(2) = 7.071 from the origin and must end at 7.321, which puts
    // the second corner near (10.604, -0.25).
    EXPECT_NEAR((xs[1] + ys[1]) / std::sqrt(2.0f), 10 / std::sqrt(2.0f) + 0.25f, 1e-4);
    // The first corner went from (0, 0) to (-0.25, -0.25), so its weights are about 1.05, -0.025
    // and -0.025. Two are negative because it lies outside the old triangle, yet they still add up
    // to 1.
    EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5) << "barycentric weights of the first new vertex";
    float colour[6] = {0, 1, 2, 3, 6, 9};  // one attribute, vertices 2 floats apart: 0, 2 and 6
    seam_attr(w, colour, 2, 1, nullptr);
    // The attribute is extrapolated, not clamped: 2 * -0.025 + 6 * -0.025 = -0.2. The old values
    // are written as literals because seam_attr has overwritten the array.
    EXPECT_NEAR(colour[0], 2.0f * w[1] + 6.0f * w[2], 1e-4);
    EXPECT_FLOAT_EQ(colour[1], 1.0f) << "the float beside the attribute is left";

    // At the first corner the edges meet at about 1e-7 radians, so moving them out by 0.25 would
    // put their crossing millions of pixels away.
    float sx[3] = {0, 10, 20}, sy[3] = {0, 0.000001f, 0};
    EXPECT_EQ(seam_expand(sx, sy, 0.25f, w), 0) << "a sliver is not widened";
    float zx[3] = {0, 10, 0}, zy[3] = {0, 0, 10};
    EXPECT_EQ(seam_expand(zx, zy, 0.0f, w), 0) << "no width, no change";
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &after);
    // Just the first of the three calls widened anything; the refused ones do not count.
    EXPECT_EQ(after, before + 1);
}

TEST(GlDepthSettings, MovedCornerDepthsArePerspectiveCorrectAndBounded)
{
    struct Case {
        const char* what;
        float weights[3], z[3], want;  // the first corner's weights; the others keep theirs
    };
    // Worked results: 1.1/1000 - 0.05/4000 - 0.05/8000 = 0.00108125 gives 924.9. The vanishing
    // case sums to 2/100 - 1/1 = -0.98, which would invert to a negative depth, so 100 stays. The
    // 65535 case comes to about 68704 and is capped; with 70000 among the inputs that cap does not
    // apply and about 76364 is kept. Weights adding up to 1.5 at depth 1 give 0.667, raised to 1.
    const Case cases[] = {
        {"one depth stays", {1.2f, -0.1f, -0.1f}, {2000, 2000, 2000}, 2000.0f},
        {"1 / sum(weight / z)",
         {1.1f, -0.05f, -0.05f},
         {1000, 4000, 8000},
         1.0f / (1.1f / 1000 - 0.05f / 4000 - 0.05f / 8000)},
        {"a vanishing sum keeps the old depth", {2.0f, -1.0f, 0.0f}, {100, 1, 50}, 100.0f},
        {"at most 65535", {-0.5f, 0.75f, 0.75f}, {60000, 65535, 65535}, 65535.0f},
        {"beyond 65535 when a depth was",
         {-0.5f, 0.75f, 0.75f},
         {60000, 70000, 70000},
         1.0f / (-0.5f / 60000 + 1.5f / 70000)},
        {"at least 1", {0.5f, 0.5f, 0.5f}, {1, 1, 1}, 1.0f},
    };
    for (const Case& c : cases) {
        // The second and third rows are unit rows: those corners have not moved and must get their
        // own depth back, whatever happens to the first.
        const float w[9] = {c.weights[0], c.weights[1], c.weights[2], 0, 1, 0, 0, 0, 1};
        float out[3];
        gl_seam_depths(w, c.z, out);
        EXPECT_NEAR(out[0], c.want, c.want * 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(out[1], std::clamp(c.z[1], 1.0f, 2147483648.0f)) << c.what << ": an unmoved corner";
    }
}

// Runs each test at scale 1 with depth on and a threshold of 4096. SetUp leaves a depth clear
// pending, which the first depth-tested triangle of a test carries out and counts.
class GlDepth : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion returns from SetUp here, before the calls below touch the renderer.
        // GoogleTest still runs TearDown afterwards.
        ASSERT_TRUE(gl_scene_start(1));
        gr_set_draw_area(0, 0, 1023, 511);
        gl_renderer_set_pgxp_depth_threshold(4096.0f);
        gl_renderer_set_pgxp_depth(1);
    }
    void TearDown() override
    {
        gl_renderer_set_pgxp_depth(0);
        gl_renderer_set_pgxp_depth_threshold(4096.0f);
        gl_test_stop();
        gpu_scene_reset();
    }
    // A flat triangle with precise vertices at the integer ones and one depth for all three vertices.
    static void triangle(int x0, int y0, int x1, int y1, int x2, int y2, float z, u16 colour)
    {
        // Precise coordinates are 16.16 fixed point, so 100 becomes 100 * 65536. Both descriptions
        // must be in place before the draw call that uses them.
        gr_set_precise_triangle(1, x0 << 16, y0 << 16, x1 << 16, y1 << 16, x2 << 16, y2 << 16);
        gr_set_depth_triangle(1, z, z, z);
        gr_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    }
    // The counters keep running, so tests compare snapshots. Each call returns a fresh copy,
    // indexed by the GL_DEPTH_ constants.
    static std::vector<u64> reasons()
    {
        std::vector<u64> r(5);
        gl_renderer_pgxp_depth_clear_reasons(r.data());
        return r;
    }
};

TEST_F(GlDepth, NearerOpaqueTriangleShowsInEitherOrder)
{
    const u16 red = 31, blue = 31 << 10;
    // Each triangle in a batch of its own: a batch's colour pass tests against the depth earlier batches
    // laid down.
    triangle(0, 0, 100, 0, 0, 100, 6000.0f, red);  // far
    gl_renderer_flush_cpu_uploads();
    triangle(0, 0, 100, 0, 0, 100, 2000.0f, blue);  // near, drawn second
    gl_renderer_flush_cpu_uploads();
    triangle(200, 0, 300, 0, 200, 100, 2000.0f, blue);  // near first
    gl_renderer_flush_cpu_uploads();
    // The step from 2000 to 3000 is kept small on purpose: a jump away past the threshold would
    // clear the depth, and red would then show.
    triangle(200, 0, 300, 0, 200, 100, 3000.0f, red);  // farther, drawn second: hidden
    gl_renderer_flush_cpu_uploads();
    const std::vector<u16> got = gl_peek_region(0, 0, 400, 100);
    // Rows are 400 pixels wide, so the index is y * 400 + x: (10, 10) falls inside the first pair
    // and (210, 10) inside the second.
    EXPECT_EQ(got[10 * 400 + 10], blue) << "the nearer drawn second covers the farther";
    EXPECT_EQ(got[10 * 400 + 210], blue) << "the farther drawn second stays behind";

    gl_renderer_set_pgxp_depth(0);
    triangle(200, 0, 300, 0, 200, 100, 9000.0f, red);
    EXPECT_EQ(gl_peek_region(210, 10, 1, 1)[0], red) << "without depth the last one drawn shows";
}

TEST_F(GlDepth, ClearsHappenForTheirReasons)
{
    // The checks below form one sequence. The threshold reason depends on the depth drawn before,
    // so reordering or dropping a draw changes which clears happen.
    const std::vector<u64> start = reasons();
    triangle(0, 0, 50, 0, 0, 50, 1500.0f, 1);
    std::vector<u64> now = reasons();
    EXPECT_EQ(now[GL_DEPTH_CONFIG], start[GL_DEPTH_CONFIG] + 1) << "the first depth-tested triangle clears";
    triangle(0, 0, 50, 0, 0, 50, 6000.0f, 1);
    now = reasons();
    EXPECT_EQ(now[GL_DEPTH_THRESHOLD], start[GL_DEPTH_THRESHOLD] + 1) << "1500 then 6000 at 4096";
    triangle(0, 0, 50, 0, 0, 50, 1500.0f, 1);
    EXPECT_EQ(reasons()[GL_DEPTH_THRESHOLD], now[GL_DEPTH_THRESHOLD]) << "a jump nearer does not clear";

    gr_set_draw_area(0, 0, 1023, 511);
    triangle(0, 0, 50, 0, 0, 50, 1500.0f, 1);
    EXPECT_EQ(reasons()[GL_DEPTH_AREA], start[GL_DEPTH_AREA]) << "the same bounds request no clear";
    gr_set_draw_area(0, 0, 511, 511);
    triangle(0, 0, 50, 0, 0, 50, 1500.0f, 1);
    EXPECT_EQ(reasons()[GL_DEPTH_AREA], start[GL_DEPTH_AREA] + 1);
    // The fill covers x 600..607, outside both the draw area and the triangle, and still causes a
    // clear.
    gr_fill_rect(600, 0, 8, 8, 0);
    triangle(0, 0, 50, 0, 0, 50, 1500.0f, 1);
    EXPECT_EQ(reasons()[GL_DEPTH_FILL], start[GL_DEPTH_FILL] + 1);

    gl_renderer_set_pgxp_depth(1);
    triangle(0, 0, 50, 0, 0, 50, 1500.0f, 1);
    EXPECT_EQ(reasons()[GL_DEPTH_CONFIG], start[GL_DEPTH_CONFIG] + 2) << "setting the same value still clears";

    gl_renderer_set_pgxp_depth_threshold(0.0f);
    triangle(0, 0, 50, 0, 0, 50, 1500.0f, 1);
    // Going from 1500 to 9000 is a larger step away than the 1500 to 6000 that cleared at 4096.
    triangle(0, 0, 50, 0, 0, 50, 9000.0f, 1);
    EXPECT_EQ(reasons()[GL_DEPTH_THRESHOLD], now[GL_DEPTH_THRESHOLD]) << "threshold 0 disables that reason";

    u64 tris = 0;
    gl_renderer_pgxp_render_stats(&tris, nullptr, nullptr);
    triangle(0, 0, 50, 0, 0, 50, 1000.0f, 1);
    u64 after = 0;
    gl_renderer_pgxp_render_stats(&after, nullptr, nullptr);
    EXPECT_EQ(after, tris) << "a nearest vertex at SZ 1000 is below the near threshold";
}

TEST_F(GlDepth, TexturedColoursFollowDepthWhenPerspectiveColourIsOn)
{
    // A 15-bit texture of mid grey, which doubled modulation turns into the vertex colours.
    gr_fill_rect(0, 0, 64, 64, rgb555(16, 16, 16));
    const auto draw = [] {
        gr_set_precise_triangle(1, 400 << 16, 0, 500 << 16, 0, 400 << 16, 99 << 16);
        gr_set_depth_triangle(1, 1024.0f, 8192.0f, 8192.0f);
        gr_draw_shaded_textured_triangle(400, 0, 0, 0, 240, 500, 0, 32, 0, 0, 400, 99, 0, 32, 0, 0, 0, 0x100, 0);
        gl_renderer_flush_cpu_uploads();
        // (433, 33) is the centroid of the triangle, rounded down, and the mask keeps the five red
        // bits.
        return gl_peek_region(433, 33, 1, 1)[0] & 31;
    };
    // Near the centroid red is a third of 240 on the screen, but four fifths of it once weighted by 1/z
    // (the near vertex counts eight times as much as each far one).
    const auto five_bit = [](double red) { return static_cast<int>(red * 32.0 / 255.0 + 0.5); };
    // 80 becomes 10 in five bits and 192 becomes 24, so a tolerance of 2 cannot confuse the two
    // modes.
    EXPECT_NEAR(draw(), five_bit(80.0), 2) << "screen-linear without perspective colour";
    gl_renderer_set_pgxp_color_perspective(1);
    const int got = draw();
    gl_renderer_set_pgxp_color_perspective(0);
    EXPECT_NEAR(got, five_bit(192.0), 2) << "weighted by depth with perspective colour";
}

TEST_F(GlDepth, WidenedPerspectiveTexturedTriangleStaysOnItsPlane)
{
    // Widening needs an output scale of 2 or more; the batch is read before anything draws it.
    const i32 scale = g_gl.scale.out;
    // The field is written directly while the context still runs at 1x, so it has to be restored
    // before anything flushes the batch.
    g_gl.scale.out = 2;
    gl_renderer_set_pgxp_seam(2);
    gl_renderer_set_pgxp_color_perspective(1);
    u64 seams = 0, after = 0;
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &seams);
    const float xs[3] = {100, 200, 100}, ys[3] = {100, 100, 200}, q[3] = {1.0f, 0.25f, 0.5f};
    const float us[3] = {0, 64, 0}, vs[3] = {0, 0, 64}, reds[3] = {1.0f, 0.0f, 0.0f};
    gr_set_precise_triangle(1, 100 << 16, 100 << 16, 200 << 16, 100 << 16, 100 << 16, 200 << 16);
    gr_set_depth_triangle(1, 2000.0f, 2000.0f, 2000.0f);
    gr_set_perspective_triangle(1, q[0], q[1], q[2]);
    gr_draw_shaded_textured_triangle(100, 100, 0, 0, 255, 200, 100, 64, 0, 0, 100, 200, 0, 64, 0, 0, 0, 0x100, 0);
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &after);
    // Points at the last three vertices in the batch, so the reads below must come before the
    // flush at the end of the test.
    const TexVertex* v = g_gl.batch.tb + g_gl.batch.tb_n - 3;
    g_gl.scale.out = scale;
    gl_renderer_set_pgxp_seam(0);
    gl_renderer_set_pgxp_color_perspective(0);
    // The globals are already restored here because a failed ASSERT returns at once.
    ASSERT_EQ(after, seams + 1) << "the perspective-textured triangle is widened";

    // Each moved corner, in barycentric terms of the drawn triangle, lies outside it; on the screen q and
    // q times any attribute are linear, so both must agree with the three original corners.
    const float area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    for (int i = 0; i < 3; ++i) {
        const float x = v[i].pos[0], y = v[i].pos[1];
        float l[3];
        // With a width of 0.5 the first corner moves to (99.5, 99.5), giving weights 1.01, -0.005
        // and -0.005.
        l[1] = ((x - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (y - ys[0])) / area;
        l[2] = ((xs[1] - xs[0]) * (y - ys[0]) - (x - xs[0]) * (ys[1] - ys[0])) / area;
        l[0] = 1.0f - l[1] - l[2];
        EXPECT_GT(l[i], 1.0f) << "corner " << i << " moved outward";
        const auto along = [&](const float a[3]) {
            return l[0] * q[0] * a[0] + l[1] * q[1] * a[1] + l[2] * q[2] * a[2];
        };
        const float ones[3] = {1, 1, 1};
        // Passing ones yields q itself; for the first corner that is 1.01 - 0.005 * 0.25 - 0.005 *
        // 0.5 = 1.00625.
        EXPECT_NEAR(v[i].q, along(ones), 1e-5f) << "corner " << i;
        EXPECT_NEAR(v[i].uv[0] * v[i].q, along(us), 1e-3f) << "corner " << i;
        EXPECT_NEAR(v[i].uv[1] * v[i].q, along(vs), 1e-3f) << "corner " << i;
        EXPECT_NEAR(v[i].col[0] * v[i].q, along(reds), 1e-5f) << "corner " << i;
    }
    gl_renderer_flush_cpu_uploads();
}

TEST_F(GlDepth, WidenedCornersCarryTheDepthOfTheirPlaceOnTheTriangle)
{
    // On the screen 1/z is linear over a triangle, so each moved corner's depth must be what the three
    // original depths give at its place; both batches are read before anything draws them.
    const i32 scale = g_gl.scale.out;
    g_gl.scale.out = 2;
    gl_renderer_set_pgxp_seam(2);
    const float xs[3] = {100, 200, 100}, ys[3] = {100, 100, 200}, zs[3] = {1500.0f, 3000.0f, 6000.0f};
    const auto precise = [] {
        gr_set_precise_triangle(1, 100 << 16, 100 << 16, 200 << 16, 100 << 16, 100 << 16, 200 << 16);
        gr_set_depth_triangle(1, 1500.0f, 3000.0f, 6000.0f);
    };
    precise();
    gr_draw_flat_triangle(100, 100, 200, 100, 100, 200, 31);
    float flat[3][3], tex[3][3];  // x, y, depth of each corner
    for (int i = 0; i < 3; ++i) {
        const GeoVertex& g = g_gl.batch.fb[g_gl.batch.fb_n - 3 + i];
        // The flat path packs twice the depth into a, together with multiples of kGeoDitherCode
        // that the remainder strips off.
        flat[i][0] = g.x, flat[i][1] = g.y, flat[i][2] = std::fmod(g.a, kGeoDitherCode) / 2.0f;
    }
    precise();
    gr_draw_shaded_textured_triangle(100, 100, 0, 0, 255, 200, 100, 64, 0, 0, 100, 200, 0, 64, 0, 0, 0, 0x100, 0);
    for (int i = 0; i < 3; ++i) {
        const TexVertex& t = g_gl.batch.tb[g_gl.batch.tb_n - 3 + i];
        // The textured path stores the depth negated in the fourth colour component.
        tex[i][0] = t.pos[0], tex[i][1] = t.pos[1], tex[i][2] = -t.col[3];
    }
    g_gl.scale.out = scale;
    gl_renderer_set_pgxp_seam(0);

    const float area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    for (const auto* corners : {flat, tex}) {
        const char* path = corners == flat ? "flat" : "textured";
        for (int i = 0; i < 3; ++i) {
            const float x = corners[i][0], y = corners[i][1];
            float l[3];
            l[1] = ((x - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (y - ys[0])) / area;
            l[2] = ((xs[1] - xs[0]) * (y - ys[0]) - (x - xs[0]) * (ys[1] - ys[0])) / area;
            l[0] = 1.0f - l[1] - l[2];
            ASSERT_GT(l[i], 1.0f) << path << " corner " << i << " moved outward";
            // For the first corner this is 1 / (1.01/1500 - 0.005/3000 - 0.005/6000), about 1490.7
            // and so nearer than the original 1500.
            const float want = 1.0f / (l[0] / zs[0] + l[1] / zs[1] + l[2] / zs[2]);
            EXPECT_NEAR(corners[i][2], want, want * 1e-4f) << path << " corner " << i;
            EXPECT_NE(corners[i][2], zs[i]) << path << " corner " << i << " took a new depth";
        }
    }
    gl_renderer_flush_cpu_uploads();
}

}  // namespace
