// Stand-in until HD residency is kept in save states: nothing is saved beside a state, nothing restored,
// and a wholesale VRAM change has no resident replacements to put back.
#include "hd_textures/hd_textures.h"

extern "C" int gpu_hd_textures_residency_save(void**, size_t*) { return 0; }
extern "C" int gpu_hd_textures_residency_load(const void*, size_t) { return 0; }
extern "C" void gpu_hd_textures_restage() {}
