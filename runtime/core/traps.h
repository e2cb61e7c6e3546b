// Traps and the fatal halt: guest conditions that are not emulated further end the run here. Every
// trap writes its message as the crash note "psx_crash.txt" and halts.
#pragma once

#include "psx_cpu.h"

extern const char* g_psx_fatal_reason;  // the first fatal reason; null while healthy
extern u64 g_sentinel_reach_traps;
extern u32 g_sentinel_reach_async;
extern u64 g_async_rfe_fire_count;
extern u32 g_async_rfe_resume_pc;  // a pending return-from-exception resume PC; 0 = none

// Writes the message as the crash note (replacing the last one), then halts with it.
[[noreturn]] void trap_crash(const char* message);
// Writes the crash report and the fatal freeze dump once, then ends the process with exit code 1 (or,
// while the debug server listens, parks the emulation and keeps serving it).
[[noreturn]] void psx_fatal_halt(const char* reason);

[[noreturn]] void psx_break(CPUState* cpu, u32 code, u32 pc);
// Overflow of ADD, ADDI or SUB in compiled code, with next_pc holding the instruction's PC: raises the
// guest's overflow exception, so next_pc leaves holding the exception vector.
void psx_arith_overflow(CPUState* cpu);
[[noreturn]] void psx_unaligned_access(CPUState* cpu, u32 address, u32 pc);
// Enters the general exception vector for a synchronous exception (ExcCode `code`) of the instruction
// at `pc`: EPC is that instruction, or the branch before it when it sat in a delay slot (then Cause's
// BD bit is set); SR pushes its interrupt-enable and mode bits. Returns the vector, also left in next_pc.
u32 psx_raise_guest_exception(CPUState* cpu, u32 code, u32 pc, bool delay_slot);

// A guest address with no host function: follows simple trampolines, or records and traps. When it
// returns, next_pc says where to continue (0 = stop dispatching).
void psx_unknown_dispatch(CPUState* cpu, u32 target, u32 normalised);

// Writes the crash note without halting (the note of the last trap wins).
void psx_write_crash_note(const char* message);
