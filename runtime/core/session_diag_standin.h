// Diagnostics of the guest execution core that the session build resets and the session end prints:
// the function-trace ring, the scheduler's slice counters, the starvation ring and the freeze watchdog.
// Stand-in until the function tracer, the slice diagnostics and the watchdog thread land: the ring is
// absent (no entries), the counters stay zero and no watchdog thread runs.
#pragma once

#include "psx_types.h"

// One entry of the function-trace ring: frame, target, ra, a0, a1, three further words, sp.
struct PsxFnTraceEntry {
    u32 frame, target, ra, a0, a1, w5, w6, w7, sp;
};
constexpr u32 kPsxFnTraceRingEntries = 4194304;  // entry k lives at index k & 0x3FFFFF
extern u64 g_fntrace_seq;
extern const PsxFnTraceEntry* g_fntrace_ring;  // null while no trace is kept

void fntrace_set_game_range(u32 entry_pc, u32 end);

extern u64 g_slice_fired, g_slice_irq_taken;
extern u32 g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty,
    g_slice_exit_in_text, g_slice_exit_want;

void starvation_ring_reset();
void freeze_heartbeat_start(const char* name);
