// The traps generated code raises: BREAK, the overflow exception of ADD, ADDI and SUB, a misaligned
// access, a jump to a guest address with no host function, a register jump to address 0, and a shared body
// entered at no label of its own.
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

// A jump at `from` to address 0, the dispatch loop's "none": next_pc := 0 with no interrupt check there (one
// would be taken with resume PC 0), and the run stops, at every level of a nested dispatch. The reason,
// "guest jump to 0x00000000 from 0x<from>", goes to the log and stays for the run's end report.
void psx_guest_jump_to_zero(CPUState* cpu, u32 from);

// A shared body of a routine with several entries (`body`, its first guest address) called with an entry
// that is none of its labels. Only its forwarders call it, each with its own label, so this is a fault of
// the generated code: the run ends with a report naming both, the guest state as the body found it.
[[noreturn]] void psx_alias_body_bad_entry(CPUState* cpu, u32 body, u32 entry);

// Blocks that several generated functions hold alike, compiled once (their first guest address `first`),
// called with a place that none of their holders goes on at: a fault of the generated code, reported as
// the alias body's is.
[[noreturn]] void psx_shared_blocks_bad_entry(CPUState* cpu, u32 first, u32 place);
