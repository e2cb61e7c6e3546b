// Stand-in until the GPU's display description lands: a 320 x 240 15-bit display at VRAM (0, 0), never
// blanked and never held, its pixels expanded by shifting.
#include "gpu/gpu_display.h"
#include "gpu/vram.h"

i32 gpu_get_display_info(GpuDisplayInfo* out)
{
    if (out)
        *out = GpuDisplayInfo{0, 0, 320, 240, 240, 0, 0, 0, 0, 0};
    return 240;
}

u32 gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y)
{
    const u16 c = vram[((info->y + y) & (VRAM_HEIGHT - 1)) * VRAM_WIDTH + ((info->x + x) & (VRAM_WIDTH - 1))];
    const u32 r = (c & 31u) << 3, g = ((c >> 5) & 31u) << 3, b = ((c >> 10) & 31u) << 3;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

int gpu_display_is_depth24() { return 0; }

int gpu_depth24_stage_scanout(const GpuDisplayInfo*, u32*, int, int) { return 0; }

int gpu_depth24_present_hold_tick() { return 0; }
