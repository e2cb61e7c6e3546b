/*
 * Turns flat-coloured triangles and lines, rectangle fills and textured rectangles into GL work on
 * shared state in g_gl. gpu_geometry sends out pending textured triangles and uploads, marks the
 * touched area dirty, then either appends vertices to the flat batch or draws a line at once. A
 * flat batch holds one combination of blend, mask, depth and gate state, so a primitive that
 * differs flushes it first. Vertex alpha carries the mask and dither flags, and the depth too when
 * precise coordinates are valid. Fills bypass the batch, and textured rectangles are handed on as
 * two triangles.
 */
#include "renderer_gl/gl_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/renderer_coherence.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_diag.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_passes.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stencil.h"
#include "renderer_gl/gl_textured.h"
#include "renderer_gl/gl_wide.h"
#include "widescreen/ws_backdrop.h"

namespace {

// Each 5-bit channel is shifted to 8 bits without filling the low bits, so a full 31 becomes
// 248/255, about 0.973, and not 1.0. Bit 15 of c is ignored; the mask flag travels in a.
GeoVertex geo_vertex(float x, float y, u16 c, float a)
{
    return {x,
            y,
            static_cast<float>((c & 0x1F) << 3) / 255.0f,
            static_cast<float>(((c >> 5) & 0x1F) << 3) / 255.0f,
            static_cast<float>(((c >> 10) & 0x1F) << 3) / 255.0f,
            a};
}

// The packed code of a precise vertex with depth z: small depths ride above the mask and dither flags,
// depths beyond 65535 travel as a negative float of their own bit pattern.
float depth_code(float base, float z, bool mask, bool dither, bool persp_colour)
{
    // The extra 65536 marks perspective colour, since a plain depth in this form never exceeds
    // 65535. With base 1 and z 100 the code is 201, or 131273 with the mark.
    const float cp = persp_colour ? 65536.0f : 0.0f;
    if (z <= 0.0f)
        return base;
    if (z <= 65535.0f)
        return base + 2.0f * (z + cp);
    // The sum is above 65536, where neighbouring floats are at least 1/128 apart. The three lowest
    // bits can therefore hold flags at little cost: below 131072, clearing them loses at most
    // 7/128. A z of 70000 with only the mask flag becomes -70002.0078125. The sign tells this form
    // from the other, and base is not used, so the flag arguments must agree with it.
    const float biased = z + 2.0f;
    u32 bits;
    std::memcpy(&bits, &biased, 4);
    bits = (bits & 0x7FFFFFF8u) | (mask ? 1u : 0u) | (cp != 0.0f ? 2u : 0u) | (dither ? 4u : 0u) | 0x80000000u;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

// The six vertices of a line drawn as a quad one native pixel wide, its ends extended by half a pixel.
void thick_line_quad(const int xs[2], const int ys[2], const u16 colours[2], float a, GeoVertex out[6])
{
    const float p0x = xs[0] + 0.5f, p0y = ys[0] + 0.5f, p1x = xs[1] + 0.5f, p1y = ys[1] + 0.5f;
    const float dx = p1x - p0x, dy = p1y - p0y;
    float ex, ey, nx, ny;
    // The longer axis decides which way the quad is widened. A line of zero length also lands
    // here: from (10,5) to (10,5) it gives the square 10..11 by 5..6, one whole pixel, and the
    // test on dx avoids dividing by zero.
    if (std::fabs(dy) <= std::fabs(dx)) {
        ex = dx < 0.0f ? -0.5f : 0.5f;
        // The end extension follows the slope: for (0,0) to (4,2) it is (0.5, 0.25), which moves
        // the ends to (0, 0.25) and (5, 2.75).
        ey = dx == 0.0f ? 0.0f : dy * ex / dx;
        nx = 0.0f, ny = 0.5f;
    } else {
        ey = dy < 0.0f ? -0.5f : 0.5f;
        // dy cannot be zero here, as its magnitude is strictly greater than that of dx.
        ex = dx * ey / dy;
        nx = 0.5f, ny = 0.0f;
    }
    const float q0x = p0x - ex, q0y = p0y - ey, q1x = p1x + ex, q1y = p1y + ey;
    out[0] = geo_vertex(q0x - nx, q0y - ny, colours[0], a);
    out[1] = geo_vertex(q1x - nx, q1y - ny, colours[1], a);
    out[2] = geo_vertex(q0x + nx, q0y + ny, colours[0], a);
    out[3] = geo_vertex(q1x - nx, q1y - ny, colours[1], a);
    out[4] = geo_vertex(q0x + nx, q0y + ny, colours[0], a);
    out[5] = geo_vertex(q1x + nx, q1y + ny, colours[1], a);
}

// A line that cannot join the batch: drawn at once as GL_LINES at scale 1, as its quad above.
void immediate_line(const int xs[2], const int ys[2], const u16 colours[2], int semi, float a)
{
    if (g_gl.batch.fb_n)
        batch_site_note(1, 4727);
    // Primitives already waiting in the batch must be drawn before this line to keep the
    // submission order.
    flush_flat_batch_impl();
    GeoVertex data[6];
    int count = 2;
    GLenum type = GL_LINES;
    if (g_gl.scale.hr >= 2) {
        thick_line_quad(xs, ys, colours, a, data);
        count = 6;
        type = GL_TRIANGLES;
    } else {
        data[0] = geo_vertex(static_cast<float>(xs[0]), static_cast<float>(ys[0]), colours[0], a);
        data[1] = geo_vertex(static_cast<float>(xs[1]), static_cast<float>(ys[1]), colours[1], a);
    }
    wide_stencil_ready();
    if (!(g_gl.hiwin.hiw && g_gl.hiwin.hiw_n >= 1))
        hiw_flush_queue();
    hr_begin(1);
    // A negative semi means opaque; other values select a blend mode.
    if (semi < 0)
        glDisable(GL_BLEND);
    else
        gl_blend_mode(semi);
    gl_mask_stencil(g_gl.draw.mask_set, g_gl.draw.mask_check);
    if (type == GL_LINES)
        glLineWidth(static_cast<float>(g_gl.scale.hr));
    p_glUseProgram(g_gl.programs.geo);
    p_glBindVertexArray(g_gl.arrays.geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, count * sizeof(GeoVertex), data, GL_STREAM_DRAW);
    glDrawArrays(type, 0, count);
    gl_geo_bloom_passes(type, count, semi, g_gl.draw.mask_set, g_gl.draw.mask_check, 0);
    // The wide surface and the window tiles take the quad from 2x on.
    if (type == GL_LINES && g_gl.scale.out > 1) {
        // The two-point line has already been uploaded and drawn, so data can be overwritten with
        // the quad for the copies that follow.
        thick_line_quad(xs, ys, colours, a, data);
        count = 6;
        type = GL_TRIANGLES;
    }
    gl_route_batch_copies(2, &data[0].x, count, 6, type == GL_LINES, semi, g_gl.draw.mask_set, 0, nullptr,
                          g_gl.wide.wide_cur ? bd_prim_gate(0) : 0, g_ws_bd_stretch_on);
    gl_state_reset();
}

// Appends one triangle to the flat batch, flushing first if the state differs or space is short.
// Vertices are built from plain positions, then adjusted by the seam step, and receive their depth
// code last.
void batched_triangle(const int xs[3], const int ys[3], const u16 colours[3], int semi, float a)
{
    const int b3d = (g_gl.mode.bloom_sources && g_gl.draw.precise_z_valid && g_gl.draw.precise_xy_valid) ? 1 : 0;
    const int dmode = gl_depth_tested(semi);
    if (dmode)
        depth_before_tri();
    const int gate = g_gl.wide.wide_cur ? bd_prim_gate(0) : 0;
    // The stored state only counts while the batch holds vertices; an empty batch simply takes
    // over the new state below.
    if (g_gl.batch.fb_n > 0 &&
        (g_gl.batch.fb_mode != 0 || g_gl.batch.fb_semi != semi || g_gl.batch.fb_mask != g_gl.draw.mask_set ||
         g_gl.batch.fb_depth != dmode || g_gl.batch.fb_b3d != b3d || g_gl.batch.fb_gate != gate)) {
        batch_site_note(1, 4804);
        flush_flat_batch_impl();
    }
    // Three free slots are needed, so the last acceptable fill is kFlatBatchMax - 3.
    if (g_gl.batch.fb_n >= kFlatBatchMax - 2) {
        batch_site_note(1, 4806);
        flush_flat_batch_impl();
    }
    g_gl.batch.fb_mode = 0, g_gl.batch.fb_semi = semi, g_gl.batch.fb_mask = g_gl.draw.mask_set,
    g_gl.batch.fb_depth = dmode, g_gl.batch.fb_b3d = b3d;
    g_gl.batch.fb_gate = gate;
    GeoVertex* v = g_gl.batch.fb + g_gl.batch.fb_n;
    const bool precise_depth = g_gl.draw.precise_xy_valid && g_gl.draw.precise_z_valid;
    const bool persp_colour = precise_depth && g_gl.depth.pgxp_cpersp;
    // Working copies, because the seam step rewrites positions and depths while g_gl.draw must
    // keep the submitted ones.
    float px[3], py[3], z[3] = {g_gl.draw.precise_z[0], g_gl.draw.precise_z[1], g_gl.draw.precise_z[2]};
    for (int i = 0; i < 3; ++i) {
        px[i] = g_gl.draw.precise_xy_valid ? g_gl.draw.precise_x[i] : static_cast<float>(xs[i]);
        py[i] = g_gl.draw.precise_xy_valid ? g_gl.draw.precise_y[i] : static_cast<float>(ys[i]);
        v[i] = geo_vertex(px[i], py[i], colours[i], a);
    }
    float weights[9];
    if (dmode && seam_expand(px, py, pgxp_seam_width(), weights)) {
        // The reciprocals must be taken before gl_seam_depths overwrites z, as the colour weights
        // refer to the original corners.
        const float inv_z[3] = {1.0f / z[0], 1.0f / z[1], 1.0f / z[2]};
        // Six is the stride in floats of a GeoVertex and three the channels treated, so alpha
        // stays untouched.
        seam_attr(weights, &v[0].r, 6, 3, persp_colour ? inv_z : nullptr);
        gl_seam_depths(weights, z, z);
        for (int i = 0; i < 3; ++i)
            v[i].x = px[i], v[i].y = py[i];
    }
    // Runs after the seam step so that the code holds the final depth. It replaces the plain flags
    // in alpha, and the dither flag is read back from a.
    if (precise_depth)
        for (int i = 0; i < 3; ++i)
            v[i].a = depth_code(a, z[i], g_gl.draw.mask_set != 0, a >= kGeoDitherCode, persp_colour);
    pgxp_tri_log_tri('G', dmode, semi, &v[0].x, 6);
    g_gl.batch.fb_n += 3;
}

// Appends a line as six triangle vertices, so it can share a batch with triangles that are not
// depth tested.
void batched_thick_line(const int xs[2], const int ys[2], const u16 colours[2], int semi, float a)
{
    const int gate = g_gl.wide.wide_cur ? bd_prim_gate(0) : 0;
    if (g_gl.batch.fb_n > 0 &&
        (g_gl.batch.fb_mode != 0 || g_gl.batch.fb_semi != semi || g_gl.batch.fb_mask != g_gl.draw.mask_set ||
         g_gl.batch.fb_depth != 0 || g_gl.batch.fb_gate != gate)) {
        batch_site_note(1, 4708);
        flush_flat_batch_impl();
    }
    // Six free slots are needed here, and also a free entry in the list of plain lines.
    if (g_gl.batch.fb_n >= kFlatBatchMax - 5 || g_gl.batch.fbl_n >= kFlatLinesMax) {
        batch_site_note(1, 4710);
        flush_flat_batch_impl();
    }
    g_gl.batch.fb_mode = 0, g_gl.batch.fb_semi = semi, g_gl.batch.fb_mask = g_gl.draw.mask_set, g_gl.batch.fb_depth = 0,
    g_gl.batch.fb_gate = gate;
    // At scale 1 with hiw on, the two-point form is kept beside the quad. fbl_at records where the
    // quad starts, so it must be stored before fb_n advances.
    if (g_gl.hiwin.hiw && g_gl.scale.hr == 1) {
        g_gl.batch.fbl[g_gl.batch.fbl_n][0] =
            geo_vertex(static_cast<float>(xs[0]), static_cast<float>(ys[0]), colours[0], a);
        g_gl.batch.fbl[g_gl.batch.fbl_n][1] =
            geo_vertex(static_cast<float>(xs[1]), static_cast<float>(ys[1]), colours[1], a);
        g_gl.batch.fbl_at[g_gl.batch.fbl_n++] = g_gl.batch.fb_n;
    }
    thick_line_quad(xs, ys, colours, a, g_gl.batch.fb + g_gl.batch.fb_n);
    g_gl.batch.fb_n += 6;
}

}  // namespace

float gl_channel5(int k)
{
    // The two scales differ at the top: 31 gives 248/255 with accurate blending, matching
    // geo_vertex, and exactly 1.0 without.
    return g_gl.shading.accurate_blend ? static_cast<float>(k * 8) / 255.0f : static_cast<float>(k) / 31.0f;
}

// Computes the inclusive bounding box of n vertices, at least one, clips it to the drawing area
// and records it as written by the GPU.
void mark_prim_dirty(const int xs[], const int ys[], int n)
{
    ++g_gl.diag.scene_prims;
    ++g_gl.wide.bdg_prims;
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    if (g_gl.draw.precise_xy_valid)
        ++x1, ++y1;  // precise vertices may lie up to a pixel beyond their integer ones
    x0 = std::max(x0, g_gl.draw.area_x1), x1 = std::min(x1, g_gl.draw.area_x2);
    y0 = std::max(y0, g_gl.draw.area_y1), y1 = std::min(y1, g_gl.draw.area_y2);
    // This box may be empty, with x1 below x0, when the primitive lies outside the drawing area.
    gl_coh_push(GL_COH_DRAW, x0, y0, x1, y1);
    const int cx0 = std::max(x0, 0), cy0 = std::max(y0, 0), cx1 = std::min(x1, 1023), cy1 = std::min(y1, 511);
    if (cx1 >= cx0 && cy1 >= cy0) {
        // Above 1x the stencil is refreshed only where primitives were drawn.
        if (g_gl.scale.out > 1)
            rect_add(&g_gl.stencil.stencil_stale, cx0, cy0, cx1, cy1);
        gl_mark_card_write(cx0, cy0, cx1, cy1);
    } else if (!gl_cpu_authority()) {
        // With no visible rectangle to record, only the general flag is raised.
        g_gl.coh.gpu_dirty = 1;
    }
}

void gpu_geometry(GLenum mode, const int xs[], const int ys[], const u16 colours[], int n, int semi)
{
    if (g_gl.batch.tb_n)
        batch_site_note(0, 4637);
    // Textured triangles and uploads submitted earlier must land before this primitive, which may
    // overlap them.
    flush_tex_batch_impl();
    flush_cpu_upload();
    mark_prim_dirty(xs, ys, n);
    const bool dither = g_gl.draw.prim_shaded && g_gl.draw.dither_bit && g_gl.shading.dither_mode != 0;
    const float a = (g_gl.draw.mask_set ? 1.0f : 0.0f) + (dither ? kGeoDitherCode : 0.0f);
    // A mode and count that match no branch draw nothing, although the flushes and the dirty
    // marking have already happened.
    if (mode == GL_TRIANGLES && n == 3)
        batched_triangle(xs, ys, colours, semi, a);
    else if (mode == GL_LINES && n == 2 && g_gl.scale.out >= 2)
        batched_thick_line(xs, ys, colours, semi, a);
    else if (n == 2)
        immediate_line(xs, ys, colours, semi, a);
}

// Clears a rectangle given in native pixels, colour and stencil together. Only the scissor box is
// set here, so the caller must have the scissor test enabled, or glClear would reach the whole
// target.
void fill_segment(int x, int y, int w, int h, float r, float g, float b)
{
    if (w <= 0 || h <= 0)
        return;
    const int s = g_gl.scale.hr;
    glScissor(x * s, y * s, w * s, h * s);
    glClearStencil(0);
    // glClear obeys the stencil write mask, so a narrower mask left by an earlier draw would keep
    // old bits.
    glStencilMask(0xFF);
    if (g_gl.ctx.cpu_texture_clears) {
        // It ignores the scissor and the colour mask: the rectangle is the scissor's, and fills run with
        // every channel on.
        const float colour[4] = {r, g, b, 0.0f};
        p_glClearTexSubImage(g_gl.surfaces.hr_tex, 0, x * s, y * s, 0, w * s, h * s, 1, GL_RGBA, GL_FLOAT, colour);
        glClear(GL_STENCIL_BUFFER_BIT);
    } else {
        glClearColor(r, g, b, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    // Dirty rectangles have inclusive ends: x 1000 with w 24 ends at 1023. Only the far edges are
    // clamped.
    const int x1 = std::min(x + w - 1, 1023), y1 = std::min(y + h - 1, 511);
    rect_add(&g_gl.coh.pack_dirty, x, y, x1, y1);
    if (!gl_cpu_authority())
        rect_add(&g_gl.coh.cpu_dirty, x, y, x1, y1);
}

// Draws an axis-aligned textured rectangle as two triangles sharing a diagonal, with one
// modulation colour at all corners. Both get the same texel limits, so sampling cannot differ
// between the halves.
void gpu_textured_rect(int x, int y, int w, int h, int us, int vs, int ue, int ve, int clut_x, int clut_y, int texpage,
                       int semi)
{
    if (w <= 0 || h <= 0)
        return;
    float colours[9];
    for (int i = 0; i < 3; ++i) {
        colours[i * 3 + 0] = static_cast<float>(g_gl.draw.modulation_r) / 255.0f;
        colours[i * 3 + 1] = static_cast<float>(g_gl.draw.modulation_g) / 255.0f;
        colours[i * 3 + 2] = static_cast<float>(g_gl.draw.modulation_b) / 255.0f;
    }
    // Inclusive limits per axis: the exclusive end becomes inclusive, a reversed range starts one in, and
    // a range that crosses a multiple of 256 may sample the whole page.
    auto limits_of = [](int s, int e, int* lo, int* hi) {
        *lo = std::min(s, e), *hi = std::max(s, e);
        if (e > s)
            --*hi;
        if (e < s && *lo < *hi)
            ++*lo;
        // A range from 240 to 272 becomes 240..271, which crosses 256 and opens to 0..255. A range
        // from 256 to 272 stays in one page and becomes 0..15.
        if ((*lo & ~0xFF) != (*hi & ~0xFF)) {
            *lo = 0, *hi = 255;
        } else {
            *lo &= 0xFF, *hi &= 0xFF;
        }
    };
    int limits[4];
    limits_of(us, ue, &limits[0], &limits[2]);
    limits_of(vs, ve, &limits[1], &limits[3]);
    // A reversed range moves up by one so that pixel centres fall on the right texels. From 16 to
    // 0 over 16 pixels the coordinate runs from 17 to 1, sampling 16.5 down to 1.5, which are
    // texels 16 to 1 and match the limits above.
    const int u0 = ue < us ? us + 1 : us, u1 = ue < us ? ue + 1 : ue;
    const int v0 = ve < vs ? vs + 1 : vs, v1 = ve < vs ? ve + 1 : ve;
    const u16 page = static_cast<u16>(texpage), cx = static_cast<u16>(clut_x), cy = static_cast<u16>(clut_y);
    {
        const int txs[3] = {x, x + w, x}, tys[3] = {y, y, y + h}, tus[3] = {u0, u1, u0}, tvs[3] = {v0, v0, v1};
        gpu_textured_triangle(txs, tys, tus, tvs, colours, page, cx, cy, g_gl.draw.modulation_raw, semi, limits);
    }
    {
        // This half winds the opposite way to the first.
        const int txs[3] = {x + w, x, x + w}, tys[3] = {y, y + h, y + h}, tus[3] = {u1, u0, u1}, tvs[3] = {v0, v1, v1};
        gpu_textured_triangle(txs, tys, tus, tvs, colours, page, cx, cy, g_gl.draw.modulation_raw, semi, limits);
    }
}
