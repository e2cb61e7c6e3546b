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

// The table's routines as plain functions, for callers and for the generated code's slot table.
void core_service_trace_dispatch(u32 address);
void core_service_thread_event(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc);
u64 core_service_tcp_send_stall_ms();
u64 core_service_tcp_clients_dropped();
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
