// The entries of the runtime callback table that the overlay loader provides itself. The table is filled
// by overlay_loader_callbacks (overlay_loader.h).
#pragma once

#include "psx_types.h"

struct CPUState;

// Set by psx_native_bad_entry; the loader reads and clears it after every native call.
extern i32 g_native_bad_entry;

// A guest call made by module code that runs to its end through the dispatcher.
void overlay_dispatch_call_probed(CPUState* cpu, u32 target, u32 return_pc);
// The interrupt check at a block end of module code, without and with the place to resume. The start-up
// switches may suppress it (all of them, all but every N-th, those for a CD-ROM interrupt alone, those
// within a cycle budget of the last) or hide a pending CD-ROM interrupt from it.
void overlay_ci_wrapper(CPUState* cpu);
void overlay_ci_at_wrapper(CPUState* cpu, u32 pc);
// Charges guest cycles (scaled by the guest clock) and services the devices at their deadline.
void overlay_cpu_charge(u32 cycles, u32 unused);
// Module code reports an entry it cannot run (a resume token of none of its resume points) or a word
// it leaves to the interpreter; `owner` is the function's entry.
void psx_native_bad_entry(CPUState* cpu, u32 owner, u32 pc);
// The last report and the count of reports; each output may be null.
void overlay_loader_bad_entry_stats(u32* owner, u32* pc, u64* count);
// Starts the count of suppressed checks again; the count.
void overlay_irq_counters_reset();
u64 overlay_irq_suppressed_count();
// Starts the classes of overlay_loader_get_ci_skip_diag (overlay_diagnostics.h) again; the loader's reset.
void overlay_ci_diag_reset();
// The check counter and the suppressed count, kept across a shadow comparison so that it leaves the
// rate limit where the game's own calls had it.
void overlay_irq_counters_save(u32* calls, u64* suppressed);
void overlay_irq_counters_restore(u32 calls, u64 suppressed);
