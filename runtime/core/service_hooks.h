// What the core shares with the services above it (the debug server, the mods): the guest position
// they read, and a table of their routines, one group per service, that each service installs when the
// program starts. The core calls only through the table, and an empty slot does nothing and answers 0,
// so the core runs the same with no service installed.
#pragma once

#include "psx_guest_position.h"
#include "psx_types.h"

struct CPUState;

extern CPUState* debug_cpu_ptr;           // the running guest's registers, once registered
extern u32 g_debug_current_func_addr;     // guest function being executed

extern u32 g_psx_mod_guest_functions;     // active mod guest-function plug-ins
// Filled by the mods: non-zero when a function override handled the call at the physical address.
extern int (*g_psx_func_override_hook)(CPUState* cpu, u32 phys);

u32 debug_guest_ra();  // the running guest's ra, 0 before a CPU is registered

// The debug server's group.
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
    void (*restore_event)(u32 kind, u32 pc, u32 value);
    void (*get_status)(int* listening, u32* port, const char** last_error);
};

// The mods' group.
struct CoreModHooks {
    int (*dispatch_guest_function)(CPUState* cpu, u32 pc);  // 1 when a plug-in ran the function at pc
    void (*function_dispatched)(u32 target);                // the mod plan's trigger addresses
    void (*text_dispatched)(CPUState* cpu, u32 target);     // the text translator
    void (*counter_add)(const char* name, u32 amount);      // the mods' named statistics counters
};

struct CoreServiceHooks {
    CoreDebugHooks debug;
    CoreModHooks mods;
};
extern CoreServiceHooks g_core_service_hooks;

// Each service installs its own group with these, leaving the others' as they are; null empties it.
void core_service_install_debug(const CoreDebugHooks* hooks);
void core_service_install_mods(const CoreModHooks* hooks);

// State of the console that a service sets. The bus tests the read watch's flag (also read by the
// contract's load fast path, include/psx_cycles.h) and calls the debug group only while it is set.
extern int g_ram_read_watch_active;  // a RAM read watch is armed
inline void core_service_set_ram_read_watch(int active) { g_ram_read_watch_active = active; }
inline void core_service_set_debug_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }

// The table's routines as plain functions, for callers and for the generated code's slot table. Those
// on a hot path (every dispatch, every I/O access, every watched load, the interrupt check's polls) test
// their slot in place.
inline void core_service_trace_dispatch(u32 address)
{
    if (g_core_service_hooks.debug.trace_dispatch)
        g_core_service_hooks.debug.trace_dispatch(address);
}
void core_service_thread_event(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc);
u64 core_service_tcp_send_stall_ms();
u64 core_service_tcp_clients_dropped();
inline void core_service_trace_mmio_read(u32 address, u32 value, u32 size)
{
    if (g_core_service_hooks.debug.trace_mmio_read)
        g_core_service_hooks.debug.trace_mmio_read(address, value, size);
}
inline void core_service_trace_mmio_write(u32 address, u32 value, u32 size)
{
    if (g_core_service_hooks.debug.trace_mmio_write)
        g_core_service_hooks.debug.trace_mmio_write(address, value, size);
}
inline void core_service_trace_ram_read_watch(u32 offset, u32 value)
{
    if (g_core_service_hooks.debug.trace_ram_read_watch)
        g_core_service_hooks.debug.trace_ram_read_watch(offset, value);
}
inline void core_service_debug_poll()
{
    if (g_core_service_hooks.debug.poll)
        g_core_service_hooks.debug.poll();
}
void core_service_debug_wait_if_paused();
void core_service_debug_restore_event(u32 kind, u32 pc, u32 value);
// Without the server: not listening, port 0 and no error. Any output may be null.
void core_service_debug_status(int* listening, u32* port, const char** last_error);
int core_service_dispatch_guest_function(CPUState* cpu, u32 pc);
// Every dispatch passes these two: their empty slots are tested in place.
inline void core_service_function_dispatched(u32 target)
{
    if (g_core_service_hooks.mods.function_dispatched)
        g_core_service_hooks.mods.function_dispatched(target);
}
inline void core_service_text_dispatched(CPUState* cpu, u32 target)
{
    if (g_core_service_hooks.mods.text_dispatched)
        g_core_service_hooks.mods.text_dispatched(cpu, target);
}
// `name` must stay valid for the process (a string literal): the counter keeps the pointer.
void core_service_counter_add(const char* name, u32 amount);
