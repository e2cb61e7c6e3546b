// The HD-texture service's group of the console's service table: told what was drawn, written, copied and
// uploaded into VRAM, and shown the textured draws it may dump; the OpenGL renderer asks it for replacements
// and hands it its own table. The service installs the group when the program starts. Each service's group
// is its own object in its own header, with no aggregate of them all, so a file that reaches this service
// sees and rebuilds for no other's group. An empty slot does nothing and answers 0, so the console runs the
// same without the service.
#pragma once

#include "psx_types.h"

// The service's records (hd_textures/hd_textures.h), passed through untouched.
struct GpuHdTextureImage;
struct HdTextureRendererOps;

struct CoreHdTextureHooks {
    int (*active)();               // non-zero while a session replaces or dumps textures
    int (*dump_enabled)();         // non-zero while the session dumps textures
    void (*set_vram)(u16* vram);   // binds the session to a VRAM array, dropping its cache
    void (*bind_vram)(u16* vram);  // another array holding the same VRAM (the render thread's split)
    void (*invalidate)(int x, int y, int w, int h);
    void (*begin_upload)(int x, int y, int w, int h);
    void (*track_upload)(int x, int y, int w, int h);
    void (*begin_copy)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
    void (*end_copy)();
    void (*restage)();  // VRAM was replaced wholesale (a save state, a rewind snapshot)
    // uv_rect is u min, v min, u max, v max (inclusive).
    void (*observe_draw)(int page, int clut_x, int clut_y, const i32 uv_rect[4], u32 texture_window, int semi);
    void (*set_renderer_ops)(const HdTextureRendererOps* ops);  // null empties the session's renderer table
    int (*acquire_gl_draw)(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4], u32 texture_window, int semi,
                           GpuHdTextureImage* image);
    void (*release_image)(GpuHdTextureImage* image);
    void (*note_applied)();
    void (*note_gl_cache)(int evicted);
    void (*suppress_dumps)(int on);  // while generated frames are drawn: they are not the game's
    int (*replacements_enabled)();   // non-zero while the session replaces textures
};
extern CoreHdTextureHooks g_core_service_hd_textures;

// The service installs its group with this, leaving the other services' as they are; null empties it.
void core_service_install_hd_textures(const CoreHdTextureHooks* hooks);

// The group's routines as plain functions. The GPU asks whether a session is active at every draw and
// transfer, so that one tests its slot in place. Without the service no session is active or dumping.
inline int core_service_hd_textures_active()
{
    return g_core_service_hd_textures.active ? g_core_service_hd_textures.active() : 0;
}
int core_service_hd_textures_dump_enabled();
int core_service_hd_textures_replacements_enabled();
void core_service_hd_textures_set_vram(u16* vram);
void core_service_hd_textures_bind_vram(u16* vram);
void core_service_hd_textures_invalidate(int x, int y, int w, int h);
void core_service_hd_textures_begin_upload(int x, int y, int w, int h);
void core_service_hd_textures_track_upload(int x, int y, int w, int h);
void core_service_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void core_service_hd_textures_end_copy();
void core_service_hd_textures_restage();
void core_service_hd_textures_observe_draw(int page, int clut_x, int clut_y, const i32 uv_rect[4], u32 texture_window,
                                           int semi);
void core_service_hd_textures_set_renderer_ops(const HdTextureRendererOps* ops);
int core_service_hd_textures_acquire_gl_draw(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4],
                                             u32 texture_window, int semi, GpuHdTextureImage* image);
void core_service_hd_textures_release_image(GpuHdTextureImage* image);
void core_service_hd_textures_note_applied();
void core_service_hd_textures_note_gl_cache(int evicted);
void core_service_hd_textures_suppress_dumps(int on);
