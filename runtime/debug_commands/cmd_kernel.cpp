// What the console's own software is doing: the text the guest printed on its console, the BIOS image
// that runs, the kernel calls the high-level hook saw, the kernel's event control blocks in guest RAM and
// the writes to the interrupt mask. None of these commands changes the run.
#include <memory>
#include <new>
#include <string>

#include "core/bios_image.h"
#include "core/bus.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/guest_tty.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/interrupts.h"
#include "execution/bios_hle.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

namespace {

using ull = unsigned long long;

// The most text one dump can ask for; a larger "tail" is lowered to this.
constexpr u32 kTtyRing = 65536;
// Must match the number of records the hook's ring holds, since hle_dump uses it to work out the
// oldest one.
constexpr u64 kHleRing = 16384;
// The size limit for one hle_dump reply, 8 MiB, reserved in full before the first record is
// written.
constexpr size_t kHleBytes = 8u << 20;
// A block is seven words long; the snapshot shows the first five.
constexpr u32 kEvcbBytes = 28;
constexpr u32 kEvcbShown = 32;
constexpr int kEvcbWalkRing = 4096;

// Puts a little-endian word together from single byte reads, so the address needs no alignment.
// The bytes 78 56 34 12 give 0x12345678.
u32 guest_word(u32 address)
{
    return static_cast<u32>(psx_read_byte(address)) | static_cast<u32>(psx_read_byte(address + 1)) << 8 |
           static_cast<u32>(psx_read_byte(address + 2)) << 16 | static_cast<u32>(psx_read_byte(address + 3)) << 24;
}

// Sends the last "tail" bytes as hex, because guest text may hold quotes, control codes or bytes
// that are not valid in JSON.
void handle_guest_tty_dump(int id, const char* request)
{
    const long tail = json_get_int(request, "tail", 4096);
    std::unique_ptr<char[]> bytes;
    u64 total = 0;
    u32 n = 0;
    if (tail >= 1) {
        const u32 want = tail > static_cast<long>(kTtyRing) ? kTtyRing : static_cast<u32>(tail);
        bytes.reset(new (std::nothrow) char[want]);
        if (!bytes) {
            send_error(id, "oom");
            return;
        }
        n = psx_guest_tty_snapshot(bytes.get(), want, &total);
    } else {
        // A tail of 0 or less asks only for the total. n stays 0 and bytes stays null, and the
        // reply has an empty hex string.
        psx_guest_tty_snapshot(nullptr, 0, &total);
    }
    std::string reply;
    // Two hex digits for each byte, plus 160 for the text around them. A full ring needs 131072 +
    // 160 characters.
    if (!reply_reserve(&reply, static_cast<size_t>(n) * 2 + 160)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id, static_cast<ull>(total),
                  static_cast<ull>(n));
    reply_append_hex(&reply, reinterpret_cast<const unsigned char*>(bytes.get()), n, false);
    reply += "\"}\n";
    debug_server_send_line(reply.c_str());
}

// Compares the word sum recorded with the BIOS image with the one computed for what is loaded;
// match is 1 only when they are equal. Missing names are sent as empty strings. The escaped
// temporaries live until the send call ends, so their c_str() pointers hold.
void handle_bios_info(int id, const char*)
{
    const PsxBiosImage& b = psx_bios_image;
    const u32 loaded = memory_get_bios_checksum();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,"
        "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
        "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
        "\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
        id, reply_escape_cut(b.image_id ? b.image_id : "", 255, false).c_str(),
        reply_escape_cut(b.sha256 ? b.sha256 : "", 255, false).c_str(), b.crc32, b.size, static_cast<int>(b.bundled),
        b.kbless_ram_lo, b.kbless_ram_hi, b.kbless_rom_off, b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum,
        loaded, loaded == b.image_wordsum ? 1 : 0);
}

// Without a positive "tail" this is a status query and the filters, "since" included, have no
// effect. Otherwise it lists records from the ring, oldest first.
void handle_hle_dump(int id, const char* request)
{
    const long tail = json_get_int(request, "tail", 0);
    const long fn = json_get_int(request, "fn", -1);
    const long route = json_get_int(request, "route", -1);
    const long since = json_get_int(request, "since", -1);
    const u64 total = psx_hle_ring_seq();
    if (tail <= 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,"
                              "\"total\":%llu}\n",
                              id, reply_escape_cut(psx_bios_hle_backend_name(), 127, false).c_str(),
                              psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(),
                              static_cast<ull>(total));
        return;
    }
    // Cut first to the ring and then to what was recorded, so total - n cannot go below zero. With
    // total 20000 and tail 100 the walk starts at 19900.
    u64 n = static_cast<u64>(tail) < kHleRing ? static_cast<u64>(tail) : kHleRing;
    if (n > total)
        n = total;
    u64 start = total - n;
    // "since" replaces the start worked out from tail, which then no longer limits the count. With
    // total 20000, since 1000 lies outside the ring and becomes 3616, while since 5000 is used as
    // given. A since at or past total gives an empty list.
    if (since >= 0)
        start = static_cast<u64>(since) + kHleRing < total ? total - kHleRing : static_cast<u64>(since);
    std::string reply;
    if (!reply_reserve(&reply, kHleBytes)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id,
                  static_cast<ull>(total), static_cast<ull>(start));
    bool first = true, truncated = false;
    for (u64 seq = start; seq < total; ++seq) {
        const PsxHleRecord* r = psx_hle_ring_entry(seq);
        // The filters come before the size check, so records left out neither use up space nor set
        // truncated.
        if (!r || (fn >= 0 && static_cast<u32>(fn) != r->fn) || (route >= 0 && static_cast<u32>(route) != r->route))
            continue;
        // The last 512 bytes are kept free for one more entry and the closing text. After a
        // truncated reply, a client can go on with since set to the last seq received plus one.
        if (reply.size() > kHleBytes - 512) {
            truncated = true;
            break;
        }
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\","
                      "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                      "\"v0\":\"0x%08X\",\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                      first ? "" : ",", static_cast<ull>(r->seq), static_cast<ull>(r->cycle),
                      static_cast<ull>(r->cycle_last), r->vec, r->fn, r->a[0], r->a[1], r->a[2], r->a[3], r->ra, r->v0,
                      r->repeat, r->tcb, static_cast<u32>(r->exc), static_cast<u32>(r->route));
        first = false;
    }
    reply_appendf(&reply, "],\"truncated\":%d}\n", truncated ? 1 : 0);
    debug_server_send_line(reply.c_str());
}

// Reads the event table from guest RAM at the moment of the request and reports it with three CPU
// registers and some kernel words.
void handle_evcb_snapshot(int id, const char*)
{
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) {
        send_error(id, "no cpu ptr");
        return;
    }
    // The kernel keeps the address of its event table at 0x120 and the table's size in bytes at
    // 0x124. Both are guest data and may hold anything before the kernel has set them up.
    const u32 base = guest_word(0x120);
    const u32 size = guest_word(0x124);
    // A size of 448 gives 16 blocks; 1000 gives 35, cut to 32. A size below 28 gives none and the
    // list stays empty.
    const u32 entry_count = size / kEvcbBytes < kEvcbShown ? size / kEvcbBytes : kEvcbShown;
    // Zeroed, because blocks skipped by the RAM limit are still listed: entry_count is not lowered
    // for them, and they show as all zeros.
    u32 words[kEvcbShown][5] = {};
    if (size >= kEvcbBytes) {
        // A garbage base is masked into RAM, and a table reaching past its end is cut at the last block
        // that fits, so no read leaves guest RAM.
        const u32 at = base & g_psx_ram_mask & 0x7FFFFFu;
        // Each block's first five words are at offsets 0 to 16; they appear in the reply as class,
        // status, spec, mode and fhandler, in that order.
        for (u32 i = 0; i < entry_count; ++i) {
            const u32 block = at + i * kEvcbBytes;
            if (block + kEvcbBytes > g_psx_ram_size)
                break;
            for (u32 w = 0; w < 5; ++w)
                words[i][w] = guest_word(block + w * 4);
        }
    }
    std::string reply;
    // Both sequence numbers are the largest 64-bit value, since the snapshot is made on request
    // and has no place in a ring. Registers 4, 5 and 2 are a0, a1 and v0 in the MIPS convention.
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"snapshot\":{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"entry\","
                  "\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\","
                  "\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\","
                  "\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                  id, ~0ull, ~0ull, base, size, entry_count, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], guest_word(0x7514),
                  static_cast<u32>(psx_read_byte(0x755A)), guest_word(0x75C0), static_cast<u32>(s_frame_count));
    if (size >= kEvcbBytes)
        for (u32 i = 0; i < entry_count; ++i)
            reply_appendf(&reply,
                          "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\","
                          "\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                          i ? "," : "", i, words[i][0], words[i][1], words[i][2], words[i][3], words[i][4]);
    reply += "]}}\n";
    debug_server_send_line(reply.c_str());
}

// Nothing records EvCB walks, so the two walk commands report the ring's shape with nothing in it.
void handle_evcb_walk_dump(int id, const char* request)
{
    json_get_int(request, "count", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,"
                          "\"snapshots\":[]}\n",
                          id);
}

// The counts are fixed zeros; only ring_cap and max_entries come from the constants above.
void handle_evcb_walk_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                          "\"pending_active\":0,\"ring_cap\":%d,\"max_entries\":%u}\n",
                          id, kEvcbWalkRing, kEvcbShown);
}

// Lists the latest writes to the interrupt mask, oldest first, with the running counts of times
// bit 7 was set and cleared.
void handle_imask_trace(int id, const char* request)
{
    const long count = json_get_int(request, "count", 64);
    const bool only_cleared = json_get_int(request, "only_b7c", 0) != 0;
    u32 next = 0, total = 0;
    const ImaskTraceRecord* ring = memory_get_imask_trace(&next, &total);
    // No more than were recorded, then held between 1 and the ring size so that the slot
    // arithmetic below stays in range.
    long shown = count < static_cast<long>(total) ? count : static_cast<long>(total);
    shown = reply_clamp(shown, 1, IMASK_TRACE_SIZE);
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,"
                  "\"entries\":[",
                  id, static_cast<int>(memory_get_imask_bit7_set_count()),
                  static_cast<int>(memory_get_imask_bit7_clear_count()), static_cast<int>(total),
                  static_cast<int>(shown));
    // Stands in for each record when there is no ring, so the loop never reads through a null
    // pointer.
    const ImaskTraceRecord none{};
    bool first = true;
    for (long i = 0; i < shown; ++i) {
        // next is the slot after the newest record. Adding the ring size before subtracting keeps
        // the sum from going negative: with next 2 and shown 3 the slots are the last one, then 0,
        // then 1.
        const u32 slot = static_cast<u32>((next + IMASK_TRACE_SIZE - shown + i) % IMASK_TRACE_SIZE);
        const ImaskTraceRecord& r = ring ? ring[slot] : none;
        // The filter works inside the window already chosen. "count" in the reply is the size of
        // that window, so fewer entries may follow.
        if (only_cleared && !r.bit7_cleared)
            continue;
        reply_appendf(&reply,
                      "%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,"
                      "\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
                      first ? "" : ",", r.old_mask, r.new_mask, r.func_addr, r.store_pc, r.width_bits, r.bit7_enabled,
                      r.bit7_cleared, r.in_exception);
        first = false;
    }
    reply += "]}\n";
    debug_server_send_line(reply.c_str());
}

// Names and handlers are paired here; the null pair ends the table and must stay last.
const DebugCommand s_kernel_commands[] = {
    {"guest_tty_dump", handle_guest_tty_dump},
    {"bios_info", handle_bios_info},
    {"hle_dump", handle_hle_dump},
    {"evcb_snapshot", handle_evcb_snapshot},
    {"evcb_walk_dump", handle_evcb_walk_dump},
    {"evcb_walk_stats", handle_evcb_walk_stats},
    {"imask_trace", handle_imask_trace},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_kernel_commands() { return s_kernel_commands; }
