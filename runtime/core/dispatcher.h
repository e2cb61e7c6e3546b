// The guest-address dispatcher: the main loop of guest execution. It finds the host function for each
// guest address and calls it; generated functions write where to go next into next_pc and return, so
// guest calls never nest on the host stack.
#pragma once

#include "psx_bios.h"
#include "psx_cpu.h"

extern u32 g_psx_dispatch_depth;  // nesting of the loop; 0 = the outermost level is not running
extern u32 g_psx_call_bail;       // an unexpected return is unwinding nested levels
extern u64 g_psx_bail_first, g_psx_bail_resolved, g_psx_bail_flattened;
extern u64 g_dispatch_static_hits;
extern u32 g_psx_cps_mode;        // generated code uses the resumable call form
extern u32 g_psx_last_fn_entry;   // the entry of the generated function last entered
extern i32 g_psx_precise_slice;
// Sets g_psx_precise_slice when PSX_PRECISE_SLICE begins with "1", clears it otherwise.
void psx_precise_slice_init_from_env();

// Run until nothing is pending; run a guest subroutine until it returns to `ret` with the stack pointer
// it started with. Both forward to the active BIOS back end; without one they run the loop with no
// compiled BIOS code.
void psx_dispatch(CPUState* cpu, u32 pc);
void psx_dispatch_call(CPUState* cpu, u32 pc, u32 ret);

// The loop itself, over one back end's dispatch table (rows sorted by physical address).
void psx_dispatch_impl(CPUState* cpu, u32 pc, u32 ret, const PsxBiosDispatchEntry* table, u32 count);

// 1 unless pc is 0 or the exception sentinel 0x80000048.
int psx_is_dispatchable(u32 pc);

void psx_bail_record(u32 site, u32 site_sp, u32 wild_pc, u32 guest_sp);
void psx_bail_ledger_top(u32* site, u32* wild_pc, u32* site_sp, u32* guest_sp, u64* count, u32* unique);
void psx_ra_tripwire(CPUState* cpu, u32 prev_ra, u32 pc, u32 site);

void psx_cps_mark_bios_ctor();
void psx_cps_mark_game_ctor();
