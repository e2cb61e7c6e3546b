/*
 * Runs guest code only while a render pass is active, and notes each run's outcome with the
 * transaction before returning it.
 */
#include "framegen/guest_span.h"

#include "core/service_framegen.h"
#include "execution/span_runs.h"
#include "framegen/transaction.h"

int psx_mod_run_guest_span(CPUState* cpu, u32 start, u32 stop)
{
    if (!cpu || !g_psx_render_pass_active)
        return 0;
    const bool ok = dirty_ram_run_span(cpu, start, stop, 1000000);
    transaction_note_span(ok ? 1 : 0);
    return ok ? 1 : 0;
}
