// The HD-texture service as the renderer interface uses it: it is told what was drawn, written, copied
// and uploaded into VRAM, and sees the textured draws it may dump.
#pragma once

#include <cstddef>

#include "hd_textures/hd_draw_query.h"
#include "psx_types.h"

// Fills the service's group of the console's service table (core/service_hd_textures.h), through which
// alone the GPU and the OpenGL renderer call the notifications below. Start-up calls it before the guest
// runs.
void hd_textures_register_console_hooks();

extern "C" {

// What the session needs of the OpenGL renderer, which sits above this service: the renderer fills the
// table when its context is set up and empties it at shutdown. An empty slot does nothing, so with the
// software renderer (and in tests without GL) the session tracks and no draw is replaced.
struct HdTextureRendererOps {
    void (*sync)(const char* tag);  // parks the render thread before the session is touched from outside
    void (*clear_cache)();          // drops every GL texture made from a replacement image
    void (*set_mode)(int on);       // HD texture mode: the CPU copy of VRAM is the authority while on
    // 1 when the GL cache holds a texture for (key, generation), with its size
    int (*cached)(u64 key, u64 generation, i32* width, i32* height);
};
// Copies the table (null empties it).
void gpu_hd_textures_set_renderer_ops(const HdTextureRendererOps* ops);

// The session's diagnostics; the debug server prints them under these names.
struct GpuHdTextureDiag {
    const char* root;  // the session's folder, "" without one
    u32 active;
    u32 replacements;
    u32 dump;    // on and not failed
    u32 format;  // 1 a "Hashes.ini" pack, 2 only the folder pack
    u64 draw_queries;
    u64 matched_draws;
    u64 ready_draws;
    u64 applied_draws;
    u64 dumped_textures;
    u64 replacement_count;
    const char* diagnostic;  // notes and last error, valid for the life of the session
    u64 pending_dump_sources;
    u64 composition_hits;
    u64 composition_builds;
    u64 composition_pixels;
    u64 gl_uploads;
    u64 gl_evictions;
    u64 decoded_images;
    u64 decode_evictions;
    u64 decoded_bytes;
};

// Configure, reload, shutdown, the switches and the diagnostics belong to one thread, the emulation
// thread: called on another, they wait until that thread runs them here. The host pump calls this at
// every VBlank and in every round of its modal loops; the thread that calls it owns the session from
// then on, until it lets go with gpu_hd_textures_end_queued_calls (which runs what still waits).
void gpu_hd_textures_run_queued_calls();
void gpu_hd_textures_end_queued_calls();

// Opens the pack folder (or, with an empty folder and both switches 0, ends the session): 1, or 0 with
// the reason in `error` and the session as it was.
int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* error, size_t error_size);
int gpu_hd_textures_reload(char* error, size_t error_size);  // the same folder and switches again
void gpu_hd_textures_shutdown();
void gpu_hd_textures_set_dump_enabled(int on);
void gpu_hd_textures_reset_tracking();
int gpu_hd_textures_replacements_enabled();
void gpu_hd_textures_get_diag(GpuHdTextureDiag* out);
int gpu_hd_textures_debug_uploads_at(int x, int y, char* text, size_t size);
void gpu_hd_textures_note_applied();              // the OpenGL draw drew a replacement
void gpu_hd_textures_note_gl_cache(int evicted);  // the GL cache uploaded (0) or deleted (1) a texture
// Changes whenever the session is replaced or cleared; every image lease carries it as its revision.
u64 gpu_hd_textures_generation();

// Generated in-between frames are drawn while on: they are not the game's, so nothing is dumped.
void gpu_hd_textures_suppress_dumps(int on);
// A textured draw's replacement: 1 with the image filled (a lease the caller releases), else 0. uv_rect
// is left, top, right, bottom texel before the texture window; texture_window the GPU's window word. The
// GL form first asks the GL cache, and on a hit leaves pixels null.
int gpu_hd_textures_acquire_gl_draw(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4], u32 texture_window,
                                    int semi, GpuHdTextureImage* image);
int gpu_hd_textures_acquire_draw(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4], u32 texture_window,
                                 int semi, GpuHdTextureImage* image);
void gpu_hd_textures_release_image(GpuHdTextureImage* image);

int gpu_hd_textures_active();              // non-zero while a session replaces or dumps textures
int gpu_hd_textures_dump_enabled();        // non-zero while the session dumps textures
void gpu_hd_textures_set_vram(u16* vram);  // binds the session to a VRAM array, dropping its cache
// Points the session at another array holding the same VRAM (the render thread's split): the cache stays.
void gpu_hd_textures_bind_vram(u16* vram);
// Forgets replacements and tracking over a VRAM rectangle.
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);  // reads the uploaded rectangle back
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_hd_textures_end_copy();
// VRAM was replaced wholesale (a save state, a rewind snapshot): the session drops its GL cache and its
// tracked replacements and tracks the current VRAM afresh.
void gpu_hd_textures_restage();
// One textured draw for dumping; uv_rect is u min, v min, u max, v max (inclusive).
void gpu_hd_textures_observe_draw(int page, int clut_x, int clut_y, const i32 uv_rect[4], u32 texture_window, int semi);

// Whether `folder` (the pack folder, its "replacements", or a folder of packs) holds a complete folder-format
// pack for the game `target_id`: 1 with the pack folder's absolute path in `path`, else 0. `status` always
// gets a one-line text for the user.
int gpu_hd_textures_validate_install(const char* folder, const char* target_id, char* path, size_t path_size,
                                     char* status, size_t status_size);

// Which replacements were resident, kept beside a save state: a blob the caller frees (0 without a pack),
// and its restore (1 only when it matches the VRAM and the pack).
int gpu_hd_textures_residency_save(void** blob, size_t* length);
int gpu_hd_textures_residency_load(const void* blob, size_t length);
}
