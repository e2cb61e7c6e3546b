/*
 * Decides which triangles take the depth test, keeps the depth buffer ready for them and widens
 * triangles to close cracks. For a tested triangle the order is gl_depth_tested, then
 * depth_before_tri, then the batch's draw between depth_apply_ex and depth_restore_ex. Clears are
 * lazy: gl_depth_request_clear only marks one, and depth_before_tri draws it. On the seam side,
 * seam_expand moves the corners and yields weights, which seam_attr and gl_seam_depths then use to
 * carry attributes and depths to the new corners.
 */
#include "renderer_gl/gl_depth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"

static i32 s_pgxp_depth = 0;
static i32 s_pgxp_seam = 0;
static float s_pgxp_depth_threshold = 4096.0f;

namespace {

i32 s_pgxp_render_wanted = 0;
// Average depth of the last triangle that went through depth_before_tri, the base for the
// threshold comparison.
float s_depth_last_avg = 0.0f;
u64 s_depth_clear_reason[5] = {};
u64 s_depth_clears = 0, s_depth_tris = 0, s_seam_tris = 0;
// Negative means not read yet; the first use reads the variable.
float s_pgxp_depth_tol = -1.0f;
float s_pgxp_depth_near = -1.0f;
float s_seam_px = -1.0f;

float depth_tol()
{
    if (s_pgxp_depth_tol < 0.0f)
        s_pgxp_depth_tol = gl_pgxp_depth_tol_from(psx_env_value("PSX_PGXP_DEPTH_TOL"));
    return s_pgxp_depth_tol;
}

float depth_near()
{
    if (s_pgxp_depth_near < 0.0f)
        s_pgxp_depth_near = gl_pgxp_depth_near_from(psx_env_value("PSX_PGXP_DEPTH_NEAR"));
    return s_pgxp_depth_near;
}

void set_zbias(int textured, float value)
{
    // For textured batches the cached location only tells whether the uniform exists; the real
    // location is looked up in the current texture program, because several programs share this
    // path. A uniform call writes to the program in use, so the batch's program must already be
    // bound.
    if (textured) {
        if (g_gl.programs.tex_cur && g_gl.uniforms.tex.zbias >= 0)
            p_glUniform1f(p_glGetUniformLocation(g_gl.programs.tex_cur->prog, "u_zbias"), value);
    } else if (g_gl.uniforms.geo.zbias >= 0) {
        p_glUniform1f(g_gl.uniforms.geo.zbias, value);
    }
}

}  // namespace

void gl_depth_recompute_wanted()
{
    // Combines the three switches with the bloom source mode. Code that changes one of these
    // inputs has to call this afterwards, or the flag keeps its old value.
    s_pgxp_render_wanted = s_pgxp_depth || g_gl.depth.pgxp_cpersp || s_pgxp_seam > 0 || g_gl.mode.bloom_sources ? 1 : 0;
}

// ---- switches ----

int gl_renderer_set_pgxp_depth(int on)
{
    gl_rth_acquire("set_pgxp_depth");
    s_pgxp_depth = on != 0;
    // Despite its name, zero in depth_need_clear is what requests a clear, and 1 means the buffer
    // may be used as it stands. Depths stored before the switch are therefore discarded before the
    // next tested triangle.
    g_gl.depth.depth_need_clear = 0;
    g_gl.depth.depth_need_reason = GL_DEPTH_CONFIG;
    g_gl.draw.precise_z_valid = 0;
    gl_depth_recompute_wanted();
    return s_pgxp_render_wanted;
}

int gl_renderer_set_pgxp_color_perspective(int on)
{
    gl_rth_acquire("set_pgxp_color_perspective");
    g_gl.depth.pgxp_cpersp = on != 0;
    gl_depth_recompute_wanted();
    return s_pgxp_render_wanted;
}

int gl_renderer_set_pgxp_seam(int mode)
{
    gl_rth_acquire("set_pgxp_seam");
    // Modes outside the range are pulled in: 5 becomes 2 and -1 becomes 0.
    s_pgxp_seam = std::clamp(mode, 0, 2);
    gl_depth_recompute_wanted();
    return s_pgxp_render_wanted || mode > 0;
}

void gl_renderer_set_pgxp_depth_threshold(float threshold)
{
    gl_rth_acquire("set_pgxp_depth_threshold");
    // Zero or a negative value turns off the clears caused by depth jumps.
    s_pgxp_depth_threshold = threshold;
}
int gl_renderer_get_pgxp_depth() { return s_pgxp_depth; }
int gl_renderer_get_pgxp_color_perspective() { return g_gl.depth.pgxp_cpersp; }
int gl_renderer_get_pgxp_seam() { return s_pgxp_seam; }
int gl_renderer_pgxp_render_wanted() { return s_pgxp_render_wanted; }

void gl_renderer_pgxp_depth_clear_reasons(u64 out[5])
{
    gl_rth_acquire("pgxp_depth_clear_reasons");
    // The counters are indexed by the GL_DEPTH_ reasons; a null array is skipped.
    if (out)
        std::copy(s_depth_clear_reason, s_depth_clear_reason + 5, out);
}

void gl_renderer_pgxp_render_stats(u64* depth_tris, u64* depth_clears, u64* seam_tris)
{
    gl_rth_acquire("pgxp_render_stats");
    if (depth_tris)
        *depth_tris = s_depth_tris;
    if (depth_clears)
        *depth_clears = s_depth_clears;
    if (seam_tris)
        *seam_tris = s_seam_tris;
}

float gl_pgxp_depth_tol_from(const char* text)
{
    if (!text || !text[0])
        return 0.02f;
    // Text that is not a number reads as 0, and the range ends at 0.5: "0.8" gives 0.5. The result
    // is never negative, so depth_tol reads the variable once.
    return std::clamp(static_cast<float>(std::atof(text)), 0.0f, 0.5f);
}

float gl_pgxp_depth_near_from(const char* text)
{
    if (!text || !text[0])
        return 1024.0f;
    return static_cast<float>(std::atof(text));
}

// ---- the depth test ----

int gl_depth_tested(int semi)
{
    // A semi value of 0 or more marks a semi-transparent triangle, which is drawn without the
    // test.
    if (!s_pgxp_depth || semi >= 0 || !g_gl.draw.precise_xy_valid || !g_gl.draw.precise_z_valid)
        return 0;
    // One near vertex excludes the whole triangle: with the default of 1024, depths 900, 2000 and
    // 3000 give 0.
    return std::min({g_gl.draw.precise_z[0], g_gl.draw.precise_z[1], g_gl.draw.precise_z[2]}) >= depth_near() ? 1 : 0;
}

void gl_depth_request_clear(int reason)
{
    if (reason != GL_DEPTH_CONFIG && reason != GL_DEPTH_THRESHOLD && !g_gl.depth.depth_used)
        return;
    // Requests do not add up. Several of them before the next tested triangle lead to a single
    // clear, counted under the latest reason.
    g_gl.depth.depth_need_clear = 0;
    g_gl.depth.depth_need_reason = reason;
}

void depth_before_tri()
{
    // The average is compared with that of the previous tested triangle only. At the default
    // threshold of 4096, a move from 2000 to 6200 clears, while 1000, 4000, 7000 does not, since
    // each step is just 3000.
    const float avg = (g_gl.draw.precise_z[0] + g_gl.draw.precise_z[1] + g_gl.draw.precise_z[2]) * 0.33333334f;
    if (g_gl.depth.depth_used && s_pgxp_depth_threshold > 0.0f && avg - s_depth_last_avg >= s_pgxp_depth_threshold) {
        // Only a jump away from the viewer starts a new scene; nearer geometry still tests against it.
        g_gl.depth.depth_need_reason = GL_DEPTH_THRESHOLD;
        s_depth_last_avg = avg;
    } else {
        s_depth_last_avg = avg;
        if (g_gl.depth.depth_need_clear) {
            g_gl.depth.depth_used = 1;
            ++s_depth_tris;
            return;
        }
    }
    // Past this point a clear is due, either requested or caused by the jump. The flag is set
    // first, so that following triangles reuse the buffer.
    g_gl.depth.depth_need_clear = 1;
    batch_site_note(1, 6101);
    // Triangles already batched were meant for the old depth contents, so they must be drawn
    // before the clear. The flat batch also has to be empty, because the clear rectangle is
    // written from its first vertex.
    flush_flat_batch_impl();
    batch_site_note(0, 6102);
    flush_tex_batch_impl();
    // One rectangle over the drawing area, reaching 1024 columns beyond it on each side; the scissor
    // bounds it and depth mode 2 writes only the far plane.
    const float l = static_cast<float>(g_gl.draw.area_x1 - 1024), r = static_cast<float>(g_gl.draw.area_x2 + 1 + 1024);
    const float t = static_cast<float>(g_gl.draw.area_y1), b = static_cast<float>(g_gl.draw.area_y2 + 1);
    // Two triangles cover the rectangle: left-top, right-top, left-bottom, then right-top,
    // right-bottom, left-bottom.
    const float xs[6] = {l, r, l, r, r, l}, ys[6] = {t, t, b, t, b, b};
    for (int i = 0; i < 6; ++i)
        g_gl.batch.fb[i] = {xs[i], ys[i], 0.0f, 0.0f, 0.0f, -1.0f};
    g_gl.batch.fb_n = 6;
    g_gl.batch.fb_mode = 0, g_gl.batch.fb_semi = -1, g_gl.batch.fb_mask = g_gl.draw.mask_set, g_gl.batch.fb_depth = 2,
    g_gl.batch.fb_b3d = 0;
    flush_flat_batch_impl();
    // Without this reset the next flat batch would inherit the clear's mode, which writes no
    // colour.
    g_gl.batch.fb_depth = 0;
    ++s_depth_clears;
    ++s_depth_clear_reason[std::clamp(static_cast<int>(g_gl.depth.depth_need_reason), 0, 4)];
    if (FILE* log = pgxp_tri_log())
        std::fputs("C\n", log);
    g_gl.depth.depth_used = 1;
    ++s_depth_tris;
}

void depth_apply_ex(int mode, int textured)
{
    if (mode == 0)
        return;
    glEnable(GL_DEPTH_TEST);
    if (mode == 2) {
        // The clear overwrites the depth whatever it held. The stencil test is off so that masked
        // pixels are cleared too, and colour writes are off so that the picture stays untouched.
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_ALWAYS);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        return;
    }
    // The colour draw tests but does not store depth, so triangles of one batch cover each other
    // in drawing order and are tested against earlier batches only. The tolerance is passed as a
    // bias for this draw alone.
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    set_zbias(textured, depth_tol());
}

void depth_restore_ex(int mode, int textured, int count)
{
    if (mode == 0)
        return;
    if (mode == 1) {
        // The second draw stores the depths without the bias, so the tolerance does not build up
        // in the buffer. It still uses GL_LEQUAL from depth_apply_ex, and it needs the batch's
        // program and vertex array still bound.
        set_zbias(textured, 0.0f);
        // Stencil and blending are remembered because this pass turns them off and the batch's own
        // state has to return afterwards.
        const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST), blend = glIsEnabled(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_TRUE);
        if (textured && g_gl.programs.tex_cur && g_gl.programs.tex_cur->semipass >= 0)
            p_glUniform1i(g_gl.programs.tex_cur->semipass, 0);
        glDrawArrays(GL_TRIANGLES, 0, count);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (stencil)
            glEnable(GL_STENCIL_TEST);
        if (blend)
            glEnable(GL_BLEND);
    }
    // Depth writes stay enabled between batches; glClear obeys the depth mask and would otherwise
    // leave the depth unchanged.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    if (mode == 2)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// ---- seams ----

float pgxp_seam_width()
{
    if (s_seam_px < 0.0f) {
        const char* v = psx_env_value("PSX_PGXP_SEAM_PX");
        s_seam_px = v && v[0] ? std::max(static_cast<float>(std::atof(v)), 0.0f) : 1.0f;
    }
    if (g_gl.scale.out < 2)
        return 0.0f;
    if (s_pgxp_seam == 2)
        return 0.5f;
    // The setting counts output pixels, so it is divided by the scale: 1 at 4x gives 0.25 native
    // pixels. Mode 2 ignores it and takes half a native pixel at each scale from 2 up.
    if (s_pgxp_seam == 1)
        return s_seam_px / static_cast<float>(g_gl.scale.out);
    return 0.0f;
}

int seam_expand(float xs[3], float ys[3], float width, float weights[9])
{
    if (width <= 0.0f)
        return 0;
    // Twice the signed area. Its sign gives the winding, and it divides the weights below, so
    // slivers close to zero are left as they are.
    const float a2 = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (std::fabs(a2) < 0.0001f)
        return 0;
    float nx[3], ny[3];  // outward unit normal of edge i (vertex i to i + 1)
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const float ex = xs[j] - xs[i], ey = ys[j] - ys[i];
        const float len = std::sqrt(ex * ex + ey * ey);
        if (len < 0.00001f)
            return 0;
        // With a positive signed area the inside lies to the left of each edge in these axes.
        nx[i] = (a2 > 0 ? ey : -ey) / len;
        ny[i] = (a2 > 0 ? -ex : ex) / len;
    }
    float px[3], py[3];
    for (int v = 0; v < 3; ++v) {
        const int e1 = (v + 2) % 3, e2 = v;  // the edges that meet at vertex v
        const float sx = nx[e1] + nx[e2], sy = ny[e1] + ny[e2];
        // The corner moves along the sum of both edge normals, divided by 1 plus their dot
        // product, which shifts both edges outwards by exactly `width`. For (0,0), (10,0), (0,10)
        // and width 0.5, the first corner has normals (-1,0) and (0,-1), so c is 1 and it moves to
        // (-0.5,-0.5).
        const float c = 1.0f + nx[e1] * nx[e2] + ny[e1] * ny[e2];
        float ox, oy;
        if (c >= 0.25f) {
            ox = sx / c, oy = sy / c;
        } else {
            // At a very sharp corner the division would throw the tip far out, so the shift is
            // limited to twice the width.
            const float len = std::sqrt(sx * sx + sy * sy);
            ox = len > 0.000001f ? sx / len * 2.0f : sx;
            oy = len > 0.000001f ? sy / len * 2.0f : sy;
        }
        px[v] = xs[v] + width * ox;
        py[v] = ys[v] + width * oy;
    }
    // The weights express each new corner through the old triangle, so they must be computed
    // before xs and ys are overwritten. In the example above the first corner gets 1.1, -0.05,
    // -0.05: weights outside 0..1 are normal here, and they still sum to 1.
    for (int v = 0; v < 3; ++v) {
        const float l1 = ((xs[2] - px[v]) * (ys[0] - py[v]) - (xs[0] - px[v]) * (ys[2] - py[v])) / a2;
        const float l2 = ((xs[0] - px[v]) * (ys[1] - py[v]) - (xs[1] - px[v]) * (ys[0] - py[v])) / a2;
        weights[v * 3 + 1] = l1;
        weights[v * 3 + 2] = l2;
        weights[v * 3 + 0] = 1.0f - l1 - l2;
    }
    for (int v = 0; v < 3; ++v)
        xs[v] = px[v], ys[v] = py[v];
    ++s_seam_tris;
    return 1;
}

void seam_attr(const float weights[9], float* first, int stride, int components, const float* persp)
{
    // The old values are copied first, because the results replace them in place and each new
    // corner needs the three old ones. At most four components are handled.
    float a[3][4] = {};
    components = std::min(components, 4);
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < components; ++c)
            a[j][c] = first[j * stride + c];
    for (int i = 0; i < 3; ++i) {
        const float* l = weights + i * 3;
        float g = 0.0f;
        // `persp` holds one factor per old vertex. Since weights can be negative, their sum may
        // reach zero or below, in which case plain linear interpolation is used.
        if (persp)
            g = l[0] * persp[0] + l[1] * persp[1] + l[2] * persp[2];
        for (int c = 0; c < components; ++c) {
            float value;
            if (persp && g > 1e-12f)
                value = (l[0] * persp[0] * a[0][c] + l[1] * persp[1] * a[1][c] + l[2] * persp[2] * a[2][c]) / g;
            else
                value = l[0] * a[0][c] + l[1] * a[1][c] + l[2] * a[2][c];
            first[i * stride + c] = value;
        }
    }
}

void gl_seam_depths(const float weights[9], const float z[3], float out[3])
{
    const float hi = std::max({z[0], z[1], z[2]}) > 65535.0f ? 2147483648.0f : 65535.0f;
    // Collected separately, so `out` may be the same array as `z`. The depths must not be zero, as
    // each one is a divisor. Weights 1.1, -0.05, -0.05 with depths 1000, 2000, 2000 sum to 0.00105
    // and give about 952.
    float moved[3];
    for (int i = 0; i < 3; ++i) {
        const float* l = weights + i * 3;
        float sum = 0.0f;
        for (int j = 0; j < 3; ++j)
            sum += l[j] / z[j];
        moved[i] = std::clamp(sum > 1e-9f ? 1.0f / sum : z[i], 1.0f, hi);
    }
    std::copy(moved, moved + 3, out);
}

// ---- the triangle log ----

FILE* pgxp_tri_log()
{
    static int read = 0;
    static char path[400] = "";
    static FILE* log = nullptr;
    // The variable is read once; an unset or empty one leaves the path empty and turns the log off
    // for the whole run.
    if (!read) {
        read = 1;
        if (const char* v = psx_env_value("PSX_PGXP_TRI_LOG"); v && v[0]) {
            std::strncpy(path, v, sizeof path - 1);
            path[sizeof path - 1] = 0;
        }
    }
    if (!path[0])
        return nullptr;
    char marker[420];
    std::snprintf(marker, sizeof marker, "%s.on", path);
    // The marker is probed at each call, so logging can be switched while the program runs.
    // Removing it closes the log, and creating it again continues the same file, since that is
    // opened for appending.
    FILE* probe = std::fopen(marker, "r");
    if (!probe) {
        if (log)
            std::fclose(log);
        log = nullptr;
        return nullptr;
    }
    std::fclose(probe);
    if (!log)
        log = std::fopen(path, "a");
    return log;
}

void pgxp_tri_log_tri(char kind, int tested, int semi, const float* vertices, int floats_per_vertex)
{
    FILE* log = pgxp_tri_log();
    if (!log)
        return;
    // One line per triangle: kind, tested, semi and whether depths are valid, then x, y and depth
    // of the three vertices and the drawing area. The position must be the first two floats of
    // each vertex; without valid depths 0.0 is printed.
    std::fprintf(log, "%c %d %d %d", kind, tested, semi, g_gl.draw.precise_z_valid ? 1 : 0);
    for (int i = 0; i < 3; ++i)
        std::fprintf(log, " %.3f %.3f %.1f", vertices[i * floats_per_vertex], vertices[i * floats_per_vertex + 1],
                     g_gl.draw.precise_z_valid ? g_gl.draw.precise_z[i] : 0.0f);
    std::fprintf(log, " area %d %d %d %d\n", g_gl.draw.area_x1, g_gl.draw.area_y1, g_gl.draw.area_x2,
                 g_gl.draw.area_y2);
}
