// What the transaction tells the mod entries of psx_mod_render.h: which stereo eye is being traced, so
// that a mod's own sub-stage timers count only there. Emulation thread only.
#pragma once

#include "psx_types.h"

// Closes every sub-stage timer; `traced_eye` (0 or 1) is the eye traced from now on, -1 none.
void render_pass_trace_stages_reset(int traced_eye);
// Performance-counter ticks as microseconds of the frame trace.
double trace_ticks_to_us(u64 ticks);
