// The GPU's video memory: 1024 x 512 pixels of 16 bits (1 MiB), row-major, pixel (x, y) at index
// y * 1024 + x. A pixel is a 15-bit colour (bits 0-4 red, 5-9 green, 10-14 blue) with bit 15 the mask
// bit; in a texture the value 0x0000 is transparent. The GPU owns it for the whole process and binds
// the renderer back end to it at reset.
#pragma once

#include "psx_types.h"

enum : int {
    VRAM_WIDTH = 1024,
    VRAM_HEIGHT = 512,
    VRAM_PIXELS = VRAM_WIDTH * VRAM_HEIGHT,
};

extern u16 vram[VRAM_PIXELS];
