// The guest-address dispatcher: the main loop of guest execution. It finds the host function for each
// guest address and calls it; generated functions write where to go next into next_pc and return, so
// guest calls never nest on the host stack.
#pragma once

#include "core/code_tracking.h"
#include "core/execution_hooks.h"
#include "execution/bios_hle.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_dispatch.h"
#include "psx_precise_slice.h"

extern u32 g_psx_dispatch_depth;  // nesting of the loop; 0 = the outermost level is not running
extern u64 g_psx_bail_first, g_psx_bail_resolved;
extern u64 g_dispatch_static_hits;
extern u32 g_psx_cps_mode;  // generated code uses the resumable call form

// Run until nothing is pending; run a guest subroutine until it returns to `ret` with the stack pointer
// it started with. Both forward to the active BIOS back end; without one they run the loop with no
// compiled BIOS code.
void psx_dispatch(CPUState* cpu, u32 pc);
void psx_dispatch_call(CPUState* cpu, u32 pc, u32 ret);
// psx_dispatch for an exception handler's run, whose escapes land in `frame`: 1 when the handler's RFE
// ended it, which it then does by returning here rather than by the escape's jump (a BIOS back end's loop
// still jumps).
int psx_dispatch_handler(CPUState* cpu, u32 pc, const void* frame);

// Sets g_psx_precise_slice when PSX_PRECISE_SLICE begins with "1", clears it otherwise.
void psx_precise_slice_init_from_env();
void psx_precise_slice_set(i32 mode);

// The in-place call's loop that is about to step (psx_dispatch.h holds the rest of what its sites keep).
extern PsxDirectRunner g_psx_direct_next;  // the loop whose step is about to run g_psx_direct_next_pc
extern u32 g_psx_direct_next_pc;           // never a function address (1) while no step is about to
// Works g_psx_direct_watched out again, and the function trace's part of it (g_psx_fntrace_watched: every
// watch but the hooks the loop tries first, which the record does not look at, and a game start waiting to
// be noticed, which the trace tests in place); every owner of one of the watches calls it where it
// switches.
extern u32 g_psx_fntrace_watched;
void psx_direct_watch_refresh();

// 1 unless pc is 0 or the exception sentinel 0x80000048.
int psx_is_dispatchable(u32 pc);

void psx_bail_record(u32 site, u32 site_sp, u32 wild_pc, u32 guest_sp);
void psx_bail_ledger_top(u32* site, u32* wild_pc, u32* site_sp, u32* guest_sp, u64* count, u32* unique);
void psx_ra_tripwire(CPUState* cpu, u32 prev_ra, u32 pc, u32 site);
