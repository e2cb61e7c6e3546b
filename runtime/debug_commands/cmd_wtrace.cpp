// The server's own traces as a tool steers them: the eight byte watch slots, the write-trace and read-trace
// range tables, the MMIO write, MMIO read and GP1 rings, and the RAM write rings. The bus records device
// register accesses inside the armed ranges; compiled code's RAM stores pass no hook, so the RAM write
// rings and the watch slots stay empty, and their replies say "recording":false so that no tool takes an
// empty list for a quiet guest.
#include <string>
#include <vector>

#include "core/bus.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/trace_ranges.h"
#include "debug/trace_rings.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "psx_cycles.h"

namespace {

using ull = unsigned long long;

// Clearing the top three bits folds a segment alias onto its physical address: 0xBF801070 and
// 0x9F801070 both become 0x1F801070, so a tool may name a register through either.
constexpr u32 kPhysMask = 0x1FFFFFFFu;
// Half-open: 0x1F801000 is inside, 0x1F803000 is the first address past the end.
constexpr u32 kIoLo = 0x1F801000u, kIoHi = 0x1F803000u;

// On false the error reply has already gone out, so the caller must return without answering
// again. On true both bounds are physical addresses, and the replies show them in that form rather
// than as the client typed them.
bool read_bounds(int id, const char* request, u32* lo, u32* hi)
{
    if (!json_get_addr(request, "lo", lo)) {
        send_error(id, "missing lo");
        return false;
    }
    if (!json_get_addr(request, "hi", hi)) {
        send_error(id, "missing hi");
        return false;
    }
    *lo &= kPhysMask;
    *hi &= kPhysMask;
    return true;
}

// Takes the first inactive slot, so a slot given up by handle_unwatch is filled again before a
// later one. Nothing looks for an address that is already watched: sending the same one twice
// occupies two slots.
void handle_watch(int id, const char* request)
{
    u32 addr = 0;
    if (!json_get_addr(request, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    for (int i = 0; i < kDebugWatchSlots; ++i) {
        DebugWatchSlot& slot = g_debug_watch_tables.watchpoints[i];
        if (slot.active)
            continue;
        // The initializer depends on the field order of DebugWatchSlot: the address, the byte it
        // holds now, then the active flag. The address is stored as given, with its segment bits.
        slot = DebugWatchSlot{addr, psx_read_byte(addr), 1};
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\",\"recording\":false}", id, i,
                              addr);
        return;
    }
    send_error(id, "all watchpoint slots full (max 8)");
}

// Frees the first active slot whose address is exactly equal, segment bits included, so the client
// must send the form it gave to handle_watch. An address held in two slots needs two requests. The
// other slots keep their numbers.
void handle_unwatch(int id, const char* request)
{
    u32 addr = 0;
    if (!json_get_addr(request, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    for (DebugWatchSlot& slot : g_debug_watch_tables.watchpoints)
        if (slot.active && slot.address == addr) {
            slot.active = 0;
            send_ok(id);
            return;
        }
    send_error(id, "watchpoint not found");
}

// Whether the bus records accesses in [lo, hi): only device registers pass its hooks.
bool range_records(u32 lo, u32 hi) { return trace_rings_allocated() && lo < kIoHi && hi > kIoLo; }

// Appends one range behind those already armed. The table is checked for room before the request
// is parsed, so a full table is reported even when the bounds are missing too.
void handle_wtrace_add(int id, const char* request)
{
    DebugTraceRanges& t = g_debug_trace_ranges;
    if (t.wtrace_range_count >= kWriteTraceRanges) {
        send_error(id, "max ranges reached (64)");
        return;
    }
    u32 lo = 0, hi = 0;
    if (!read_bounds(id, request, &lo, &hi))
        return;
    // The entry is claimed only after both bounds were read; a refused request leaves the table as
    // it was.
    const int slot = t.wtrace_range_count++;
    t.wtrace_ranges[slot][0] = lo;
    t.wtrace_ranges[slot][1] = hi;
    // With the rings allocated, 0x1F801070 to 0x1F801074 overlaps the device registers and reports
    // true. 0x80010000 to 0x80010004 is masked to 0x00010000 to 0x00010004, ends below kIoLo and
    // reports false, though the range is stored all the same.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"recording\":%s}",
                          id, slot, lo, hi, range_records(lo, hi) ? "true" : "false");
}

// Removes one range and closes the gap, so each later range moves down one slot: with three
// ranges, deleting slot 0 turns slots 1 and 2 into 0 and 1. A tool that remembers slot numbers has
// to list the ranges again afterwards.
void handle_wtrace_del(int id, const char* request)
{
    DebugTraceRanges& t = g_debug_trace_ranges;
    // The default of -1 makes a request without "slot" fail the check below. The comparison is
    // done on the long, before the cast to int, so a large number cannot wrap into a valid slot.
    const long slot = json_get_int(request, "slot", -1);
    if (slot < 0 || slot >= t.wtrace_range_count) {
        send_error(id, "invalid slot");
        return;
    }
    // Stops one short of the end because it reads entry i + 1; deleting the last slot copies
    // nothing and just lowers the count.
    for (int i = static_cast<int>(slot); i + 1 < t.wtrace_range_count; ++i) {
        t.wtrace_ranges[i][0] = t.wtrace_ranges[i + 1][0];
        t.wtrace_ranges[i][1] = t.wtrace_ranges[i + 1][1];
    }
    --t.wtrace_range_count;
    send_ok(id);
}

// Zeroing the count is enough here: the handlers read entries only below it, so the old bounds may
// stay in the array.
void handle_wtrace_disarm_all(int id, const char*)
{
    g_debug_trace_ranges.wtrace_range_count = 0;
    send_ok(id);
}

// Replaces the whole table by one range in slot 0, unlike handle_wtrace_add, which keeps the
// ranges armed earlier.
void handle_wtrace_range(int id, const char* request)
{
    u32 lo = 0, hi = 0;
    if (!read_bounds(id, request, &lo, &hi))
        return;
    DebugTraceRanges& t = g_debug_trace_ranges;
    t.wtrace_ranges[0][0] = lo;
    t.wtrace_ranges[0][1] = hi;
    // Equal bounds describe an empty range and leave the table empty. They are compared after
    // masking, so 0x80000000 and 0x00000000 count as equal.
    t.wtrace_range_count = lo == hi ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_wtrace_ranges(int id, const char*)
{
    const DebugTraceRanges& t = g_debug_trace_ranges;
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, t.wtrace_range_count);
    for (int i = 0; i < t.wtrace_range_count; ++i)
        reply_appendf(&reply, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i,
                      t.wtrace_ranges[i][0], t.wtrace_ranges[i][1]);
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The read-trace twin of handle_wtrace_add with a table and limit of its own; arming a read range
// has no effect on the write ranges.
void handle_rtrace_arm(int id, const char* request)
{
    DebugTraceRanges& t = g_debug_trace_ranges;
    if (t.mmio_rtrace_range_count >= kMmioReadTraceRanges) {
        send_error(id, "max ranges reached");
        return;
    }
    u32 lo = 0, hi = 0;
    if (!read_bounds(id, request, &lo, &hi))
        return;
    const int slot = t.mmio_rtrace_range_count++;
    t.mmio_rtrace_ranges[slot][0] = lo;
    t.mmio_rtrace_ranges[slot][1] = hi;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void handle_rtrace_ranges(int id, const char*)
{
    const DebugTraceRanges& t = g_debug_trace_ranges;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, t.mmio_rtrace_range_count);
    for (int i = 0; i < t.mmio_rtrace_range_count; ++i) {
        if (i)
            debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, t.mmio_rtrace_ranges[i][0],
                              t.mmio_rtrace_ranges[i][1]);
    }
    debug_server_send_line("]}");
}

// The RAM write rings: nothing stores into them, so they count nothing.
void send_ram_ring_stats(int id, int capacity, const char* tail)
{
    // `tail` is pasted directly behind newest_seq, so it must be empty or begin with a comma and
    // hold complete JSON members.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%d,\"oldest_seq\":0,\"newest_seq\":0%s,"
                          "\"recording\":false}",
                          id, capacity, tail);
}

void handle_wtrace_stats(int id, const char*)
{
    // The range count is the live one from the table, even though the ring's own counters are
    // constant zeros.
    const std::string ranges = ",\"ranges\":" + std::to_string(g_debug_trace_ranges.wtrace_range_count);
    send_ram_ring_stats(id, 262144, ranges.c_str());
}

void handle_wtrace_all_stats(int id, const char*) { send_ram_ring_stats(id, 4194304, ""); }
void handle_call_focus_stats(int id, const char*) { send_ram_ring_stats(id, 1048576, ""); }

void handle_wtrace_trans_stats(int id, const char*)
{
    const DebugTraceRanges& t = g_debug_trace_ranges;
    std::string tail;
    // The error text stands between JSON quotes, so it is escaped first and cut to 95 characters.
    reply_appendf(&tail, ",\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"", t.wtrace_trans_range_count,
                  t.wtrace_env_ranges, reply_escape_cut(t.wtrace_env_error, 95, false).c_str());
    send_ram_ring_stats(id, 1048576, tail.c_str());
}

void handle_wtrace_boot_stats(int id, const char*)
{
    const DebugTraceRanges& t = g_debug_trace_ranges;
    // Built separately from send_ram_ring_stats because this reply has "stored" and "full" and no
    // "oldest_seq".
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,"
                          "\"ranges\":%d,\"full\":false,\"env_ranges\":%d,\"env_error\":\"%s\",\"recording\":false}",
                          id, t.wtrace_boot_range_count, t.wtrace_env_ranges,
                          reply_escape_cut(t.wtrace_env_error, 95, false).c_str());
}

void handle_rtrace_stats(int id, const char*)
{
    // Read once, so the counters in one reply agree with each other. Sequence numbers start at 0,
    // which makes the newest total - 1: a total of 5 gives 4. Zero is handled apart because the
    // unsigned subtraction would wrap; total then tells an empty ring from one with a single
    // record.
    const u64 total = trace_rings_total(DEBUG_RING_MMIO_READS);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
                          "\"newest_seq\":%llu,\"ranges\":%d}",
                          id, static_cast<ull>(total), static_cast<int>(kDebugMmioReadRing),
                          static_cast<ull>(reply_ring_oldest(total, kDebugMmioReadRing)),
                          static_cast<ull>(total ? total - 1 : 0), g_debug_trace_ranges.mmio_rtrace_range_count);
}

// Resets: the ring zeroed when it is held, the range tables left alone. The RAM write rings hold nothing,
// so their resets share the one that only confirms.
void handle_wtrace_clear(int id, const char*) { send_ok(id); }
void handle_mmio_clear(int id, const char*)
{
    trace_rings_clear(DEBUG_RING_MMIO_WRITES);
    send_ok(id);
}
void handle_rtrace_clear(int id, const char*)
{
    trace_rings_clear(DEBUG_RING_MMIO_READS);
    send_ok(id);
}

// The dump of a RAM write ring: the ring's message before start-up, else its empty listing.
void send_ram_ring_dump(int id, const char* missing, const char* head, const char* close)
{
    if (!trace_rings_allocated()) {
        send_error(id, missing);
        return;
    }
    std::string reply;
    // `close` ends the entries array and may add members after it; the final brace is added here.
    // "],\"emitted\":0" yields "entries":[],"emitted":0} and a lone "]" yields "entries":[]}.
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,%s,\"recording\":false,\"entries\":[%s}", id, head, close);
    debug_server_send_line(reply.c_str());
}

void handle_wtrace_dump(int id, const char* request)
{
    // Both bounds are optional and default to the full address range. They are only echoed in the
    // reply, as there are no entries to filter.
    u32 pc_lo = 0, pc_hi = 0xFFFFFFFFu;
    json_get_addr(request, "pc_lo", &pc_lo);
    json_get_addr(request, "pc_hi", &pc_hi);
    std::string head;
    reply_appendf(&head, "\"total\":0,\"available\":0,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\"", pc_lo, pc_hi);
    send_ram_ring_dump(id, "trace not initialized", head.c_str(), "],\"emitted\":0");
}

void handle_wtrace_boot_dump(int id, const char*)
{
    send_ram_ring_dump(id, "boot trace not initialized", "\"total\":0,\"stored\":0", "],\"emitted\":0");
}

void handle_wtrace_boot_summary(int id, const char*)
{
    send_ram_ring_dump(id, "boot trace not initialized", "\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false",
                       "]");
}

void handle_wtrace_all_dump(int id, const char*)
{
    send_ram_ring_dump(id, "wtrace_all not initialized", "\"total\":0,\"available\":0", "],\"emitted\":0");
}

void handle_wtrace_trans_dump(int id, const char*)
{
    send_ram_ring_dump(id, "wtrace_trans not initialized", "\"total\":0,\"available\":0", "],\"emitted\":0");
}

void handle_call_focus_dump(int id, const char*)
{
    send_ram_ring_dump(id, "call_focus not initialized",
                       "\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0", "],\"emitted\":0");
}

// The newest `count` records of an MMIO ring that match "addr" (one address) and the frame bounds, oldest
// first, or newest first with "newest":1.
void send_mmio_dump(int id, const char* request, DebugMmioRing ring, const char* missing, long fallback)
{
    // Tested before the ring is touched, so a request that comes before start-up gets the ring's
    // own message instead of an empty list.
    if (!trace_rings_allocated()) {
        send_error(id, missing);
        return;
    }
    const u32 capacity = trace_rings_capacity(ring);
    u32 addr = 0;
    const bool by_addr = json_get_addr(request, "addr", &addr);
    // Masked like the range bounds, so a register can be asked for through any segment. Without
    // "addr" the value is ignored, because by_addr is false.
    addr &= kPhysMask;
    const long frame_lo = json_get_int(request, "frame_lo", -1);
    const long frame_hi = json_get_int(request, "frame_hi", -1);
    // The clamp turns a count of 0 or less into 1 and limits a large one, the fallback included,
    // to what the ring can hold.
    const long count = reply_clamp(json_get_int(request, "count", fallback), 1, capacity);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    const u64 total = trace_rings_total(ring);
    const u64 available = total < capacity ? total : capacity;
    // Holds pointers, not copies: the records must stay in place until the reply has been
    // formatted.
    std::vector<const DebugMmioRecord*> picked;
    // Walks from the newest record back. `seq` stays one above the record read, so the unsigned
    // counter never passes below zero and an empty ring skips the loop. With a capacity of 4 and a
    // total of 10 it reads records 9, 8, 7 and 6.
    for (u64 seq = total; seq > total - available && static_cast<long>(picked.size()) < count; --seq) {
        const DebugMmioRecord* r = trace_rings_get(ring, seq - 1);
        // Filtering comes before counting, so `count` limits the matches and not the records
        // looked at.
        if (r && (!by_addr || r->address == addr) && reply_frame_in(r->frame, frame_lo, frame_hi))
            picked.push_back(r);
    }
    std::string reply;
    // Room is reserved at 200 bytes a record plus 256 for the frame of the reply, so a shortage is
    // answered with a short error before any text is built.
    if (!reply_reserve(&reply, picked.size() * 200 + 256)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                  static_cast<ull>(total), static_cast<u32>(available));
    for (size_t i = 0; i < picked.size(); ++i) {
        // `picked` runs from newest to oldest, so the default order reads it backwards: with three
        // records, indices 2, 1, 0.
        const DebugMmioRecord& r = *picked[newest ? i : picked.size() - 1 - i];
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"frame\":%u,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"size\":%u,"
                      "\"pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                      i ? "," : "", static_cast<ull>(r.seq), r.frame, r.address, r.value, r.size, r.pc, r.func);
    }
    // "emitted" counts the records after the filters and the limit, "available" those the ring
    // still held before them.
    reply_appendf(&reply, "],\"emitted\":%u}", static_cast<u32>(picked.size()));
    debug_server_send_line(reply.c_str());
}

void handle_mmio_dump(int id, const char* request)
{
    send_mmio_dump(id, request, DEBUG_RING_MMIO_WRITES, "mmio trace not initialized", 65536);
}
void handle_rtrace_dump(int id, const char* request)
{
    send_mmio_dump(id, request, DEBUG_RING_MMIO_READS, "rtrace not initialized", 65536);
}
void handle_gp1_dump(int id, const char* request)
{
    send_mmio_dump(id, request, DEBUG_RING_GP1, "gp1 trace not initialized", 4096);
}

// Several names share a handler: arm and add both append, disarm and del both remove one slot. The
// null row ends the table and must stay last, since no length is passed along with the pointer.
const DebugCommand s_wtrace_commands[] = {
    {"watch", handle_watch},
    {"unwatch", handle_unwatch},
    {"wtrace_arm", handle_wtrace_add},
    {"wtrace_add", handle_wtrace_add},
    {"wtrace_disarm", handle_wtrace_del},
    {"wtrace_del", handle_wtrace_del},
    {"wtrace_disarm_all", handle_wtrace_disarm_all},
    {"wtrace_reset", handle_wtrace_clear},
    {"wtrace_clear", handle_wtrace_clear},
    {"wtrace_ranges", handle_wtrace_ranges},
    {"wtrace_range", handle_wtrace_range},
    {"wtrace_dump", handle_wtrace_dump},
    {"wtrace_stats", handle_wtrace_stats},
    {"wtrace_boot_dump", handle_wtrace_boot_dump},
    {"wtrace_boot_summary", handle_wtrace_boot_summary},
    {"wtrace_boot_stats", handle_wtrace_boot_stats},
    {"wtrace_boot_reset", handle_wtrace_clear},
    {"wtrace_all_dump", handle_wtrace_all_dump},
    {"wtrace_all_stats", handle_wtrace_all_stats},
    {"wtrace_all_reset", handle_wtrace_clear},
    {"wtrace_trans_dump", handle_wtrace_trans_dump},
    {"wtrace_trans_stats", handle_wtrace_trans_stats},
    {"wtrace_trans_reset", handle_wtrace_clear},
    {"call_focus_dump", handle_call_focus_dump},
    {"call_focus_stats", handle_call_focus_stats},
    {"call_focus_reset", handle_wtrace_clear},
    {"rtrace_arm", handle_rtrace_arm},
    {"rtrace_ranges", handle_rtrace_ranges},
    {"rtrace_stats", handle_rtrace_stats},
    {"rtrace_dump", handle_rtrace_dump},
    {"rtrace_clear", handle_rtrace_clear},
    {"mmio_dump", handle_mmio_dump},
    {"mmio_clear", handle_mmio_clear},
    {"gp1_dump", handle_gp1_dump},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_wtrace_commands() { return s_wtrace_commands; }
