// The front end's millisecond ticks (32-bit, wrapping, the window layer's tick counter), which toasts, the
// load input guard and the save deferral run on.
#pragma once

#include "psx_types.h"

u32 host_ticks_ms();
// Tests drive the ticks themselves; null puts the host clock back.
void host_ticks_set_source(u32 (*source)());
