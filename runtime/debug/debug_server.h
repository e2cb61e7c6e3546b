// The debug server's hooks into the runtime. Nothing starts the server in this system: the hooks that
// trace accesses have empty bodies, and the registered context and store PC are plain state.
#pragma once

#include "psx_types.h"

struct CPUState;

extern CPUState* debug_cpu_ptr;
extern u32 g_debug_last_store_pc;       // guest PC of the store in progress
extern u32 g_debug_current_func_addr;   // guest function being executed
extern int g_ram_read_watch_active;     // a RAM read watch is armed

void debug_server_set_cpu(CPUState* cpu);
void debug_server_trace_mmio_read(u32 address, u32 value, u32 size);
void debug_server_trace_mmio_write(u32 address, u32 value, u32 size);
void debug_server_trace_ram_read_watch(u32 offset, u32 value);
