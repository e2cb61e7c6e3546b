// Liveness counters and the runtime's switches with their statistics: data shards, the vsync-wait
// shortcut, the warm CD route, text translation, game options, the Vulkan timings and the latency ring.
#include <memory>
#include <new>
#include <string>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/data_shards.h"
#include "execution/segment_miss.h"
#include "execution/unknown_dispatch.h"
#include "execution/vsync_shortcut.h"
#include "framegen/latency_ring.h"
#include "framegen/vk_backend.h"
#include "mods/game_options_persist.h"
#include "mods/text_xlate.h"

// Defined outside the unnamed namespace, unlike the handlers below, and absent from this file's
// command table.
void handle_ping(int id, const char*)
{
    // The casts make each variadic argument match its %llu or %d, whatever type the counter has.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
                          id, static_cast<unsigned long long>(s_frame_count),
                          static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                          static_cast<int>(crash_trace_unknown_unique_count()),
                          static_cast<unsigned long long>(psx_segment_miss_total()));
}

void handle_frame(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(s_frame_count));
}

namespace {

// A reply that continues with the members a getter wrote into a buffer of `size` bytes.
template <typename Getter>
void send_members(int id, int size, Getter getter)
{
    // The nothrow form turns a failed allocation into an "oom" answer instead of an exception
    // leaving the handler. The buffer is freed on return, after the reply has been formatted from
    // it.
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!text) {
        send_error(id, "oom");
        return;
    }
    text[0] = '\0';
    const long n = getter(text.get(), size);
    // The terminator goes where the getter's count says, held inside the buffer: for a size of
    // 1024, a return of 1500 ends the text at index 1023, and a negative return leaves it empty.
    text[reply_text_end(n, static_cast<size_t>(size))] = '\0';
    // The text is spliced in after a comma, so a getter must write bare members without enclosing
    // braces.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text.get());
}

void handle_data_shards(int id, const char* request)
{
    // A result of -1 leaves the setting alone, so a request without "enable" only reads the
    // statistics. When a switch is given, it is applied first and the statistics are gathered
    // afterwards.
    const int enable = reply_switch(request, "enable");
    if (enable >= 0)
        ds_set_enabled(enable);
    send_members(id, 1024, [](char* b, int n) { return ds_stats_json(b, n); });
}

void handle_vsync_query_hle(int id, const char* request)
{
    // The three switches are independent. A request with only "horizon":0 calls that one setter
    // and leaves the other two settings untouched.
    const int enable = reply_switch(request, "enable");
    const int horizon = reply_switch(request, "horizon");
    const int extra = reply_switch(request, "extra");
    if (enable >= 0)
        psx_vsync_query_hle_set_enabled(enable);
    if (horizon >= 0)
        psx_vsync_query_hle_set_horizon_enabled(horizon);
    if (extra >= 0)
        psx_vsync_query_hle_set_extra_horizon_enabled(extra);
    send_members(id, 512, [](char* b, int n) { return psx_vsync_query_hle_stats_json(b, static_cast<size_t>(n)); });
}

void handle_warm_cd_route(int id, const char* request)
{
    // An "enable" of 2 counts as no switch, so the route keeps its setting and the statistics are
    // still sent.
    const int enable = reply_switch(request, "enable");
    if (enable >= 0)
        cdrom_warm_route_set_enabled(enable);
    send_members(id, 512, [](char* b, int n) { return cdrom_warm_route_stats_json(b, n); });
}

// The translation getter writes at most a megabyte; a text that fills it is cut at its last byte, so
// the reply is always terminated.
constexpr int kXlateText = 1 << 20;

void handle_xlate(int id, const char* request)
{
    // A megabyte is too much to put on the stack, so the buffer is static. Each call overwrites
    // it, and the reply must be formatted before the next call begins.
    static char s_text[kXlateText];
    char sub[32] = "stats";
    json_get_str(request, "sub", sub, sizeof sub);
    const int n = text_xlate_debug_json(sub, s_text, kXlateText);
    // A count of zero or less puts the terminator at index 0. That also hides text left from an
    // earlier call, and the reply then carries null.
    s_text[reply_text_end(n, kXlateText)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, s_text[0] ? s_text : "null");
}

void handle_game_options(int id, const char*)
{
    char text[3072];
    const int n = game_options_debug_json(text, sizeof text);
    text[reply_text_end(n, sizeof text)] = '\0';
    // An empty text becomes an empty object, which keeps the "go" member valid JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, text[0] ? text : "{}");
}

void handle_vk_perf(int id, const char* request)
{
    static char s_text[49152];
    s_text[0] = '\0';
    // Without a "count" the getter is asked for 60. Its value is passed on unclamped.
    const int n = vk_perf_json(s_text, sizeof s_text, static_cast<int>(json_get_int(request, "count", 60)));
    s_text[reply_text_end(n, sizeof s_text)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, s_text[0] ? s_text : "[]");
}

void handle_latency(int id, const char* request)
{
    static char s_summary[2048];
    static char s_frames[16384];
    const int window = static_cast<int>(json_get_int(request, "window", 240));
    // Any nonzero number turns this on, negative ones included, unlike the strict 0 or 1 of
    // reply_switch.
    const bool raw = json_get_int(request, "raw", 0) != 0;
    s_summary[0] = '\0';
    s_summary[reply_text_end(latency_ring_summary_json(s_summary, sizeof s_summary, window), sizeof s_summary)] = '\0';
    // The frame list is built only for a raw request, so the plain form skips the dump and sends
    // the summary alone.
    if (!raw) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, s_summary);
        return;
    }
    s_frames[0] = '\0';
    const int count = static_cast<int>(json_get_int(request, "count", 120));
    // The getter runs inside the index expression, and the terminator is stored once it has
    // returned. "count" sizes this list separately from the "window" of the summary.
    s_frames[reply_text_end(latency_ring_dump_json(s_frames, sizeof s_frames, count), sizeof s_frames)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, s_summary,
                          s_frames[0] ? s_frames : "[]");
}

// The null pair marks the end, since the accessor hands out a bare pointer without a length. New
// commands must go above it.
const DebugCommand s_runtime_commands[] = {
    {"data_shards", handle_data_shards},
    {"vsync_query_hle", handle_vsync_query_hle},
    {"warm_cd_route", handle_warm_cd_route},
    {"xlate", handle_xlate},
    {"game_options", handle_game_options},
    {"vk_perf", handle_vk_perf},
    {"latency", handle_latency},
    {nullptr, nullptr},
};

}  // namespace

// Gives other files access to the table, which is local to this one. The array has static storage,
// so the pointer stays valid while the program runs.
const DebugCommand* cmd_runtime_commands() { return s_runtime_commands; }
