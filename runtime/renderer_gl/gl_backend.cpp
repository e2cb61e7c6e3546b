/*
 * Carries out the renderer table's operations with OpenGL, beside a copy of VRAM in CPU memory
 * that the software renderer draws into. State setters record their values in g_gl and most pass
 * them on to the software renderer, so that both sides can draw alike. Drawing goes to the CPU
 * copy, the card or both, depending on the modes in g_gl. VRAM writes land in the CPU copy first
 * and are then queued for the card, while reads bring that copy up to date before using it.
 * Primitives may wait in batches, so state they depend on changes only after a flush.
 */
#include "renderer_gl/gl_backend.h"
#include "core/service_framegen.h"
#include "renderer_gl/gl_controls.h"
#include "renderer_gl/gl_rt.h"

#include <algorithm>

#include "gpu/draw_state.h"
#include "gpu/gpu_display.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_geometry.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_passes.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_textured.h"
#include "renderer_gl/gl_wide.h"
#include "renderer_sw/sw_rects_lines.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_transfers.h"
#include "renderer_sw/sw_triangles.h"

namespace {

// The software renderer draws the same operation into the CPU mirror: always without the card, and
// whenever the mirror is the authority (outside render passes and generated frames).
bool software_mirrors()
{
    if (g_gl.mode.raster_ok != 1 || g_gl.mode.depth24_skip_uploads)
        return true;
    // Only the lowest bit of the render-pass and frame-generation flags holds the mirror back.
    return (g_gl.mode.hd_native_authority || g_gl.mode.dual_raster) && !(g_gl.mode.render_pass_active & 1) &&
           !(g_gl.mode.framegen_drawing & 1);
}

// In HD texture mode the mirror's draw is the console's exact one.
template <class Draw>
void draw_in_mirror(Draw draw)
{
    if (!g_gl.mode.hd_native_authority) {
        draw();
        return;
    }
    // The earlier setting is put back afterwards, so a caller that had already turned it on keeps
    // it.
    const int was = sw_faithful_authority();
    sw_set_faithful_authority(1);
    draw();
    sw_set_faithful_authority(was);
}

// -1 stands for opaque; 0 to 3 are the blend modes, as the setter masks the mode to two bits.
int semi_code() { return g_gl.draw.semi_on ? g_gl.draw.semi_mode : -1; }

// Precise positions, perspective, depth and projected texture coordinates hold for one primitive.
// The triangle and textured entry points call this when they are done, because a flag left set
// would apply old vertex data to the next primitive.
void clear_precise_state()
{
    g_gl.draw.precise_xy_valid = g_gl.draw.persp_valid = g_gl.draw.precise_z_valid = g_gl.draw.projected_uv_valid = 0;
}

// The untextured entry points: the mirror first when it applies, then the card.
template <class Draw>
bool mirror_then_card(Draw draw)
{
    depth24_upload_policy();
    // software_mirrors() is true whenever raster_ok is not 1, so the test for the card can sit
    // inside this branch. A result of false tells the caller that the mirror has drawn and nothing
    // is left to do.
    if (software_mirrors()) {
        draw_in_mirror(draw);
        if (g_gl.mode.raster_ok != 1)
            return false;
    }
    return true;
}

// The textured entry points: under HD texture mode the card draws first, because it reads the texture
// source that the mirror's draw may overwrite.
template <class Card, class Draw>
void textured_entry(Card card, Draw draw)
{
    depth24_upload_policy();
    // Decided once before either side draws, so both orders below act on the same answer.
    const bool mirror = software_mirrors();
    if (!g_gl.mode.hd_native_authority) {
        if (mirror)
            draw();
        if (g_gl.mode.raster_ok == 1)
            card();
    } else {
        if (g_gl.mode.raster_ok == 1)
            card();
        if (mirror)
            draw_in_mirror(draw);
    }
    clear_precise_state();
}

// One tile of a copy: the source through the copy scratch, then drawn back at the destination in the
// two mask passes (source pixels with the mask bit clear, then set).
void copy_tile(int sx, int sy, int dx, int dy, int w, int h)
{
    const int s = g_gl.scale.hr;
    glDisable(GL_SCISSOR_TEST);
    // The source is copied out first because OpenGL leaves it undefined to sample a texture that
    // is being drawn into. The tile lands at the scratch's corner, whatever its place in VRAM.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.surfaces.scratch_fbo);
    p_glBlitFramebuffer(sx * s, sy * s, (sx + w) * s, (sy + h) * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glScissor(dx * s, dy * s, w * s, h * s);
    glDisable(GL_BLEND);
    p_glUseProgram(g_gl.programs.blit);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.scratch_tex);
    p_glUniform1i(g_gl.uniforms.blit.src, 0);
    p_glUniform1i(g_gl.uniforms.blit.maskset, g_gl.draw.mask_set);
    p_glUniform1i(g_gl.uniforms.blit.src_div, 1);
    // The destination corner in scaled pixels, negated: at scale 2 with dx 100 it is -200, which
    // brings pixel 200 back to column 0 of the scratch.
    p_glUniform2i(g_gl.uniforms.blit.src_off, -s * dx, -s * dy);
    const float x0 = static_cast<float>(dx), y0 = static_cast<float>(dy);
    const float x1 = static_cast<float>(dx + w), y1 = static_cast<float>(dy + h);
    // Two triangles in unscaled VRAM coordinates; only the viewport and the scissor carry the
    // scale.
    const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    p_glBindVertexArray(g_gl.arrays.blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.blit_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    p_glUniform1i(g_gl.uniforms.blit.stp_pass, 1);
    gl_mask_stencil(g_gl.draw.mask_set, g_gl.draw.mask_check);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    p_glUniform1i(g_gl.uniforms.blit.stp_pass, 2);
    gl_stp_stencil(g_gl.draw.mask_check);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    gl_state_reset();
}

// The copy on the card, clipped rectangle. It goes through the scratch in tiles when the scratch is
// smaller than the copy (it may be refused growth), and keeps the console's order: rows top to bottom,
// each source row read whole before it is written. A copy downwards onto itself therefore reads rows
// that it has already written, so its tiles are no taller than the distance it moves; a copy to the
// right goes through its columns from the right.
void copy_on_card(int sx, int sy, int dx, int dy, int w, int h)
{
    const int s = g_gl.scale.hr;
    stage_tex_grow(g_gl.surfaces.scratch_tex, &g_gl.surfaces.scratch_w, &g_gl.surfaces.scratch_h, w * s, h * s,
                   "copy/stencil scratch", &g_gl.surfaces.scratch_refused_logged);
    // Sized from what the scratch really has, since growth may have been refused: 2048 by 1024
    // pixels at scale 4 allow tiles of 512 by 256.
    int tile_w = std::min(w, g_gl.surfaces.scratch_w / s), tile_h = std::min(h, g_gl.surfaces.scratch_h / s);
    if (tile_w < 1 || tile_h < 1)
        return;
    const bool overlap = sx < dx + w && dx < sx + w && sy < dy + h && dy < sy + h;
    if (overlap && dy > sy)
        tile_h = std::min(tile_h, dy - sy);
    // Rounded up, so a width of 700 with tiles of 512 takes two columns.
    const int columns = (w + tile_w - 1) / tile_w;
    for (int by = 0; by < h; by += tile_h) {
        const int bh = std::min(tile_h, h - by);
        for (int i = 0; i < columns; ++i) {
            // Moving right, those two columns go as offset 512 with width 188, then offset 0 with
            // width 512. The left tile is thus written only after the right one has read its
            // source.
            const int bx = (dx > sx ? columns - 1 - i : i) * tile_w;
            copy_tile(sx + bx, sy + by, dx + bx, dy + by, std::min(tile_w, w - bx), bh);
        }
    }
}

// ---- the table's operations ----

void glb_init(u16* vram)
{
    // Waiting primitives were queued under the old state, so they are drawn before the mirror and
    // the drawing state are replaced.
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    g_gl.surfaces.cpu_mirror = vram;
    sw_renderer_init(vram);
    // A GPU reset leaves the drawing state as the software renderer's init leaves its own, so that both
    // sides draw the next primitive alike.
    gl_reset_draw_state();
}

void glb_set_scale(int scale)
{
    // Values below 2 become 1 and values above 32 become 32. This is only the request; glb_scale()
    // reports the separate output scale.
    g_gl.scale.requested = scale < 2 ? 1 : std::min(scale, 32);
    sw_renderer_set_scale(1);  // the card does all scaling
}

int glb_scale() { return g_gl.scale.out; }

void glb_set_texture_filter(int mode)
{
    // The cast turns a negative mode into a large number, so one comparison sends both -1 and 4 to
    // mode 0.
    g_gl.draw.tex_filter = static_cast<unsigned>(mode) < 4 ? mode : 0;
    // The software renderer is told only whether filtering is on, not which mode.
    sw_set_texture_filter(g_gl.draw.tex_filter != 0);
}

int glb_texture_filter() { return g_gl.draw.tex_filter; }

void glb_set_semi_transparency(int enabled, int mode)
{
    g_gl.draw.semi_on = enabled;
    g_gl.draw.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

void glb_set_mask_bits(int set, int check)
{
    // Reduced to 0 or 1 like the stored value, so a check of 4 after a check of 1 does not count
    // as a change and flushes nothing.
    const int checked = check != 0;
    if (checked != g_gl.draw.mask_check) {
        batch_site_note(1, 5351);
        flush_flat_batch_impl();
        batch_site_note(0, 5352);
        flush_tex_batch_impl();
    }
    if (checked && !g_gl.draw.mask_check && g_gl.mode.raster_ok) {
        // Stencil bit 0 must match the mask bits before the first checked draw.
        flush_cpu_upload();
        // Waiting uploads go first so that their mask bits are part of the rebuild. It runs only
        // when the check goes from off to on.
        rebuild_mask_stencils();
    }
    g_gl.draw.mask_set = set != 0;
    g_gl.draw.mask_check = checked;
    sw_set_mask_bits(set, check);
}

void glb_set_texture_window(u32 word)
{
    // Four fields of five bits from the lowest bit up: 0x10463 gives mask 3 and 3, offset 1 and 2.
    g_gl.draw.texwin_mask_x = word & 31;
    g_gl.draw.texwin_mask_y = (word >> 5) & 31;
    g_gl.draw.texwin_off_x = (word >> 10) & 31;
    g_gl.draw.texwin_off_y = (word >> 15) & 31;
    sw_set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw)
{
    g_gl.draw.modulation_r = r, g_gl.draw.modulation_g = g, g_gl.draw.modulation_b = b, g_gl.draw.modulation_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}

void glb_set_precise_triangle(int valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2)
{
    g_gl.draw.precise_xy_valid = valid != 0;
    if (g_gl.draw.precise_xy_valid) {
        GlDrawState& d = g_gl.draw;
        // The coordinates arrive as 16.16 fixed point, so 98304 becomes 1.5.
        d.precise_x[0] = static_cast<float>(x0) / 65536.0f, d.precise_y[0] = static_cast<float>(y0) / 65536.0f;
        d.precise_x[1] = static_cast<float>(x1) / 65536.0f, d.precise_y[1] = static_cast<float>(y1) / 65536.0f;
        d.precise_x[2] = static_cast<float>(x2) / 65536.0f, d.precise_y[2] = static_cast<float>(y2) / 65536.0f;
    }
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    // One value that is not positive turns perspective off for the whole triangle. The three
    // values are stored either way, so readers must go by the flag.
    g_gl.draw.persp_valid = valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    g_gl.draw.persp_w[0] = q0, g_gl.draw.persp_w[1] = q1, g_gl.draw.persp_w[2] = q2;
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

void glb_set_depth_triangle(int valid, float z0, float z1, float z2)
{
    // The same rule as for perspective: three positive depths or none. The depths stay on the
    // card's side and are not passed to the software renderer.
    g_gl.draw.precise_z_valid = valid != 0 && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f;
    g_gl.draw.precise_z[0] = z0, g_gl.draw.precise_z[1] = z1, g_gl.draw.precise_z[2] = z2;
}

void glb_set_dither(int on) { g_gl.draw.dither_bit = on != 0; }

void glb_fill_rect(int x, int y, int w, int h, u16 colour)
{
    // Refused before either side has drawn, so the mirror and the card stay in step.
    if (core_service_pass_refuse_write("fill", x, y, w, h))
        return;
    if (!mirror_then_card([&] { sw_fill_rect(x, y, w, h, colour); }))
        return;
    if (w < 1 || h < 1)
        return;
    gl_depth_request_clear(GL_DEPTH_FILL);
    // Batches, uploads and the tile queue hold work issued before this fill. Flushed later, they
    // would draw over it.
    gl_flush_batches_at(5163, 5164);
    flush_cpu_upload();
    hiw_flush_queue();
    const float r = gl_channel5(colour & 31), g = gl_channel5((colour >> 5) & 31), b = gl_channel5((colour >> 10) & 31);
    hr_begin(0);
    glEnable(GL_SCISSOR_TEST);
    const int x0 = x & 1023, y0 = y & 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    // The part right of column 1023 continues at column 0, the part below line 511 at line 0.
    const int w1 = std::min(w, 1024 - x0), h1 = std::min(h, 512 - y0), w2 = w - w1, h2 = h - h1;
    // The pieces may be empty: a fill of 100 columns from column 1000 becomes 24 there and 76 at
    // column 0, and without a vertical wrap the last two have height 0.
    const int segments[4][4] = {{x0, y0, w1, h1}, {0, y0, w2, h1}, {x0, 0, w1, h2}, {0, 0, w2, h2}};
    // Collected over the four pieces, so one fill raises the counter by one at most.
    bool marked = false;
    for (const auto& seg : segments) {
        fill_segment(seg[0], seg[1], seg[2], seg[3], r, g, b);
        if (g_gl.hiwin.hiw && g_gl.hiwin.hiw_n > 0 && seg[2] > 0 && seg[3] > 0) {
            hiw_clear_rect(seg[0], seg[1], seg[2], seg[3], r, g, b);
            hr_begin(0);
            glEnable(GL_SCISSOR_TEST);
        }
        // The corners are inclusive, hence the -1; an empty piece would give a right edge left of
        // its start and is skipped.
        if (seg[2] > 0 && seg[3] > 0)
            marked |= gl_present_dirty_mark(seg[0], seg[1], seg[0] + seg[2] - 1, seg[1] + seg[3] - 1) != 0;
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!gl_cpu_authority())
        g_gl.coh.gpu_dirty = 1;
    gl_coh_push(GL_COH_FILL, x0, y0, x0 + w - 1, y0 + h - 1);
    if (marked)
        ++g_gl.coh.probe_dirty_marks;
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    if (core_service_pass_refuse_write("copy", dx, dy, w, h))
        return;
    if (!mirror_then_card([&] { sw_copy_rect(sx, sy, dx, dy, w, h); }))
        return;
    if (w < 1 || h < 1)
        return;
    gl_flush_batches_at(5200, 5201);
    flush_cpu_upload();
    hiw_flush_queue();
    sx = std::max(sx, 0), sy = std::max(sy, 0), dx = std::max(dx, 0), dy = std::max(dy, 0);
    // The size is cut so that neither rectangle passes the edge of VRAM: a source at column 1000
    // leaves 24 of 100 columns. Here the card's copy stops at the edge and does not wrap as the
    // fill does.
    w = std::min({w, 1024 - sx, 1024 - dx});
    h = std::min({h, 512 - sy, 512 - dy});
    if (w <= 0 || h <= 0)
        return;
    // The tiles first: they read the 1x surface's source before the copy may overwrite it.
    gl_hiw_copy_rect(sx, sy, dx, dy, w, h);
    copy_on_card(sx, sy, dx, dy, w, h);
    gl_mark_card_write(dx, dy, dx + w - 1, dy + h - 1);
    // The source and the destination are recorded separately, with inclusive corners.
    gl_coh_push(GL_COH_COPY_SRC, sx, sy, sx + w - 1, sy + h - 1);
    gl_coh_push(GL_COH_COPY, dx, dy, dx + w - 1, dy + h - 1);
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour)
{
    if (mirror_then_card([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour); })) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const u16 cs[3] = {colour, colour, colour};
        gpu_geometry(GL_TRIANGLES, xs, ys, cs, 3, semi_code());
    }
    // Outside the branch, so the flags are dropped even when only the mirror drew.
    clear_precise_state();
}

void glb_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2)
{
    if (mirror_then_card([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); })) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const u16 cs[3] = {c0, c1, c2};
        // Set around this one call, so that the next flat primitive does not count as shaded.
        g_gl.draw.prim_shaded = 1;
        gpu_geometry(GL_TRIANGLES, xs, ys, cs, 3, semi_code());
        g_gl.draw.prim_shaded = 0;
    }
    clear_precise_state();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, u16 clut_x, u16 clut_y, u16 page)
{
    textured_entry(
        [&] {
            const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
            // One colour for the three vertices, scaled from 0..255 to 0..1: a modulation of 128
            // becomes about 0.502.
            float colours[9];
            for (int i = 0; i < 3; ++i) {
                colours[i * 3 + 0] = static_cast<float>(g_gl.draw.modulation_r) / 255.0f;
                colours[i * 3 + 1] = static_cast<float>(g_gl.draw.modulation_g) / 255.0f;
                colours[i * 3 + 2] = static_cast<float>(g_gl.draw.modulation_b) / 255.0f;
            }
            gpu_textured_triangle(xs, ys, us, vs, colours, page, clut_x, clut_y, g_gl.draw.modulation_raw, semi_code(),
                                  nullptr);
        },
        [&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page); });
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1, u32 c1,
                                       int x2, int y2, int u2, int v2, u32 c2, u16 clut_x, u16 clut_y, u16 page,
                                       int raw)
{
    textured_entry(
        [&] {
            const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
            const u32 cs[3] = {c0, c1, c2};
            // Each vertex has its own colour with red in the lowest byte: 0x0080FF becomes 1.0,
            // about 0.502 and 0.0.
            float colours[9];
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k)
                    colours[i * 3 + k] = static_cast<float>((cs[i] >> (8 * k)) & 0xFF) / 255.0f;
            gpu_textured_triangle(xs, ys, us, vs, colours, page, clut_x, clut_y, raw, semi_code(), nullptr);
        },
        [&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                             page, raw);
        });
}

void glb_draw_flat_rect(int x, int y, int w, int h, u16 colour)
{
    // The size is tested after the mirror's turn, so the software renderer still receives an empty
    // rectangle and applies its own rules to it.
    if (!mirror_then_card([&] { sw_draw_flat_rect(x, y, w, h, colour); }) || w < 1 || h < 1)
        return;
    const int x1 = x + w, y1 = y + h;
    const u16 cs[3] = {colour, colour, colour};
    // Two triangles that share the diagonal from the top right to the bottom left corner.
    const int ax[3] = {x, x1, x}, ay[3] = {y, y, y1}, bx[3] = {x1, x, x1}, by[3] = {y, y1, y1};
    if (!gl_wide_rect_spans_centre(x, x1)) {
        gpu_geometry(GL_TRIANGLES, ax, ay, cs, 3, semi_code());
        gpu_geometry(GL_TRIANGLES, bx, by, cs, 3, semi_code());
        return;
    }
    // A rectangle over the whole 4:3 area fills the whole width of the wide surface, as a cleared
    // background would.
    flush_line_batch();
    gl_flush_batches_at(5100, 5101);
    // The bit must cover exactly these two triangles. Earlier primitives were flushed before it is
    // set, and the batch is flushed again before it is cleared, because triangles still waiting
    // would otherwise be drawn without it.
    g_gl.wide.wide_suppress |= 1;
    gpu_geometry(GL_TRIANGLES, ax, ay, cs, 3, semi_code());
    gpu_geometry(GL_TRIANGLES, bx, by, cs, 3, semi_code());
    batch_site_note(1, 5109);
    flush_flat_batch_impl();
    g_gl.wide.wide_suppress &= ~1;
    gl_wide_full_width_rect(y, y1, colour, semi_code());
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page)
{
    textured_entry(
        [&] {
            g_gl.draw.prim_rect = 1;
            // The end coordinates follow from the size, one texel per pixel: a width of 16 from u
            // 8 ends at 24. The scaled variant below takes them from its caller instead.
            gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, page, semi_code());
            g_gl.draw.prim_rect = 0;
        },
        [&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page); });
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                   int page)
{
    textured_entry(
        [&] {
            g_gl.draw.prim_rect = 1;
            gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page, semi_code());
            g_gl.draw.prim_rect = 0;
        },
        [&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page); });
}

void glb_draw_line(int x0, int y0, int x1, int y1, u16 colour)
{
    if (!mirror_then_card([&] { sw_draw_line(x0, y0, x1, y1, colour); }))
        return;
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const u16 cs[2] = {colour, colour};
    gpu_geometry(GL_LINES, xs, ys, cs, 2, semi_code());
}

void glb_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1)
{
    if (!mirror_then_card([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); }))
        return;
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const u16 cs[2] = {c0, c1};
    // Held for this line only, as in the Gouraud triangle.
    g_gl.draw.prim_shaded = 1;
    gpu_geometry(GL_LINES, xs, ys, cs, 2, semi_code());
    g_gl.draw.prim_shaded = 0;
}

// Reads: the CPU mirror brought up to date from the card serves them.
void before_read()
{
    depth24_upload_policy();
    ensure_cpu();
}

int glb_render_display(u32* out, int pitch, int x, int y, int w, int h)
{
    before_read();
    return sw_render_display(out, pitch, x, y, w, h);
}

int glb_render_display_hires(u32* out, int pitch, int x, int y, int w, int h)
{
    before_read();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}

u16 glb_vram_read(int x, int y)
{
    before_read();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_out(int x, int y, int w, int h, u16* out)
{
    before_read();
    sw_vram_transfer_out(x, y, w, h, out);
}

void glb_vram_write(int x, int y, u16 value)
{
    // Wrapped before the refusal test, so that the test, the mirror and the upload queue see the
    // same pixel: column 1030 is column 6.
    x &= 1023;
    y &= 511;
    if (core_service_pass_refuse_write("poke", x, y, 1, 1))
        return;
    depth24_upload_policy();
    sw_vram_write(x, y, value);
    up_add(x, y, x, y);
}

// A transfer that carries a frame of the 24-bit display being shown (a movie frame): kept off the card,
// which does not show it.
bool scanout_band(int x, int y, int w, int h)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int bx = info.x & 1023, by = info.y & 511;
    // A 24-bit pixel takes one and a half VRAM words, so a display 320 pixels wide covers 480
    // columns. The minimum sizes keep an empty display from giving an empty band.
    const s64 words = std::max((3 * info.width + 1) / 2, 8), lines = std::max(info.height, 1);
    x &= 1023;
    y &= 511;
    const bool overlap = x < bx + words && x + w > bx && y < by + lines && y + h > by;
    // A transfer of at most 256 in both directions does not count as a frame, even inside the
    // band.
    if (!(w > 256 || h > 256) || !overlap)
        return false;
    // For a display of 480 words by 240 lines, this accepts 232 to 256 lines and a width of at
    // least 360 words. The line below also accepts other shapes that hold at least half the band's
    // area, 57600 words here.
    const bool frame_shaped = lines - 8 <= h && h <= lines + 16 && 4 * s64{w} >= 3 * words;
    return frame_shaped || 2 * s64{w} * h >= words * lines;
}

void glb_vram_transfer_in(int x, int y, int w, int h, const u16* pixels)
{
    if (core_service_pass_refuse_write("upload", x, y, w, h))
        return;
    depth24_upload_policy();
    // The mirror receives the pixels in every accepted case; what follows decides only whether the
    // card gets them too.
    sw_vram_transfer_in(x, y, w, h, pixels);
    bool queue = true;
    if (g_gl.mode.depth24_skip_uploads && gl_display_depth24() && w > 0 && h > 0 && scanout_band(x, y, w, h)) {
        if (w >= 1024 && h >= 512)
            g_gl.coh.d24_skip_fb.valid = 0;  // all of VRAM: it goes to the card, and the band starts afresh
        else
            queue = false;
        depth24_mark_scanout_band();
    }
    if (queue)
        up_add_transfer(x, y, w, h);
    gl_coh_push(GL_COH_UPLOAD, x, y, x + w - 1, y + h - 1);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2)
{
    batch_site_note(1, 5399);
    flush_flat_batch_impl();
    batch_site_note(0, 5399);
    flush_tex_batch_impl();
    // The batches above are flushed even when the same area is set again; the depth clear is
    // requested only for a real change.
    if (x1 != g_gl.draw.area_x1 || y1 != g_gl.draw.area_y1 || x2 != g_gl.draw.area_x2 || y2 != g_gl.draw.area_y2)
        gl_depth_request_clear(GL_DEPTH_AREA);
    g_gl.draw.area_x1 = x1, g_gl.draw.area_y1 = y1, g_gl.draw.area_x2 = x2, g_gl.draw.area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

// The setter passes its values on, so the software renderer's copy can answer.
void glb_get_draw_area(i32* x1, i32* y1, i32* x2, i32* y2) { sw_get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y)
{
    // Waiting primitives belong to the old offset and are drawn before it changes.
    batch_site_note(1, 5401);
    flush_flat_batch_impl();
    batch_site_note(0, 5401);
    flush_tex_batch_impl();
    g_gl.draw.offset_x = x, g_gl.draw.offset_y = y;
}

}  // namespace

// HD-texture events and the upload bracket are not part of this table.
const GrBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
    glb_wide_feedback_rect,
    gl_renderer_texture_banks_supported,
    gl_renderer_select_texture_bank,
    gl_renderer_select_texture_bank_live_clut,
    gl_renderer_frame_generation,
    gl_renderer_fg_source,
    gl_renderer_note_wide_triangle_recovery,
    gl_renderer_pgxp_render_wanted,
    gl_renderer_projective_supported,
    gl_renderer_draw_projected_triangle,
    gl_renderer_sync_cpu,
    gl_backend_entered,
};

// Read at each call, so the choice of table follows the current value of rth_on.
const GrBackend* gl_backend_get() { return g_gl.rt.rth_on ? &GL_RT_BACKEND : &GL_BACKEND; }

void gl_backend_register()
{
    gr_set_software_backend(&SW_BACKEND);
    // Registered as a function, unlike the software table, because the answer can change while the
    // program runs.
    gr_set_opengl_backend(gl_backend_get);
    g_renderer_present = &GL_PRESENT_CONTROLS;
    g_renderer_look = &GL_LOOK_CONTROLS;
    g_renderer_pacing = &GL_PACING_CONTROLS;
    g_renderer_dynres = &GL_DYNRES_CONTROLS;
    g_renderer_coherence = &GL_COHERENCE_CONTROLS;
    g_renderer_passes = &GL_PASSES_CONTROLS;
    g_renderer_stereo = &GL_STEREO_CONTROLS;
    g_renderer_diag = &GL_DIAG_CONTROLS;
}

// Takes over from the software renderer's globals: the VRAM pointer, mask bits, texture window and
// clip area are copied, so that the card carries on with the state in force. The restaging of VRAM
// comes last, when the mirror pointer and that state are in place.
void gl_backend_entered()
{
    g_gl.surfaces.cpu_mirror = g_vram;
    g_gl.draw.mask_set = g_mask_set_bit != 0;
    g_gl.draw.mask_check = g_mask_check_bit != 0;
    GlDrawState& d = g_gl.draw;
    d.texwin_mask_x = g_tw_mask_x, d.texwin_mask_y = g_tw_mask_y;
    d.texwin_off_x = g_tw_off_x, d.texwin_off_y = g_tw_off_y;
    d.area_x1 = g_clip_x1, d.area_y1 = g_clip_y1, d.area_x2 = g_clip_x2, d.area_y2 = g_clip_y2;
    gl_renderer_restage_vram_after_savestate();
}

GlBatchClass gl_batch_policy_lle(int semi, int mask_check, int bank_batchable)
{
    if (semi < 0)
        return {-1, 0};
    // Without the mask check, modes 0, 1 and 3 share class 4 and can wait together. Mode 2, or any
    // mode under the mask check, keeps its own number: mode 1 gives 4 unchecked and 1 checked. The
    // second value is 1 when the bank cannot be batched.
    return {(mask_check || semi == 2) ? semi : 4, bank_batchable ? 0 : 1};
}

GlBatchClass gl_batch_policy_hle(int semi, int mask_check, int bank_batchable)
{
    // Wider than the policy above: opaque primitives (-1) also join class 4, and the bank plays no
    // part. Only mode 2 or an active mask check reaches the stricter policy, where an opaque
    // primitive gives -1.
    if (semi != 2 && !mask_check)
        return {4, 0};
    return gl_batch_policy_lle(semi, mask_check, bank_batchable);
}

GlBatchClass gl_batch_classify(int semi, int mask_check, int bank_batchable)
{
    return gl_batch_policy_hle(semi, mask_check, bank_batchable);
}

// Names the policy that gl_batch_classify() uses, so the two have to change together.
const char* gl_batch_policy_name() { return "HLE"; }
