// Traps and the fatal halt: guest conditions that are not emulated further end the run here. Every
// trap writes its message as the crash note "psx_crash.txt" and halts.
#pragma once

#include "core/fatal_halt.h"
#include "psx_cpu.h"
#include "psx_traps.h"

extern u64 g_sentinel_reach_traps;
extern u32 g_sentinel_reach_async;
extern u64 g_async_rfe_fire_count;
extern u32 g_async_rfe_resume_pc;  // a pending return-from-exception resume PC; 0 = none
// How many guest jumps to 0 were made (psx_guest_jump_to_zero). Such a jump ends the run, however deeply
// it nests: a level that sees the count move while its step or its call ran ends there too, instead of
// taking the 0 left in next_pc for a return. An interrupt handler's run is its own: the count it found is
// put back when it ends.
extern u64 g_psx_zero_jumps;
// How many guest jumps to 0 were made (psx_guest_jump_to_zero). Such a jump ends the run, however deeply
// it nests: a level that sees the count move while its step or its call ran ends there too, instead of
// taking the 0 left in next_pc for a return. An interrupt handler's run is its own: the count it found is
// put back when it ends.
extern u64 g_psx_zero_jumps;

// Writes the message as the crash note (replacing the last one), then halts with it.
[[noreturn]] void trap_crash(const char* message);

// Enters the general exception vector for a synchronous exception (ExcCode `code`) of the instruction
// at `pc`: EPC is that instruction, or the branch before it when it sat in a delay slot (then Cause's
// BD bit is set); SR pushes its interrupt-enable and mode bits. Returns the vector, also left in next_pc.
u32 psx_raise_guest_exception(CPUState* cpu, u32 code, u32 pc, bool delay_slot);

// Writes the crash note without halting (the note of the last trap wins).
void psx_write_crash_note(const char* message);

// The reason of the last guest jump to address 0 (psx_guest_jump_to_zero), or null when none was made;
// forgotten again by psx_guest_stop_reason_clear, for a console that starts a new run.
const char* psx_guest_stop_reason();
void psx_guest_stop_reason_clear();
