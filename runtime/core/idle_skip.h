// Idle-loop skipping: a guest loop that only waits for an interrupt jumps time to the next event.
#pragma once

#include "psx_cpu.h"

extern int g_idle_skip_enabled;  // -1 until the start-up decides
extern int g_idle_skip_ext;      // store-counter loops too (the audited sites below)

int psx_idle_skip_is_enabled();
// Called by the interrupt check when nothing is pending; may jump time.
void psx_idle_note_check(CPUState* cpu, u32 resume_pc);
// After a state load: idle PC 0, streak 0, no snapshot, last cycle := now.
void psx_idle_skip_reset_tracking();

// Configuration from the start-up: how idle skip writes guest words, the cells that record the guest's
// last store (null selects an internal dummy), and the audited store-counter loop sites (at most 16).
void psx_idle_skip_set_host_writer(void (*writer)(u32 address, u32 value));
void psx_idle_skip_set_store_tracker(int* tracking, u32* last_address, u32* last_value);
void psx_idle_skip_set_store_counter_sites(const u32* addresses, int count);
int psx_idle_skip_store_counter_site_count();
