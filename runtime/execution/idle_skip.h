// Idle-loop skipping: a guest loop that only waits for an interrupt jumps time to the next event. The
// loop's shape is learnt over a few visits of one interrupt check point (cycles per iteration, the
// register or audited RAM counter that counts down by one); once stable, whole iterations are skipped
// up to the next event the guest could observe, and the counter is lowered as if they had run. A poll
// whose body checks at other points too (a call to a service, whose branches check) is skipped only when
// it is pure: the same registers at the watched point every iteration, no store and no device read.
#pragma once

#include "psx_cpu.h"
#include "psx_idle_skip.h"

extern int g_idle_skip_ext;  // store-counter loops too (the audited sites below)

extern u64 g_idle_skip_count;
extern u64 g_idle_skip_cycles;
extern u32 g_idle_skip_last_pc;
extern u32 g_idle_skip_last_quantum;

// 0 while netplay or the self-check runs; else the switch.
int psx_idle_skip_is_enabled();
// Called by the interrupt check when nothing is pending; may jump time.
void psx_idle_note_check(CPUState* cpu, u32 resume_pc);
// After a state load: no check point watched, streak 0, no snapshot, last cycle := now.
void psx_idle_skip_reset_tracking();

// Cycles to the next event the guest can observe: VBlank, or an interrupt I_MASK lets through (at least 1).
u32 devices_cycles_to_next_idle_event();
u32 psx_idle_cycles_to_next_observable_event();

// Configuration from the start-up: how idle skip writes guest words, the cells that record the guest's
// last store (null selects an internal dummy), and the audited store-counter loop sites (at most 16).
void psx_idle_skip_set_host_writer(void (*writer)(u32 address, u32 value));
void psx_idle_skip_set_store_tracker(int* tracking, u32* last_address, u32* last_value);
void psx_idle_skip_set_store_counter_sites(const u32* addresses, int count);
int psx_idle_skip_store_counter_site_count();

// Cycles to the next interrupt that I_MASK lets through; 0xFFFFFFFF = none.
u32 cycles_to_next_event();
