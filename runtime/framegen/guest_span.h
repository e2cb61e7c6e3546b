// Guest code run inside a render pass, as the pass callbacks run the game's drawing routine.
#pragma once

#include "psx_types.h"

struct CPUState;

// Runs the guest from `start` until it reaches `stop` (at most 1,000,000 instructions); 1 on success.
// 0 without a context or outside a pass.
int psx_mod_run_guest_span(CPUState* cpu, u32 start, u32 stop);
