// The OpenGL renderer's interpolation timing: one flip tracker and one present schedule that the renderer
// drives through the console's service table (it may not call this layer directly). Emulation thread only.
#pragma once

#include "psx_types.h"

// Starts over: no flips seen, no interval scheduled.
void interp_timing_reset();
// Advances one VBlank; gives its share [lo, hi] of the way between two guest frames.
u32 interp_timing_vblank(int new_frame, double* lo, double* hi);
u32 interp_timing_vblanks_per_flip();
// Begins the presents of one source interval; 0 for invalid rates.
int interp_timing_begin(u64 now, u64 frequency, double source_hz, double target_hz, double lo, double hi);
// 1 with the next present's due tick and weight.
int interp_timing_next(u64 now, u64* due, float* weight);
// The interval's end tick; 0 when none.
u64 interp_timing_end();
// 1 with the next present's time, the present period and the interval's end (ticks) once an interval
// with a period was begun; 0 otherwise.
int interp_timing_schedule(double* next_present, double* period, double* interval_end);
// 1 with the next present's due tick when it is due at both `now` and `limit` (nothing consumed);
// consume moves on to the present after it.
int interp_timing_due(u64 now, double limit, u64* due);
void interp_timing_consume();
