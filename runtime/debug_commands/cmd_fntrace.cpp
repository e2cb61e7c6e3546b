// What the dispatcher records about the guest's control flow: the function trace (its targets, and the
// calls to them with their arguments), the dispatches to addresses without a host function, and the
// kernel calls by table and index.
#include <cstdlib>
#include <string>

#include "debug/crash_feeds.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/fntrace.h"
#include "execution/unknown_dispatch.h"

namespace {

using ull = unsigned long long;

// 4 MiB for a trace dump; kLogBytes gives the unknown-dispatch and kernel-call replies 2 MiB. The
// loops compare the reply's size with these, so they limit the output as well as the reserve.
constexpr size_t kFnDumpBytes = 4u << 20;
constexpr size_t kLogBytes = 2u << 20;
// Longest tail that unknown_tail goes back; larger requests are cut to it.
constexpr u64 kUnknownRing = 65536;
constexpr u32 kUnknownSlots = 1024;
constexpr u64 kBiosCallRing = 65536;
// Number of slots the counts listing of bioscall_dump walks, including those that yield nothing.
constexpr u32 kBiosCallSlots = 2048;

void handle_fntrace_arm(int id, const char* request)
{
    u32 target = 0;
    if (!json_get_addr(request, "target", &target)) {
        send_error(id, "missing target");
        return;
    }
    // Target 0 is taken as a request to clear, so address 0 cannot be armed through this command.
    if (target == 0) {
        fntrace_arm_clear();
        send_ok(id);
        return;
    }
    // The armed count is read after arming, so the reply shows the state this request left behind.
    fntrace_arm(target);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                          fntrace_arm_count());
}

void handle_fntrace_arm_clear(int id, const char*)
{
    fntrace_arm_clear();
    send_ok(id);
}

void handle_fntrace_armed(int id, const char*)
{
    std::string reply;
    // Taken once, so the printed count and the number of targets listed agree.
    const u32 count = fntrace_arm_count();
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, count);
    for (u32 i = 0; i < count; ++i)
        reply_appendf(&reply, "%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

void handle_fntrace_clear(int id, const char*)
{
    fntrace_clear();
    send_ok(id);
}

// A sequence bound: a number of any base, or 0 when absent or not one.
bool read_seq(const char* request, const char* key, u64* out)
{
    char text[32];
    if (!json_get_str(request, key, text, sizeof text))
        return false;
    *out = std::strtoull(text, nullptr, 0);
    // True means the key was present, not that it held a number: "abc" gives 0 and true, which
    // still selects the window mode of fntrace_dump.
    return true;
}

void handle_fntrace_dump(int id, const char* request)
{
    // The target range is half-open, lo included and hi excluded, so the default leaves out only
    // 0xFFFFFFFF itself.
    u32 target_lo = 0, target_hi = 0xFFFFFFFFu;
    json_get_addr(request, "target_lo", &target_lo);
    json_get_addr(request, "target_hi", &target_hi);
    u64 seq_lo = 0, seq_hi = 0;
    const bool has_lo = read_seq(request, "seq_lo", &seq_lo);
    const bool has_hi = read_seq(request, "seq_hi", &seq_hi);
    // Either bound switches to window mode, which lists oldest first. Without one the dump walks
    // back from the newest record.
    const bool window = has_lo || has_hi;
    const long count = reply_clamp(json_get_int(request, "count", 256), 1, kPsxFnTraceRingEntries);

    const u64 total = g_fntrace_seq;
    // Records still held: everything until the ring has filled, its capacity from then on.
    const u64 available = total < kPsxFnTraceRingEntries ? total : kPsxFnTraceRingEntries;
    // These stay 0 without a window and are printed so; the walk then uses available instead.
    u64 lower = 0, upper = 0;
    if (window) {
        // seq_hi 0 wraps to the top and so means the newest end.
        upper = seq_hi - 1 < total ? seq_hi : total;
        // Raises the start to the oldest record still held, since earlier ones have been
        // overwritten.
        lower = total - available > seq_lo ? total - available : seq_lo;
        // Keeps upper - lower from wrapping. With 1,000 records held, seq_lo 900 and seq_hi 500
        // give lower 900 and upper 500; lower drops to 500 and nothing is examined.
        if (lower > upper)
            lower = upper;
    }
    std::string reply;
    if (!reply_reserve(&reply, kFnDumpBytes)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                  "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
                  id, static_cast<ull>(total), static_cast<ull>(available), static_cast<ull>(lower),
                  static_cast<ull>(upper), target_lo, target_hi, fntrace_arm_count());
    int emitted = 0;
    const u64 examined = window ? upper - lower : available;
    // The count limits rows written, not records examined, so a narrow target range can search the
    // whole window to find its matches.
    for (u64 step = 0; step < examined && emitted < count; ++step) {
        // With a total of 10 and no window, steps 0, 1, 2 read sequence numbers 9, 8, 7.
        const u64 seq = window ? lower + step : total - 1 - step;
        // Masking picks the right slot only while the ring's size is a power of two.
        const PsxFnTraceEntry& r = g_fntrace_ring[seq & (kPsxFnTraceRingEntries - 1)];
        if (r.target < target_lo || r.target >= target_hi)
            continue;
        if (reply.size() > kFnDumpBytes - 256)
            break;
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                      "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                      emitted ? "," : "", static_cast<ull>(seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.s3, r.sp,
                      r.frame);
        ++emitted;
    }
    // Written after the entries because the number is known only once the filter and the size
    // limit have had their say.
    reply_appendf(&reply, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(reply.c_str());
}

void unknown_tail(int id, long tail, std::string* reply)
{
    const u64 total = crash_trace_unknown_seq_get();
    // The caller passes only a positive tail, so the cast keeps its value.
    u64 n = static_cast<u64>(tail) < kUnknownRing ? static_cast<u64>(tail) : kUnknownRing;
    if (n > total)
        n = total;
    reply_appendf(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id,
                  static_cast<ull>(total), static_cast<int>(crash_trace_unknown_unique_count()), static_cast<int>(n));
    bool first = true;
    for (u64 seq = total - n; seq < total; ++seq) {
        // Rows run oldest first and take over 110 characters each, so a long tail reaches the 2
        // MiB limit before 20,000 rows and leaves out the newest.
        if (reply->size() > kLogBytes - 256)
            break;
        // Zeroed so that a record the call does not fill prints as zeros, not as stale stack
        // contents.
        PsxUnknownDispatchRecord r{};
        crash_trace_unknown_get(&r, seq);
        reply_appendf(reply,
                      "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                      "\"a1\":\"0x%08X\",\"frame\":%u}",
                      first ? "" : ",", static_cast<ull>(r.seq), r.address, r.normalised, r.ra, r.a0, r.a1, r.frame);
        first = false;
    }
    *reply += "]}\n";
}

// The most counted addresses, then the table counted again from the ring, so that it tells of the last
// 65,536 dispatches only.
void unknown_summary(int id, std::string* reply)
{
    reply_appendf(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id,
                  static_cast<ull>(crash_trace_unknown_seq_get()),
                  static_cast<int>(crash_trace_unknown_unique_count()));
    // Static to keep 12 KiB off the stack. The arrays are shared between calls, so two summaries
    // must not run at once.
    static u32 s_phys[kUnknownSlots];
    static u64 s_hits[kUnknownSlots];
    // Slots without an entry are zeroed explicitly, or values left by the previous summary would
    // be listed again.
    for (u32 i = 0; i < kUnknownSlots; ++i)
        if (!crash_trace_unknown_unique_get(i, &s_phys[i], &s_hits[i]))
            s_phys[i] = 0, s_hits[i] = 0;
    // Each pass picks the largest remaining count, up to 200 rows. Counts of 5, 9, 9 in slots 0 to
    // 2 come out as slots 1, 2, 0, because the strict comparison keeps the lower slot on a tie.
    for (int listed = 0; listed < 200 && reply->size() <= kLogBytes - 128; ++listed) {
        // One past the last slot stands for "none found yet".
        u32 best = kUnknownSlots;
        for (u32 i = 0; i < kUnknownSlots; ++i)
            if (s_phys[i] != 0 && s_hits[i] > 0 && (best == kUnknownSlots || s_hits[i] > s_hits[best]))
                best = i;
        if (best == kUnknownSlots)
            break;
        reply_appendf(reply, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", listed ? "," : "", s_phys[best],
                      static_cast<ull>(s_hits[best]));
        // Takes the slot out of later passes; it has to follow the print, which still needs the
        // count.
        s_hits[best] = 0;
    }
    // Comes after the rows are written, so this reply shows the counts as they stood before the
    // recount.
    psx_unknown_dispatch_recount();
    *reply += "]}\n";
}

void handle_unknown_dispatch_log(int id, const char* request)
{
    const long tail = json_get_int(request, "tail", 0);
    std::string reply;
    if (!reply_reserve(&reply, kLogBytes)) {
        send_error(id, "oom");
        return;
    }
    if (tail > 0)
        unknown_tail(id, tail, &reply);
    else
        unknown_summary(id, &reply);
    debug_server_send_line(reply.c_str());
}

// Selects kernel calls for both forms of bioscall_dump. The table has its own flag because 0 is a
// value a request may name, whereas the index can use a negative number for "any".
struct BiosCallFilter {
    long index;  // negative: any
    bool has_table;
    u32 table;
    bool matches(u32 t, u32 i) const
    {
        // The sign is tested before the cast, so -1 is never compared as 0xFFFFFFFF. Index 5
        // without a table matches index 5 of every table.
        return (index < 0 || static_cast<u32>(index) == i) && (!has_table || table == t);
    }
};

void handle_bioscall_dump(int id, const char* request)
{
    const long tail = json_get_int(request, "tail", 0);
    BiosCallFilter filter{json_get_int(request, "index", -1), false, 0};
    char text[32];
    if (json_get_str(request, "table", text, sizeof text)) {
        filter.has_table = true;
        filter.table = static_cast<u32>(std::strtoul(text, nullptr, 0));
    }
    std::string reply;
    if (!reply_reserve(&reply, kLogBytes)) {
        send_error(id, "oom");
        return;
    }
    const u64 total = psx_bioscall_seq();
    bool first = true;
    if (tail <= 0) {
        reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id,
                      static_cast<ull>(total), static_cast<int>(psx_bioscall_unique_count()));
        // Listed in slot order, not by count; a client that wants the most frequent calls has to
        // sort.
        for (u32 slot = 0; slot < kBiosCallSlots && reply.size() <= kLogBytes - 256; ++slot) {
            u32 table = 0, index = 0;
            u64 count = 0;
            // The order matters: the filter may look at table and index only after the slot has
            // filled them.
            if (!psx_bioscall_unique_slot(slot, &table, &index, &count) || !filter.matches(table, index))
                continue;
            reply_appendf(&reply, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", first ? "" : ",", table,
                          index, static_cast<ull>(count));
            first = false;
        }
    } else {
        // The tail is a window of recent calls, and the filter works inside it: tail 100 with an
        // index may list fewer than 100 rows, while "tail" still reports the window.
        u64 n = static_cast<u64>(tail) < kBiosCallRing ? static_cast<u64>(tail) : kBiosCallRing;
        if (n > total)
            n = total;
        reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id,
                      static_cast<ull>(total), static_cast<int>(n));
        for (u64 seq = total - n; seq < total && reply.size() <= kLogBytes - 512; ++seq) {
            BiosCallRecord r{};
            if (!psx_bioscall_get(seq, &r) || !filter.matches(r.table, r.index))
                continue;
            reply_appendf(&reply,
                          "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
                          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                          "\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                          first ? "" : ",", static_cast<ull>(r.seq), r.table, r.index, r.function, r.a0, r.a1, r.a2,
                          r.a3, r.ra, r.current_function, static_cast<u32>(r.in_exception), r.frame);
            // Rows can be skipped, so the comma depends on whether one has been written, not on
            // the loop's position.
            first = false;
        }
    }
    reply += "]}\n";
    debug_server_send_line(reply.c_str());
}

// Ended by a null pair, as the accessor gives no length; keep that pair last when adding commands.
const DebugCommand s_fntrace_commands[] = {
    {"fntrace_arm", handle_fntrace_arm},     {"fntrace_arm_clear", handle_fntrace_arm_clear},
    {"fntrace_armed", handle_fntrace_armed}, {"fntrace_clear", handle_fntrace_clear},
    {"fntrace_dump", handle_fntrace_dump},   {"unknown_dispatch_log", handle_unknown_dispatch_log},
    {"bioscall_dump", handle_bioscall_dump}, {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_fntrace_commands() { return s_fntrace_commands; }
