// Run control from a tool: save-state requests and the save-state, rewind and resume-point reports, the
// debug turbo flag, the dirty-RAM break, the end of the program, and the refusals of the commands that
// would stop the emulation (it never stops for the debug server: the rings are there to be queried).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_server.h"
#include "debug/overrides.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/crash_report.h"
#include "execution/interrupt_diag.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "mods/mod_hooks.h"
#include "netplay/netplay.h"
#include "platform/process.h"

namespace {

// Slots count from 0, so the highest valid one is one less than their number.
constexpr int kLastSlot = SAVESTATE_SLOTS - 1;

// Checks slot and operation in full before asking for anything, so a malformed request has no
// effect. An "ok" means that the request was accepted; savestate_status reports on the state
// itself.
void handle_savestate(int id, const char* request)
{
    const long slot = json_get_int(request, "slot", -1);
    // A missing slot and a negative one get the same error, since -1 is the default.
    if (slot < 0) {
        send_error(id, "missing slot");
        return;
    }
    if (slot > kLastSlot) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %ld out of range (0..%d)\"}", id, slot,
                              kLastSlot);
        return;
    }
    char op[16];
    if (!json_get_str(request, "op", op, sizeof op)) {
        send_error(id, "missing op");
        return;
    }
    const bool save = std::strcmp(op, "save") == 0;
    // Past this test `save` being false can only mean "load", which the choices below rely on.
    if (!save && std::strcmp(op, "load") != 0) {
        send_error(id, "op must be save|load");
        return;
    }
    int accepted = 0;
    // A netplay session takes its own path and only its host may ask. The slot was checked above
    // all the same, so a host must send a valid one although the session ignores it.
    if (psx_netplay_active()) {
        if (!psx_netplay_is_host()) {
            send_error(id, "savestate refused (netplay guest; host-only)");
            return;
        }
        // The session keeps its own state: the host's request carries no slot.
        accepted = save ? psx_netplay_request_save() : psx_netplay_request_load();
    } else {
        accepted =
            save ? savestate_request_save(static_cast<int>(slot)) : savestate_request_load(static_cast<int>(slot));
    }
    // One refusal serves all four request calls. They only answer yes or no, so the text lists
    // possible causes instead of naming one.
    if (!accepted) {
        send_error(id,
                   "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%ld}", id, save ? "save" : "load", slot);
}

void handle_savestate_status(int id, const char*)
{
    char text[256] = {};
    savestate_status_json(text, sizeof text);
    // The status text is inserted after a comma inside the object, so it has to be one or more
    // bare members without braces, within the 255 characters the buffer can hold.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

void handle_rewind_status(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}", id,
                          reply_bool(psx_rewind_enabled() != 0), reply_bool(psx_rewind_is_open() != 0),
                          reply_bool(psx_rewind_title_blocked() != 0), psx_rewind_snap_count());
}

void handle_snapshot_status(int id, const char*)
{
    // Read once and used twice, so `safe` is the verdict on the same address the reply prints.
    const u32 pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,\"pc\":\"0x%08X\","
        "\"safe\":%s}",
        id, reply_bool(psx_mod_function_entry_active() != 0), static_cast<u32>(psx_snapshot_host_call_depth()),
        static_cast<int>(psx_irq_resume_context_snapshot_site()), pc,
        reply_bool(psx_irq_resume_context_snapshot_safe_at(pc) != 0));
}

// Accepts `enabled` or, when that is missing or negative, `on`. Zero switches turbo off and any
// positive number switches it on, so enabled 5 is stored as 1.
void handle_turbo(int id, const char* request)
{
    long value = json_get_int(request, "enabled", -1);
    if (value < 0)
        value = json_get_int(request, "on", -1);
    if (value < 0) {
        send_error(id, "missing enabled");
        return;
    }
    debug_server_set_turbo(value != 0 ? 1 : 0);
    // The state is read back from the server instead of repeating the request.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

void handle_turbo_state(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

// Arms the break only when both addresses are present and the range is not empty: lo and hi both
// at 0x80010000 are refused, as is a reversed pair. A refused request leaves an earlier range as
// it was.
void handle_dirty_break_range(int id, const char* request)
{
    u32 lo = 0, hi = 0;
    if (!json_get_addr(request, "lo", &lo)) {
        send_error(id, "missing lo");
        return;
    }
    if (!json_get_addr(request, "hi", &hi)) {
        send_error(id, "missing hi");
        return;
    }
    if (hi <= lo) {
        send_error(id, "invalid range");
        return;
    }
    debug_server_dirty_break_arm(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_clear(int id, const char*)
{
    debug_server_dirty_break_disarm();
    send_ok(id);
}

// Reports the armed range, the number of hits and the registers kept with them. `paused` is a
// fixed false, because a hit does not stop the emulation.
void handle_dirty_break_state(int id, const char*)
{
    DirtyBreakStatus s{};
    debug_server_dirty_break_status(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,\"target\":\"0x%08X\","
        "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"frame\":%u,\"paused\":false}",
        id, reply_bool(s.active != 0), s.low, s.high, static_cast<unsigned long long>(s.hits), s.target, s.ra, s.a0,
        s.a1, s.a2, s.a3, s.sp, s.frame);
}

// This and the next three handlers touch no state and ignore their request. Being in the table,
// they answer with an error that points to the ring queries instead.
void handle_pause(int id, const char*)
{
    send_error(id,
               "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
               "synthesizing a snapshot");
}

void handle_continue(int id, const char*)
{
    send_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void handle_step(int id, const char*)
{
    send_error(id, "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
                   "synchronously");
}

void handle_run_to_frame(int id, const char*)
{
    send_error(id,
               "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

// Ends the program the way the in-game menu's quit does: the memory cards, the captures and the audio are
// closed in start-up's order before the exit, so nothing written since the last flush is lost. The
// server's shutdown from inside a command delivers the reply appended so far first, so the client has its
// confirmation before anything stops.
void handle_quit(int id, const char*)
{
    // The confirmation has to be queued before the shutdown, which is the last point at which it
    // can still be delivered.
    send_ok(id);
    debug_server_shutdown();
    // The origin is recorded before the runtime is stopped, so it is already in place when the
    // exit runs.
    psx_crash_trace_set_exit_origin("tcp_quit");
    std::fflush(stdout);
    platform_stop_runtime();
    // This does not return, so control never goes back to the server that was shut down above.
    // Exit handlers and static destructors still run, after the runtime has been stopped.
    std::exit(0);
}

// The lookup names are what a client sends; the null pair marks the end and has to remain last.
const DebugCommand s_control_commands[] = {
    {"savestate", handle_savestate},
    {"savestate_status", handle_savestate_status},
    {"rewind_status", handle_rewind_status},
    {"snapshot_status", handle_snapshot_status},
    {"turbo", handle_turbo},
    {"turbo_state", handle_turbo_state},
    {"dirty_break_range", handle_dirty_break_range},
    {"dirty_break_clear", handle_dirty_break_clear},
    {"dirty_break_state", handle_dirty_break_state},
    {"pause", handle_pause},
    {"continue", handle_continue},
    {"step", handle_step},
    {"run_to_frame", handle_run_to_frame},
    {"quit", handle_quit},
    {nullptr, nullptr},
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run.
const DebugCommand* cmd_control_commands() { return s_control_commands; }
