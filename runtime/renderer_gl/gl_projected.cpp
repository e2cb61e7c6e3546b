// Projected triangles: a textured triangle with homogeneous vertices is clipped against the near plane
// and the drawing area widened to the current wide surface, cut into a fan and handed piece by piece
// to the textured-triangle path with exact positions, perspective weights and fractional texture
// coordinates.
#include <algorithm>
#include <cmath>

#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_textured.h"
#include "renderer_gl/gl_wide.h"

namespace {

// Three vertices plus at most one per plane.
constexpr int kClipMax = 8;

struct ClipPolygon {
    GlProjectedVertex v[kClipMax];
    int n = 0;
};

GlProjectedVertex lerp(const GlProjectedVertex& a, const GlProjectedVertex& b, double t)
{
    auto mix = [t](double p, double q) { return p + (q - p) * t; };
    return {mix(a.x, b.x), mix(a.y, b.y), mix(a.w, b.w), mix(a.u, b.u),
            mix(a.v, b.v), mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// Keeps the part of the polygon where distance(vertex) >= 0: every edge, from the last vertex on round,
// that crosses the plane gives its crossing point, then the vertex itself when it lies inside.
template <typename Distance>
void clip_against(ClipPolygon* poly, Distance distance)
{
    ClipPolygon out;
    for (int i = 0; i < poly->n; ++i) {
        const GlProjectedVertex& prev = poly->v[(i + poly->n - 1) % poly->n];
        const GlProjectedVertex& cur = poly->v[i];
        const double dp = distance(prev), dc = distance(cur);
        if ((dp >= 0) != (dc >= 0) && out.n < kClipMax)
            out.v[out.n++] = lerp(prev, cur, dp / (dp - dc));
        if (dc >= 0 && out.n < kClipMax)
            out.v[out.n++] = cur;
    }
    *poly = out;
}

void clear_piece_state()
{
    g_gl.draw.precise_xy_valid = g_gl.draw.persp_valid = g_gl.draw.projected_uv_valid = g_gl.draw.precise_z_valid = 0;
}

}  // namespace

int gl_renderer_projective_supported()
{
    if (g_gl.mode.render_pass_active & 1)
        return g_gl.mode.raster_ok == 1 ? 1 : 0;
    // While the render thread records, the current wide surface is the recording side's mirror of it.
    const bool recording = g_gl.rt.rth_on && !rt_on_render_thread() && !rt_held();
    if (g_gl.mode.raster_ok != 1 || !(recording ? g_gl.rt.rthm_cur != 0 : g_gl.wide.wide_cur != 0))
        return 0;
    return g_gl.mode.hd_native_authority || g_gl.mode.dual_raster || g_gl.mode.depth24_skip_uploads ? 0 : 1;
}

int gl_renderer_draw_projected_triangle(const GlProjectedVertex triangle[3], u16 texpage, u16 clut_x, u16 clut_y,
                                        int raw, int semi, int perspective)
{
    // Recorded for the render thread like any draw; only a record the ring refuses parks it.
    if (rth_record_mode()) {
        if (gl_rth_record_projected(triangle, texpage, clut_x, clut_y, raw, semi, perspective))
            return 0;
        gl_rth_acquire("projected_oversize");
    }
    // The clip window in native VRAM columns reaches the whole current wide surface even when the
    // drawing area is narrower: c translates VRAM columns to the surface's.
    const double c = static_cast<double>(g_gl.wide.view_shift + g_gl.wide.wide_off - g_gl.wide.wide_cur_base);
    const double left = std::min(static_cast<double>(g_gl.draw.area_x1), -c) - 1;
    const double right = std::max(static_cast<double>(g_gl.draw.area_x2 + 1), g_gl.wide.wide_w - c) + 1;
    const double top = g_gl.draw.area_y1 - 1, bottom = g_gl.draw.area_y2 + 1;

    ClipPolygon poly;
    poly.n = 3;
    std::copy(triangle, triangle + 3, poly.v);
    clip_against(&poly, [](const GlProjectedVertex& p) { return p.w - 1.0; });
    clip_against(&poly, [left](const GlProjectedVertex& p) { return p.x - left * p.w; });
    clip_against(&poly, [right](const GlProjectedVertex& p) { return right * p.w - p.x; });
    clip_against(&poly, [top](const GlProjectedVertex& p) { return p.y - top * p.w; });
    clip_against(&poly, [bottom](const GlProjectedVertex& p) { return bottom * p.w - p.y; });

    // Sampling stays within the texels the console triangle names; clipping never widens that.
    int limits[4] = {static_cast<int>(triangle[0].u), static_cast<int>(triangle[0].v), static_cast<int>(triangle[0].u),
                     static_cast<int>(triangle[0].v)};
    for (int i = 1; i < 3; ++i) {
        limits[0] = std::min(limits[0], static_cast<int>(triangle[i].u));
        limits[1] = std::min(limits[1], static_cast<int>(triangle[i].v));
        limits[2] = std::max(limits[2], static_cast<int>(triangle[i].u));
        limits[3] = std::max(limits[3], static_cast<int>(triangle[i].v));
    }

    for (int k = 1; k + 1 < poly.n; ++k) {
        const GlProjectedVertex* piece[3] = {&poly.v[0], &poly.v[k], &poly.v[k + 1]};
        int xs[3], ys[3], us[3], vs[3];
        float colours[9];
        for (int i = 0; i < 3; ++i) {
            const GlProjectedVertex& p = *piece[i];
            const double sx = p.x / p.w, sy = p.y / p.w;
            g_gl.draw.precise_x[i] = static_cast<float>(sx);
            g_gl.draw.precise_y[i] = static_cast<float>(sy);
            g_gl.draw.persp_w[i] = static_cast<float>(1.0 / p.w);
            g_gl.draw.projected_u[i] = static_cast<float>(p.u);
            g_gl.draw.projected_v[i] = static_cast<float>(p.v);
            xs[i] = static_cast<int>(std::floor(sx));
            ys[i] = static_cast<int>(std::floor(sy));
            us[i] = static_cast<int>(p.u);
            vs[i] = static_cast<int>(p.v);
            colours[i * 3 + 0] = static_cast<float>(p.r);
            colours[i * 3 + 1] = static_cast<float>(p.g);
            colours[i * 3 + 2] = static_cast<float>(p.b);
        }
        g_gl.draw.precise_xy_valid = 1;
        g_gl.draw.persp_valid = perspective ? 1 : 0;
        g_gl.draw.projected_uv_valid = 1;
        gpu_textured_triangle(xs, ys, us, vs, colours, texpage, clut_x, clut_y, raw, semi, limits);
        clear_piece_state();
    }
    clear_piece_state();
    return 0;
}
