// How guest calls were dispatched: static hits, unknown addresses and segment misses (an address that
// reaches a function through another segment than the one it is known under), as a summary or the latest
// misses. The dispatch-address table, the card manager's trace and the function entry and exit rings
// record nothing in this build: their commands keep their forms and answer empty, and the function
// filter they set is stored and reported.
#include <cstdlib>
#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/trace_ranges.h"
#include "debug/trace_rings.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/dispatcher.h"
#include "execution/segment_miss.h"
#include "execution/unknown_dispatch.h"

namespace {

using ull = unsigned long long;

// Reserve for the segment_misses reply, 524,288 bytes. The two row loops stop at 524,176 and
// 524,128 bytes, so those literals have to move with this constant.
constexpr size_t kMissBytes = 512u * 1024;
constexpr u32 kSummaryMax = 200;

void handle_dispatch_stats(int id, const char*)
{
    // The unknown-dispatch sequence counter doubles as miss_total: it numbers the misses, so its
    // value is also how many there have been.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
                          "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                          id, static_cast<ull>(g_dispatch_static_hits), static_cast<ull>(crash_trace_unknown_seq_get()),
                          static_cast<int>(crash_trace_unknown_unique_count()),
                          static_cast<ull>(psx_segment_miss_total()), psx_segment_miss_unique());
}

void handle_segment_misses(int id, const char* request)
{
    // A missing tail reads as 0 and selects the summary, as does a negative one.
    const long tail = json_get_int(request, "tail", 0);
    std::string reply;
    if (!reply_reserve(&reply, kMissBytes)) {
        send_error(id, "oom");
        return;
    }
    // Read once, so that the total printed and the window computed from it below agree.
    const u64 total = psx_segment_miss_total();
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, static_cast<ull>(total),
                  psx_segment_miss_unique());
    if (tail <= 0) {
        // Four parallel arrays, one row per index, about 4,000 bytes of stack for 200 rows. Only
        // the first n rows are read.
        u32 pcs[kSummaryMax], homes[kSummaryMax], kinds[kSummaryMax];
        u64 counts[kSummaryMax];
        const u32 n = psx_segment_miss_summary(pcs, homes, counts, kinds, kSummaryMax);
        reply += "\"summary\":[";
        for (u32 i = 0; i < n && reply.size() < 524176; ++i)
            reply_appendf(&reply, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}",
                          i ? "," : "", pcs[i], homes[i], static_cast<ull>(counts[i]),
                          psx_segment_miss_kind_name(kinds[i]));
    } else {
        // Capping n at the total keeps total - n from wrapping below zero: tail 100 with 30 misses
        // gives n = 30 and lists sequence numbers 0 to 29.
        u64 n = static_cast<u64>(tail);
        if (n > total)
            n = total;
        // Going back further than the ring is long would visit the same slot twice, since slots
        // are chosen by remainder.
        if (n > kSegmentMissRingEntries)
            n = kSegmentMissRingEntries;
        reply_appendf(&reply, "\"tail\":%d,\"entries\":[", static_cast<int>(n));
        // Runs from oldest to newest, so a reply that reaches the size limit lacks the latest
        // misses.
        for (u64 seq = total - n; seq < total && reply.size() < 524128; ++seq) {
            PsxSegmentMiss m{};
            // Sequence numbers map to slots by remainder. The number printed is the one stored in
            // the record, not the loop's.
            psx_segment_miss_get(&m, static_cast<u32>(seq % kSegmentMissRingEntries));
            reply_appendf(&reply,
                          "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                          "\"frame\":%u,\"kind\":\"%s\"}",
                          seq == total - n ? "" : ",", static_cast<ull>(m.seq), m.address, m.home, m.ra, m.sp, m.frame,
                          psx_segment_miss_kind_name(m.kind));
        }
    }
    // Closes the array that either branch left open, then the reply object.
    reply += "]}\n";
    debug_server_send_line(reply.c_str());
}

void handle_dispatch_check(int id, const char* request)
{
    char text[32] = {};
    // Base 0 takes "0x80010000" as hexadecimal, "4096" as decimal and "010" as octal 8. A missing
    // or non-numeric addr gives 0.
    const u32 address =
        json_get_str(request, "addr", text, sizeof text) ? static_cast<u32>(std::strtoul(text, nullptr, 0)) : 0;
    // With no table to search, the answer depends on the address alone: 0 is reported as found,
    // and other addresses are not.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":0}\n", id, address,
                          address == 0 ? "true" : "false");
}

void handle_dispatch_tail(int id, const char*)
{
    // One reply sent in two pieces: the first leaves the array open and the second closes it, so
    // nothing may be sent between them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_line("]}\n");
}

void handle_card_mgr_trace(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", id);
}

void handle_card_mgr_clear(int id, const char*) { send_ok(id); }

void handle_fn_filter(int id, const char* request)
{
    DebugTraceRanges& t = g_debug_trace_ranges;
    u32 address = 0;
    // A bound is stored only when its key was read, so a request with just lo keeps the hi set
    // earlier.
    if (json_get_addr(request, "lo", &address))
        t.fn_trace_filter_lo = address;
    if (json_get_addr(request, "hi", &address))
        t.fn_trace_filter_hi = address;
    // Set even when neither bound was given: a bare fn_filter switches the stored window back on.
    t.fn_trace_active = true;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1}\n", id,
                          t.fn_trace_filter_lo, t.fn_trace_filter_hi);
}

void handle_fn_disable(int id, const char*)
{
    // Drops only the flag. The bounds stay, and fn_stats goes on reporting them.
    g_debug_trace_ranges.fn_trace_active = false;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

void handle_fn_clear(int id, const char*)
{
    trace_rings_fn_clear();
    send_ok(id);
}

void handle_fn_stats(int id, const char*)
{
    const DebugTraceRanges& t = g_debug_trace_ranges;
    // The counters are constants in the format. Only the capacities, the filter bounds and the
    // active flag are filled in, and both rings share one capacity.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,"
                          "\"unmatched_returns\":0,\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":%u,"
                          "\"exit_capacity\":%u,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
                          "\"direct_seen\":0,\"direct_no_cpu\":0,\"direct_filtered\":0}\n",
                          id, kDebugFnRing, kDebugFnRing, t.fn_trace_filter_lo, t.fn_trace_filter_hi,
                          t.fn_trace_active ? 1 : 0);
}

// The entry and exit dumps: the window's arguments are read and echoed; no record is listed.
void fn_ring_dump(int id, const char* request, size_t bytes_per_entry)
{
    // Checked first, so that a client can tell rings that were never allocated from rings that are
    // empty.
    if (!trace_rings_fn_allocated()) {
        send_error(id, "not initialized");
        return;
    }
    u64 seq_lo = 0, seq_hi = 0;
    u32 addr_lo = 0, addr_hi = 0;
    int count = 0;
    fn_dump_parse(request, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    std::string reply;
    // The count must not be negative here, as the cast would turn it into an enormous size. A
    // count of 256 at 640 bytes each asks for 164,096 bytes.
    if (!reply_reserve(&reply, static_cast<size_t>(count) * bytes_per_entry + 256)) {
        send_error(id, "oom");
        return;
    }
    // Of the parsed window only seq_lo reaches the reply; seq_hi is a fixed 0, like the totals.
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":%llu,\"seq_hi\":0,\"entries\":[],"
                  "\"emitted\":0}",
                  id, static_cast<ull>(seq_lo));
    debug_server_send_line(reply.c_str());
}

// The two dumps differ only in the bytes reserved per entry; their replies have the same form.
void handle_fn_entry_dump(int id, const char* request) { fn_ring_dump(id, request, 640); }
void handle_fn_exit_dump(int id, const char* request) { fn_ring_dump(id, request, 512); }

void handle_fn_entry_tail(int id, const char* request)
{
    if (!trace_rings_fn_allocated()) {
        send_error(id, "not initialized");
        return;
    }
    // The clamp bounds the reserve below: 64 entries ask for 33,024 bytes and the maximum of 256
    // for 131,328.
    const long count = reply_clamp(json_get_int(request, "count", 64), 1, 256);
    std::string reply;
    if (!reply_reserve(&reply, static_cast<size_t>(count) * 512 + 256)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}", id);
    debug_server_send_line(reply.c_str());
}

// The null pair ends the table, because the accessor below hands out a bare pointer without a
// length. New commands go above it.
const DebugCommand s_dispatch_commands[] = {
    {"dispatch_stats", handle_dispatch_stats},
    {"segment_misses", handle_segment_misses},
    {"dispatch_check", handle_dispatch_check},
    {"dispatch_tail", handle_dispatch_tail},
    {"card_mgr_trace", handle_card_mgr_trace},
    {"card_mgr_clear", handle_card_mgr_clear},
    {"fn_filter", handle_fn_filter},
    {"fn_disable", handle_fn_disable},
    {"fn_clear", handle_fn_clear},
    {"fn_stats", handle_fn_stats},
    {"fn_entry_dump", handle_fn_entry_dump},
    {"fn_exit_dump", handle_fn_exit_dump},
    {"fn_entry_tail", handle_fn_entry_tail},
    {nullptr, nullptr},
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run and the caller must
// not free it.
const DebugCommand* cmd_dispatch_commands() { return s_dispatch_commands; }
