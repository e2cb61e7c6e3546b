// Stand-in until the debug server lands: no server runs, so the trace and watch hooks record nothing.
#include "debug/debug_server.h"
#include "psx_cpu.h"


int g_ram_read_watch_active = 0;

void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }
void debug_server_trace_mmio_read(u32, u32, u32) {}
void debug_server_trace_mmio_write(u32, u32, u32) {}
// No watch can be armed without the server, so there is never a window to record into.
void debug_server_trace_ram_read_watch(u32, u32) {}
void debug_server_trace_dispatch(u32) {}
void debug_server_poll() {}
void debug_server_wait_if_paused() {}

void debug_server_get_status(int* listening, u32* port, const char** last_error)
{
    if (listening)
        *listening = 0;
    if (port)
        *port = 0;
    if (last_error)
        *last_error = nullptr;
}

void debug_server_log_restore_event(u32, u32, u32) {}
void debug_server_log_thread_event(u32, CPUState*, u32, u32, u32) {}

u64 debug_server_tcp_send_stall_ms() { return 0; }
u64 debug_server_tcp_clients_dropped() { return 0; }

// The core reaches the server only through its service table, filled as the program loads.
namespace {
const bool s_core_hooks_filled = [] {
    CoreDebugHooks hooks = {};
    hooks.trace_dispatch = debug_server_trace_dispatch;
    hooks.thread_event = debug_server_log_thread_event;
    hooks.tcp_send_stall_ms = debug_server_tcp_send_stall_ms;
    hooks.tcp_clients_dropped = debug_server_tcp_clients_dropped;
    core_service_install_debug(&hooks);
    return true;
}();
}  // namespace
