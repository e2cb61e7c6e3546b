// The correctness probes of the execution core: the block and function lockstep checks, the parity trace
// of thread switches and dispatches, the device-interrupt trace and the dirty-RAM cross-probe.
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "core/device_trace.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/lockstep.h"
#include "execution/mixed_calls.h"
#include "execution/parity_trace.h"

namespace {

using ull = unsigned long long;

// Dumps of whole rings: up to 12 MiB of text in one reply line.
constexpr size_t kDumpText = 12582912;

// Shared front half of both lockstep commands; the two setters passed in decide whether the block
// or the function checker is steered. An absent key reads as -1 and leaves its setting as it was,
// so a request without keys is a plain query.
template <typename SetRecordOnly, typename SetWindow>
void steer_lockstep(const char* request, SetRecordOnly set_record_only, SetWindow set_window)
{
    const long record_only = json_get_int(request, "record_only", -1);
    // Any positive value becomes 1, and 0 switches the mode off; a negative value counts as not
    // given.
    if (record_only >= 0)
        set_record_only(record_only ? 1 : 0);
    const long lo = json_get_int(request, "lo", -1);
    const long hi = json_get_int(request, "hi", -1);
    // The window needs both bounds. With lo alone, hi stays -1 and the current window is kept,
    // because half a window has no meaning to the setter.
    if (lo >= 0 && hi >= 0)
        set_window(static_cast<u32>(lo), static_cast<u32>(hi));
}

// Lets the getter write into a heap buffer of size bytes and sends that text under key. The text
// goes in unquoted and unescaped, so the getter has to produce a complete JSON value that fits the
// buffer.
template <typename Getter>
void send_object(int id, const char* key, int size, Getter getter)
{
    // The non-throwing new turns an allocation failure into an "oom" reply instead of an exception
    // leaving the handler.
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!text) {
        send_error(id, "oom");
        return;
    }
    // Emptied first, so a getter that writes nothing leaves an empty string, which is sent as {}
    // to keep the reply valid JSON.
    text[0] = '\0';
    // The getter runs inside this expression, before the store. Its return value and the buffer
    // size go through reply_text_end, whose result is used as the index of the terminator and so
    // has to stay below size.
    text[reply_text_end(getter(text.get(), size), static_cast<size_t>(size))] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, text[0] ? text.get() : "{}");
}

// Settings are applied before the report is fetched, so the report is read under the new settings.
void handle_lockstep(int id, const char* request)
{
    steer_lockstep(request, ls_set_record_only, ls_set_window);
    send_object(id, "lockstep", 4096, [](char* b, int n) { return ls_get_diverge_json(b, n); });
}

void handle_lockstep_func(int id, const char* request)
{
    steer_lockstep(request, ls_func_set_record_only, ls_func_set_window);
    send_object(id, "lockstep_func", 8192, [](char* b, int n) { return ls_get_func_json(b, n); });
}

// Reset comes before arm, so one request carrying both clears the trace and then arms it. The
// reply reads the state after both steps, which makes a request with neither key a status query.
void handle_parity_ctl(int id, const char* request)
{
    if (json_get_int(request, "reset", 0) != 0)
        parity_trace_reset();
    const int arm = reply_switch(request, "arm");
    // A negative result means the request gave no usable switch, and the arming stays as it is; 0
    // still has to get through, since it disarms.
    if (arm >= 0)
        parity_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}", id,
                          parity_trace_is_armed() ? 1 : 0, parity_trace_is_frozen() ? 1 : 0, ull{parity_trace_total()});
}

// A dispatch that repeats the next record's state exactly adds nothing but a count.
bool same_dispatch(const ParityTraceRecord& a, const ParityTraceRecord& b)
{
    // Two records can merge when both are of kind 0 and their tcb_epc and tcb_state agree.
    // Differences in pc, ra, sp, cycle or thread do not keep them apart, so those details are lost
    // for the folded records.
    if (a.kind != 0 || b.kind != 0 || a.tcb_epc != b.tcb_epc || a.tcb_state != b.tcb_state)
        return false;
    // The six watched values are compared, but not the pc, cycle, frame and thread stored beside
    // them: storing the same value again from another place does not end a run.
    for (int i = 0; i < 6; ++i)
        if (a.watch_value[i] != b.watch_value[i])
            return false;
    return true;
}

// Writes six words as a JSON array of quoted hexadecimal strings; w has to point to at least six.
void append_words(std::string* out, const u32* w)
{
    reply_appendf(out, "[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]", w[0], w[1], w[2], w[3],
                  w[4], w[5]);
}

// Copies the records into an array of its own first and formats from that copy. With transitions
// set, runs of matching dispatches shrink to one entry with a repeat count.
void handle_parity_dump(int id, const char* request)
{
    // Defaults to the whole ring; the clamp also bounds the array allocated below, whatever number
    // the request holds.
    const u32 count =
        static_cast<u32>(reply_clamp(json_get_int(request, "count", kParityTraceEntries), 1, kParityTraceEntries));
    const bool transitions = json_get_int(request, "transitions", 0) != 0;
    std::unique_ptr<ParityTraceRecord[]> records(new (std::nothrow) ParityTraceRecord[count]);
    std::string reply;
    // The full text size is reserved up front so that appending need not reallocate. A failed
    // reserve drops the records, which lets the single test below answer for both allocations.
    try {
        reply.reserve(kDumpText);
    } catch (const std::bad_alloc&) {
        records.reset();
    }
    if (!records) {
        send_error(id, "oom");
        return;
    }
    // Fewer records than asked for may come back, so the loop runs to copied, not to count.
    const u32 copied = parity_trace_get(records.get(), count);
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[",
                  id, ull{parity_trace_total()}, parity_trace_is_armed() ? 1 : 0, parity_trace_is_frozen() ? 1 : 0,
                  copied);
    u32 emitted = 0, reps = 1;
    // Stopping 2048 bytes short leaves room for one more entry and the closing text. A dump that
    // hits this limit is still well-formed JSON, but ends early.
    for (u32 i = 0; i < copied && reply.size() <= kDumpText - 2048; ++i) {
        const ParityTraceRecord& r = records[i];
        // Looks one record ahead and holds back a record equal to its successor, so the last of a
        // run is printed. Five matching dispatches at 0 to 4 raise reps from 1 to 5 over the first
        // four, and record 4 is written with reps 5. The i + 1 test keeps the look-ahead inside
        // the copy and ends the final run.
        if (transitions && i + 1 < copied && same_dispatch(r, records[i + 1])) {
            ++reps;
            continue;
        }
        // The comma depends on entries already written rather than on i, because folded records
        // print nothing.
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
                      "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
                      "\"target\":\"0x%08X\",\"w\":",
                      emitted ? "," : "", ull{r.seq}, r.frame, ull{r.cycle}, reps, parity_kind_str(r.kind), r.thread,
                      r.pc, r.ra, r.sp, r.tcb_epc, r.tcb_state, r.value);
        append_words(&reply, r.watch_value);
        reply += ",\"wwpc\":";
        append_words(&reply, r.watch_pc);
        reply_appendf(&reply, ",\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],\"wwt\":",
                      ull{r.watch_cycle[0]}, ull{r.watch_cycle[1]}, ull{r.watch_cycle[2]}, ull{r.watch_cycle[3]},
                      ull{r.watch_cycle[4]}, ull{r.watch_cycle[5]}, r.watch_frame[0], r.watch_frame[1],
                      r.watch_frame[2], r.watch_frame[3], r.watch_frame[4], r.watch_frame[5]);
        append_words(&reply, r.watch_thread);
        reply += "}";
        ++emitted;
        reps = 1;
    }
    // emitted comes last since it is known only now; it falls below count when records were folded
    // or the text limit was reached.
    reply_appendf(&reply, "],\"emitted\":%u}", emitted);
    debug_server_send_line(reply.c_str());
}

// Follows the same order as handle_parity_ctl, so reset and arm together start an armed trace from
// a cleared one.
void handle_devtrace_ctl(int id, const char* request)
{
    if (json_get_int(request, "reset", 0) != 0)
        device_trace_reset();
    const int arm = reply_switch(request, "arm");
    if (arm >= 0)
        device_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}", id, device_trace_is_armed() ? 1 : 0,
                          ull{device_trace_total()});
}

// A cycle bound: the text read base 0, so a bare decimal (which the request reader hands over as
// hexadecimal text) keeps its value and a quoted "1000" is 0x1000.
u64 cycle_argument(const char* request, const char* key, u64 fallback)
{
    char text[32];
    if (!json_get_str(request, key, text, sizeof text))
        return fallback;
    // Text without a leading number gives 0, and a number too large for 64 bits gives the largest
    // value.
    return std::strtoull(text, nullptr, 0);
}

// The filters work on the copied records, so count limits how many are examined, not how many
// match. A narrow cycle window with a small count can therefore give an empty list although the
// ring holds matching events.
void handle_devtrace_dump(int id, const char* request)
{
    const u32 count = static_cast<u32>(reply_clamp(json_get_int(request, "count", 65536), 1, kDeviceTraceEntries));
    const u64 cyc_lo = cycle_argument(request, "cyc_lo", 0);
    const u64 cyc_hi = cycle_argument(request, "cyc_hi", ~0ull);
    const long src = json_get_int(request, "src", -1);
    std::unique_ptr<DeviceTraceRecord[]> events(new (std::nothrow) DeviceTraceRecord[count]);
    std::string reply;
    try {
        reply.reserve(kDumpText);
    } catch (const std::bad_alloc&) {
        events.reset();
    }
    if (!events) {
        send_error(id, "oom");
        return;
    }
    const u32 copied = device_trace_get(events.get(), count);
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
                  ull{device_trace_total()}, device_trace_is_armed() ? 1 : 0, copied);
    u32 emitted = 0;
    for (u32 i = 0; i < copied && reply.size() < kDumpText - 255; ++i) {
        const DeviceTraceRecord& e = events[i];
        // The cycle window is half open: 100 to 200 keeps cycles 100 and 199 and drops 200, so
        // adjoining windows list no event twice. A negative src accepts every source.
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi || (src >= 0 && e.source != static_cast<u64>(src)))
            continue;
        reply_appendf(&reply, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                      emitted ? "," : "", ull{e.seq}, ull{e.cycle}, e.frame, e.source, device_source_str(e.source),
                      e.value);
        ++emitted;
    }
    reply_appendf(&reply, "],\"emitted\":%u}", emitted);
    debug_server_send_line(reply.c_str());
}

// A missing key is passed on as 0, not as "unchanged", so a caller has to send all three values
// whenever it arms with any of them.
void handle_xprobe_arm(int id, const char* request)
{
    const int frame_trip = static_cast<int>(json_get_int(request, "frame_trip", 0));
    const int stk_kb = static_cast<int>(json_get_int(request, "stk_kb", 0));
    const int warmup = static_cast<int>(json_get_int(request, "warmup", 0));
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip,
                          stk_kb, warmup);
}

void handle_xprobe_watch(int id, const char* request)
{
    char targets[512];
    // Without targets the watch list is left alone, and the command just reports it.
    if (json_get_str(request, "targets", targets, sizeof targets))
        dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    std::string list;
    // The limit keeps the list short. An address takes 12 characters plus a comma, so 57 of them
    // make 740, a 58th is still added for 753, and the loop stops; count still gives the full
    // number.
    for (int i = 0; i < count && list.size() < 744; ++i) {
        u32 address = 0;
        if (dirty_ram_xprobe_watch_get(i, &address))
            reply_appendf(&list, "%s\"0x%08X\"", list.empty() ? "" : ",", address);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list.c_str(),
                          count ? ""
                                : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless "
                                  "of what the game calls; pass targets=0x... to watch\"");
}

void handle_xprobe(int id, const char*)
{
    // Static because 56,000 bytes are a lot for a stack. Calls share the buffer, so two of them
    // must not overlap.
    static char s_text[56000];
    // The buffer still holds the text of the previous call; without this, a probe that writes
    // nothing could have that old text sent again.
    s_text[0] = '\0';
    s_text[reply_text_end(dirty_ram_xprobe_json(s_text, sizeof s_text), sizeof s_text)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, s_text[0] ? s_text : "{}");
}

// The accessor hands out a bare pointer without a length, so the null pair marks the end of the
// table; new commands go above it.
const DebugCommand s_lockstep_commands[] = {
    {"lockstep", handle_lockstep},
    {"lockstep_func", handle_lockstep_func},
    {"parity_ctl", handle_parity_ctl},
    {"parity_dump", handle_parity_dump},
    {"devtrace_ctl", handle_devtrace_ctl},
    {"devtrace_dump", handle_devtrace_dump},
    {"xprobe_arm", handle_xprobe_arm},
    {"xprobe_watch", handle_xprobe_watch},
    {"xprobe", handle_xprobe},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_lockstep_commands() { return s_lockstep_commands; }
