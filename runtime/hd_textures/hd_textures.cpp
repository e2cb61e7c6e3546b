/*
 * Answers the GPU's texture notifications with fixed results: the queries return 0, the rest
 * return without reading their arguments, and no state is kept between calls. Registration gathers
 * these functions into one hook table and hands it to the core service, so they need no particular
 * call order among themselves.
 */
#include "hd_textures/hd_textures.h"

#include "core/service_hooks.h"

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
// Neither out-parameter is written, so a caller must test the result before reading or freeing the
// blob.
int gpu_hd_textures_residency_save(void**, size_t*) { return 0; }
int gpu_hd_textures_residency_load(const void*, size_t) { return 0; }

void hd_textures_register_console_hooks()
{
    // Value-initialised, so a slot left unassigned below is null, not indeterminate.
    CoreHdTextureHooks hooks = {};
    hooks.active = gpu_hd_textures_active;
    hooks.dump_enabled = gpu_hd_textures_dump_enabled;
    hooks.set_vram = gpu_hd_textures_set_vram;
    hooks.bind_vram = gpu_hd_textures_bind_vram;
    hooks.invalidate = gpu_hd_textures_invalidate;
    hooks.begin_upload = gpu_hd_textures_begin_upload;
    hooks.track_upload = gpu_hd_textures_track_upload;
    hooks.begin_copy = gpu_hd_textures_begin_copy;
    hooks.end_copy = gpu_hd_textures_end_copy;
    hooks.restage = gpu_hd_textures_restage;
    hooks.observe_draw = gpu_hd_textures_observe_draw;
    core_service_install_hd_textures(&hooks);
}
