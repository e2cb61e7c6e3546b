// The hooks the console calls into the debug server. The dispatch, restore and thread traces are empty by
// design: the debug server keeps no record of them (the MMIO hooks record in trace_rings.cpp). The
// dispatch trace's and the restore event's slots are left empty, so that the dispatcher's every table row
// and every interrupt's return test a null slot in place of calling a body that does nothing. The poll,
// the pause (overrides.cpp), the status and the TCP link's health are the server's own.
#include "core/diag_rings.h"
#include "core/guest_position.h"
#include "core/service_debug.h"
#include "debug/crash_feeds.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/overrides.h"
#include "debug/trace_rings.h"
#include "psx_cpu.h"

u32 debug_server_set_cpu(CPUState* cpu)
{
    core_service_set_debug_cpu(cpu);
    // The guest cycle profile samples the registered guest (every 4,096 cycles unless PSX_GCP_PERIOD says
    // otherwise) for the profiling commands and the freeze reports.
    return cpu ? guest_cycle_profile_install() : 0;
}
void debug_server_trace_dispatch(u32) {}
void debug_server_log_thread_event(u32, CPUState*, u32, u32, u32) {}

namespace {

u64 tcp_send_stall_ms() { return debug_server_get_tcp_stall_ms(); }
u64 tcp_clients_dropped() { return static_cast<u64>(debug_server_get_tcp_drops()); }

}  // namespace

// The MMIO trace slots are filled only while the rings record, so that without the server every I/O
// access tests an empty slot in place of calling a hook that returns at once.
void debug_console_hooks_fill_mmio_trace(CoreDebugHooks* hooks, bool recording)
{
    hooks->trace_mmio_read = recording ? debug_server_trace_mmio_read : nullptr;
    hooks->trace_mmio_write = recording ? debug_server_trace_mmio_write : nullptr;
}

void debug_register_console_hooks()
{
    CoreDebugHooks hooks = {};
    hooks.thread_event = debug_server_log_thread_event;
    hooks.tcp_send_stall_ms = tcp_send_stall_ms;
    hooks.tcp_clients_dropped = tcp_clients_dropped;
    debug_console_hooks_fill_mmio_trace(&hooks, trace_rings_allocated());
    hooks.trace_ram_read_watch = debug_server_trace_ram_read_watch;
    hooks.poll = debug_server_poll;
    hooks.wait_if_paused = debug_server_wait_if_paused;
    hooks.dispatch_watch = debug_server_dirty_break_maybe_pause;
    hooks.get_status = debug_server_get_status;
    hooks.freeze_dump_section = debug_server_freeze_dump_section;
    core_service_install_debug(&hooks);
}
