// Stand-in until the function tracer, the slice diagnostics and the watchdog thread land: see
// session_diag_standin.h.
#include "core/session_diag_standin.h"

u64 g_fntrace_seq = 0;
const PsxFnTraceEntry* g_fntrace_ring = nullptr;

void fntrace_set_game_range(u32, u32) {}

u64 g_slice_fired = 0, g_slice_irq_taken = 0;
u32 g_slice_exit_pc = 0, g_slice_exit_reason = 0, g_slice_exit_iter = 0, g_slice_exit_dispatchable = 0,
    g_slice_exit_dirty = 0, g_slice_exit_in_text = 0, g_slice_exit_want = 0;

void starvation_ring_reset() {}
void freeze_heartbeat_start(const char*) {}
