// The reverb unit: reflections, comb taps and two all-pass filters over a ring (the work area) that
// runs from the reverb base to the top of sound RAM. The mixer runs one step per pair of output frames.
#pragma once

#include "psx_types.h"

// One reverb step on i16-range inputs; `write_enable` (control bit 7) lets it write the work area.
// Leaves the outputs in g_spu.rev_out_l / rev_out_r and advances the work-area position.
void reverb_step(s32 in_l, s32 in_r, bool write_enable);
