/*
 * Holds the debug server's hook table and the two watch flags, with the wrappers that are not
 * inlined in the header. Each wrapper tests its slot before the call, so the console needs no
 * check of its own.
 */
#include "core/service_debug.h"

int g_ram_read_watch_active = 0;
int g_debug_dispatch_watch = 0;

CoreDebugHooks g_core_service_debug = {};

void core_service_install_debug(const CoreDebugHooks* hooks)
{
    // Replaces the whole table by copy: a slot left null in the new one is emptied, not kept from
    // the old.
    g_core_service_debug = hooks ? *hooks : CoreDebugHooks{};
}

void core_service_thread_event(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc)
{
    if (g_core_service_debug.thread_event)
        g_core_service_debug.thread_event(kind, cpu, from_tcb, to_tcb, pc);
}

u64 core_service_tcp_send_stall_ms()
{
    return g_core_service_debug.tcp_send_stall_ms ? g_core_service_debug.tcp_send_stall_ms() : 0;
}

u64 core_service_tcp_clients_dropped()
{
    return g_core_service_debug.tcp_clients_dropped ? g_core_service_debug.tcp_clients_dropped() : 0;
}

void core_service_debug_wait_if_paused()
{
    if (g_core_service_debug.wait_if_paused)
        g_core_service_debug.wait_if_paused();
}

void core_service_debug_status(int* listening, u32* port, int* last_error)
{
    if (g_core_service_debug.get_status) {
        // Null outputs are passed on as they are, so the hook has to accept them too.
        g_core_service_debug.get_status(listening, port, last_error);
        return;
    }
    if (listening)
        *listening = 0;
    if (port)
        *port = 0;
    if (last_error)
        *last_error = 0;
}

int core_service_freeze_dump_section(ReportText* out, const char* section, u32 limit)
{
    if (!g_core_service_debug.freeze_dump_section)
        return 0;
    g_core_service_debug.freeze_dump_section(out, section, limit);
    // 1 says that the hook was called; it returns nothing that could report a failure.
    return 1;
}
