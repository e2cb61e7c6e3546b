/*
 * Turns the gathered flat and textured vertices into draws on the high-resolution VRAM surface,
 * then hands the same vertices on as copies for the wide surface and the window tiles. Each flush
 * takes the batch's state, empties its count, uploads once, draws the main and extra passes,
 * routes the copies and resets the GL state. A flush point notes its site first, because noting
 * counts only while the batch still holds vertices. Copies are queued or drawn at once, and the
 * code keeps queued ones ahead of later immediate ones. Before a draw samples VRAM, pending
 * drawing that overlaps its page or palette is flushed and packed.
 */
#include "renderer_gl/gl_batch.h"

#include <algorithm>

#include "platform/clock.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_depth.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_passes.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_stencil.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"
#include "widescreen/ws_backdrop.h"

static u64 s_cw_batches = 0;
// Nesting level of textured flushes; only the outermost adds its time to s_cw_flush_ms, so nested
// time is not counted twice.
static i32 s_cw_flush_depth = 0;
static double s_cw_flush_ms = 0.0;

namespace {

struct SiteSlot {
    i32 site;  // 0 = empty
    u64 count;
};

// The textured table first, then the flat table.
SiteSlot s_batch_sites[2][kBatchSiteSlots];

}  // namespace

void gl_state_reset()
{
    glDisable(GL_BLEND);
    // Disabling GL_BLEND leaves the equation as it was, so it is set back to addition separately;
    // otherwise a subtractive one would carry over to the next blended draw.
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hr_begin(int scissor)
{
    const int s = g_gl.scale.hr;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl.surfaces.hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    if (!scissor) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    // The area is kept as given; what it covers of VRAM is what the console draws into.
    const int x1 = std::clamp(g_gl.draw.area_x1, 0, 1023), y1 = std::clamp(g_gl.draw.area_y1, 0, 511);
    const int x2 = std::clamp(g_gl.draw.area_x2, 0, 1023), y2 = std::clamp(g_gl.draw.area_y2, 0, 511);
    glEnable(GL_SCISSOR_TEST);
    // The area's corners are inclusive, hence the + 1: x 0 to 319 at scale 4 gives 1280 pixels. An
    // inverted area becomes size 0 and draws nothing, where a negative size would be a GL error.
    glScissor(x1 * s, y1 * s, std::max(x2 - x1 + 1, 0) * s, std::max(y2 - y1 + 1, 0) * s);
}

// Open addressing with linear probing: site 4856 starts at slot 120 (4856 & 127) and wraps past
// 127 to 0. The mask needs kBatchSiteSlots to be a power of two. With all slots taken by other
// sites, a new site is not counted.
void batch_site_note(int table, int site)
{
    if ((table == 0 ? g_gl.batch.tb_n : g_gl.batch.fb_n) == 0)
        return;
    SiteSlot* slots = s_batch_sites[table == 0 ? 0 : 1];
    for (int i = 0; i < kBatchSiteSlots; ++i) {
        SiteSlot& slot = slots[(site + i) & (kBatchSiteSlots - 1)];
        if (slot.site == site) {
            ++slot.count;
            return;
        }
        if (slot.site == 0) {
            slot = {site, 1};
            return;
        }
    }
}

int gl_renderer_batch_sites(int flat, int sites[], u64 counts[], int max)
{
    gl_rth_acquire("batch_sites");
    const SiteSlot* slots = s_batch_sites[flat ? 1 : 0];
    int n = 0;
    for (int i = 0; i < kBatchSiteSlots && n < max; ++i) {
        if (!slots[i].site)
            continue;
        sites[n] = slots[i].site;
        counts[n] = slots[i].count;
        ++n;
    }
    return n;
}

void gl_renderer_batch_diag(u64 out[9])
{
    gl_rth_acquire("batch_diag");
    out[0] = g_gl.batch.batch_total;
    std::copy(g_gl.batch.batch_reason, g_gl.batch.batch_reason + 8, out + 1);
}

void gl_renderer_set_texture_window_batching(int on)
{
    gl_rth_acquire("set_texture_window_batching");
    g_gl.batch.twin_batching = on != 0;
}
int gl_renderer_get_texture_window_batching() { return g_gl.batch.twin_batching; }

void gl_flush_batches_at(int flat_site, int tex_site)
{
    batch_site_note(1, flat_site);
    flush_flat_batch_impl();
    batch_site_note(0, tex_site);
    flush_tex_batch_impl();
}

void flush_line_batch()
{
    if (g_gl.batch.fb_n && g_gl.batch.fb_mode == 1) {
        batch_site_note(1, 4856);
        flush_flat_batch_impl();
    }
}

namespace {

// A flat batch with kept lines: the triangles in order, each run of adjacent line quads replaced by its
// endpoints as GL_LINES (they follow the batch's n vertices in the buffer).
void flat_batch_draw_hr_lines(int tri_count, int line_count)
{
    // fbl_at holds the first vertex of each kept line's six-vertex quad, in rising order. With
    // tri_count 24 and quads at 6 and 12, this draws triangles 0 to 5, then four line vertices
    // from 24, then triangles 18 to 23.
    glLineWidth(static_cast<float>(g_gl.scale.hr));
    int at = 0;
    for (int i = 0; i < line_count;) {
        int j = i;
        while (j + 1 < line_count && g_gl.batch.fbl_at[j + 1] == g_gl.batch.fbl_at[j] + 6)
            ++j;
        if (g_gl.batch.fbl_at[i] > at)
            glDrawArrays(GL_TRIANGLES, at, g_gl.batch.fbl_at[i] - at);
        glDrawArrays(GL_LINES, tri_count + 2 * i, 2 * (j - i + 1));
        at = g_gl.batch.fbl_at[j] + 6;
        i = j + 1;
    }
    if (tri_count > at)
        glDrawArrays(GL_TRIANGLES, at, tri_count - at);
}

// The main draw of a flat batch on the VRAM surface.
void flat_main_draw(GLenum type, int count, int lines)
{
    if (lines > 0)
        flat_batch_draw_hr_lines(count, lines);
    else
        glDrawArrays(type, 0, count);
}

}  // namespace

// Only stencil bit 1 is written. An opaque draw with b3d 0 clears it, one with b3d 1 sets it, and
// any other b3d runs both passes, with bcls telling the shader which pass it is in. A blended draw
// (code >= 0) only sets it.
void gl_geo_bloom_passes(GLenum type, int count, int code, int mask_set, int mask_check, int b3d, int lines)
{
    if (!g_gl.mode.bloom_sources || (g_gl.mode.framegen_drawing & 1))
        return;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUniform1i(g_gl.uniforms.geo.badd, (code == 1 || code == 3) ? 1 : 0);
    if (b3d != 1 && code < 0) {
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        p_glUniform1i(g_gl.uniforms.geo.bcls, 2);
        flat_main_draw(type, count, lines);
    }
    if (code >= 0 || b3d != 0) {
        glStencilFunc(GL_ALWAYS, 2, 0xFF);
        p_glUniform1i(g_gl.uniforms.geo.bcls, 1);
        flat_main_draw(type, count, lines);
    }
    bcls_end_geo(code, mask_set, mask_check);
}

// `wanted` means the wide surface needs a copy. The x range is scanned first, x being the first
// float of each vertex, so that a batch the fast path can skip costs no more than the scan.
void gl_route_batch_copies(int kind, const float* v, int n, int floats, int lines, int code, int mask_set, int depth,
                           const GlTexProgram* prog, int gate, int stretch_block)
{
    bool wanted = false;
    float xscale = 1.0f, xcenter = 0.0f;
    if (g_gl.wide.wide_cur && !(g_gl.wide.wide_suppress & 1) && n > 0) {
        float lo = v[0], hi = v[0];
        for (int i = 1; i < n; ++i) {
            lo = std::min(lo, v[static_cast<size_t>(i) * floats]);
            hi = std::max(hi, v[static_cast<size_t>(i) * floats]);
        }
        if (!gl_wide_fast_skip(lo, hi, stretch_block)) {
            wanted = true;
            gl_wide_stretch_of(gate, &xscale, &xcenter);
            wst_note_draw(g_gl.wide.wide_cur, v, n, floats, gl_wide_translation(), xscale, xcenter,
                          g_gl.draw.mask_check);
        }
    }
    // Captures the draw's state in the entry, with the same texel and palette choice
    // flush_tex_batch_impl binds, since the batch fields may change before a queued entry is
    // drawn. Opaque code -1 is stored as 255.
    auto fill = [&](HqEntry* e) {
        e->semi = static_cast<u8>(code & 0xFF);
        e->mask_set = static_cast<u8>(mask_set != 0);
        e->prog = prog;
        if (kind == 1) {
            e->vram_tex = g_gl.batch.tb_bank_tex ? g_gl.batch.tb_bank_tex : g_gl.surfaces.raw_tex;
            e->palette_tex = g_gl.batch.tb_bank_tex && !g_gl.batch.tb_bank_live_clut ? g_gl.batch.tb_bank_tex
                                                                                     : g_gl.surfaces.raw_tex;
            e->hd_tex = g_gl.batch.tb_hd_tex;
        }
    };
    const bool tiles = g_gl.hiwin.hiw && g_gl.hiwin.hiw_n > 0;
    if (tiles || (wanted && !lines && gl_wide_queue_on())) {
        // Set only around the enqueue calls; each way out of this block puts it back to 0.
        g_gl.hiwin.hq_depth_cur = static_cast<u8>(depth);
        HqEntry* e = nullptr;
        if (wanted) {
            e = hiw_enqueue(kind, v, n, floats);
            if (e) {
                fill(e);
                hiw_wide_set(e, gate);
                g_gl.hiwin.hq_depth_cur = 0;
                return;
            }
            hiw_flush_queue();  // full: drawn at once below
        } else if (tiles && gl_hiw_area_overlaps_tile()) {
            e = hiw_enqueue(kind, v, n, floats);
            if (!e) {
                hiw_flush_queue();
                e = hiw_enqueue(kind, v, n, floats);
            }
            if (e)
                fill(e);
        }
        g_gl.hiwin.hq_depth_cur = 0;
    }
    if (!wanted)
        return;
    // The immediate path builds its own entry on the stack, with the current drawing area and mask
    // check, and uses it before returning.
    HqEntry e{};
    e.kind = static_cast<u8>(kind);
    e.count = static_cast<u32>(n);
    e.mask_check = static_cast<u8>(g_gl.draw.mask_check);
    e.depth = static_cast<u8>(depth);
    e.area_x1 = g_gl.draw.area_x1, e.area_y1 = g_gl.draw.area_y1;
    e.area_x2 = g_gl.draw.area_x2, e.area_y2 = g_gl.draw.area_y2;
    e.lines = static_cast<u8>(lines != 0);
    fill(&e);
    hiw_wide_set(&e, gate);
    gl_hq_draw_wide_now(e, v);
}

void flush_flat_batch_impl()
{
    if (!g_gl.batch.fb_n)
        return;
    wide_stencil_ready();
    // Without tiles a line batch bypasses the queue in gl_route_batch_copies, so earlier queued
    // copies are drawn now to keep the drawing order.
    if (g_gl.batch.fb_mode == 1 && !(g_gl.hiwin.hiw && g_gl.hiwin.hiw_n >= 1))
        hiw_flush_queue();
    const int n = g_gl.batch.fb_n, mode = g_gl.batch.fb_mode, semi = g_gl.batch.fb_semi, mask = g_gl.batch.fb_mask,
              depth = g_gl.batch.fb_depth;
    const int gate = g_gl.batch.fb_gate, lines = g_gl.batch.fbl_n;
    // A batch with kept lines uses -1, which makes an opaque batch run both bloom passes.
    const int b3d = lines > 0 ? -1 : g_gl.batch.fb_b3d;
    // Emptied before any drawing, so a flush reached from the calls below returns at once instead
    // of drawing the batch again.
    g_gl.batch.fb_n = 0;
    g_gl.batch.fbl_n = 0;
    // Endpoints go right behind the n batch vertices: with n = 12 and two lines they fill 12 to
    // 15, and 16 vertices are uploaded. fb needs that extra room; a full batch of 1365 line quads
    // adds 2730 vertices.
    for (int i = 0; i < lines; ++i)
        g_gl.batch.fb[n + 2 * i] = g_gl.batch.fbl[i][0], g_gl.batch.fb[n + 2 * i + 1] = g_gl.batch.fbl[i][1];
    hr_begin(1);
    if (semi < 0)
        glDisable(GL_BLEND);
    else
        gl_blend_mode(semi);
    gl_mask_stencil(mask, g_gl.draw.mask_check);
    if (mode == 1)
        glLineWidth(static_cast<float>(g_gl.scale.hr));
    const GLenum type = mode == 1 ? GL_LINES : GL_TRIANGLES;
    p_glUseProgram(g_gl.programs.geo);
    p_glBindVertexArray(g_gl.arrays.geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n + 2 * lines) * sizeof(GeoVertex), g_gl.batch.fb,
                   GL_STREAM_DRAW);
    depth_apply_ex(depth, 0);
    flat_main_draw(type, n, lines);
    depth_restore_ex(depth, 0, n);
    if (depth != 2)
        gl_geo_bloom_passes(type, n, semi, mask, g_gl.draw.mask_check, b3d, lines);
    // Copies use the n batch vertices alone, so kept lines go out as their quads; the lines
    // argument is set only for a true GL_LINES batch.
    gl_route_batch_copies(2, &g_gl.batch.fb[0].x, n, 6, mode == 1, semi, mask, depth, nullptr, gate,
                          g_ws_bd_stretch_on);
    gl_state_reset();
}

void flush_tex_batch_impl()
{
    if (!g_gl.batch.tb_n)
        return;
    wide_stencil_ready();
    const int n = g_gl.batch.tb_n, cls = g_gl.batch.tb_semi, gate = g_gl.batch.tb_gate;
    g_gl.batch.tb_n = 0;
    const u64 start = platform_monotonic_ns();
    ++s_cw_batches;
    ++g_gl.batch.batch_total;
    ++s_cw_flush_depth;
    hr_begin(1);
    // tb_paths selects the program variant and is then cleared, so the next batch gathers its own.
    // tex_cur must be set before the uniform, pass and routing calls that use it.
    g_gl.programs.tex_cur = gl_tex_program_for(g_gl.batch.tb_paths);
    g_gl.batch.tb_paths = 0;
    p_glUseProgram(g_gl.programs.tex_cur->prog);
    // Texels come from the selected bank or the native VRAM texture, palettes from the bank unless its
    // palette is live; without a replacement the HD unit holds the placeholder.
    const GLuint texels = g_gl.batch.tb_bank_tex ? g_gl.batch.tb_bank_tex : g_gl.surfaces.raw_tex;
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, g_gl.batch.tb_bank_tex && !g_gl.batch.tb_bank_live_clut ? g_gl.batch.tb_bank_tex
                                                                                         : g_gl.surfaces.raw_tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, g_gl.batch.tb_hd_tex ? g_gl.batch.tb_hd_tex : g_gl.surfaces.upload_tex);
    // Unit 0 is bound last, which leaves it the active unit for the calls that follow.
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texels);
    p_glUniform1i(g_gl.programs.tex_cur->maskset, g_gl.batch.tb_mask);
    p_glBindVertexArray(g_gl.arrays.tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_gl.arrays.tex_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * sizeof(TexVertex), g_gl.batch.tb, GL_STREAM_DRAW);
    depth_apply_ex(g_gl.batch.tb_depth, 1);
    tex_draw_passes_ex(n, cls, g_gl.batch.tb_mask, g_gl.draw.mask_check, 1, g_gl.batch.tb_b3d);
    // Program and vertex array are bound again rather than relying on what the passes left bound.
    if (g_gl.batch.tb_depth) {
        p_glUseProgram(g_gl.programs.tex_cur->prog);
        p_glBindVertexArray(g_gl.arrays.tex_vao);
        depth_restore_ex(g_gl.batch.tb_depth, 1, n);
    }
    // The routing still reads the batch's bank and HD texture fields, so they must stay unchanged
    // until it returns.
    gl_route_batch_copies(1, &g_gl.batch.tb[0].pos[0], n, 27, 0, cls, g_gl.batch.tb_mask, g_gl.batch.tb_depth,
                          g_gl.programs.tex_cur, gate, gate);
    gl_state_reset();
    if (--s_cw_flush_depth == 0)
        s_cw_flush_ms += static_cast<double>(platform_monotonic_ns() - start) / 1e6;
}

// All bounds are inclusive VRAM pixels. A page is 64, 128 or 256 wide by depth: at depth 0 a page
// at x 320 covers 320 to 383, so a dirty area starting at 384 does not touch it. Other depths than
// 0 and 1 have no palette to test.
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y)
{
    const GlRect& d = g_gl.coh.pack_dirty;
    if (!d.valid)
        return;
    auto overlaps = [&](int x0, int y0, int x1, int y1) {
        return x0 <= d.x1 && x1 >= d.x0 && y0 <= d.y1 && y1 >= d.y0;
    };
    if (page_x >= 0) {
        const int w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        if (overlaps(page_x, page_y, page_x + w - 1, page_y + 255)) {
            // Waiting batches are drawn before the pack, so that it takes in their pixels too.
            gl_flush_batches_at(3201, 3202);
            pack_flush();
            return;
        }
    }
    if (depth == 0 || depth == 1) {
        const int entries = depth == 0 ? 16 : 256;
        if (overlaps(clut_x, clut_y, clut_x + entries - 1, clut_y)) {
            gl_flush_batches_at(3208, 3209);
            pack_flush();
        }
    }
}
