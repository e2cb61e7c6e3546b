// GPU registers: GPUREAD and GPUSTAT (reads of 0x1F801810 / 0x1F801814) and GP1 (writes of 0x1F801814).
#pragma once

#include "psx_types.h"

u32 gpu_read_gpuread();
u32 gpu_read_gpustat();
void gpu_write_gp1(u32 value);
