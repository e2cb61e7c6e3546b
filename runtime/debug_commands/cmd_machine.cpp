// The guest machine itself: the per-frame fingerprints, the one-frame read recorder, the CPU registers and
// guest memory.
#include <memory>
#include <new>
#include <string>

#include "core/bus.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "debug_commands/guest_memory_view.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"

namespace {

using ull = unsigned long long;

// The record kind is the index, so the order of the names is fixed by the kind numbers; 3 and 4
// are the two that is_read_record accepts. Kinds from 5 up give "?" instead of reading past the
// array.
const char* record_kind_name(u8 kind)
{
    static const char* const kNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < 5 ? kNames[kind] : "?";
}

// Lists ring entries from the oldest to the newest, filtered by frame. With reset_on_load it arms
// that reset and answers at once, ignoring the other keys.
void handle_frame_fingerprint(int id, const char* request)
{
    if (json_get_int(request, "reset_on_load", 0) != 0) {
        debug_fingerprint_reset_on_load();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
        return;
    }
    // Limits the entries written, not those examined. As the walk starts at the oldest, a small
    // count returns the earliest matches; reaching recent frames takes frame_lo.
    const long count = reply_clamp(json_get_int(request, "count", 1024), 1, kFingerprintRing);
    const long frame_lo = json_get_int(request, "frame_lo", -1);
    const long frame_hi = json_get_int(request, "frame_hi", -1);
    const u64 total = debug_fingerprint_total();
    // Until the ring is full, just the first total slots hold data. With a total three above the
    // ring size, the whole ring is available and the walk starts at slot 3.
    const u32 available = total < kFingerprintRing ? static_cast<u32>(total) : kFingerprintRing;
    // The slot written next holds the oldest entry once the ring has wrapped.
    const u32 start = total < kFingerprintRing ? 0 : static_cast<u32>(total % kFingerprintRing);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, ull{total},
                  available);
    long written = 0;
    for (u32 k = 0; k < available && written < count; ++k) {
        const FingerprintEntry* e = debug_fingerprint_get((start + k) % kFingerprintRing);
        // Both frame bounds are inclusive, and a negative one is off. The sign is tested before
        // the cast, since -1 as an unsigned 64-bit number would exclude nearly everything as a
        // lower bound.
        if (!e || (frame_lo >= 0 && e->frame < static_cast<u64>(frame_lo)) ||
            (frame_hi >= 0 && e->frame > static_cast<u64>(frame_hi)))
            continue;
        // The nine words are matched to their keys by position, so a change to their order in the
        // entry has to be repeated here.
        const u64* w = e->words;
        reply_appendf(&reply,
                      "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
                      "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
                      written ? "," : "", e->frame, ull{w[0]}, ull{w[1]}, ull{w[2]}, ull{w[3]}, ull{w[4]}, ull{w[5]},
                      ull{w[6]}, ull{w[7]}, ull{w[8]}, ull{e->cycles});
        ++written;
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

void handle_record_frame(int id, const char* request)
{
    long frame = json_get_int(request, "frame", -1);
    // Every negative frame is folded into -1, so the recorder and the armed_frame in the reply see
    // one single value for "no frame".
    if (frame < 0)
        frame = -1;
    debug_record_frame_reads(frame);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(frame), ull{s_frame_count});
}

// Pages through the recording by record index. Each entry carries its index as "i", so the next
// page starts at the last "i" plus one, even when a kind filter skipped records in between.
void handle_record_frame_dump(int id, const char* request)
{
    const long offset = json_get_int(request, "offset", 0) < 0 ? 0 : json_get_int(request, "offset", 0);
    const long count = reply_clamp(json_get_int(request, "count", 1500), 1, 4000);
    const long kind = json_get_int(request, "kind", -1);
    const DebugReadRecording& rec = g_debug_read_recording;
    const ReadRecord* records = debug_read_records();
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%ld,\"entries\":[", id,
                  static_cast<long long>(rec.rec_frame), rec.rec_count, rec.rec_overflow, offset);
    long written = 0;
    // Without a record buffer the list is empty, though the header is still sent. An offset at or
    // past rec_count ends the loop before the first access.
    for (u64 i = static_cast<u64>(offset); records && i < rec.rec_count && written < count; ++i) {
        const ReadRecord& r = records[i];
        // Skipped records do not use up count, so a page holds up to count matches however sparse
        // they are.
        if (kind >= 0 && r.kind != kind)
            continue;
        reply_appendf(&reply,
                      "%s{\"i\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\","
                      "\"ra\":\"0x%08X\",\"cyc\":%llu}",
                      written ? "," : "", ull{i}, record_kind_name(r.kind), r.address, r.value, r.pc, r.ra,
                      ull{r.cycle});
        ++written;
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The recorder keeps device-register reads (kind 3) and main-RAM reads (kind 4); this dump lists both.
bool is_read_record(u8 kind) { return kind == 3 || kind == 4; }

// Here offset counts read records, unlike in handle_record_frame_dump, where it is an index. The
// next page is therefore offset plus the number of entries received, and "i" merely tells where a
// record sits in the recording.
void handle_record_reads_dump(int id, const char* request)
{
    const long offset = json_get_int(request, "offset", 0) < 1 ? 0 : json_get_int(request, "offset", 0);
    const long count = reply_clamp(json_get_int(request, "count", 1500), 1, 4000);
    const DebugReadRecording& rec = g_debug_read_recording;
    const ReadRecord* records = debug_read_records();
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%ld,\"entries\":[", id,
                  static_cast<long long>(rec.rec_frame), rec.rec_count, offset);
    long skipped = 0, written = 0;
    for (u32 i = 0; records && i < rec.rec_count && written < count; ++i) {
        const ReadRecord& r = records[i];
        // The order of the two tests matters: skipped goes up for read records alone. With kinds
        // 0, 3, 4, 0, 3 and offset 1, index 1 is passed over and indexes 2 and 4 are listed.
        if (!is_read_record(r.kind) || skipped++ < offset)
            continue;
        reply_appendf(&reply, "%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                      written ? "," : "", i, r.address, r.value, r.pc);
        ++written;
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

void handle_get_registers(int id, const char*)
{
    const CPUState* cpu = debug_cpu_ptr;
    // The pointer can be null, in which case the request gets an error rather than a reply full of
    // invented zeros.
    if (!cpu) {
        send_error(id, "no cpu");
        return;
    }
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id, ull{s_frame_count});
    for (int r = 0; r < 32; ++r)
        reply_appendf(&reply, "%s\"0x%08X\"", r ? "," : "", cpu->gpr[r]);
    // The "pc" sent is the CPU state's next_pc. i_stat and i_mask are not part of that state and
    // come from their own globals.
    reply_appendf(&reply,
                  "],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                  "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], i_stat,
                  i_mask, cpu->next_pc);
    debug_server_send_line(reply.c_str());
}

// Serves both read_ram and dump_ram. Bytes are fetched one at a time through the peek function,
// which reports the addresses it skipped.
void handle_read_ram(int id, const char* request)
{
    u32 address = 0;
    if (!json_get_addr(request, "addr", &address)) {
        send_error(id, "missing addr");
        return;
    }
    // One byte by default and at most the size of guest RAM, which also bounds the memory reserved
    // for the reply.
    const long len = reply_clamp(json_get_int(request, "len", 1), 1, static_cast<long>(g_psx_ram_size));
    std::string reply;
    try {
        // Two hexadecimal digits per byte plus 256 for the text around them: 16 bytes reserve 288.
        // Reserving here makes a large request fail with an error before any guest memory is
        // looked at.
        reply.reserve(static_cast<size_t>(len) * 2 + 256);
    } catch (const std::bad_alloc&) {
        send_error(id, "alloc failed");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%ld,\"hex\":\"", id, address, len);
    static const char kHex[] = "0123456789abcdef";
    u32 io_skipped = 0;
    for (long i = 0; i < len; ++i) {
        bool skipped = false;
        // The address is a 32-bit sum and wraps to 0 past 0xFFFFFFFF. A skipped byte still adds
        // its two digits, so byte k stays at characters 2k and 2k + 1 of the text.
        const u8 b = guest_memory_peek_byte(address + static_cast<u32>(i), &skipped);
        io_skipped += skipped ? 1 : 0;
        // High half first, so 0x3A becomes "3a".
        reply += kHex[b >> 4];
        reply += kHex[b & 15];
    }
    reply += "\"";
    // Present only when something was skipped; a reader has to take the missing key as zero.
    if (io_skipped)
        reply_appendf(&reply, ",\"io_skipped\":%u", io_skipped);
    reply += "}";
    debug_server_send_line(reply.c_str());
}

// Writes a single byte. Both arguments are parsed before the write, so an incomplete request
// changes nothing.
void handle_write_ram(int id, const char* request)
{
    u32 address = 0, value = 0;
    if (!json_get_addr(request, "addr", &address)) {
        send_error(id, "missing addr");
        return;
    }
    if (!json_get_addr(request, "val", &value)) {
        send_error(id, "missing val");
        return;
    }
    // The value is read as 32 bits and cut to its low byte, so 0x1FF stores 0xFF without an error.
    psx_host_write_byte(address, static_cast<u8>(value));
    send_ok(id);
}

// read_ram and dump_ram are two names for one handler, so a change to it affects both.
const DebugCommand s_machine_commands[] = {
    {"frame_fingerprint", handle_frame_fingerprint},
    {"record_frame", handle_record_frame},
    {"record_frame_dump", handle_record_frame_dump},
    {"record_reads_dump", handle_record_reads_dump},
    {"get_registers", handle_get_registers},
    {"read_ram", handle_read_ram},
    {"dump_ram", handle_read_ram},
    {"write_ram", handle_write_ram},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_machine_commands() { return s_machine_commands; }
