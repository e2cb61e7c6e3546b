#include "hd_textures/hd_textures.h"

// Stand-in until texture replacement lands: no session ever exists, so nothing is active or dumped and
// every notification has nothing to update.
int gpu_hd_textures_active() { return 0; }
int gpu_hd_textures_dump_enabled() { return 0; }
void gpu_hd_textures_set_vram(u16*) {}
void gpu_hd_textures_bind_vram(u16*) {}
void gpu_hd_textures_invalidate(int, int, int, int) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy() {}
void gpu_hd_textures_restage() {}
void gpu_hd_textures_observe_draw(int, int, int, const i32*, u32, int) {}
int gpu_hd_textures_residency_save(void**, size_t*) { return 0; }
int gpu_hd_textures_residency_load(const void*, size_t) { return 0; }
