// The front end's millisecond ticks (32-bit, wrapping), the clock toasts, the load input guard and the
// rewind strip run on. They count from the first call, as the window layer's tick counter does.
#pragma once

#include "psx_types.h"

u32 host_ticks_ms();
// Tests drive the ticks themselves; null puts the host clock back.
void host_ticks_set_source(u32 (*source)());
