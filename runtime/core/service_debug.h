// The debug server's group of the console's service table: the routines the console calls into the server,
// which the server installs when the program starts, and the switches it sets that the console's hot paths
// test. Each service's group is its own object in its own header, with no aggregate of them all, so a file
// that reaches this service sees and rebuilds for no other's group. An empty slot does nothing and answers 0,
// so the console runs the same without the server.
#pragma once

#include "psx_types.h"

struct CPUState;
struct ReportText;

struct CoreDebugHooks {
    void (*trace_dispatch)(u32 address);
    void (*thread_event)(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc);
    u64 (*tcp_send_stall_ms)();
    u64 (*tcp_clients_dropped)();
    void (*trace_mmio_read)(u32 address, u32 value, u32 size);
    void (*trace_mmio_write)(u32 address, u32 value, u32 size);
    void (*trace_ram_read_watch)(u32 offset, u32 value);  // only while g_ram_read_watch_active
    void (*poll)();                                       // serves at most one pending request
    void (*wait_if_paused)();                             // holds the emulation while a debugger paused it
    // One dispatch into RAM code, only while g_debug_dispatch_watch is set; 1 when the break fired.
    int (*dispatch_watch)(u32 address, CPUState* cpu);
    void (*restore_event)(u32 kind, u32 pc, u32 value);
    void (*get_status)(int* listening, u32* port, int* last_error);  // last_error: an errno, 0 for none
    // One section of the freeze dump, named by its key, as one JSON value of at most `limit` entries;
    // written into the dump's text, without allocating (the fatal dump runs in a signal handler).
    void (*freeze_dump_section)(ReportText* out, const char* section, u32 limit);
};
extern CoreDebugHooks g_core_service_debug;

// The server installs its group with this, leaving the other services' as they are; null empties it.
void core_service_install_debug(const CoreDebugHooks* hooks);

// State of the console that the server sets. The bus tests the read watch's flag (also read by the
// contract's load fast path, include/psx_cycles.h) and calls the group only while it is set.
extern int g_ram_read_watch_active;  // a RAM read watch is armed
inline void core_service_set_ram_read_watch(int active) { g_ram_read_watch_active = active; }
// Set while the server's cycle watch or dirty-RAM break is armed: the RAM-code loop then reports each
// dispatch into RAM code through the group, and tests only this flag otherwise.
extern int g_debug_dispatch_watch;
inline void core_service_set_dispatch_watch(int armed) { g_debug_dispatch_watch = armed; }

// The group's routines as plain functions, for callers and for the generated code's slot table. Those on
// a hot path (every dispatch, I/O access, watched load and interrupt delivery, the interrupt check's
// polls) test their slot in place.
inline void core_service_trace_dispatch(u32 address)
{
    if (g_core_service_debug.trace_dispatch)
        g_core_service_debug.trace_dispatch(address);
}
void core_service_thread_event(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc);
u64 core_service_tcp_send_stall_ms();
u64 core_service_tcp_clients_dropped();
inline void core_service_trace_mmio_read(u32 address, u32 value, u32 size)
{
    if (g_core_service_debug.trace_mmio_read)
        g_core_service_debug.trace_mmio_read(address, value, size);
}
inline void core_service_trace_mmio_write(u32 address, u32 value, u32 size)
{
    if (g_core_service_debug.trace_mmio_write)
        g_core_service_debug.trace_mmio_write(address, value, size);
}
inline void core_service_trace_ram_read_watch(u32 offset, u32 value)
{
    if (g_core_service_debug.trace_ram_read_watch)
        g_core_service_debug.trace_ram_read_watch(offset, value);
}
inline void core_service_debug_poll()
{
    if (g_core_service_debug.poll)
        g_core_service_debug.poll();
}
void core_service_debug_wait_if_paused();
inline int core_service_debug_dispatch_watch(u32 address, CPUState* cpu)
{
    return g_core_service_debug.dispatch_watch ? g_core_service_debug.dispatch_watch(address, cpu) : 0;
}
inline void core_service_debug_restore_event(u32 kind, u32 pc, u32 value)  // at every interrupt's return
{
    if (g_core_service_debug.restore_event)
        g_core_service_debug.restore_event(kind, pc, value);
}
// Without the server: not listening, port 0 and no error. Any output may be null.
void core_service_debug_status(int* listening, u32* port, int* last_error);
// The server's freeze-dump section `section` added to `out`: 1 when the server's hook wrote it, 0 without
// one (the dump then writes the empty list itself).
int core_service_freeze_dump_section(ReportText* out, const char* section, u32 limit);
