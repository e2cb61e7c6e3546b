// The reverb unit: reflections, comb taps and two all-pass filters over a ring (the work area) that
// runs from the reverb base to the top of sound RAM. The mixer runs one step per pair of output frames.
#pragma once

#include "psx_types.h"

// The work area's addressing from the registers, worked out once for the steps of a chunk (the registers
// hold still while it renders): its base and size, and each tap's offset from the position, wrapped.
enum : u32 { REVERB_TAPS = 28 };
struct ReverbTaps {
    u32 base, size;
    u32 offset[REVERB_TAPS];
};
ReverbTaps reverb_taps();

// One reverb step on i16-range inputs with the taps of the current registers; `write_enable` (control
// bit 7) lets it write the work area. Leaves the outputs in g_spu.rev_out_l / rev_out_r and advances
// the work-area position.
void reverb_step(const ReverbTaps& taps, s32 in_l, s32 in_r, bool write_enable);
