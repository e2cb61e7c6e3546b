// The CD-ROM drive as it keeps itself for diagnostics: its state, the last delivered sector, and the
// register trace, command history and sector history rings with their clear commands. Only the clear
// commands change anything, and only the drive's diagnostic rings.
#include <memory>
#include <new>
#include <string>

#include "cdrom/cdrom_debug.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"

namespace {

using ull = unsigned long long;

// The most bytes one cdrom_sector_dump reply carries; as hex text that is 4680 digits.
constexpr u32 kLastSectorBytes = 2340;

// Reports the whole drive from one snapshot. All three appends read the same local copy, so the
// fields belong to one call even though the text is built in pieces.
void handle_cdrom_state(int id, const char*)
{
    CdromDebugRecord d{};
    cdrom_debug_snapshot(&d);
    std::string reply;
    // This piece ends in a comma and leaves the object open; the next one does the same, and the
    // last closes it. Fields added at a seam must keep that punctuation. The `ull{}` conversions
    // give %llu exactly the type it expects, whatever type u64 is on the platform.
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\","
                  "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                  "\"param_count\":%d,\"response_read\":%d,\"response_count\":%d,\"sector_available\":%d,"
                  "\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,\"read_msf\":[%d,%d,%d],"
                  "\"read_cmd\":\"0x%02X\",\"read_delay\":%d,",
                  id, ull{d.trace_seq}, d.disc_present, d.index_reg, d.stat_reg, d.request_reg, d.irq_enable,
                  d.irq_flag, d.mode_reg, d.param_count, d.response_read, d.response_count, d.data_available,
                  d.fifo_pos, d.fifo_count, d.reading, d.read_min, d.read_sec, d.read_sect, d.read_cmd, d.read_delay);
    reply_appendf(&reply,
                  "\"read_hold_cycles\":%llu,\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,"
                  "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
                  "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
                  "\"seek_msf\":[%u,%u,%u],",
                  ull{d.read_hold_cycles}, ull{d.read_hold_events}, ull{d.int1_pended}, ull{d.int1_lost},
                  d.pending_dataready, ull{d.consumer_waits}, ull{d.consumer_wait_cycles}, ull{d.ring_starved},
                  ull{d.ring_dropped}, d.filter_file, d.filter_channel, d.cd_muted, d.setloc_min, d.setloc_sec,
                  d.setloc_sect);
    // The casts here bring the frame and the interrupt status to the 32 bits that %u and %08X
    // read.
    reply_appendf(&reply,
                  "\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
                  "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
                  "\"i_stat\":\"0x%08X\"}",
                  d.second_cmd, d.second_active, d.cycles_to_second, d.second_phase, d.last_sector_lba,
                  d.last_sector_size, static_cast<u32>(d.last_sector_frame), d.last_sector_mode, d.last_sector_have_raw,
                  static_cast<u32>(d.i_stat));
    debug_server_send_line(reply.c_str());
}

// Sends a slice of the last delivered sector as hex, together with the state of the current data
// buffer. The bytes and their description come from a single call, so they describe the same
// sector.
void handle_cdrom_sector_dump(int id, const char* request)
{
    long offset = json_get_int(request, "offset", 0);
    // A negative offset must be caught while still signed: cast to u32, -1 would become
    // 4294967295.
    if (offset < 0)
        offset = 0;
    const u32 len = static_cast<u32>(reply_clamp(json_get_int(request, "len", 128), 1, kLastSectorBytes));
    // The non-throwing allocation turns a lack of memory into an "oom" reply instead of an
    // exception.
    std::unique_ptr<u8[]> bytes(new (std::nothrow) u8[len]);
    std::string reply;
    // Two hex digits a byte plus 512 for the other fields: the default length of 128 reserves 768.
    if (!bytes || !reply_reserve(&reply, static_cast<size_t>(len) * 2 + 512)) {
        send_error(id, "oom");
        return;
    }
    CdromLastSectorInfo info{};
    // The reply's `len` and its hex text both use the returned number, not the length asked for,
    // so a client should go by the `len` it gets back.
    const u32 copied = cdrom_debug_copy_last_sector(static_cast<u32>(offset), len, bytes.get(), &info);
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
                  "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
                  "\"offset\":%d,\"len\":%u,\"hex\":\"",
                  id, info.data_available, info.fifo_pos, info.fifo_count, info.lba, info.size, info.frame, info.mode,
                  info.have_raw, static_cast<int>(offset), copied);
    reply_append_hex(&reply, bytes.get(), copied, false);
    reply += "\"}";
    debug_server_send_line(reply.c_str());
}

// Lists sectors newest first. Filtering comes before counting, so `count` limits the matches: the
// walk goes on into older records until enough are found, the oldest held one is passed or the
// reply is full.
void handle_cdrom_sector_history(int id, const char* request)
{
    const u64 count =
        static_cast<u64>(reply_clamp(json_get_int(request, "count", 64), 1, CDROM_SECTOR_HISTORY_RECORDS));
    u32 lba = 0;
    // Recorded block numbers are signed, so a value with the top bit set could only mean a
    // negative one. It turns the filter off, as a missing `lba` does; 0xFFFFFFFF therefore lists
    // every sector.
    const bool filter = json_get_addr(request, "lba", &lba) && !(lba & 0x80000000u);
    const CdromSectorRecord* ring = nullptr;
    const u64 total = cdrom_debug_get_sector_history(&ring);
    const u64 oldest = reply_ring_oldest(total, CDROM_SECTOR_HISTORY_RECORDS);
    // Each record is budgeted 760 bytes and the head 256. The loop starts a record only below
    // `room`, which leaves a full budget free: count 2 gives a size of 1776 and a room of 1016.
    const size_t size = count * 760 + 256, room = size - 760;
    std::string reply;
    // When the head cannot be set up the handler stops here and sends nothing further itself.
    if (!reply_ring_head(id, &reply, size, total, CDROM_SECTOR_HISTORY_RECORDS))
        return;
    u64 emitted = 0;
    // `seq` starts one past the newest record and is lowered first thing in the body, so the
    // record numbered `oldest` is still visited and an empty history never enters the loop.
    for (u64 seq = total; ring && seq > oldest && emitted < count && reply.size() < room;) {
        --seq;
        // The mask picks the right slot only while the number of records is a power of two.
        const CdromSectorRecord& r = ring[seq & (CDROM_SECTOR_HISTORY_RECORDS - 1)];
        // A slot is used only if it holds the very number being looked for, which passes over
        // slots that now carry another record.
        if (r.seq != seq || (filter && r.lba != static_cast<i32>(lba)))
            continue;
        // The recorded length is cut to the capture size, so the hex text stays within it whatever
        // the record says. `bytes_len` reports the cut value and matches the hex.
        const u32 stored =
            r.captured > u32{CDROM_SECTOR_HISTORY_BYTES} ? u32{CDROM_SECTOR_HISTORY_BYTES} : u32{r.captured};
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
                      "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
                      "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
                      "\"bytes_len\":%u,\"hex\":\"",
                      emitted ? "," : "", ull{r.seq}, r.lba, r.size, r.frame, r.mode_reg, r.have_raw, r.raw_mode,
                      r.xa_file, r.xa_channel, r.xa_submode, r.xa_coding, r.delivered, r.xa_decoded, r.xa_audio,
                      stored);
        reply_append_hex(&reply, r.bytes, stored, false);
        reply += "\"}";
        ++emitted;
    }
    reply_appendf(&reply, "],\"emitted\":%d}", static_cast<int>(emitted));
    debug_server_send_line(reply.c_str());
}

void handle_cdrom_sector_history_clear(int id, const char*)
{
    // The history is emptied before the confirmation is sent, so a later query starts from the
    // cleared state.
    cdrom_debug_clear_sector_history();
    send_ok(id);
}

const char* command_kind_name(u8 kind)
{
    return kind == CDROM_HISTORY_EXECUTED ? "exec" : kind == CDROM_HISTORY_QUEUED ? "queued" : "unknown";
}

// A record's parameter or response bytes as "0x%02X" texts, each while the text is below `limit`.
void append_byte_list(std::string* reply, const u8* bytes, u8 count, size_t limit)
{
    // At most 16 bytes are listed, while the caller prints the recorded count separately, so
    // `param_count` can be larger than the list. The size is checked before each byte, not once
    // for the whole list.
    for (u32 i = 0; i < count && i < 16 && reply->size() < limit; ++i)
        reply_appendf(reply, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
}

// Lists drive commands newest first, each with its parameters, the register state and its
// response. As in the sector history, records outside the frame range do not use up `count`.
void handle_cdrom_command_history(int id, const char* request)
{
    const u64 count =
        static_cast<u64>(reply_clamp(json_get_int(request, "count", 128), 1, CDROM_COMMAND_HISTORY_RECORDS));
    // The default of -1 stands for a bound that was not given.
    const long frame_lo = json_get_int(request, "frame_lo", -1);
    const long frame_hi = json_get_int(request, "frame_hi", -1);
    const CdromCommandRecord* ring = nullptr;
    const u64 total = cdrom_debug_get_command_history(&ring);
    const u64 oldest = reply_ring_oldest(total, CDROM_COMMAND_HISTORY_RECORDS);
    // The same budget scheme with 800 bytes a record: count 1 gives a size of 1056 and a room of
    // 256.
    const size_t size = count * 800 + 256, room = size - 800;
    std::string reply;
    if (!reply_ring_head(id, &reply, size, total, CDROM_COMMAND_HISTORY_RECORDS))
        return;
    u64 emitted = 0;
    for (u64 seq = total; ring && seq > oldest && emitted < count && reply.size() < room;) {
        --seq;
        const CdromCommandRecord& r = ring[seq & (CDROM_COMMAND_HISTORY_RECORDS - 1)];
        // Both a slot carrying another number and a frame outside the range are skipped without
        // touching `emitted`, which also decides the comma.
        if (r.seq != seq || !reply_frame_in(r.frame, frame_lo, frame_hi))
            continue;
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\","
                      "\"param_count\":%u,\"params\":[",
                      emitted ? "," : "", ull{r.seq}, ull{r.cycle}, r.frame, command_kind_name(r.kind), r.command,
                      r.param_count);
        // The parameters stop once the text reaches 96 bytes below the budgeted size, and the
        // response further down at 16 below. The closing brackets are appended regardless, so a
        // shortened list is still well formed.
        append_byte_list(&reply, r.params, r.param_count, size - 96);
        reply_appendf(&reply,
                      "],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                      "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
                      "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\","
                      "\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[",
                      r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.setloc_min, r.setloc_sec,
                      r.setloc_sect, r.read_min, r.read_sec, r.read_sect, r.read_cmd, r.reading, r.second_cmd,
                      r.second_active, r.queued_cmd, r.queued_valid, r.func, r.store_pc, r.i_stat);
        append_byte_list(&reply, r.response, r.response_count, size - 16);
        reply += "]}";
        ++emitted;
    }
    reply_appendf(&reply, "],\"emitted\":%d}", static_cast<int>(emitted));
    debug_server_send_line(reply.c_str());
}

void handle_cdrom_command_history_clear(int id, const char*)
{
    cdrom_debug_clear_command_history();
    send_ok(id);
}

// The trace's kind letters as tools name them; the letters the drive records beyond these ('Q', 'H',
// 'M', 'w') list as "unknown".
const char* trace_kind_name(u8 kind)
{
    // Case matters: 'D' is a DMA and 'd' a CD audio sector, 'S' a sector and 's' a skipped one,
    // 'F' a fired interrupt and 'f' a masked one.
    switch (kind) {
    case 'A':
        return "xa_audio";
    case 'C':
        return "cmd";
    case 'D':
        return "dma";
    case 'F':
        return "fire_irq";
    case 'I':
        return "set_irq";
    case 'N':
        return "init";
    case 'O':
        return "overwrite";
    case 'P':
        return "int1_lost";
    case 'R':
        return "read";
    case 'S':
        return "sector";
    case 'W':
        return "write";
    case 'X':
        return "xa_unsupported";
    case 'a':
        return "xa_skip";
    case 'd':
        return "cdda_sector";
    case 'f':
        return "irq_masked";
    case 's':
        return "sector_skip";
    default:
        return "unknown";
    }
}

// Lists register trace records oldest first, unlike the two histories. The window of recent
// records is fixed before the frame filter runs, so a frame range can return fewer than `count`
// even if older matches are still held.
void handle_cdrom_trace_dump(int id, const char* request)
{
    const u64 count = static_cast<u64>(reply_clamp(json_get_int(request, "count", 256), 1, CDROM_TRACE_RECORDS));
    const long frame_lo = json_get_int(request, "frame_lo", -1);
    const long frame_hi = json_get_int(request, "frame_hi", -1);
    const CdromTraceRecord* ring = nullptr;
    const u64 total = cdrom_debug_get_trace(&ring);
    const u64 oldest = reply_ring_oldest(total, CDROM_TRACE_RECORDS);
    // This is the reserved size less one record's 640 bytes: 640n + 256 - 640. Count 1 gives 256;
    // the lower clamp of 1 keeps the unsigned subtraction from wrapping.
    const size_t room = count * 640 - 384;
    std::string reply;
    if (!reply_ring_head(id, &reply, count * 640 + 256, total, CDROM_TRACE_RECORDS))
        return;
    int emitted = 0;
    const u64 from = reply_window_start(total, count, oldest);
    for (u64 seq = from; ring && seq < total && reply.size() < room; ++seq) {
        const CdromTraceRecord& r = ring[seq & (CDROM_TRACE_RECORDS - 1)];
        // A skipped record still advances the window, so `emitted` and not the position tells
        // whether a comma is due.
        if (r.seq != seq || !reply_frame_in(r.frame, frame_lo, frame_hi))
            continue;
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,"
                      "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,"
                      "\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                      "\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,"
                      "\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,"
                      "\"pending_delay\":%d,\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                      emitted ? "," : "", ull{r.seq}, trace_kind_name(r.kind), static_cast<u32>(r.a),
                      static_cast<u32>(r.b), r.c, r.func, r.store_pc, r.frame, r.i_stat, r.index_reg, r.stat_reg,
                      r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.param_count, r.response_read,
                      r.response_count, r.data_unread, r.fifo_pos, r.fifo_count, r.second_cmd, r.second_active,
                      r.second_due, r.reading, r.read_cmd, r.read_delay);
        ++emitted;
    }
    reply_appendf(&reply, "],\"emitted\":%d}", emitted);
    debug_server_send_line(reply.c_str());
}

void handle_cdrom_trace_clear(int id, const char*)
{
    cdrom_debug_clear_trace();
    send_ok(id);
}

// Readers stop at the null pair, so it must stay last. Each reading command with a ring has its
// clear command listed beside it.
const DebugCommand s_cdrom_commands[] = {
    {"cdrom_state", handle_cdrom_state},
    {"cdrom_sector_dump", handle_cdrom_sector_dump},
    {"cdrom_sector_history", handle_cdrom_sector_history},
    {"cdrom_sector_history_clear", handle_cdrom_sector_history_clear},
    {"cdrom_command_history", handle_cdrom_command_history},
    {"cdrom_command_history_clear", handle_cdrom_command_history_clear},
    {"cdrom_trace_dump", handle_cdrom_trace_dump},
    {"cdrom_trace_clear", handle_cdrom_trace_clear},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_cdrom_commands() { return s_cdrom_commands; }
