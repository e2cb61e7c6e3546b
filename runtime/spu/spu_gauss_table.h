// The SPU's 512-entry Gaussian interpolation table (console data). Entry i weights the newest sample at
// fraction i/256; 0x0FF - i, 0x1FF - i and 0x100 + i weight the three before it.
#pragma once

#include "psx_types.h"

extern const s16 g_spu_gauss_table[512];
