// Root counters: three timers at 0x1F801100-0x1F80112F.
#pragma once

#include "psx_types.h"

u32 timers_read(u32 address);
void timers_write(u32 address, u32 value);
