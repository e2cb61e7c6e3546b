/*
 * Defines video memory as one static array, zeroed at program start.
 */
#include "gpu/vram.h"

alignas(64) u16 vram[VRAM_PIXELS];
