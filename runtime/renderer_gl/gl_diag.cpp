// The renderer's read-only reports for the debug server. Each passes the acquire guard first, so what it
// reads is what the recorded commands replayed so far left behind.
#include "renderer_gl/gl_diag.h"
#include "gpu/renderer_diag.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"

// Null arguments are skipped one by one. The pending uploads are reported as their count and one
// box around them: (0,0,63,15) and (640,0,703,255) give 2 and (0,0,703,255), so the box may
// include areas that no upload touches.
void gl_renderer_diag(i32* gpu_dirty, GlPendingUploads* pending, GlPackState* pack)
{
    gl_rth_acquire("diag");
    if (gpu_dirty)
        *gpu_dirty = g_gl.coh.gpu_dirty;
    if (pending) {
        *pending = GlPendingUploads{g_gl.coh.up_nrects, 0, 0, 0, 0};
        for (int i = 0; i < g_gl.coh.up_nrects; ++i) {
            const i32* r = g_gl.coh.up_rects[i];
            // The first rectangle sets the box; starting from the zeros would pin its upper left
            // corner to 0,0.
            if (i == 0) {
                pending->x0 = r[0], pending->y0 = r[1], pending->x1 = r[2], pending->y1 = r[3];
                continue;
            }
            pending->x0 = std::min(pending->x0, r[0]), pending->y0 = std::min(pending->y0, r[1]);
            pending->x1 = std::max(pending->x1, r[2]), pending->y1 = std::max(pending->y1, r[3]);
        }
    }
    if (pack)
        *pack = GlPackState{g_gl.coh.pack_dirty.valid, g_gl.coh.pack_dirty.x0, g_gl.coh.pack_dirty.y0,
                            g_gl.coh.pack_dirty.x1, g_gl.coh.pack_dirty.y1};
}

u64 gl_renderer_perf_prim_split(double* tex_fraction)
{
    gl_rth_acquire("perf_prim_split");
    // The fraction is the textured share, 0.75 for 150 of 200, and 0 when nothing was counted,
    // which avoids dividing by zero.
    if (tex_fraction)
        *tex_fraction = g_gl.diag.scene_prims ? static_cast<double>(g_gl.diag.scene_prims_tex) /
                                                    static_cast<double>(g_gl.diag.scene_prims)
                                              : 0.0;
    return g_gl.diag.scene_prims;
}

void gl_renderer_scene_prim_counts(u64* all, u64* textured)
{
    gl_rth_acquire("scene_prim_counts");
    if (all)
        *all = g_gl.diag.scene_prims;
    if (textured)
        *textured = g_gl.diag.scene_prims_tex;
}

i32 gl_renderer_perf_aggregate(int, GlPerfAggregate* out)
{
    gl_rth_acquire("perf_aggregate");
    if (out)
        *out = GlPerfAggregate{};
    return 0;
}

i32 gl_renderer_set_ws_ablate(int mode)
{
    gl_rth_acquire("set_ws_ablate");
    // The unsigned cast turns negative modes into large numbers, so they store 0 as well.
    g_gl.diag.ws_ablate = static_cast<u32>(mode) < 4 ? mode : 0;
    return g_gl.diag.ws_ablate;
}

i32 gl_renderer_get_ws_ablate() { return g_gl.diag.ws_ablate; }

// A zero or negative size limit and a zero budget mean no limit. A scale s needs a texture 1024 *
// s wide and 4 MiB * s * s of budget. With a limit of 8192 and no budget the loop ends at 8, then
// the window rule below raises it to 8192 / 512 = 16.
int gl_scale_info_maximum(int max_dim, u64 budget_bytes)
{
    int m = 1;
    for (int s = 1; s <= 32; ++s) {
        const bool fits_dim = max_dim <= 0 || 1024 * s <= max_dim;
        const bool fits_budget = budget_bytes == 0 || (4ull << 20) * static_cast<u64>(s * s) <= budget_bytes;
        if (fits_dim && fits_budget)
            m = s;
    }
    // The texture limit alone would allow a larger scale through the high-resolution window.
    if (max_dim > 0 && max_dim / 512 > m)
        return std::min(max_dim / 512, 32);
    return m;
}

i32 gl_renderer_scale_info(GlScaleInfo* info)
{
    gl_rth_acquire("scale_info");
    if (!info)
        return 0;
    // Fields that are skipped below, such as the window size without a window or the tile without
    // tiles, stay zero.
    std::memset(info, 0, sizeof *info);
    const bool up = g_gl.mode.raster_ok != 0;
    info->requested = g_gl.scale.requested;
    info->effective = up ? g_gl.scale.out : 0;
    info->maximum = gl_scale_info_maximum(g_gl.scale.max_dim, g_gl.scale.vram_budget);
    info->gl_max_dim = g_gl.scale.max_dim;
    info->clamp_reason = g_gl.scale.clamp_reason;
    info->alloc_retries = g_gl.scale.alloc_retries;
    info->budget_mib = static_cast<i32>(g_gl.scale.vram_budget / 1048576u);
    // The framebuffer size follows the allocated surface, which can be larger than the scale in
    // use, given by `effective`.
    info->fb_w = up ? 1024 * g_gl.scale.allocated : 0;
    info->fb_h = up ? 512 * g_gl.scale.allocated : 0;
    if (g_gl.ctx.gl_context && g_gl.ctx.window) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(g_gl.ctx.window, &w, &h);
        info->window_w = w, info->window_h = h;
    }
    info->surface_scale = up ? g_gl.scale.hr : 0;
    info->hiw = g_gl.hiwin.hiw ? 1 : 0;
    if (g_gl.hiwin.hiw_n > 0) {
        // Reports the tile that contains the whole span from hiw_last_x0 to hiw_last_x1, or the
        // first tile when none does.
        const HiwTile* tile = &g_gl.hiwin.hiw_t[0];
        for (int i = 0; i < g_gl.hiwin.hiw_n; ++i)
            if (g_gl.hiwin.hiw_last_x0 >= g_gl.hiwin.hiw_t[i].x0 && g_gl.hiwin.hiw_last_x1 <= g_gl.hiwin.hiw_t[i].x1) {
                tile = &g_gl.hiwin.hiw_t[i];
                break;
            }
        info->tile_x = tile->x0;
        info->tile_w = tile->x1 - tile->x0;
        info->tile_fb_w = info->tile_w * g_gl.scale.out;
        info->tile_fb_h = 512 * g_gl.scale.out;
    }
    info->hiw_grows = static_cast<i32>(g_gl.hiwin.hiw_grows);
    info->hiw_tiles = g_gl.hiwin.hiw_n;
    // At least 1, so that the estimate also works before a scale is set.
    const u64 f = static_cast<u64>(std::max(g_gl.scale.out, 1));
    u64 bytes = 0;
    // A tile costs its native width times the scale squared times 4096 bytes: 320 columns at 4x
    // make 20 MiB. The sum is cut to whole MiB only at the end, so small tiles are not lost one by
    // one.
    for (int i = 0; i < g_gl.hiwin.hiw_n; ++i)
        bytes += static_cast<u64>(g_gl.hiwin.hiw_t[i].x1 - g_gl.hiwin.hiw_t[i].x0) * f * f * 4096u;
    info->hiw_mib = static_cast<i32>(bytes / 1048576u);
    info->alloc_scale = up ? g_gl.dynres.alloc_scale : 0;
    return up ? 1 : 0;
}
