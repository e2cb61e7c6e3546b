#include "gpu/vblank.h"

// Stand-in until scanout lands: VBlank calls the front end's frame callback and nothing is deferred.
static void (*s_vblank_callback)() = nullptr;

void gpu_vblank_tick()
{
    if (s_vblank_callback)
        s_vblank_callback();
}

void gpu_vblank_flush_present() {}
void gpu_vblank_clear_deferred_present() {}
void gpu_set_vblank_callback(void (*callback)()) { s_vblank_callback = callback; }
