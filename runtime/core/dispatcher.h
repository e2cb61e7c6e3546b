// The guest-address dispatcher: the main loop of guest execution. It finds the host function for each
// guest address and calls it; generated functions write where to go next into next_pc and return, so
// guest calls never nest on the host stack.
#pragma once

#include "core/bios_hle.h"
#include "core/code_tracking.h"
#include "core/service_hooks.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_dispatch.h"
#include "psx_precise_slice.h"

extern u32 g_psx_dispatch_depth;  // nesting of the loop; 0 = the outermost level is not running
extern u64 g_dispatch_static_hits;
extern u32 g_psx_cps_mode;        // generated code uses the resumable call form

// Run until nothing is pending; run a guest subroutine until it returns to `ret` with the stack pointer
// it started with. Both forward to the active BIOS back end; without one they run the loop with no
// compiled BIOS code.
void psx_dispatch(CPUState* cpu, u32 pc);
void psx_dispatch_call(CPUState* cpu, u32 pc, u32 ret);

// None of the hooks the dispatcher tries before anything else on a target is set.
inline bool psx_dispatch_first_hooks_off()
{
    return !g_psx_mod_guest_functions && !g_psx_bios_hle_hook && !g_psx_func_override_hook;
}

// 1 unless pc is 0 or the exception sentinel 0x80000048.
int psx_is_dispatchable(u32 pc);

void psx_bail_record(u32 site, u32 site_sp, u32 wild_pc, u32 guest_sp);
void psx_bail_ledger_top(u32* site, u32* wild_pc, u32* site_sp, u32* guest_sp, u64* count, u32* unique);
void psx_ra_tripwire(CPUState* cpu, u32 prev_ra, u32 pc, u32 site);
