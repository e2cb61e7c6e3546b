// SPU registers 0x1F801C00-0x1F801FFF (16 bits each).
#pragma once

#include "psx_types.h"

u32 spu_read(u32 address);
void spu_write(u32 address, u32 value);
// The SPU control register; bit 6 is the SPU interrupt enable.
u32 spu_ctrl_read();
