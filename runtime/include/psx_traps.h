// The traps generated code raises: BREAK, the overflow exception of ADD, ADDI and SUB, a misaligned
// access, and a jump to a guest address with no host function.
#pragma once

#include "psx_cpu.h"

[[noreturn]] void psx_break(CPUState* cpu, u32 code, u32 pc);
// Overflow of ADD, ADDI or SUB in compiled code, with next_pc holding the instruction's PC: raises the
// guest's overflow exception, so next_pc leaves holding the exception vector.
void psx_arith_overflow(CPUState* cpu);
[[noreturn]] void psx_unaligned_access(CPUState* cpu, u32 address, u32 pc);

// A guest address with no host function: follows simple trampolines, or records and traps. When it
// returns, next_pc says where to continue (0 = stop dispatching).
void psx_unknown_dispatch(CPUState* cpu, u32 target, u32 normalised);
