#include "renderer_sw/sw_triangles.h"

#include <algorithm>
#include <utility>

#include "gpu/uv_bounds.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_texels.h"
#include "renderer_sw/sw_wide.h"

namespace {

// One edge from (xa, ya) down to row ya + dy. The step is x per row in fixed point with 32 fraction
// bits, its magnitude rounded up; kept in 128 bits so that no coordinate can overflow it.
struct Edge {
    i32 xa, ya, dy;
    __int128 step;
};

Edge make_edge(i32 xa, i32 ya, i32 xb, i32 yb)
{
    Edge e{xa, ya, yb - ya, 0};
    if (e.dy > 0) {
        const __int128 dx = s64{xb} - xa;
        const __int128 bias = dx > 0 ? e.dy - 1 : (dx < 0 ? -(e.dy - 1) : 0);
        e.step = (dx * (__int128{1} << 32) + bias) / e.dy;
    }
    return e;
}

// The edge's x at row y: the first pixel centre at or right of the exact crossing.
inline i32 edge_x(const Edge& e, i32 y) { return static_cast<i32>(e.xa + ((e.step * (y - e.ya) + 0xFFFFF800) >> 32)); }

// What a row function learns of one row: the long edge T->B and the short edge in use (a->b), their
// x at this row, and the column range the target allows (exclusive end).
struct Row {
    i32 y;
    i32 x_long, x_short;
    int t, b;    // long edge vertices
    int sa, sb;  // short edge vertices
    i32 short_dy;
    i32 x_from, x_to;  // target bounds and clip, end exclusive
};

// The integer edge walk shared by every kind: rows from the top vertex down to the row above the bottom
// one, each row from the left edge to the pixel before the right edge.
template <class RowFn>
void walk_triangle(const RasterTarget& t, const i32 xs[3], const i32 ys[3], RowFn&& row_fn)
{
    int top = 0, mid = 1, bot = 2;
    if (ys[mid] < ys[top])
        std::swap(top, mid);
    if (ys[bot] < ys[mid])
        std::swap(mid, bot);
    if (ys[mid] < ys[top])
        std::swap(top, mid);
    if (ys[top] == ys[bot])
        return;
    const Edge e_long = make_edge(xs[top], ys[top], xs[bot], ys[bot]);
    const Edge e_upper = make_edge(xs[top], ys[top], xs[mid], ys[mid]);
    const Edge e_lower = make_edge(xs[mid], ys[mid], xs[bot], ys[bot]);
    const i32 y_from = std::max({ys[top], 0, t.clip_y1});
    const i32 y_to = std::min({ys[bot], t.clip_y2 + 1, t.height});
    Row r;
    r.t = top, r.b = bot;
    r.x_from = std::max(t.clip_x1, 0);
    r.x_to = std::min(t.clip_x2 + 1, t.width);
    for (i32 y = y_from; y < y_to; ++y) {
        const bool upper = y < ys[mid];
        const Edge& e_short = upper ? e_upper : e_lower;
        r.y = y;
        r.x_long = edge_x(e_long, y);
        r.x_short = edge_x(e_short, y);
        r.sa = upper ? top : mid;
        r.sb = upper ? mid : bot;
        r.short_dy = e_short.dy;
        row_fn(r);
    }
}

inline float long_fraction(const Row& r, const i32 ys[3])
{
    return static_cast<float>(r.y - ys[r.t]) / static_cast<float>(ys[r.b] - ys[r.t]);
}

inline float short_fraction(const Row& r, const i32 ys[3])
{
    return static_cast<float>(r.y - ys[r.sa]) / static_cast<float>(r.short_dy ? r.short_dy : 1);
}

// Per-vertex float attributes of textured kinds: u, v, the perspective products u*q, v*q and q, and the
// vertex colour channels.
enum { A_U, A_V, A_UQ, A_VQ, A_Q, A_R, A_G, A_B, A_COUNT };

struct Attrs {
    float a[A_COUNT];
};

template <int kUsed>
inline void lerp_used_attrs(const Attrs& s, const Attrs& e, float f, Attrs* out)
{
    for (int i = 0; i < A_COUNT; ++i)
        if (kUsed & (1 << i))
            out->a[i] = s.a[i] + f * (e.a[i] - s.a[i]);
}

struct TexturedTriangle {
    Attrs v[3];
    int clut_x, clut_y, page;
    int perspective;
    bool shaded;
    int raw;
};

// What the pixels of one textured span share, read once per triangle: the texture window, page and CLUT
// of texel_fetch, and the pixel rules of put_textured. Both are kept pixel for pixel.
struct TexelSource {
    const u16* vram;
    int keep_u, set_u, keep_v, set_v;  // texture window: u = (u & keep_u) | set_u
    int page_x, page_y, depth;
    const u16* clut_row;
    int clut_x;

    TexelSource(int page, int clut_x_in, int clut_y)
        : vram(g_vram), keep_u(~(g_tw_mask_x * 8)), set_u((g_tw_off_x & g_tw_mask_x) * 8), keep_v(~(g_tw_mask_y * 8)),
          set_v((g_tw_off_y & g_tw_mask_y) * 8), page_x((page & 0xF) * 64), page_y((page & 0x10) ? 256 : 0),
          depth((page >> 7) & 3), clut_row(g_vram + (clut_y & 511) * 1024), clut_x(clut_x_in)
    {
    }
    // texel_fetch for u and v in 0-255, for a page of colour depth kDepth (0: 4 bits, 1: 8 bits, 2 and 3:
    // direct colour).
    template <int kDepth>
    u16 fetch(int u, int v) const
    {
        u = (u & keep_u) | set_u;
        v = (v & keep_v) | set_v;
        const u16* row = vram + ((page_y + v) & 511) * 1024;
        int index;
        if constexpr (kDepth == 0)
            index = (row[(page_x + (u >> 2)) & 1023] >> ((u & 3) * 4)) & 0xF;
        else if constexpr (kDepth == 1)
            index = (row[(page_x + (u >> 1)) & 1023] >> ((u & 1) * 8)) & 0xFF;
        else
            return row[(page_x + u) & 1023];
        return clut_row[(clut_x + index) & 1023];
    }
};

struct TexturedPixelRules {
    bool mask_check, semi, mask_set, raw;
    int semi_mode;
};

// put_textured for a pixel already inside the target; false when nothing was written. kUnmodulated: the
// texel goes out as it is, as a raw triangle's does and as a modulation of 16 in every channel leaves it.
template <bool kUnmodulated>
inline bool put_textured_in(u16* p, u16 texel, int mod_r, int mod_g, int mod_b, const TexturedPixelRules& rules)
{
    if (texel == 0 || (rules.mask_check && (*p & 0x8000)))
        return false;
    u16 c;
    if (kUnmodulated || rules.raw)
        c = texel & 0x7FFF;
    else
        c = sw_modulate_texel(texel, mod_r, mod_g, mod_b);
    if ((texel & 0x8000) && rules.semi)
        c = blend_pixels(*p, c, rules.semi_mode);
    *p = c | (rules.mask_set ? 0x8000 : (texel & 0x8000));
    return true;
}

// The rows of a textured triangle, one copy for each combination of the switches that decide what a
// pixel computes, so that no pixel tests them: filtering, perspective, shading, the page's colour depth
// (kDepth, unused when filtering) and whether texels are modulated at all.
template <bool kFilter, bool kPerspective, bool kShaded, int kDepth, bool kUnmodulated>
void raster_textured_rows(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const TexturedTriangle& tri)
{
    const float o = sw_filter_offset(t.scale);
    const TexelSource source(tri.page, tri.clut_x, tri.clut_y);
    const TexturedPixelRules rules = {g_mask_check_bit != 0, g_semi_trans_enabled != 0, g_mask_set_bit != 0,
                                      tri.raw != 0, g_semi_trans_mode};
    const bool marks_vram = t.pixels == g_vram;
    const int mod_r = g_mod_r, mod_g = g_mod_g, mod_b = g_mod_b;
    walk_triangle(t, xs, ys, [&](const Row& r) {
        const bool long_left = r.x_long <= r.x_short;
        const i32 left = long_left ? r.x_long : r.x_short;
        const i32 right = long_left ? r.x_short : r.x_long;
        // The walk keeps rows inside the target and from/to inside its columns: no pixel needs a bounds test.
        const i32 from = std::max(left, r.x_from), to = std::min(right, r.x_to);
        if (from >= to)
            return;
        // Only the attributes this kind of triangle reads are carried to the row's ends.
        constexpr int kUsed = (1 << A_U | 1 << A_V) | (kPerspective ? (1 << A_UQ | 1 << A_VQ | 1 << A_Q) : 0) |
                              (kShaded ? (1 << A_R | 1 << A_G | 1 << A_B) : 0);
        Attrs on_long, on_short;
        lerp_used_attrs<kUsed>(tri.v[r.t], tri.v[r.b], long_fraction(r, ys), &on_long);
        lerp_used_attrs<kUsed>(tri.v[r.sa], tri.v[r.sb], short_fraction(r, ys), &on_short);
        const Attrs& al = long_left ? on_long : on_short;
        const Attrs& ar = long_left ? on_short : on_long;
        const float w = right == left ? 1.0f : static_cast<float>(right - left);
        const float u0 = al.a[A_U], du = ar.a[A_U] - al.a[A_U], v0 = al.a[A_V], dv = ar.a[A_V] - al.a[A_V];
        u16* const row_pixels = sw_target_pixel(t, 0, r.y);
        bool wrote = false;
        // Spans go in chunks of a fixed length, so that the division of each pixel's fraction (which the
        // pixels depend on exactly) is made for the whole chunk at once.
        constexpr int kChunk = 16;
        for (i32 x0 = from; x0 < to; x0 += kChunk) {
            float fs[kChunk];
            for (int k = 0; k < kChunk; ++k)
                fs[k] = static_cast<float>(x0 + k - left) / w;
            const int n = std::min<i32>(kChunk, to - x0);
            for (int k = 0; k < n; ++k) {
                const float f = fs[k];
                float u = u0 + f * du;
                float v = v0 + f * dv;
                if constexpr (kPerspective) {
                    const float q = al.a[A_Q] + f * (ar.a[A_Q] - al.a[A_Q]);
                    if (q > 1e-12f) {
                        u = (al.a[A_UQ] + f * (ar.a[A_UQ] - al.a[A_UQ])) / q;
                        v = (al.a[A_VQ] + f * (ar.a[A_VQ] - al.a[A_VQ])) / q;
                    }
                }
                int mr = mod_r, mg = mod_g, mb = mod_b;
                if constexpr (kShaded) {
                    mr = std::clamp(static_cast<int>(al.a[A_R] + f * (ar.a[A_R] - al.a[A_R])), 0, 31);
                    mg = std::clamp(static_cast<int>(al.a[A_G] + f * (ar.a[A_G] - al.a[A_G])), 0, 31);
                    mb = std::clamp(static_cast<int>(al.a[A_B] + f * (ar.a[A_B] - al.a[A_B])), 0, 31);
                }
                u16 texel;
                if constexpr (kFilter)
                    texel = texel_fetch_bilinear(u + o, v + o, tri.page, tri.clut_x, tri.clut_y);
                else
                    texel = source.fetch<kDepth>(static_cast<int>(u) & 0xFF, static_cast<int>(v) & 0xFF);
                wrote |= put_textured_in<kUnmodulated>(row_pixels + x0 + k, texel, mr, mg, mb, rules);
            }
        }
        if (wrote && marks_vram)
            gpu_vram_dirty_mark_row(r.y);
    });
}

template <bool kFilter, bool kPerspective, int kDepth>
void raster_textured_shading(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const TexturedTriangle& tri)
{
    if (tri.shaded)
        raster_textured_rows<kFilter, kPerspective, true, kDepth, false>(t, xs, ys, tri);
    else if (tri.raw || (g_mod_r == 16 && g_mod_g == 16 && g_mod_b == 16))
        raster_textured_rows<kFilter, kPerspective, false, kDepth, true>(t, xs, ys, tri);
    else
        raster_textured_rows<kFilter, kPerspective, false, kDepth, false>(t, xs, ys, tri);
}

template <bool kFilter, bool kPerspective>
void raster_textured_depth(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const TexturedTriangle& tri)
{
    const int depth = (tri.page >> 7) & 3;
    if (kFilter || depth >= 2)
        raster_textured_shading<kFilter, kPerspective, 2>(t, xs, ys, tri);
    else if (depth == 0)
        raster_textured_shading<kFilter, kPerspective, 0>(t, xs, ys, tri);
    else
        raster_textured_shading<kFilter, kPerspective, 1>(t, xs, ys, tri);
}

void raster_textured_common(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const TexturedTriangle& tri)
{
    const bool filter = g_texture_filter != 0, perspective = tri.perspective != 0;
    if (filter)
        perspective ? raster_textured_depth<true, true>(t, xs, ys, tri)
                    : raster_textured_depth<true, false>(t, xs, ys, tri);
    else
        perspective ? raster_textured_depth<false, true>(t, xs, ys, tri)
                    : raster_textured_depth<false, false>(t, xs, ys, tri);
}

void fill_uv(TexturedTriangle* tri, const i32 us[3], const i32 vs[3], int perspective, const float q[3])
{
    tri->perspective = perspective;
    for (int i = 0; i < 3; ++i) {
        Attrs& a = tri->v[i];
        a.a[A_U] = static_cast<float>(us[i]);
        a.a[A_V] = static_cast<float>(vs[i]);
        a.a[A_Q] = perspective ? q[i] : 1.0f;
        a.a[A_UQ] = a.a[A_U] * a.a[A_Q];
        a.a[A_VQ] = a.a[A_V] * a.a[A_Q];
        a.a[A_R] = a.a[A_G] = a.a[A_B] = 0.0f;
    }
}

// The three passes of one triangle, then the per-triangle data is consumed. `draw` receives the target
// and the vertices placed in its pixels.
template <class Draw>
void triangle_passes(const i32 xs[3], const i32 ys[3], Draw&& draw)
{
    draw(sw_vram_target(), xs, ys);
    const i32 s = g_scale;
    i32 px[3], py[3];
    if (g_hr) {
        for (int i = 0; i < 3; ++i) {
            px[i] = g_precise_valid ? sw_precise_scaled(g_precise_x16[i], s) : xs[i] * s;
            py[i] = g_precise_valid ? sw_precise_scaled(g_precise_y16[i], s) : ys[i] * s;
        }
        draw(sw_hr_target(), px, py);
    }
    RasterTarget wide;
    if (sw_wide_target(&wide)) {
        const i32 o = sw_wide_offset();
        const bool stretch = !g_precise_valid && sw_wide_backdrop_stretch();
        for (int i = 0; i < 3; ++i) {
            if (g_precise_valid) {
                px[i] = sw_precise_scaled(g_precise_x16[i], s) + s * o;
                py[i] = sw_precise_scaled(g_precise_y16[i], s);
            } else {
                px[i] = s * ((stretch ? sw_wide_stretch_x(xs[i]) : xs[i]) + o);
                py[i] = s * ys[i];
            }
        }
        draw(wide, px, py);
    }
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

// A textured triangle of zero area draws nothing in any pass but still consumes its per-triangle data;
// one that draws sets the filtering limits first.
bool textured_triangle_begins(const i32 xs[3], const i32 ys[3], const i32 us[3], const i32 vs[3])
{
    if ((s64{xs[1]} - xs[0]) * (s64{ys[2]} - ys[0]) == (s64{xs[2]} - xs[0]) * (s64{ys[1]} - ys[0])) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
        return false;
    }
    if (g_texture_filter)
        sw_tri_uv_limits(xs, ys, us, vs);
    return true;
}

}  // namespace

// ---- target-level routines ----

void raster_flat_triangle(const RasterTarget& t, const i32 xs[3], const i32 ys[3], u16 colour)
{
    walk_triangle(t, xs, ys, [&](const Row& r) {
        const i32 from = std::max(std::min(r.x_long, r.x_short), r.x_from);
        const i32 to = std::min(std::max(r.x_long, r.x_short), r.x_to);
        put_untextured_run(t, from, to, r.y, colour);
    });
}

void raster_gouraud_triangle(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const u16 colours[3])
{
    // put_untextured's rules, read once for the triangle.
    const bool mask_check = g_mask_check_bit != 0, semi = g_semi_trans_enabled != 0;
    const int mode = g_semi_trans_mode;
    const u16 set_bit = g_mask_set_bit ? 0x8000 : 0;
    const bool marks_vram = t.pixels == g_vram;
    i32 ch[3][3];  // [vertex][channel]
    for (int i = 0; i < 3; ++i) {
        ch[i][0] = colours[i] & 31;
        ch[i][1] = (colours[i] >> 5) & 31;
        ch[i][2] = (colours[i] >> 10) & 31;
    }
    walk_triangle(t, xs, ys, [&](const Row& r) {
        const float fl = long_fraction(r, ys), fs = short_fraction(r, ys);
        i32 on_long[3], on_short[3];
        for (int c = 0; c < 3; ++c) {
            on_long[c] = ch[r.t][c] + static_cast<i32>(fl * static_cast<float>(ch[r.b][c] - ch[r.t][c]));
            on_short[c] = ch[r.sa][c] + static_cast<i32>(fs * static_cast<float>(ch[r.sb][c] - ch[r.sa][c]));
        }
        const bool long_left = r.x_long <= r.x_short;
        const i32 left = long_left ? r.x_long : r.x_short;
        const i32 right = long_left ? r.x_short : r.x_long;
        const i32* cl = long_left ? on_long : on_short;
        const i32* cr = long_left ? on_short : on_long;
        const i32 from = std::max(left, r.x_from), to = std::min(right, r.x_to);
        // The walk keeps rows inside the target and from/to inside its columns: no pixel needs a bounds
        // test. A row has pixels only when right > left, so the division is safe.
        u16* const row_pixels = sw_target_pixel(t, 0, r.y);
        bool wrote = false;
        for (i32 x = from; x < to; ++x) {
            u16* const p = row_pixels + x;
            if (mask_check && (*p & 0x8000))
                continue;
            const float f = static_cast<float>(x - left) / static_cast<float>(right - left);
            i32 out[3];
            for (int c = 0; c < 3; ++c)
                out[c] = std::clamp(cl[c] + static_cast<i32>(f * static_cast<float>(cr[c] - cl[c])), 0, 31);
            const u16 colour = static_cast<u16>(out[0] | out[1] << 5 | out[2] << 10);
            *p = static_cast<u16>((semi ? blend_pixels(*p, colour, mode) : colour) | set_bit);
            wrote = true;
        }
        if (wrote && marks_vram)
            gpu_vram_dirty_mark_row(r.y);
    });
}

void raster_textured_triangle(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const i32 us[3], const i32 vs[3],
                              int clut_x, int clut_y, int page, int perspective, const float q[3])
{
    TexturedTriangle tri;
    fill_uv(&tri, us, vs, perspective, q);
    tri.clut_x = clut_x, tri.clut_y = clut_y, tri.page = page;
    tri.shaded = false;
    tri.raw = g_raw_texture;
    raster_textured_common(t, xs, ys, tri);
}

void raster_shaded_textured_triangle(const RasterTarget& t, const i32 xs[3], const i32 ys[3], const i32 us[3],
                                     const i32 vs[3], const i32 r5[3], const i32 g5[3], const i32 b5[3], int clut_x,
                                     int clut_y, int page, int raw, int perspective, const float q[3])
{
    TexturedTriangle tri;
    fill_uv(&tri, us, vs, perspective, q);
    for (int i = 0; i < 3; ++i) {
        tri.v[i].a[A_R] = static_cast<float>(r5[i]);
        tri.v[i].a[A_G] = static_cast<float>(g5[i]);
        tri.v[i].a[A_B] = static_cast<float>(b5[i]);
    }
    tri.clut_x = clut_x, tri.clut_y = clut_y, tri.page = page;
    tri.shaded = true;
    tri.raw = raw;
    raster_textured_common(t, xs, ys, tri);
}

void sw_tri_uv_limits(const i32 xs[3], const i32 ys[3], const i32 us[3], const i32 vs[3])
{
    gr_uv_bounds_triangle(xs, ys, us, vs, g_perspective_valid, g_uv_lim);
}

// ---- entry routines ----

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour)
{
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    triangle_passes(
        xs, ys, [&](const RasterTarget& t, const i32* px, const i32* py) { raster_flat_triangle(t, px, py, colour); });
}

void sw_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2)
{
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const u16 cs[3] = {c0, c1, c2};
    triangle_passes(
        xs, ys, [&](const RasterTarget& t, const i32* px, const i32* py) { raster_gouraud_triangle(t, px, py, cs); });
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, u16 clut_x, u16 clut_y, u16 page)
{
    sw_note_hd_replacements();
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (!textured_triangle_begins(xs, ys, us, vs))
        return;
    const int perspective = g_perspective_valid;
    const float q[3] = {g_perspective_q[0], g_perspective_q[1], g_perspective_q[2]};
    triangle_passes(xs, ys, [&](const RasterTarget& t, const i32* px, const i32* py) {
        raster_textured_triangle(t, px, py, us, vs, clut_x, clut_y, page, perspective, q);
    });
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1, u32 c1,
                                      int x2, int y2, int u2, int v2, u32 c2, u16 clut_x, u16 clut_y, u16 page, int raw)
{
    sw_note_hd_replacements();
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (!textured_triangle_begins(xs, ys, us, vs))
        return;
    const u32 cs[3] = {c0, c1, c2};
    i32 r5[3], g5[3], b5[3];
    for (int i = 0; i < 3; ++i) {
        r5[i] = (cs[i] & 0xFF) >> 3;
        g5[i] = ((cs[i] >> 8) & 0xFF) >> 3;
        b5[i] = ((cs[i] >> 16) & 0xFF) >> 3;
    }
    const int perspective = g_perspective_valid;
    const float q[3] = {g_perspective_q[0], g_perspective_q[1], g_perspective_q[2]};
    triangle_passes(xs, ys, [&](const RasterTarget& t, const i32* px, const i32* py) {
        raster_shaded_textured_triangle(t, px, py, us, vs, r5, g5, b5, clut_x, clut_y, page, raw, perspective, q);
    });
}
