// Interrupt diagnostics and snapshot safety: how deep the host is inside guest code it called.
#pragma once

#include "psx_types.h"

void psx_snapshot_host_call_begin();
i32 psx_snapshot_host_call_end();
void psx_snapshot_host_call_reset();
i32 psx_snapshot_host_call_depth();
void psx_snapshot_host_call_restore(i32 depth);

// Whether a save state may be taken with the guest resuming at `pc`: never while a mod's guest-function
// call or a host call into guest code runs; otherwise yes while no interrupt resume context is recorded.
int psx_irq_resume_context_snapshot_safe_at(u32 pc);
u32 psx_irq_resume_context_snapshot_site();  // kind of the recorded context, 0 none
u32 psx_irq_resume_context_snapshot_pc();

// The interrupt check's counters as the freeze watchdog samples them.
struct PsxInterruptFreezeDiag {
    u64 total_checks;
    i32 dispatch_count;
    i32 in_exception;
    s64 cooldown;  // cycles left of the post-exception cooldown, 0 when none
    u64 exception_entries, reentry_blocks;
};
void psx_get_freeze_diag(PsxInterruptFreezeDiag* out);
extern u64 g_vblank_deliver_count;  // VBlank interrupts delivered to the guest
