// The debug server's hooks into the runtime. Nothing starts the server in this system: the hooks that
// trace accesses have empty bodies, and the registered context and store PC are plain state.
#pragma once

#include "core/service_hooks.h"
#include "psx_types.h"

struct CPUState;

// Fills the debug server's group of the console's service table (core/service_hooks.h), through which
// alone the console calls the hooks below; start-up calls it before the guest runs.
void debug_register_console_hooks();

void debug_server_set_cpu(CPUState* cpu);
// Stops the server when it runs.
void debug_server_shutdown();
void debug_server_trace_mmio_read(u32 address, u32 value, u32 size);
void debug_server_trace_mmio_write(u32 address, u32 value, u32 size);
void debug_server_trace_ram_read_watch(u32 offset, u32 value);
void debug_server_trace_dispatch(u32 address);
// Serves at most one pending request; nothing is ever pending without the server.
void debug_server_poll();
// Holds the emulation while a debugger has paused it; nothing ever pauses without the server.
void debug_server_wait_if_paused();
void debug_server_get_status(int* listening, u32* port, const char** last_error);
void debug_server_log_restore_event(u32 kind, u32 pc, u32 value);
void debug_server_log_thread_event(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc);
// The TCP link's health, for the freeze reports: the longest send stall and the clients dropped (0 without
// the server).
u64 debug_server_tcp_send_stall_ms();
u64 debug_server_tcp_clients_dropped();
