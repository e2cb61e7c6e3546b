// Precise slices: at the start of a compiled game-text block near a device event, the block may run
// in the interpreter instead, so that an interrupt arrives at the exact instruction.
#pragma once

#include "psx_cpu.h"

// 1 while a slice runs; calls are interpreted then, and the load shortcuts stand back.
extern int g_precise_mode;

// 0: run the compiled block; non-zero: the slice ran it and next_pc says where the guest goes on.
int psx_slice_block_impl(CPUState* cpu, u32 block_pc, u32 block_cycles, int force);
