#include "debug/debug_server.h"

CPUState* debug_cpu_ptr = nullptr;
u32 g_debug_last_store_pc = 0;
u32 g_debug_current_func_addr = 0;
int g_ram_read_watch_active = 0;

void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }
void debug_server_trace_mmio_read(u32, u32, u32) {}
void debug_server_trace_mmio_write(u32, u32, u32) {}
// No watch can be armed without the server, so there is never a window to record into.
void debug_server_trace_ram_read_watch(u32, u32) {}
