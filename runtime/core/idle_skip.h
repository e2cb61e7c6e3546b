// Idle-loop skipping: a guest loop that only waits for an interrupt jumps time to the next event.
#pragma once

#include "psx_cpu.h"

extern int g_idle_skip_enabled;  // -1 until known

int psx_idle_skip_is_enabled();
// Called by the interrupt check when nothing is pending; may jump time.
void psx_idle_note_check(CPUState* cpu, u32 resume_pc);
// After a state load: idle PC 0, streak 0, no snapshot, last cycle := now.
void psx_idle_skip_reset_tracking();
