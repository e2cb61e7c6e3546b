#include "execution/machine_hooks.h"

#include "core/execution_hooks.h"
#include "execution/crash_report.h"
#include "execution/data_shards.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/freeze_watchdog.h"
#include "execution/idle_skip.h"
#include "execution/interpreter.h"
#include "execution/lockstep.h"
#include "execution/parity_trace.h"

namespace {

// After the clock was set anew, the idle-loop watch, the interpreter's delayed load and the RAM-code
// loop's ambient interrupt state start again from it.
void cycles_resynced()
{
    psx_idle_skip_reset_tracking();
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void fatal_dump(const char* reason)
{
    psx_crash_trace_dump(reason, nullptr);
    freeze_heartbeat_fatal_dump(reason);
}

}  // namespace

void execution_register_machine_hooks()
{
    CoreExecutionHooks& h = g_core_execution_hooks;
    h.lockstep_read = ls_read_hook;
    h.lockstep_write = ls_write_hook;
    h.lockstep_unreplayable = ls_shadow_record_unreplayable;
    h.shard_read = ds_note_read;
    h.shard_write = ds_note_write;
    h.shard_dma_write = ds_note_dma_write;
    h.parity_write = parity_trace_note_write;
    h.interpreter_special_refresh = interp_special_refresh;
    h.direct_watch_refresh = psx_direct_watch_refresh;
    h.cycles_resynced = cycles_resynced;
    h.fatal_dump = fatal_dump;
}
