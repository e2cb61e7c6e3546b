// Stand-in until the GPU command processor lands: see gpu_session_standin.h.
#include "gpu/gpu_session_standin.h"

#include <cstring>

#include "gpu/gr_backend.h"
#include "gpu/vram.h"

static int s_pal = 0;
static int s_screen_kind = 0;

void gpu_init()
{
    // The array is zeroed before gr_init hands it to the back end, so the renderer starts on
    // cleared VRAM; gr_init aborts when no back end is registered.
    std::memset(vram, 0, sizeof vram);
    gr_init(vram);
}

void gpu_set_power_on_video_mode(int pal) { s_pal = pal ? 1 : 0; }
void gpu_set_screen_kind(int kind) { s_screen_kind = kind; }
int gpu_power_on_video_mode() { return s_pal; }
int gpu_screen_kind() { return s_screen_kind; }
