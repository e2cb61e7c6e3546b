/*
 * Forwards the console's HD-texture calls to whichever table of function pointers was last
 * installed, so callers never touch the pointers themselves. Each wrapper tests its own slot,
 * which lets a table be filled only in part. Coordinates, rectangles and pointers go through as
 * given, neither checked nor changed. The only state is the table, replaced whole by the install
 * call and read without a lock.
 */
#include "core/service_hd_textures.h"

// Null slots are constant data, set before any start-up code runs, so an install made by another
// file's static initialiser is not wiped afterwards.
CoreHdTextureHooks g_core_service_hd_textures = {};

void core_service_install_hd_textures(const CoreHdTextureHooks* hooks)
{
    // The table is copied by value: the caller's struct need not outlive the call, and later
    // changes to it have no effect here. Slots left null in the new table also clear those the
    // previous one had filled.
    g_core_service_hd_textures = hooks ? *hooks : CoreHdTextureHooks{};
}

int core_service_hd_textures_dump_enabled()
{
    return g_core_service_hd_textures.dump_enabled ? g_core_service_hd_textures.dump_enabled() : 0;
}

int core_service_hd_textures_replacements_enabled()
{
    const CoreHdTextureHooks& hooks = g_core_service_hd_textures;
    return hooks.replacements_enabled ? hooks.replacements_enabled() : 0;
}

void core_service_hd_textures_set_vram(u16* vram)
{
    if (g_core_service_hd_textures.set_vram)
        g_core_service_hd_textures.set_vram(vram);
}

void core_service_hd_textures_bind_vram(u16* vram)
{
    if (g_core_service_hd_textures.bind_vram)
        g_core_service_hd_textures.bind_vram(vram);
}

void core_service_hd_textures_invalidate(int x, int y, int w, int h)
{
    if (g_core_service_hd_textures.invalidate)
        g_core_service_hd_textures.invalidate(x, y, w, h);
}

void core_service_hd_textures_begin_upload(int x, int y, int w, int h)
{
    if (g_core_service_hd_textures.begin_upload)
        g_core_service_hd_textures.begin_upload(x, y, w, h);
}

void core_service_hd_textures_track_upload(int x, int y, int w, int h)
{
    if (g_core_service_hd_textures.track_upload)
        g_core_service_hd_textures.track_upload(x, y, w, h);
}

void core_service_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    if (g_core_service_hd_textures.begin_copy)
        g_core_service_hd_textures.begin_copy(src_x, src_y, dst_x, dst_y, w, h);
}

void core_service_hd_textures_end_copy()
{
    if (g_core_service_hd_textures.end_copy)
        g_core_service_hd_textures.end_copy();
}

void core_service_hd_textures_restage()
{
    if (g_core_service_hd_textures.restage)
        g_core_service_hd_textures.restage();
}

// The [4] in the parameter is only a pointer to the compiler, so the caller must see to it that
// four values are there.
void core_service_hd_textures_observe_draw(int page, int clut_x, int clut_y, const i32 uv_rect[4], u32 texture_window,
                                           int semi)
{
    if (g_core_service_hd_textures.observe_draw)
        g_core_service_hd_textures.observe_draw(page, clut_x, clut_y, uv_rect, texture_window, semi);
}

void core_service_hd_textures_set_renderer_ops(const HdTextureRendererOps* ops)
{
    if (g_core_service_hd_textures.set_renderer_ops)
        g_core_service_hd_textures.set_renderer_ops(ops);
}

int core_service_hd_textures_acquire_gl_draw(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4],
                                             u32 texture_window, int semi, GpuHdTextureImage* image)
{
    // The fallback returns 0 without writing to `image`, so a caller reads it only after a
    // non-zero result.
    return g_core_service_hd_textures.acquire_gl_draw
               ? g_core_service_hd_textures.acquire_gl_draw(texpage, clut_x, clut_y, uv_rect, texture_window, semi,
                                                            image)
               : 0;
}

void core_service_hd_textures_release_image(GpuHdTextureImage* image)
{
    if (g_core_service_hd_textures.release_image)
        g_core_service_hd_textures.release_image(image);
}

void core_service_hd_textures_note_applied()
{
    if (g_core_service_hd_textures.note_applied)
        g_core_service_hd_textures.note_applied();
}

void core_service_hd_textures_note_gl_cache(int evicted)
{
    if (g_core_service_hd_textures.note_gl_cache)
        g_core_service_hd_textures.note_gl_cache(evicted);
}

void core_service_hd_textures_suppress_dumps(int on)
{
    if (g_core_service_hd_textures.suppress_dumps)
        g_core_service_hd_textures.suppress_dumps(on);
}
