// The memory-card and serial-port diagnostics: card transactions byte by byte (the open one marked live),
// the log of card read commands, the guest stores that carried card data into RAM, the serial interrupts
// and the card hand-off events around mask changes. Only the two reset commands change anything.
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "core/diag_rings.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/memcard_protocol.h"
#include "devices/sio.h"

namespace {

using ull = unsigned long long;

constexpr size_t kCardTraceBytes = 2u << 20;

// The first of the `n` most recent slots of a ring of `capacity` whose next slot is `next`.
u32 ring_first(u32 next, u32 n, u32 capacity) { return static_cast<u32>((next + capacity - n) % capacity); }

// No recorder stands behind the card byte trace: the request keeps its form and the list stays empty.
void handle_card_trace_dump(int id, const char* request)
{
    // The count is only echoed back. A request without one reports 200, and anything above 65536
    // is cut to that; no lower bound is applied.
    long count = json_get_int(request, "count", 200);
    if (count > 65536)
        count = 65536;
    char text[32];
    // Only the presence of either bound matters, so both lookups can share one buffer and the text
    // is never parsed. One bound alone is enough to report `filtered` as 1.
    const bool filtered = json_get_str(request, "addr_lo", text, sizeof text) != nullptr ||
                          json_get_str(request, "addr_hi", text, sizeof text) != nullptr;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id,
                          static_cast<int>(count), filtered ? 1 : 0);
}

// Lists closed transactions oldest first, then the open one if there is one. The slot filter runs
// after the window is picked, so `count` limits the records looked at, not those sent: with count
// 16 and slot 1, if ten of the last sixteen belong to slot 0, six closed ones come out.
void handle_card_txn_dump(int id, const char* request)
{
    // The clamp keeps `n` at or below the ring size, which the subtraction in ring_first depends
    // on, and stops the walk from visiting a slot twice.
    const long count = reply_clamp(json_get_int(request, "count", 16), 1, MC_TXN_RING);
    const long slot = json_get_int(request, "slot", -1);
    const CardTxnRecord* ring = nullptr;
    u32 next = 0;
    int open = 0;
    const u32 total = sio_get_card_txns(&ring, &next, &open);
    const u32 n = total < static_cast<u32>(count) ? total : static_cast<u32>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
                          "\"entries\":[",
                          id, total, open ? "true" : "false", static_cast<int>(slot), static_cast<int>(n));
    int emitted = 0;
    if (ring && n) {
        // Adding the capacity before subtracting keeps the unsigned sum from dropping below zero.
        // In a ring of 8 with next 3 and n 5, first is (3 + 8 - 5) % 8 = 6, and the walk visits 6,
        // 7, 0, 1, 2.
        const u32 first = ring_first(next, n, MC_TXN_RING);
        for (u32 i = 0; i < n; ++i) {
            const CardTxnRecord& txn = ring[(first + i) % MC_TXN_RING];
            // A negative slot, which is also the default, lets both slots through.
            if (slot >= 0 && txn.slot != slot)
                continue;
            // The comma depends on what was sent, not on `i`: if the first records are filtered
            // out, the list must still begin without one.
            if (emitted++)
                debug_server_send_line(",");
            emit_card_txn_json(txn, false);
        }
    }
    // The open transaction is outside the ring, so neither `total_closed` nor `count` includes it,
    // and `emitted` can reach n + 1. It obeys the same slot filter as the closed ones.
    const CardTxnRecord* live = open ? sio_get_card_txn_live() : nullptr;
    if (live && (slot < 0 || live->slot == slot)) {
        if (emitted++)
            debug_server_send_line(",");
        emit_card_txn_json(*live, true);
    }
    // The number sent is known only after filtering, so it follows the array instead of standing
    // in the head.
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_card_read_summary(int id, const char*)
{
    u32 count = 0;
    const CardReadSummary* log = card_read_summary_get(&count);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, count,
                  static_cast<int>(kCardReadSummaryEntries));
    // With no log the list stays empty, although the head still carries the count that was
    // returned.
    for (u32 i = 0; log && i < count; ++i) {
        const CardReadSummary& e = log[i];
        std::string peek;
        reply_append_hex(&peek, e.data, sizeof e.data, true);
        reply_appendf(
            &reply,
            "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
            "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
            "\"data_peek\":\"%s\"}",
            i ? "," : "", static_cast<ull>(e.seq), static_cast<ull>(e.cycle), e.slot, e.command, e.sector, e.checksum,
            e.data_idx, e.func, e.pc, e.dest, peek.c_str());
        // The size is tested after an entry is appended, so the one that crosses the limit stays
        // whole and the JSON still closes properly. A long log can therefore list fewer entries
        // than `count` says.
        if (reply.size() > 15871)
            break;
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

void handle_card_read_summary_reset(int id, const char*)
{
    // The log is cleared before the reply goes out, so a client that has its confirmation can
    // start a fresh observation.
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_data_writes(int id, const char* request)
{
    const long count = reply_clamp(json_get_int(request, "count", 256), 1, kCardDataWriteEntries);
    const CardDataWrite* ring = nullptr;
    u64 total = 0;
    u32 head = 0;
    const u32 avail = card_data_writes_get(&ring, &total, &head);
    // `n` is the smaller of what is held and what was asked for. The reply gives both `avail` and
    // `count`, so a client can tell that more could be fetched.
    const u32 n = avail < static_cast<u32>(count) ? avail : static_cast<u32>(count);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
                  static_cast<ull>(total), avail, static_cast<int>(n));
    const u32 first = ring_first(head, n, kCardDataWriteEntries);
    for (u32 i = 0; ring && i < n; ++i) {
        const CardDataWrite& w = ring[(first + i) % kCardDataWriteEntries];
        reply_appendf(
            &reply,
            "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
            "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
            i ? "," : "", static_cast<ull>(w.seq), static_cast<ull>(w.cycle), w.address, w.value, w.size, w.state,
            w.data_idx, w.slot, w.pc, w.func);
        // The walk runs oldest first, so reaching this limit leaves out the newest records of the
        // window. A smaller `count` moves the start forward and brings them into reach.
        if (reply.size() > 65023)
            break;
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

void handle_card_data_writes_reset(int id, const char*)
{
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// Other source numbers are listed as "unknown", but the `src` filters compare the raw number, so
// such records can still be selected.
const char* irq_source(u8 src) { return src == 1 ? "card" : src == 2 ? "pad" : "unknown"; }

// Shared by the dump and the window command, which gives both the same record form. It sends the
// object alone; the caller puts the comma in front.
void send_irq(const SioIrqRecord& r)
{
    debug_server_send_fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                          "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                          "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                          r.seq, irq_source(r.src), r.slot, r.delay, r.byte_seq, r.mc_state, r.active_device, r.ctrl,
                          r.func, r.counter_7514, r.i_stat_before, r.i_stat_after);
}

// Shows the latest interrupts oldest first. `shown` counts the records examined and `emitted`
// those that passed the source filter, so the two differ when `src` is given.
void handle_sio_irq_dump(int id, const char* request)
{
    const long count = reply_clamp(json_get_int(request, "count", 64), 1, SIO_IRQ_RING);
    const long src = json_get_int(request, "src", -1);
    const SioIrqRecord* ring = nullptr;
    u32 next = 0;
    const u32 total = sio_get_irq_ring(&ring, &next);
    const u32 shown = total < static_cast<u32>(count) ? total : static_cast<u32>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total,
                          static_cast<int>(shown), static_cast<int>(src));
    int emitted = 0;
    const u32 first = ring_first(next, shown, SIO_IRQ_RING);
    for (u32 i = 0; ring && i < shown; ++i) {
        const SioIrqRecord& r = ring[(first + i) % SIO_IRQ_RING];
        if (src >= 0 && r.src != src)
            continue;
        if (emitted++)
            debug_server_send_line(",");
        send_irq(r);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Selects interrupts by their serial byte number instead of by recency, scanning everything the
// ring holds. With the defaults, byte_seq 100 covers bytes 92 to 116, both ends included.
void handle_sio_irq_window(int id, const char* request)
{
    const long byte_seq = json_get_int(request, "byte_seq", -1);
    // The default of -1 makes a missing number and a negative one the same error.
    if (byte_seq < 0) {
        send_error(id, "missing byte_seq");
        return;
    }
    const long before = reply_clamp(json_get_int(request, "before", 8), 0, 0xFFFFFFFFL);
    const long after = reply_clamp(json_get_int(request, "after", 16), 0, 0xFFFFFFFFL);
    const long src = json_get_int(request, "src", -1);
    const SioIrqRecord* ring = nullptr;
    u32 next = 0;
    const u32 total = sio_get_irq_ring(&ring, &next);
    // The total may exceed the ring's size, while the scan can cover no more than the slots there
    // are.
    const u32 available = total < SIO_IRQ_RING ? total : SIO_IRQ_RING;
    const u32 centre = static_cast<u32>(byte_seq);
    // The lower edge stops at zero: byte_seq 5 with before 8 gives 0, where a plain unsigned
    // subtraction would wrap to a huge number and match nothing.
    const u32 lo = static_cast<u32>(before) >= centre ? 0 : centre - static_cast<u32>(before);
    const u32 hi = centre + static_cast<u32>(after);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,"
                          "\"entries\":[",
                          id, total, available, static_cast<int>(byte_seq), static_cast<int>(src));
    int emitted = 0;
    const u32 first = ring_first(next, available, SIO_IRQ_RING);
    for (u32 i = 0; ring && i < available; ++i) {
        const SioIrqRecord& r = ring[(first + i) % SIO_IRQ_RING];
        if (r.byte_seq < lo || r.byte_seq > hi || (src >= 0 && r.src != src))
            continue;
        if (emitted++)
            debug_server_send_line(",");
        send_irq(r);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

const char* handoff_kind(u8 kind)
{
    static const char* const kKinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    // The bound must equal the length of the table above. Kind 0 and kinds from 6 up both give
    // "?".
    return kind < 6 ? kKinds[kind] : "?";
}

void handle_card_handoff(int id, const char* request)
{
    const long count = json_get_int(request, "count", 64);
    u32 next = 0, total = 0;
    const CardHandoffRecord* ring = sio_get_card_handoff(&next, &total);
    const u32 cap = sio_card_handoff_cap();
    const long held = total < cap ? total : cap;
    // A zero or negative count passes through here, is reported as 0 and lists nothing. A count of
    // 64 with 10 records held gives 10.
    const long n = count < held ? count : held;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                          sio_card_handoff_armed(), static_cast<int>(total), n > 0 ? static_cast<int>(n) : 0);
    // The capacity comes from a call, not a constant, and ring_first takes a remainder by it, so
    // zero must be ruled out before the division.
    if (n > 0 && ring && cap) {
        const u32 first = ring_first(next, static_cast<u32>(n), cap);
        for (long i = 0; i < n; ++i) {
            const CardHandoffRecord& e = ring[(first + static_cast<u32>(i)) % cap];
            if (i)
                debug_server_send_line(",");
            debug_server_send_fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                                  "\"func\":\"0x%08X\",\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,"
                                  "\"cyc\":%llu}",
                                  handoff_kind(e.kind), e.byte, e.imask, e.pc, e.func, e.ctrl, e.stat, e.card_state,
                                  static_cast<ull>(e.cyc));
        }
    }
    debug_server_send_line("]}\n");
}

// The null pair ends the table, since the accessor below returns a bare pointer without a length.
// New commands go before it.
const DebugCommand s_card_trace_commands[] = {
    {"card_trace_dump", handle_card_trace_dump},     {"card_txn_dump", handle_card_txn_dump},
    {"card_read_summary", handle_card_read_summary}, {"card_read_summary_reset", handle_card_read_summary_reset},
    {"card_data_writes", handle_card_data_writes},   {"card_data_writes_reset", handle_card_data_writes_reset},
    {"sio_irq_dump", handle_sio_irq_dump},           {"sio_irq_window", handle_sio_irq_window},
    {"card_handoff", handle_card_handoff},           {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_card_trace_commands() { return s_card_trace_commands; }
