/*
 * Brings stencil bit 0 of the VRAM surface, its tiles and the wide surfaces back in line with the
 * mask bit held in their alpha. A rebuild copies the colours into the scratch texture and draws
 * from it into the stencil. Each wide slot has a stale rectangle in g_gl.stencil, which draws
 * enlarge and rebuilds shrink or empty. rebuild_mask_stencils refreshes all targets while
 * coh.stencil_valid is 0, whereas wide_stencil_ready handles only the current wide target. Above
 * output scale 1 only stale areas are redone; at scale 1 whole surfaces are.
 */
#include "renderer_gl/gl_stencil.h"

#include <algorithm>
#include <cmath>

#include "core/env.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"

static u64 s_wst_rebuilds = 0;
// Counted in native pixels, whatever the output scale.
static u64 s_wst_px = 0;
static u64 s_wst_deferred = 0;

namespace {

// -1 until wst_full first reads the environment, then 0 or 1.
i32 s_wst_full = -1;

bool stale_empty(int slot)
{
    return g_gl.stencil.wst_x0[slot] >= g_gl.stencil.wst_x1[slot] ||
           g_gl.stencil.wst_y0[slot] >= g_gl.stencil.wst_y1[slot];
}

// Enlarges the slot's stale rectangle to the bounding box of itself and the given half-open box,
// so it may also cover clean pixels between the two. An empty or inverted box changes nothing.
void unite(int slot, int x0, int y0, int x1, int y1)
{
    if (x0 >= x1 || y0 >= y1)
        return;
    // An emptied rectangle is all zeros; taking minima with it would stretch a box of (100, 50,
    // 200, 80) to (0, 0, 200, 80), so the box replaces it instead.
    if (stale_empty(slot)) {
        g_gl.stencil.wst_x0[slot] = x0, g_gl.stencil.wst_y0[slot] = y0, g_gl.stencil.wst_x1[slot] = x1,
        g_gl.stencil.wst_y1[slot] = y1;
        return;
    }
    g_gl.stencil.wst_x0[slot] = std::min(g_gl.stencil.wst_x0[slot], x0),
    g_gl.stencil.wst_y0[slot] = std::min(g_gl.stencil.wst_y0[slot], y0);
    g_gl.stencil.wst_x1[slot] = std::max(g_gl.stencil.wst_x1[slot], x1),
    g_gl.stencil.wst_y1[slot] = std::max(g_gl.stencil.wst_y1[slot], y1);
}

// The stencil pass over the bound target: bit 0 cleared inside the scissor, then set where the scratch's
// alpha (the tile's copy, at u_off) is at least 0.5.
void stencil_pass(int off_x, int off_y)
{
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    // The clear and the draw both obey this mask, so stencil bit 1, the bloom mark, survives.
    glStencilMask(1);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // The pass draws into the very surface whose colours it was copied from, so colour writes must
    // be off.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    p_glUseProgram(g_gl.programs.stencil);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.scratch_tex);
    p_glUniform1i(g_gl.uniforms.stencil.src, 0);
    // The copy starts at the scratch's corner, so the tile's origin is what relates a target pixel
    // to its scratch texel.
    p_glUniform2i(g_gl.uniforms.stencil.off, off_x, off_y);
    p_glBindVertexArray(g_gl.arrays.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Takes native columns and rows and scales them for the tiled rebuild. An empty column range
// counts as done, so a caller can pass a margin the stale rectangle does not reach; false means
// the scratch could not grow.
bool rebuild_part(int slot, int x0, int x1, int y0, int y1)
{
    if (x0 >= x1)
        return true;
    const int s = std::max(g_gl.scale.out, 1);
    if (!rebuild_target_stencil_tiled(g_gl.wide.wide_fbo[slot], g_gl.wide.wide_w * s, 512 * s, x0 * s, y0 * s,
                                      (x1 - x0) * s, (y1 - y0) * s))
        return false;
    ++s_wst_rebuilds;
    s_wst_px += static_cast<u64>(x1 - x0) * static_cast<u64>(y1 - y0);
    return true;
}

}  // namespace

// Only a value starting with 1 turns this on, and the answer is kept from the first call. When on,
// wide_stencil_ready does nothing and rebuild_mask_stencils treats each wide surface as wholly
// stale.
int wst_full()
{
    if (s_wst_full < 0) {
        const char* v = psx_env_value("PSX_GL_WIDE_STENCIL_FULL");
        s_wst_full = (v && v[0] == '1') ? 1 : 0;
    }
    return s_wst_full;
}

void gl_wst_clear(int slot)
{
    if (slot < 0 || slot > 3)
        return;
    g_gl.stencil.wst_x0[slot] = g_gl.stencil.wst_y0[slot] = g_gl.stencil.wst_x1[slot] = g_gl.stencil.wst_y1[slot] = 0;
}

void wst_add(int slot, int x0, int y0, int x1, int y1)
{
    if (slot < 0 || slot > 3)
        return;
    // A box wholly outside the surface comes out inverted here and unite drops it: with a width of
    // 426, columns 500 to 520 become 500 to 426.
    unite(slot, std::max(x0, 0), std::max(y0, 0), std::min(x1, g_gl.wide.wide_w), std::min(y1, 512));
}

// Adds the bounding box of drawn vertices to the stale rectangle of the wide slot that owns fbo;
// other framebuffers are ignored. Each vertex takes `floats` floats, x and y first.
void wst_note_draw(GLuint fbo, const float* v, int count, int floats, float translation, float xscale, float xcentre,
                   int skip)
{
    if (!fbo || count < 1 || skip)
        return;
    const int slot = gl_wide_slot_of(fbo);
    if (slot < 0)
        return;
    float min_x = v[0], max_x = v[0], min_y = v[1], max_y = v[1];
    for (int i = 1; i < count; ++i) {
        const float* p = v + static_cast<size_t>(i) * floats;
        min_x = std::min(min_x, p[0]), max_x = std::max(max_x, p[0]);
        min_y = std::min(min_y, p[1]), max_y = std::max(max_y, p[1]);
    }
    // The box's x as the vertex stage stretches it.
    auto stretch = [&](float x) {
        if (xscale > 0.0f)
            return (x - xcentre) * xscale + xcentre;
        const float k = -xscale, h = static_cast<float>(g_gl.wide.wide_w) * 0.5f / k;
        if (x < xcentre - h)
            return (xcentre - h) - ((xcentre - h) - x) * k;
        if (x > xcentre + h)
            return (xcentre + h) + (x - (xcentre + h)) * k;
        return x;
    };
    // The stretch keeps the order of x values, so moving the two extremes is enough.
    if (xscale != 1.0f) {
        min_x = stretch(min_x);
        max_x = stretch(max_x);
    }
    // Two pixels of margin on each side, with an exclusive end: vertices from 10 to 20 mark
    // columns 8 to 22, stored as 8 and 23.
    const int x0 = std::max(static_cast<int>(std::floor(min_x + translation)) - 2, 0);
    const int x1 = std::min(static_cast<int>(std::ceil(max_x + translation)) + 3, g_gl.wide.wide_w);
    const int y0 = std::max(static_cast<int>(std::floor(min_y)) - 2, 0);
    const int y1 = std::min(static_cast<int>(std::ceil(max_y)) + 3, 512);
    unite(slot, x0, y0, x1, y1);
}

void wide_stencil_ready()
{
    if (!g_gl.wide.wide_cur || !g_gl.draw.mask_check || g_gl.scale.out < 2 || wst_full())
        return;
    const int slot = gl_wide_slot_of(g_gl.wide.wide_cur);
    if (slot < 0 || stale_empty(slot))
        return;
    // Under this same condition rebuild_mask_stencils defers a slot's centre, so the rectangle is
    // left stale here too.
    if (gl_wide_fast_facts() && !g_gl.wide.view_enabled)
        return;
    // Queued primitives go out before the surface's alpha is copied, and wst_rebuild reads the
    // rectangle only afterwards.
    hiw_flush_queue();
    wst_rebuild(slot, 0);
}

// Rebuilds the slot's stale rectangle and empties it. With centre_deferred only the side margins
// are rebuilt and the 4:3 centre stays stale: for width 426, margin 53 and stale columns 10 to
// 400, it redoes 10 to 53 and 373 to 400 and keeps 53 to 373.
void wst_rebuild(int slot, int centre_deferred)
{
    if (stale_empty(slot))
        return;
    const int x0 = g_gl.stencil.wst_x0[slot], x1 = g_gl.stencil.wst_x1[slot], y0 = g_gl.stencil.wst_y0[slot],
              y1 = g_gl.stencil.wst_y1[slot];
    const int off = g_gl.wide.wide_off, right = g_gl.wide.wide_w - g_gl.wide.wide_off;
    // A part that could not be rebuilt keeps the whole rectangle stale.
    if (centre_deferred && 0 < off && off < right) {
        const bool left_done = rebuild_part(slot, x0, std::min(x1, off), y0, y1);
        const bool right_done = rebuild_part(slot, std::max(x0, right), x1, y0, y1);
        if (!left_done || !right_done)
            return;
        // A rectangle lying wholly in the margins has no centre part left and falls through to the
        // clear.
        if (x0 < right && off < x1) {
            g_gl.stencil.wst_x0[slot] = std::max(x0, off);
            g_gl.stencil.wst_x1[slot] = std::min(x1, right);
            ++s_wst_deferred;
            return;
        }
    } else if (!rebuild_part(slot, x0, x1, y0, y1)) {
        return;
    }
    gl_wst_clear(slot);
}

// Rebuilds a rectangle given in target pixels, in tiles that bound the scratch size. Returns 1
// when done or when nothing is left after clipping, 0 when the scratch could not grow, in which
// case the stencil is untouched.
int rebuild_target_stencil_tiled(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h)
{
    // Clipping keeps the far edge: x -10 with width 50 becomes x 0 with width 40.
    if (x < 0)
        w += x, x = 0;
    if (y < 0)
        h += y, y = 0;
    w = std::min(w, target_w - x);
    h = std::min(h, target_h - y);
    if (w < 1 || h < 1)
        return 1;
    // A width of 5000 is handled as tiles of 2048, 2048 and 904.
    const int step_w = std::min(w, 2048), step_h = std::min(h, 2048);
    if (!stage_tex_grow(g_gl.surfaces.scratch_tex, &g_gl.surfaces.scratch_w, &g_gl.surfaces.scratch_h, step_w, step_h,
                        "copy/stencil scratch", &g_gl.surfaces.scratch_refused_logged))
        return 0;
    for (int ty = y; ty < y + h; ty += step_h) {
        for (int tx = x; tx < x + w; tx += step_w) {
            const int tw = std::min(step_w, x + w - tx), th = std::min(step_h, y + h - ty);
            // The scissor also clips framebuffer blits, so it is off for the copy and on again to
            // confine the clear and the draw to this tile.
            glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.surfaces.scratch_fbo);
            p_glBlitFramebuffer(tx, ty, tx + tw, ty + th, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glViewport(0, 0, target_w, target_h);
            glEnable(GL_SCISSOR_TEST);
            glScissor(tx, ty, tw, th);
            stencil_pass(tx, ty);
        }
    }
    // This acts on the program in use, still the stencil one after the last pass, so it comes
    // before the state reset.
    p_glUniform2i(g_gl.uniforms.stencil.off, 0, 0);
    gl_state_reset();
    return 1;
}

// Does the whole surface in one copy, so the scratch must be at least w by h; it grows per
// dimension and never shrinks here. The scissor stays off so that the clear reaches every pixel.
void rebuild_target_stencil(GLuint fbo, int w, int h)
{
    if (w < 1 || h < 1)
        return;
    if (g_gl.surfaces.scratch_w < w || g_gl.surfaces.scratch_h < h) {
        const int nw = std::max(g_gl.surfaces.scratch_w, w), nh = std::max(g_gl.surfaces.scratch_h, h);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g_gl.surfaces.scratch_tex);
        colour_tex_image(nw, nh);
        g_gl.surfaces.scratch_w = nw, g_gl.surfaces.scratch_h = nh;
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.surfaces.scratch_fbo);
    p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    stencil_pass(0, 0);
    gl_state_reset();
}

void rebuild_mask_stencils()
{
    if (g_gl.coh.stencil_valid || g_gl.mode.raster_ok != 1)
        return;
    hiw_flush_queue();
    const int hs = std::max(g_gl.scale.hr, 1), s = std::max(g_gl.scale.out, 1);
    bool hr_done = true;
    if (s > 1) {
        const GlRect& r = g_gl.stencil.stencil_stale;
        if (r.valid) {
            // The stale box is inclusive, hence the + 1: columns 64 to 127 at scale 2 give x 128
            // and width 128.
            hr_done = rebuild_target_stencil_tiled(g_gl.surfaces.hr_fbo, 1024 * hs, 512 * hs, r.x0 * hs, r.y0 * hs,
                                                   (r.x1 - r.x0 + 1) * hs, (r.y1 - r.y0 + 1) * hs) != 0;
            if (g_gl.hiwin.hiw) {
                for (int i = 0; i < g_gl.hiwin.hiw_n; ++i) {
                    const HiwTile& t = g_gl.hiwin.hiw_t[i];
                    // The overlap is half-open and then made tile-local: stale columns 50 to 100
                    // against a tile [64, 128) give 64 to 101, so local x 0 and width 37 before
                    // scaling.
                    const int a = std::max(r.x0, t.x0), b = std::min(r.x1 + 1, t.x1);
                    if (a < b && !rebuild_target_stencil_tiled(t.fbo, (t.x1 - t.x0) * s, 512 * s, (a - t.x0) * s,
                                                               r.y0 * s, (b - a) * s, (r.y1 - r.y0 + 1) * s))
                        hr_done = false;
                }
            }
        }
        const int deferred = gl_wide_fast_facts();
        for (int i = 0; i < kWideSlots; ++i) {
            if (!g_gl.wide.wide_fbo[i])
                continue;
            if (wst_full()) {
                g_gl.stencil.wst_x0[i] = 0, g_gl.stencil.wst_y0[i] = 0, g_gl.stencil.wst_x1[i] = g_gl.wide.wide_w,
                g_gl.stencil.wst_y1[i] = 512;
            }
            // A wide slot that fails does not affect hr_done, because its own rectangle stays
            // stale.
            wst_rebuild(i, deferred && !wst_full() && !g_gl.wide.view_enabled);
        }
    } else {
        rebuild_target_stencil(g_gl.surfaces.hr_fbo, 1024 * hs, 512 * hs);
        for (int i = 0; i < kWideSlots; ++i) {
            if (!g_gl.wide.wide_fbo[i])
                continue;
            rebuild_target_stencil(g_gl.wide.wide_fbo[i], g_gl.wide.wide_w * s, 512 * hs);
            gl_wst_clear(i);
        }
    }
    // A rebuild that could not run leaves its area stale: the next checked draw must not trust it.
    if (!hr_done)
        return;
    g_gl.stencil.stencil_stale.valid = 0;
    g_gl.coh.stencil_valid = 1;
}
