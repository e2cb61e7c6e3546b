// The interrupt controller, the root counters, the VBlank bookkeeping, the device event horizon and the
// DMA controller with its two rings, as the devices left them. Every command reads the copies the
// devices keep for diagnostics and none touches a device register, so a query never changes the run.
#include <string>

#include "cdrom/cdrom.h"
#include "core/guest_position.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/dma.h"
#include "devices/dma_gpu_linked_list.h"
#include "devices/interrupts.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "devices/video_timing.h"
#include "execution/idle_skip.h"
#include "execution/interrupt_diag.h"
#include "gpu/gpu_regs.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"

namespace {

using ull = unsigned long long;

// Answers from the live interrupt words and the DMA getters in one reply. The pending field is
// i_stat & i_mask, so a source that is raised but masked shows in i_stat alone: i_stat 0x05 with
// i_mask 0x04 gives pending 0x04.
void handle_irq_state(int id, const char*)
{
    const CPUState* cpu = debug_cpu_ptr;
    // Without a CPU state the status register is reported as 0, and so are the three flags cut
    // from it: bit 0 for IEc, bit 10 for IM2 and bit 22 for BEV. A value of 0x00400401 sets all
    // three.
    const u32 sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
        "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
        id, i_stat, i_mask, i_stat & i_mask, sr, static_cast<int>(sr & 1), (sr >> 10) & 1 ? 1 : 0,
        (sr >> 22) & 1 ? 1 : 0, dma_get_dpcr(), dma_get_dicr());
}

// Sends raw counts and leaves the rate to the client, which can subtract two replies. The braces
// in ull{...} widen each counter to what %llu reads and refuse a narrowing conversion when
// compiled.
void handle_vblank_rate(int id, const char*)
{
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
        "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\","
        "\"vblank_cycles\":%u,\"hblank_cycles\":%u,\"lines_per_frame\":%u,"
        "\"video_standard_changes\":%u}",
        id, ull{g_vblank_raise_count}, ull{g_vblank_deliver_count}, ull{g_pollhack_vblank_count}, g_doff_min_last,
        g_doff_max_last, g_doff_cnt_last, psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles,
        g_psx_hblank_cycles, g_psx_lines_per_frame, psx_video_timing_generation());
}

void handle_cycles_to_next_event(int id, const char*)
{
    // The mask is copied once, so the value in the reply is the same one that all four per-device
    // queries below are asked about.
    const u32 mask = i_mask;
    // The combined horizon comes from its own call, which takes no mask, and is not derived from
    // the four device values. The reply shows them side by side so a client can see which device a
    // short horizon belongs to.
    const u32 next = cycles_to_next_event();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
        "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
        id, i_stat, mask, next, timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask), dma_cycles_to_irq(mask),
        sio_cycles_to_irq(mask));
}

// One snapshot call fills the five arrays for all three channels, and the text is built from those
// copies. The arrays must keep three elements, because the call gets bare pointers and no length.
void handle_timers_state(int id, const char*)
{
    u16 value[3], target[3];
    u32 mode[3], line[3], frac[3];
    // The argument order is value, mode, target, line, frac, which differs from the order of the
    // declarations above. Mode, line and frac share one type, so the compiler would not notice if
    // two of them were swapped.
    timers_get_snapshot(value, mode, target, line, frac);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"timers\":[", id);
    for (int ch = 0; ch < 3; ++ch)
        reply_appendf(&reply,
                      "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
                      ch ? "," : "", ch, value[ch], mode[ch], target[ch], static_cast<int>(line[ch]), frac[ch]);
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The state text stops adding channels and cancellations once it reaches this length (of 4,096).
constexpr size_t kDmaStateRoom = 3904;

// Takes both snapshots first, then writes the registers, the channels, the list totals and the
// newest cancellations. Only the two loops watch the length; the fixed sections between them are
// appended regardless, so the object keeps its shape even if a list is cut short.
void handle_dma_state(int id, const char*)
{
    DmaDebugState s{};
    dma_debug_get_state(&s);
    GpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, s.dpcr,
                  s.dicr);
    // The length is tested before a channel is written, not during it. A channel begun just under
    // the limit is written whole, so the text can pass 3,904 by one record but no record is split.
    for (int ch = 0; ch < 7 && reply.size() < kDmaStateRoom; ++ch) {
        const DmaDebugChannel& c = s.ch[ch];
        reply_appendf(&reply,
                      "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                      "\"remaining_words\":%u,\"cycles_accum\":%u}",
                      ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.active, c.remaining_words, c.cycles_accum);
    }
    reply_appendf(&reply,
                  "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,"
                  "\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,"
                  "\"cycles_max\":%llu,\"active\":%u}",
                  ull{ot.starts}, ull{ot.starts_dropped}, ull{ot.completes}, ull{ot.cancels}, ot.nodes_last,
                  ot.nodes_max, ot.words_last, ot.words_max, ull{ot.cycles_last}, ull{ot.cycles_max},
                  static_cast<unsigned>(ot.active));
    reply_appendf(&reply,
                  ",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
                  "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
                  ull{ot.reads_total}, ull{ot.reads_in_walk}, ot.cancel_ring_count, ot.initiator_pc);
    const u32 n = ot.cancel_ring_count;
    bool first = true;
    // The count runs on while the ring keeps eight records, so the walk starts eight back and
    // masks each number into a slot. With n = 11, k goes from 3 to 10 and reads slots 3 to 7, then
    // 0 to 2; with n = 5 it starts at 0. The comma depends on a flag because k need not start at
    // 0.
    for (u32 k = n > 8 ? n - 8 : 0; k < n && reply.size() < kDmaStateRoom; ++k, first = false) {
        const GpuOtCancelRecord& c = ot.cancel_ring[k & 7];
        reply_appendf(&reply,
                      "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
                      first ? "" : ",", c.pc, c.chcr, c.nodes, c.words, c.cycles, c.polls);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The record keeps its kind as a character code. Any code without a name here still yields a
// string, so the %s in the dump has something valid to print.
const char* dma_kind_name(u32 kind)
{
    switch (kind) {
    case 'W':
        return "write";
    case 'S':
        return "start";
    case 'C':
        return "complete";
    default:
        return "unknown";
    }
}

// Lists the newest records in rising sequence order. The head call checks that the reply can be
// built, the window start picks the first number, and each slot is then checked against the number
// expected there.
void handle_dma_trace_dump(int id, const char* request)
{
    const u64 count = static_cast<u64>(reply_clamp(json_get_int(request, "count", 256), 1, DMA_TRACE_SIZE));
    const DmaTraceRecord* ring = nullptr;
    const u64 total = dma_debug_get_trace(&ring);
    const u64 oldest = reply_ring_oldest(total, DMA_TRACE_SIZE);
    // The clamp to at least 1 keeps this unsigned subtraction from wrapping: count 1 gives 256 and
    // count 256 gives 130,816. The limit lies 512 bytes under the size asked for below, which
    // leaves one record's share for the last one begun.
    const size_t room = count * 512 - 256;
    std::string reply;
    if (!reply_ring_head(id, &reply, count * 512 + 256, total, DMA_TRACE_SIZE))
        return;
    int emitted = 0;
    const u64 from = reply_window_start(total, count, oldest);
    // A null ring ends the loop before it is indexed. The mask picks the right slot only while
    // DMA_TRACE_SIZE is a power of two, so a new size must keep to that.
    for (u64 seq = from; ring && seq < total && reply.size() < room; ++seq) {
        const DmaTraceRecord& r = ring[seq & (DMA_TRACE_SIZE - 1)];
        // A slot whose stored number differs from the wanted one holds some other record and is
        // skipped. This is why the comma and the final total follow emitted and not the sequence
        // number.
        if (r.seq != seq)
            continue;
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\","
                      "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
                      "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
                      "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                      emitted ? "," : "", ull{r.seq}, r.frame, dma_kind_name(r.kind), r.ch, r.words, r.madr, r.bcr,
                      r.chcr, r.dpcr, r.dicr_before, r.dicr_after, r.i_stat_before, r.i_stat_after, r.func, r.pc);
        ++emitted;
    }
    reply_appendf(&reply, "],\"emitted\":%d}", emitted);
    debug_server_send_line(reply.c_str());
}

// The clear has returned before the acknowledgement is sent, so a client that waits for the reply
// can start a new trace from there.
void handle_dma_trace_clear(int id, const char*)
{
    dma_debug_clear_trace();
    send_ok(id);
}

// Formats into a local buffer first, then appends exactly the pos characters that were written.
// Counts above 16 are cut to 16, which leaves 20 characters a word in the 320-byte buffer; raising
// the cap means enlarging the buffer too.
void append_words(std::string* reply, const u32* words, u32 count)
{
    char text[320];
    u64 pos = 0;
    text[0] = '\0';
    append_word_array(text, sizeof text, &pos, words, count > 16 ? 16 : count);
    reply->append(text, static_cast<size_t>(pos));
}

// Starts from the oldest kept record unless newest is set, and stops after count matches. With a
// frame range and no newest flag the client therefore gets the earliest matches. With newest set,
// the window is chosen before the frame filter, so fewer than count may come back.
void handle_dma_cdrom_history(int id, const char* request)
{
    const u64 count = static_cast<u64>(reply_clamp(json_get_int(request, "count", 256), 1, CDROM_DMA_HISTORY_SIZE));
    const long frame_lo = json_get_int(request, "frame_lo", -1);
    const long frame_hi = json_get_int(request, "frame_hi", -1);
    const bool newest = json_get_int(request, "newest", 0) != 0;
    const CdDmaHistoryRecord* ring = nullptr;
    const u64 total = dma_debug_get_cdrom_history(&ring);
    const u64 oldest = reply_ring_oldest(total, CDROM_DMA_HISTORY_SIZE);
    // Same scheme as the trace dump with larger records: count 1 gives 256, and the limit stays
    // 1,152 bytes under the reserved size.
    const size_t room = count * 1152 - 896;
    std::string reply;
    if (!reply_ring_head(id, &reply, count * 1152 + 256, total, CDROM_DMA_HISTORY_SIZE))
        return;
    u64 from = oldest;
    // total > count is tested first because the unsigned difference would wrap otherwise. The
    // second test keeps the start from falling behind the oldest kept record. With total 1,000 and
    // count 256 the walk starts at 744, if that is past oldest.
    if (newest && total > count && total - count > oldest)
        from = total - count;
    u64 emitted = 0;
    for (u64 seq = from; ring && seq < total && emitted < count && reply.size() < room; ++seq) {
        const CdDmaHistoryRecord& r = ring[seq & (CDROM_DMA_HISTORY_SIZE - 1)];
        // The range is checked against the starting frame, so a transfer that begins before the
        // range and ends inside it is judged by its beginning.
        if (r.seq != seq || !reply_frame_in(r.frame_start, frame_lo, frame_hi))
            continue;
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\","
                      "\"final_addr\":\"0x%08X\",\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\","
                      "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\","
                      "\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                      "\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,\"sector_read_pos_end\":%d,"
                      "\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,\"completed\":%u,"
                      "\"first_words\":",
                      emitted ? "," : "", ull{r.seq}, r.frame_start, r.frame_end, r.start_addr, r.final_addr,
                      r.requested_words, r.moved_words, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end, r.i_stat_start,
                      r.i_stat_end, r.func, r.pc, r.lba, r.sector_size, r.sector_read_pos_start, r.sector_read_pos_end,
                      r.mode, r.sector_available_start, r.sector_available_end, r.completed);
        // The format above stops right after the first_words key, so this array must follow at
        // once, then the last_words key with its array, then the closing brace. Text put between
        // them would break the object.
        append_words(&reply, r.first_words, r.first_count);
        reply += ",\"last_words\":";
        append_words(&reply, r.last_words, r.last_count);
        reply += "}";
        ++emitted;
    }
    reply_appendf(&reply, "],\"emitted\":%d}", static_cast<int>(emitted));
    debug_server_send_line(reply.c_str());
}

// The null pair ends the table. The accessor below hands out a pointer without a length, so the
// pair must stay last and new commands go above it.
const DebugCommand s_device_commands[] = {
    {"irq_state", handle_irq_state},
    {"vblank_rate", handle_vblank_rate},
    {"cycles_to_next_event", handle_cycles_to_next_event},
    {"timers_state", handle_timers_state},
    {"dma_state", handle_dma_state},
    {"dma_trace_dump", handle_dma_trace_dump},
    {"dma_trace_clear", handle_dma_trace_clear},
    {"dma_cdrom_history", handle_dma_cdrom_history},
    {nullptr, nullptr},
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run. This function is the
// only way to reach it from outside the unnamed namespace.
const DebugCommand* cmd_device_commands() { return s_device_commands; }
