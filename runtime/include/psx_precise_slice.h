// Precise slices as generated code meets them: the switch, and the gate a compiled block of the game
// text passes at its start, which runs the block in the interpreter near a device event.
#pragma once

#include "psx_cpu.h"

extern i32 g_psx_precise_slice;

// At a block's start (its first PC and cycle count; `force` for blocks always sliced in the mode):
// 0 to run the compiled block; 1 when the slice ran it and next_pc says where the guest goes on.
// PSX_PRECISE_ALWAYS=1 slices every block; PSX_PRECISE_MARGIN widens the window by that many cycles.
int psx_slice_block_impl(CPUState* cpu, u32 block_pc, u32 block_cycles, int force);
