#include "devices/interrupt_diag.h"

#include "mods/mod_hooks.h"

static i32 s_snapshot_host_call_depth = 0;

void psx_snapshot_host_call_begin() { s_snapshot_host_call_depth++; }

i32 psx_snapshot_host_call_end()
{
    if (s_snapshot_host_call_depth > 0)
        s_snapshot_host_call_depth--;
    return s_snapshot_host_call_depth;
}

void psx_snapshot_host_call_reset() { s_snapshot_host_call_depth = 0; }
i32 psx_snapshot_host_call_depth() { return s_snapshot_host_call_depth; }
void psx_snapshot_host_call_restore(i32 depth) { s_snapshot_host_call_depth = depth; }

// Stand-in until interrupt resume contexts are recorded: none ever is, so only the host-call and mod
// guards decide.
int psx_irq_resume_context_snapshot_safe_at(u32)
{
    return (psx_mod_function_entry_active() || s_snapshot_host_call_depth > 0) ? 0 : 1;
}
u32 psx_irq_resume_context_snapshot_site() { return 0; }
u32 psx_irq_resume_context_snapshot_pc() { return 0; }
