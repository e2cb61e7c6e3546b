// The GPU timeline: a ring of GPU events (VBlank, display start, drawing area, list start and end,
// fills) stamped with the guest cycle and the frame, which frame generation and the traces read.
#pragma once

#include "psx_types.h"

enum : u8 {
    GPU_TL_VBLANK = 1,        // value: lcf
    GPU_TL_DISPLAY_START = 2, // x, y
    GPU_TL_DRAW_AREA = 3,     // left, top
    GPU_TL_LIST_START = 4,    // head address, 0
    GPU_TL_LIST_END = 5,      // nodes visited, words read
    GPU_TL_FILL = 9,          // y << 16 | x, h << 16 | w
};

void gpu_timeline_note(u8 kind, u32 value, u32 value2);
