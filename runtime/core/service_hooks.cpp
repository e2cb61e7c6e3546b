#include "core/service_hooks.h"

#include "core/dispatcher.h"
#include "psx_cpu.h"

CPUState* debug_cpu_ptr = nullptr;
u32 g_debug_last_store_pc = 0;
u32 g_debug_current_func_addr = 0;
u32 g_psx_mod_guest_functions = 0;
int (*g_psx_func_override_hook)(CPUState*, u32) = nullptr;
int g_ram_read_watch_active = 0;

CoreServiceHooks g_core_service_hooks = {};

u32 debug_guest_ra() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }

void core_service_install_debug(const CoreDebugHooks* hooks)
{
    g_core_service_hooks.debug = hooks ? *hooks : CoreDebugHooks{};
}

void core_service_install_mods(const CoreModHooks* hooks)
{
    const CoreModHooks before = g_core_service_hooks.mods;
    g_core_service_hooks.mods = hooks ? *hooks : CoreModHooks{};
    // The dispatcher watches the two per-dispatch slots through one word, refreshed where either switches.
    if (before.function_dispatched != g_core_service_hooks.mods.function_dispatched ||
        before.text_dispatched != g_core_service_hooks.mods.text_dispatched)
        psx_direct_watch_refresh();
}

void core_service_thread_event(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc)
{
    if (g_core_service_hooks.debug.thread_event)
        g_core_service_hooks.debug.thread_event(kind, cpu, from_tcb, to_tcb, pc);
}

u64 core_service_tcp_send_stall_ms()
{
    return g_core_service_hooks.debug.tcp_send_stall_ms ? g_core_service_hooks.debug.tcp_send_stall_ms() : 0;
}

u64 core_service_tcp_clients_dropped()
{
    return g_core_service_hooks.debug.tcp_clients_dropped ? g_core_service_hooks.debug.tcp_clients_dropped() : 0;
}

void core_service_debug_wait_if_paused()
{
    if (g_core_service_hooks.debug.wait_if_paused)
        g_core_service_hooks.debug.wait_if_paused();
}

void core_service_debug_restore_event(u32 kind, u32 pc, u32 value)
{
    if (g_core_service_hooks.debug.restore_event)
        g_core_service_hooks.debug.restore_event(kind, pc, value);
}

void core_service_debug_status(int* listening, u32* port, const char** last_error)
{
    if (g_core_service_hooks.debug.get_status) {
        g_core_service_hooks.debug.get_status(listening, port, last_error);
        return;
    }
    if (listening)
        *listening = 0;
    if (port)
        *port = 0;
    if (last_error)
        *last_error = nullptr;
}

int core_service_dispatch_guest_function(CPUState* cpu, u32 pc)
{
    return g_core_service_hooks.mods.dispatch_guest_function ? g_core_service_hooks.mods.dispatch_guest_function(cpu, pc) : 0;
}

void core_service_counter_add(const char* name, u32 amount)
{
    if (g_core_service_hooks.mods.counter_add)
        g_core_service_hooks.mods.counter_add(name, amount);
}
