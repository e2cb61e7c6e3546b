#include "renderer_gl/gl_textured.h"

#include <algorithm>
#include <cstring>

#include "core/service_hd_textures.h"
#include "core/service_mods.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_diag.h"
#include "renderer_gl/gl_geometry.h"
#include "renderer_gl/gl_hd_cache.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"

namespace {

// 0..255 unless the range crosses a multiple of 256, then the whole page.
void wrap_limits(int* lo, int* hi)
{
    if ((*lo & ~0xFF) != (*hi & ~0xFF)) {
        *lo = 0, *hi = 255;
    } else {
        *lo &= 0xFF, *hi &= 0xFF;
    }
}

// Limits of one coordinate of an affine triangle, and whether its texture runs backwards along the
// screen (then every coordinate moves one texel on, as the console's rasteriser samples the texel on
// the other side of each edge).
bool affine_limits(const int xs[3], const int ys[3], const int c[3], int* lo, int* hi)
{
    const s64 area = s64{xs[0] - xs[2]} * (ys[1] - ys[0]) + s64{ys[2] - ys[0]} * (xs[1] - xs[0]);
    const s64 gy = s64{xs[0] - xs[2]} * c[1] + s64{xs[2] - xs[1]} * c[0] + s64{xs[1] - xs[0]} * c[2];
    const s64 gx = s64{ys[1] - ys[2]} * c[0] + s64{ys[2] - ys[0]} * c[1] + s64{ys[0] - ys[1]} * c[2];
    s64 r = gy == 0 ? gx : gx == 0 ? gy : 0;
    if (area < 0)
        r = -r;
    if (area == 0)
        r = 0;
    *lo = std::min({c[0], c[1], c[2]});
    *hi = std::max({c[0], c[1], c[2]});
    if (r > 0 && *lo < *hi)
        --*hi;
    if (r < 0 && *lo < *hi)
        ++*lo;
    wrap_limits(lo, hi);
    return area != 0 && r < 0;
}

// The depth code of a textured vertex; the perspective-colour flag rides in it so that the vertex
// program gives the colours hyperbolic interpolation.
float depth_code_tex(float z, bool persp_colour)
{
    const float cp = persp_colour ? 65536.0f : 0.0f;
    if (z <= 0.0f)
        return 1.0f;
    if (z <= 65535.0f)
        return -(z + cp);
    const float biased = z + 2.0f;
    u32 bits;
    std::memcpy(&bits, &biased, 4);
    bits = (bits & ~7u) | (cp != 0.0f ? 2u : 0u);
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

// The filter of a textured draw. Native triangles have no precise data; sprites always are. The stable
// filter needs a footprint to work with, so native triangles fall back to nearest.
int draw_filter()
{
    const bool native = g_gl.draw.prim_rect || (!g_gl.draw.precise_xy_valid && !g_gl.draw.persp_valid);
    int filter = g_gl.draw.tex_filter;
    if (filter == 2 && native)
        filter = 0;
    if (g_gl.shading.tex_lod && !native)
        filter |= 16;
    return filter;
}

// The texel limits the draw samples within (u min, v min, u max, v max): the caller's, those of a
// perspective triangle, or an affine triangle's, whose coordinates move one texel on where its texture
// runs backwards.
void texel_limits(const int xs[3], const int ys[3], int us[3], int vs[3], const int* limits_in, int limits[4])
{
    if (limits_in) {
        std::copy(limits_in, limits_in + 4, limits);
    } else if (g_gl.draw.persp_valid) {
        limits[0] = std::min({us[0], us[1], us[2]}), limits[2] = std::max({us[0], us[1], us[2]});
        limits[1] = std::min({vs[0], vs[1], vs[2]}), limits[3] = std::max({vs[0], vs[1], vs[2]});
        wrap_limits(&limits[0], &limits[2]);
        wrap_limits(&limits[1], &limits[3]);
    } else {
        const bool back_u = affine_limits(xs, ys, us, &limits[0], &limits[2]);
        const bool back_v = affine_limits(xs, ys, vs, &limits[1], &limits[3]);
        for (int i = 0; i < 3; ++i) {
            us[i] += back_u ? 1 : 0;
            vs[i] += back_v ? 1 : 0;
        }
    }
}

// An HD replacement of the draw's texels, only while the CPU copy of VRAM is the authority that packs
// track: its GL texture, or 0 with `hd` left empty.
GLuint hd_replacement(u16 texpage, u16 clut_x, u16 clut_y, const int limits[4], int semi, GpuHdTextureImage* hd)
{
    GLuint hd_tex = 0;
    const GlDrawState& w = g_gl.draw;
    const u32 window_word =
        static_cast<u32>(w.texwin_mask_x | w.texwin_mask_y << 5 | w.texwin_off_x << 10 | w.texwin_off_y << 15);
    const i32 uv_rect[4] = {limits[0], limits[1], limits[2], limits[3]};
    if (core_service_hd_textures_acquire_gl_draw(texpage, clut_x, clut_y, uv_rect, window_word, semi >= 0 ? 1 : 0, hd))
        hd_tex = gl_hd_texture_for(*hd);
    if (hd_tex)
        core_service_hd_textures_note_applied();
    return hd_tex;
}

// What a textured batch is drawn with: a triangle that differs from the open batch in any of it starts a
// new one.
struct TexBatchKey {
    GlBatchClass cls;
    int filter;
    int twin[4];
    int depth, b3d, gate;
    GLuint bank_tex, hd_tex;
    i32 bank_live_clut;
    i32 box[4];  // the triangle's screen box
};

// Why the open batch cannot take the triangle (the index of its count in batch_reason), or -1.
int batch_break_reason(const TexBatchKey& k)
{
    const GlBatchState& tb = g_gl.batch;
    // An opaque batch under the mask check sets the mask bits of its bit-15 texels in its second pass:
    // a triangle over one of the batch's would not see them, so it waits for that pass.
    const bool over_unset_masks = k.cls.cls < 0 && g_gl.draw.mask_check && !g_gl.draw.mask_set &&
                                  k.box[0] <= tb.tb_box[2] && k.box[2] >= tb.tb_box[0] && k.box[1] <= tb.tb_box[3] &&
                                  k.box[3] >= tb.tb_box[1];
    if (k.cls.flush || over_unset_masks || k.bank_tex != tb.tb_bank_tex || k.bank_live_clut != tb.tb_bank_live_clut ||
        k.hd_tex != tb.tb_hd_tex)
        return 0;
    if (k.cls.cls != tb.tb_semi)
        return 1;
    if (g_gl.draw.mask_set != tb.tb_mask)
        return 2;
    if (g_gl.draw.mask_check && k.filter != tb.tb_filter)
        return 3;
    if (k.gate != tb.tb_gate)
        return 4;
    if ((g_gl.draw.mask_check || !tb.twin_batching) && !std::equal(k.twin, k.twin + 4, tb.tb_twin))
        return 5;
    if (tb.tb_depth != k.depth || (g_gl.mode.bloom_sources && k.b3d != tb.tb_b3d))
        return 7;
    return -1;
}

// The open batch for the triangle: the one open when it can take it, else a new one it starts.
void open_tex_batch(const TexBatchKey& k)
{
    GlBatchState& tb = g_gl.batch;
    if (tb.tb_n > 0) {
        const int reason = batch_break_reason(k);
        if (reason >= 0) {
            ++tb.batch_reason[reason];
            batch_site_note(0, 4971);
            flush_tex_batch_impl();
        }
    }
    if (tb.tb_n >= kTexBatchMax - 2) {
        ++tb.batch_reason[6];
        batch_site_note(0, 4973);
        flush_tex_batch_impl();
    }
    if (tb.tb_n == 0) {
        tb.tb_semi = k.cls.cls, tb.tb_mask = g_gl.draw.mask_set, tb.tb_filter = k.filter;
        std::copy(k.twin, k.twin + 4, tb.tb_twin);
        tb.tb_depth = k.depth, tb.tb_b3d = k.b3d, tb.tb_gate = k.gate;
        tb.tb_bank_tex = k.bank_tex, tb.tb_bank_live_clut = k.bank_live_clut, tb.tb_hd_tex = k.hd_tex;
        std::copy(k.box, k.box + 4, tb.tb_box);
    } else {
        tb.tb_box[0] = std::min(tb.tb_box[0], k.box[0]), tb.tb_box[1] = std::min(tb.tb_box[1], k.box[1]);
        tb.tb_box[2] = std::max(tb.tb_box[2], k.box[2]), tb.tb_box[3] = std::max(tb.tb_box[3], k.box[3]);
    }
}

// Where the triangle samples: its texture page, palette, colour depth and texel limits.
struct TexSource {
    int page_x, page_y, depth;
    u16 clut_x, clut_y;
    int limits[4];
};

// The triangle's three vertices at the batch's end.
void fill_tex_vertices(TexVertex* v, const int xs[3], const int ys[3], const int us[3], const int vs[3],
                       const float colours[9], const TexSource& src, int raw, int semi, int filter,
                       const GpuHdTextureImage& hd, GLuint hd_tex)
{
    const GlDrawState& d = g_gl.draw;
    const bool dither = !raw && !d.prim_rect && d.dither_bit && g_gl.shading.dither_mode != 0;
    const float semi_code = static_cast<float>((semi < 0 ? 0 : semi + 1) + (dither ? 8 : 0));
    const float window =
        static_cast<float>(d.texwin_mask_x | d.texwin_mask_y << 5 | d.texwin_off_x << 10 | d.texwin_off_y << 15);
    const bool precise_depth = d.precise_xy_valid && d.precise_z_valid;
    const bool persp_colour = precise_depth && g_gl.depth.pgxp_cpersp;
    for (int i = 0; i < 3; ++i) {
        TexVertex& t = v[i];
        std::memset(&t, 0, sizeof t);
        t.pos[0] = d.precise_xy_valid ? d.precise_x[i] : static_cast<float>(xs[i]);
        t.pos[1] = d.precise_xy_valid ? d.precise_y[i] : static_cast<float>(ys[i]);
        t.uv[0] = d.projected_uv_valid ? d.projected_u[i] : static_cast<float>(us[i]);
        t.uv[1] = d.projected_uv_valid ? d.projected_v[i] : static_cast<float>(vs[i]);
        t.col[0] = colours[i * 3 + 0], t.col[1] = colours[i * 3 + 1], t.col[2] = colours[i * 3 + 2];
        t.col[3] = precise_depth ? depth_code_tex(d.precise_z[i], persp_colour) : 1.0f;
        t.tpage[0] = static_cast<float>(src.page_x), t.tpage[1] = static_cast<float>(src.page_y);
        t.clut[0] = static_cast<float>(src.clut_x), t.clut[1] = static_cast<float>(src.clut_y);
        t.depth = static_cast<float>(src.depth);
        t.raw = raw ? 1.0f : 0.0f;
        for (int k = 0; k < 4; ++k)
            t.limits[k] = static_cast<float>(src.limits[k]);
        t.semi = semi_code;
        t.q = d.persp_valid ? d.persp_w[i] : 0.0f;
        t.twin = window;
        if (hd_tex) {
            t.hd_source[0] = static_cast<float>(hd.src_x), t.hd_source[1] = static_cast<float>(hd.src_y);
            t.hd_source[2] = static_cast<float>(hd.src_w), t.hd_source[3] = static_cast<float>(hd.src_h);
            t.hd_mode = static_cast<float>(hd.kind);
        }
        t.filter = static_cast<float>(filter);
    }
}

// A depth-tested triangle's corners moved out over the seam between it and its neighbours, with its
// texture coordinates, colours and depths following the moved corners.
void expand_tex_seam(TexVertex* v)
{
    float px[3] = {v[0].pos[0], v[1].pos[0], v[2].pos[0]}, py[3] = {v[0].pos[1], v[1].pos[1], v[2].pos[1]};
    float weights[9];
    if (!seam_expand(px, py, pgxp_seam_width(), weights))
        return;
    constexpr int stride = sizeof(TexVertex) / sizeof(float);
    const bool persp_colour = g_gl.draw.precise_xy_valid && g_gl.draw.precise_z_valid && g_gl.depth.pgxp_cpersp;
    // A perspective-textured triangle interpolates by its own weights, so its texture coordinates and
    // colours follow the moved corners by those; the weights themselves are linear on the screen.
    const float q[3] = {v[0].q, v[1].q, v[2].q};
    const float* pz = g_gl.draw.precise_z;
    const float inv_z[3] = {1.0f / pz[0], 1.0f / pz[1], 1.0f / pz[2]};
    seam_attr(weights, v[0].uv, stride, 2, g_gl.draw.persp_valid ? q : nullptr);
    seam_attr(weights, v[0].col, stride, 3, !persp_colour ? nullptr : g_gl.draw.persp_valid ? q : inv_z);
    float z[3];
    gl_seam_depths(weights, g_gl.draw.precise_z, z);
    for (int i = 0; i < 3; ++i) {
        v[i].pos[0] = px[i], v[i].pos[1] = py[i];
        v[i].col[3] = depth_code_tex(z[i], persp_colour);
        if (g_gl.draw.persp_valid) {
            const float g = weights[i * 3] * q[0] + weights[i * 3 + 1] * q[1] + weights[i * 3 + 2] * q[2];
            if (g > 1e-9f)
                v[i].q = g;
        }
    }
}

}  // namespace

void gpu_textured_triangle(const int xs[3], const int ys[3], const int us_in[3], const int vs_in[3],
                           const float colours[9], u16 texpage, u16 clut_x, u16 clut_y, int raw, int semi,
                           const int* limits_in)
{
    ++g_gl.diag.scene_prims_tex;
    const int filter = draw_filter();
    int us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    TexSource src{(texpage & 0xF) * 64, (texpage & 0x10) * 16, std::min((texpage >> 7) & 3, 2), clut_x, clut_y, {}};
    texel_limits(xs, ys, us, vs, limits_in, src.limits);

    flush_cpu_upload();
    const GLuint bank_tex = gl_selected_bank_texture();
    const i32 bank_live_clut = bank_tex ? gl_selected_bank_live_clut() : 0;
    if (!bank_tex)
        flush_pack_if_sampling(src.page_x, src.page_y, src.depth, clut_x, clut_y);
    else if (bank_live_clut)
        flush_pack_if_sampling(-1, 0, src.depth, clut_x, clut_y);
    GpuHdTextureImage hd = {};
    const GLuint hd_tex =
        g_gl.mode.hd_native_authority && !bank_tex ? hd_replacement(texpage, clut_x, clut_y, src.limits, semi, &hd) : 0;

    mark_prim_dirty(xs, ys, 3);
    if (g_gl.batch.fb_n)
        batch_site_note(1, 4938);
    flush_flat_batch_impl();

    const int dmode = gl_depth_tested(semi);
    if (dmode)
        depth_before_tri();
    const GlDrawState& d = g_gl.draw;
    const TexBatchKey key{gl_batch_classify(semi, d.mask_check,
                                            core_service_mod_texture_bank_batchable(bank_tex != 0, d.mask_check, semi)),
                          filter,
                          {d.texwin_mask_x, d.texwin_mask_y, d.texwin_off_x, d.texwin_off_y},
                          dmode,
                          (g_gl.mode.bloom_sources && d.precise_z_valid && d.precise_xy_valid) ? 1 : 0,
                          g_gl.wide.wide_cur ? bd_prim_gate(1) : 0,
                          bank_tex,
                          hd_tex,
                          bank_live_clut,
                          {std::min({xs[0], xs[1], xs[2]}), std::min({ys[0], ys[1], ys[2]}),
                           std::max({xs[0], xs[1], xs[2]}), std::max({ys[0], ys[1], ys[2]})}};
    open_tex_batch(key);

    TexVertex* v = g_gl.batch.tb + g_gl.batch.tb_n;
    fill_tex_vertices(v, xs, ys, us, vs, colours, src, raw, semi, filter, hd, hd_tex);
    if (dmode)
        expand_tex_seam(v);
    pgxp_tri_log_tri('T', dmode, semi, v[0].pos, sizeof(TexVertex) / sizeof(float));
    g_gl.batch.tb_n += 3;
    g_gl.batch.tb_paths |= 1 << std::min(filter & 15, 3);  // the nearest, bilinear, stable and edge-directed paths
    if (filter & 16)
        g_gl.batch.tb_paths |= GL_TEX_PATH_LOD;
    if (hd_tex)
        g_gl.batch.tb_paths |= hd.kind == 5 ? GL_TEX_PATH_HD_INDEXED : GL_TEX_PATH_HD;
    if (key.cls.flush) {
        batch_site_note(0, 5033);
        flush_tex_batch_impl();
    }
    core_service_hd_textures_release_image(&hd);
}
