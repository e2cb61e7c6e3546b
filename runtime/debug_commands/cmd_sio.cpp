// The serial port that connects the pads and memory cards: its registers and card-protocol counters, the
// two cards as the device holds them (never the files on disk: the server opens no card file), the
// acknowledge audit, the pacing model, and the byte trace. The trace families without a recorder keep
// their request forms and answer empty results of the same shape, so that tools written against them
// keep working. None of these commands changes the run.
#include <memory>
#include <new>
#include <string>

#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/memcard_files.h"
#include "devices/memcard_protocol.h"
#include "devices/pads.h"
#include "devices/sio.h"

namespace {

using ull = unsigned long long;

// Gathers the port's registers, the pad buttons and the card counters into one reply. The request
// text is ignored, so the command takes no arguments.
void handle_sio_state(int id, const char*)
{
    // The masks hold the receive byte to two hex digits and the two saved control words to four. A
    // width such as %04X is only a minimum, so a negative value would otherwise print as eight
    // digits.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
        "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,"
        "\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\","
        "\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data() & 0xFFu, sio_get_pad_buttons(),
        sio_get_mc_probe_count(), sio_get_mc_ack_count(), sio_get_mc_cmd_count(), sio_get_mc_read_count(),
        sio_get_mc_read_done(), sio_get_mc_last_caller(), sio_get_mc_abort_count(), sio_get_mc_abort_state(),
        static_cast<unsigned>(sio_get_mc_abort_ctrl()) & 0xFFFFu, sio_get_mc_max_state(),
        static_cast<int>(sio_get_tx_writes()), static_cast<int>(sio_get_tx_gated()),
        sio_get_last_ctrl_on_tx() & 0xFFFFu);
}

// Bytes outside 32..126 turn into '?': 0x4D stays 'M', while 0x00 becomes '?'. That loses the
// value, which the reply still carries in magic_hex.
char magic_char(u8 c) { return c >= 32 && c <= 126 ? static_cast<char>(c) : '?'; }

// Appends one "slotN" member and nothing around it. The caller places the comma and the braces, so
// the member can stand anywhere in an object.
void append_slot(std::string* reply, int slot)
{
    // These presets are what the reply shows for an output that memcard_debug_info leaves unset:
    // an empty path, zero magic bytes, and false for both flags.
    const char* path = nullptr;
    u8 first[2] = {0, 0};
    int present = 0, dirty = 0;
    memcard_debug_info(slot, &path, first, &present, &dirty);
    reply_appendf(
        reply,
        "\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%c%c\",\"magic_hex\":\"%02X%02X\","
        "\"flush_result\":%d}",
        slot, present ? "true" : "false", dirty ? "true" : "false",
        reply_escape_cut(path ? path : "", 1023, false).c_str(), magic_char(first[0]), magic_char(first[1]), first[0],
        first[1], memcard_last_flush_result(slot));
}

// Lists both slots whether or not a card is present, since an absent card shows up as
// "present":false and not as a missing member. The whole reply is built first and goes out in one
// call.
void handle_mc_status(int id, const char*)
{
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,", id);
    append_slot(&reply, 0);
    reply += ",";
    append_slot(&reply, 1);
    reply += "}";
    debug_server_send_line(reply.c_str());
}

// Answers part of a card image as hex. A bad slot, offset or length is refused, but a length that
// runs past the end of the image is shortened, so a client must read "len" in the reply and not
// assume the length it asked for.
void handle_card_buffer_dump(int id, const char* request)
{
    const long slot = json_get_int(request, "slot", 0);
    // A negative offset becomes a huge unsigned number, -1 turning into 4294967295, so the single
    // upper bound below refuses it as well.
    const u32 offset = static_cast<u32>(json_get_int(request, "offset", 0));
    const long len = json_get_int(request, "len", 256);
    if (slot != 0 && slot != 1) {
        send_error(id, "bad slot");
        return;
    }
    // An offset equal to the image size passes this test. It leaves zero bytes to read, and the
    // request then ends in the "slot empty or read failed" answer.
    if (offset > MEMCARD_IMAGE_BYTES) {
        send_error(id, "bad offset");
        return;
    }
    if (len <= 0) {
        send_error(id, "bad len");
        return;
    }
    // The comparison is made on the long value before the cast, so an oversized length is capped
    // and not cut to its low 32 bits.
    u32 count = len > static_cast<long>(MEMCARD_IMAGE_BYTES) ? MEMCARD_IMAGE_BYTES : static_cast<u32>(len);
    // The subtraction cannot wrap because the offset was checked above. With 100 bytes left before
    // the end of the image, the default length of 256 becomes 100.
    if (count > MEMCARD_IMAGE_BYTES - offset)
        count = MEMCARD_IMAGE_BYTES - offset;
    // A failed allocation gives null here and not an exception, so it can be answered as an error.
    // A count of zero still asks for one byte.
    std::unique_ptr<u8[]> bytes(new (std::nothrow) u8[count ? count : 1]);
    if (!bytes) {
        send_error(id, "alloc failed");
        return;
    }
    // The reply is built from the number of bytes copied, not the number requested, so a short
    // read never shows unfilled bytes. With a count of zero the card is not read at all.
    const u32 copied = count ? memcard_debug_read_buffer(static_cast<int>(slot), offset, count, bytes.get()) : 0;
    if (copied == 0) {
        send_error(id, "slot empty or read failed");
        return;
    }
    std::string reply;
    // Each byte takes two hex digits, and 256 more characters leave room for the fields around
    // them: 256 copied bytes reserve 768. Reserving before any text is added lets a lack of memory
    // still be answered with a plain error.
    if (!reply_reserve(&reply, static_cast<size_t>(copied) * 2 + 256)) {
        send_error(id, "alloc failed");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id,
                  static_cast<int>(slot), static_cast<int>(offset), static_cast<int>(copied));
    reply_append_hex(&reply, bytes.get(), copied, false);
    reply += "\"}";
    debug_server_send_line(reply.c_str());
}

// Sends one named member as a fragment, with no comma and no line end. It is valid only between
// the opening and closing pieces that handle_sio_arm_audit sends.
void send_audit(const char* name, const SioArmAudit* a)
{
    // A device without an audit record is shown with zeros, so the reply keeps the same members in
    // every case.
    const SioArmAudit none{};
    if (!a)
        a = &none;
    // The keys differ from the field names: ctrl_last shows ctrl_after, stat_pre_last shows
    // stat_before and stat_post_last shows stat_after.
    debug_server_send_fmt(
        "\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
        "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
        name, static_cast<u32>(a->tx_total), static_cast<u32>(a->armed), static_cast<u32>(a->no_ack),
        static_cast<u32>(a->no_ackirqen), a->ctrl_after, a->stat_before, a->stat_after);
}

// Sent in pieces, each a line of its own, as tools written against it read it.
void handle_sio_arm_audit(int id, const char*)
{
    // This piece leaves two objects open, the reply and by_device, and the last piece closes both.
    // An early return between them would leave the client with unfinished JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                          sio_get_card_arm_countdown_after());
    // The index given to sio_get_card_arm_audit selects the device class: 0 for the card, 1 for
    // the pad and 2 for neither. Name and index must stay paired.
    send_audit("card", sio_get_card_arm_audit(0));
    debug_server_send_fmt(",");
    send_audit("pad", sio_get_card_arm_audit(1));
    debug_server_send_fmt(",");
    send_audit("none", sio_get_card_arm_audit(2));
    debug_server_send_fmt("}}\n");
}

// Codes 1 to 3 have names. Zero and anything above 3 read "n/a", so an unexpected code still gives
// a valid string.
const char* break_reason_name(u64 code)
{
    return code == 1 ? "idle" : code == 2 ? "mode_clear" : code == 3 ? "capped" : "n/a";
}

void handle_sio_burst_stats(int id, const char*)
{
    // The record is a plain array, so v[0] to v[7] get their meaning only from their position in
    // the format below. A change in the order of the counters must be matched there.
    SioBurstStats s{};
    sio_get_burst_stats(&s);
    // The statistics record holds no reason code of the last break, so none is named.
    const u64 reason = 0;
    // With the code fixed at 0, last_break_reason reads "n/a" whatever the counters show. The
    // three break counters are the only information on why bursts ended.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
        "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
        "\"last_break_reason\":\"%s\"}\n",
        id, ull{s.v[0]}, ull{s.v[1]}, ull{s.v[2]}, ull{s.v[3]}, ull{s.v[4]}, ull{s.v[5]}, ull{s.v[6]}, ull{s.v[7]},
        break_reason_name(reason));
}

// An owner code above 2 reads "unknown" and is kept apart from 0, which means that no device holds
// the bus.
const char* bus_owner_name(u64 owner)
{
    return owner == 0 ? "none" : owner == 1 ? "card" : owner == 2 ? "pad" : "unknown";
}

void handle_pace_state(int id, const char*)
{
    // The sixteen values are read by position, like the burst statistics. Two are turned into
    // words: v[0] selects the model name, any nonzero value meaning "cycle_paced", and v[7] is the
    // bus owner.
    SioPaceState p{};
    sio_get_pace_state(&p);
    const u64* v = p.v;
    // timing_active comes from the global g_sio_timing_active and not from the snapshot, so it
    // sits between v[1] and v[2] in the argument list without an index of its own.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
        "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,"
        "\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
        "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}\n",
        id, v[0] ? "cycle_paced" : "access_legacy", ull{v[1]}, g_sio_timing_active, ull{v[2]}, ull{v[3]}, ull{v[4]},
        ull{v[5]}, ull{v[6]}, bus_owner_name(v[7]), ull{v[8]}, ull{v[9]}, ull{v[10]}, ull{v[11]}, ull{v[12]},
        ull{v[13]}, ull{v[14]}, ull{v[15]});
}

void handle_chain_trace(int id, const char* request)
{
    json_get_int(request, "count", 0);  // read for the request's form; nothing records chains
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[]}", id, 0ull, 0);
}

// Formats one record for both sio_trace and sio_trace_window, which keeps their entries identical.
// It sends no comma, so the callers separate the entries.
void send_trace_record(const SioTraceRecord& r)
{
    debug_server_send_fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,"
                          "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,"
                          "\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                          r.seq, r.tx, r.rx, r.mc_pre, r.mc_post, r.dev_pre, r.dev_post, r.ctrl, r.func, r.abort,
                          r.irq_cd, r.in_exc, r.ctr, r.sr, r.slot0, r.slot1);
}

// Sends the newest records of the ring, oldest first. "total" is the recorder's own count, while
// "count" is how many entries follow.
void handle_sio_trace(int id, const char* request)
{
    // The request is held to 1..SIO_TRACE_RING, so a count of 0 or less still asks for one record
    // and no request can walk round the ring twice.
    const u32 count = static_cast<u32>(reply_clamp(json_get_int(request, "count", 64), 1, SIO_TRACE_RING));
    const SioTraceRecord* ring = nullptr;
    u32 index = 0;
    const u32 total = sio_get_trace(&ring, &index);
    // Before the ring has filled, total is smaller than its size, and limiting n to it keeps slots
    // that were never written out of the reply. A null ring gives an empty list.
    const u32 n = ring ? (total < count ? total : count) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                          static_cast<int>(n));
    // index is one past the newest record, so the list starts n slots before it. Adding the ring
    // size undoes an unsigned wrap: in a ring of 8 slots, index 2 and n 5 start at slot 5 and read
    // 5, 6, 7, 0, 1.
    const u32 from = (index - n + SIO_TRACE_RING) % SIO_TRACE_RING;
    for (u32 k = 0; k < n; ++k) {
        if (k)
            debug_server_send_fmt(",");
        send_trace_record(ring[(from + k) % SIO_TRACE_RING]);
    }
    debug_server_send_fmt("]}\n");
}

// Sends the records around one sequence number. The wanted range is cut to what the ring still
// holds, and each slot is then checked against the number expected in it.
void handle_sio_trace_window(int id, const char* request)
{
    // The default of -1 makes a missing "seq" and a negative one take the same refusal.
    const long seq = json_get_int(request, "seq", -1);
    if (seq < 0) {
        send_error(id, "missing seq");
        return;
    }
    const long before_arg = json_get_int(request, "before", 8), after_arg = json_get_int(request, "after", 16);
    const u32 before = static_cast<u32>(before_arg < 0 ? 0 : before_arg);
    const u32 after = static_cast<u32>(after_arg < 0 ? 0 : after_arg);
    const SioTraceRecord* ring = nullptr;
    u32 index = 0;
    const u32 total = sio_get_trace(&ring, &index);
    // Sequence numbers count from 0, so the ring holds the last SIO_TRACE_RING of them. When total
    // is 10 more than the ring size, record 10 is the oldest one left.
    const u32 oldest = total >= SIO_TRACE_RING ? total - SIO_TRACE_RING : 0;
    const u32 at = static_cast<u32>(seq);
    // Stops at 0 instead of wrapping: seq 5 with 8 records before it starts at 0.
    const u32 low = at < before ? 0 : at - before;
    const u32 first = low > oldest ? low : oldest;
    const u32 newest = total ? total - 1 : 0;
    const u32 high = at + after;
    // With seq 100 and the default widths the window is 92 to 116. If total is 110 the newest
    // record is 109, so the range ends there.
    const u32 last = high < newest ? high : newest;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
                          oldest, static_cast<int>(seq));
    int emitted = 0;
    // The 64-bit counter can pass the largest 32-bit value of last, where a 32-bit one would wrap
    // and never end. The test of total matters for an empty ring, where first and last can both be
    // 0. A seq beyond the newest record can leave first above last, which gives an empty list.
    for (u64 s = first; ring && total && s <= last; ++s) {
        // The mask equals a modulo only while SIO_TRACE_RING is a power of two.
        const SioTraceRecord& r = ring[s & (SIO_TRACE_RING - 1)];
        // A slot that holds another sequence number is passed over, so "emitted" can be smaller
        // than the width of the window. For the same reason the comma depends on emitted and not
        // on s.
        if (r.seq != static_cast<u32>(s))
            continue;
        if (emitted)
            debug_server_send_fmt(",");
        send_trace_record(r);
        ++emitted;
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// The window commands of the traces without a recorder: a negative "byte_seq" is refused, anything else
// answers an empty window.
void send_empty_window(int id, const char* request, bool with_range)
{
    // A missing "byte_seq" reads as -1 and is refused like a negative one.
    const long byte_seq = json_get_int(request, "byte_seq", -1);
    json_get_int(request, "before", 0);
    json_get_int(request, "after", 0);
    // Only the PC window takes an address range. Both ends go into the same variable because
    // neither affects the answer.
    if (with_range) {
        u32 bound = 0;
        json_get_addr(request, "addr_lo", &bound);
        json_get_addr(request, "addr_hi", &bound);
    }
    if (byte_seq < 0) {
        send_error(id, "missing byte_seq");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                          0ull, 0ull, static_cast<int>(byte_seq));
    debug_server_send_fmt("],\"emitted\":%d}\n", 0);
}

void handle_sio_pc_trace(int id, const char* request)
{
    u32 bound = 0;
    json_get_int(request, "count", 0);
    json_get_addr(request, "addr_lo", &bound);
    json_get_addr(request, "addr_hi", &bound);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[", id, 0ull, 0);
    debug_server_send_fmt("]}\n");
}

void handle_sio_pc_window(int id, const char* request) { send_empty_window(id, request, true); }

void handle_sio_ctrl_reg_trace(int id, const char* request)
{
    json_get_int(request, "count", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
    debug_server_send_fmt("]}\n");
}

void handle_sio_ctrl_reg_window(int id, const char* request) { send_empty_window(id, request, false); }

// There is no record to empty, so the command only confirms.
void handle_sio_ctrl_reg_clear(int id, const char*) { send_ok(id); }

// The table is handed out as a bare pointer without a length, so the null row marks its end. New
// commands go above it.
const DebugCommand s_sio_commands[] = {
    {"sio_state", handle_sio_state},
    {"mc_status", handle_mc_status},
    {"card_buffer_dump", handle_card_buffer_dump},
    {"sio_arm_audit", handle_sio_arm_audit},
    {"sio_burst_stats", handle_sio_burst_stats},
    {"pace_state", handle_pace_state},
    {"chain_trace", handle_chain_trace},
    {"sio_trace", handle_sio_trace},
    {"sio_trace_window", handle_sio_trace_window},
    {"sio_pc_trace", handle_sio_pc_trace},
    {"sio_pc_window", handle_sio_pc_window},
    {"sio_ctrl_reg_trace", handle_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", handle_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", handle_sio_ctrl_reg_clear},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_sio_commands() { return s_sio_commands; }
