// The HD-texture service as the renderer interface uses it: it is told what was drawn, written, copied
// and uploaded into VRAM, and sees the textured draws it may dump.
#pragma once

#include "psx_types.h"

// Fills the service's group of the console's service table (core/service_hooks.h), through which alone the
// GPU and the OpenGL renderer call the notifications below. Start-up calls it before the guest runs.
void hd_textures_register_console_hooks();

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

#include <cstddef>

// Which replacements were resident, kept beside a save state: a blob the caller frees (0 without a pack),
// and its restore (1 only when it matches the VRAM and the pack).
int gpu_hd_textures_residency_save(void** blob, size_t* length);
int gpu_hd_textures_residency_load(const void* blob, size_t length);
