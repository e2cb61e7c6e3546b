// How the emulation thread is progressing and what the exception, DMA and dispatch machinery did last:
// the freeze check's counters in one reply (a client compares two of them), the stores to the watched
// game word, the interrupt contexts, the exception time per source, the GPU list DMA holds, the stack
// region changes and the last dispatches. All of them only read.
#include <string>

#include "core/bus.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/dma_gpu_linked_list.h"
#include "devices/memcard_protocol.h"
#include "devices/sio.h"
#include "execution/dirty_ram.h"
#include "execution/fntrace.h"
#include "execution/interrupt_diag.h"
#include "execution/precise_slice.h"
#include "execution/traps.h"
#include "psx_cycles.h"
#include "psx_fntrace_rings.h"
#include "psx_guest_position.h"
#include "psx_memory_map.h"

namespace {

using ull = unsigned long long;

// The shown records of a ring: min(count, total, capacity), the newest ones.
u64 ring_shown(long count, u64 total, u64 capacity)
{
    // A negative count would turn into a huge number here and select the full ring, so the callers
    // raise it to at least 1 first.
    u64 shown = static_cast<u64>(count);
    // Limiting by total keeps the callers' total - shown from wrapping while the ring is still
    // filling. With count 64 and capacity 32, a total of 10 gives 10 and a total of 100 gives 32.
    if (shown > total)
        shown = total;
    return shown < capacity ? shown : capacity;
}

// Builds one flat object in three appends. The first two end with a comma and the third closes the
// brace, so a member added at the end of either must keep that comma. Each argument list must
// follow its format in order and type.
void handle_freeze_check(int id, const char* request)
{
    // Out-of-range values are pulled in, not refused: a window of 0 is reported back as 1 and
    // 100,000 as 65,536.
    const long window = reply_clamp(json_get_int(request, "window", 256), 1, 65536);
    PsxInterruptFreezeDiag irq{};
    psx_get_freeze_diag(&irq);
    int sio_pending = 0, sio_countdown = 0, card_active = 0;
    u16 sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_active);
    std::string reply;
    // The relaxed load gives a whole address for the current function but sets no order against
    // the other values. A negative cooldown is reported as 0. dispatch_count is cut to 32 bits, so
    // two replies should be compared with 32-bit wraparound.
    reply_appendf(
        &reply,
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
        "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
        "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,",
        id, g_debug_current_func_addr.load(std::memory_order_relaxed), g_debug_last_store_pc,
        static_cast<ull>(irq.total_checks), static_cast<u32>(irq.dispatch_count), irq.in_exception,
        static_cast<int>(irq.cooldown > 0 ? irq.cooldown : 0), static_cast<ull>(irq.exception_entries),
        static_cast<ull>(irq.reentry_blocks), sio_pending, sio_countdown, sio_stat, sio_ctrl, card_active, i_stat,
        i_mask, g_async_rfe_resume_pc, g_dirty_safe_resume_pc,
        // Nothing counts the resume PCs set; the reply keeps its key.
        0ull, static_cast<ull>(g_async_rfe_fire_count), static_cast<ull>(g_sentinel_reach_dirty),
        static_cast<ull>(g_sentinel_reach_traps), g_sentinel_reach_async, static_cast<ull>(g_dirty_ram_blocks_run),
        static_cast<ull>(g_dirty_ram_insns_run), static_cast<ull>(g_dirty_ram_aborts),
        static_cast<ull>(g_dirty_ram_guard_yields));
    // Zeros written directly in the format take no argument; replacing one with a conversion needs
    // an argument at the matching place. The SIO ring getter is called with two null pointers
    // because only its returned count is wanted here.
    reply_appendf(
        &reply,
        "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
        "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,"
        "\"fn_entry_total\":0,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,"
        "\"mc_read_done\":%d,\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":0,"
        "\"step_count\":0,\"run_to\":0,\"client_connected\":0,\"window\":%d,"
        "\"recent_func_min\":\"0x00000000\",\"recent_func_max\":\"0x00000000\",\"recent_total\":0,",
        static_cast<ull>(g_slice_fired), static_cast<ull>(g_slice_irq_taken), g_slice_last_block, g_slice_last_first_pc,
        g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr,
        g_slice_entry_deliverable, sio_get_irq_ring(nullptr, nullptr), sio_get_seq(), sio_get_mc_max_state(),
        sio_get_mc_abort_count(), sio_get_mc_read_done(), static_cast<int>(sio_get_tx_writes()),
        static_cast<ull>(psx_get_cycle_count()), static_cast<ull>(s_frame_count), static_cast<int>(window));
    // This part supplies the closing brace for the object opened in the first append. It ends in
    // an empty list, so it carries no trailing comma.
    reply_appendf(&reply,
                  "\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
                  "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
                  "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[]}",
                  static_cast<ull>(g_pczero_count), g_pczero_addr, g_pczero_ra, static_cast<u32>(g_pczero_in_exc),
                  g_pczero_async_rfe, g_pczero_dirty_safe, static_cast<ull>(g_nestgate_depth),
                  static_cast<ull>(g_nestgate_rfepend), static_cast<ull>(g_nestgate_escreason),
                  static_cast<ull>(g_nestgate_iec));
    debug_server_send_line(reply.c_str());
}

// Takes no arguments from the request and shows up to the full 32 records. The total is copied
// once, so the loop's start, its end and the comma test all work from one number even if the
// counter moves on.
void handle_d44_ring(int id, const char*)
{
    const u64 total = g_d44_seq;
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    const u64 shown = ring_shown(32, total, 32);
    // With a total of 40 the numbers run from 8 to 39 and read slots 8 to 31, then 0 to 7. The
    // length is tested before each record, so one that is begun is also finished.
    for (u64 seq = total - shown; seq < total && reply.size() < 7936; ++seq) {
        const D44Record& r = g_d44_ring[seq % 32];
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                      "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                      seq == total - shown ? "" : ",", static_cast<ull>(r.seq), r.frame, r.old_value, r.new_value,
                      r.store_pc, r.dma_depth, static_cast<int>(r.dma_channel), r.dma_madr, r.dma_bcr);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The count picks the newest records first and the frame range then thins them out. It therefore
// limits how many are examined, not how many match: to search further back, a client has to raise
// count, not only move the range.
void handle_irqctx_ring(int id, const char* request)
{
    const long frame_lo = json_get_int(request, "frame_lo", -1);
    const long frame_hi = json_get_int(request, "frame_hi", -1);
    const long count = reply_clamp(json_get_int(request, "count", 128), 1, IRQCTX_RING_SIZE);
    const u64 total = g_irqctx_seq;
    const u64 shown = ring_shown(count, total, IRQCTX_RING_SIZE);
    std::string reply;
    // Reserves 480 bytes a record plus 512 before anything is written, so a failed allocation can
    // still be answered with an error instead of half a reply.
    if (!reply_reserve(&reply, shown * 480 + 512)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    int emitted = 0;
    // The loop stops at 480 bytes a record, which leaves the extra 512 for finishing the last
    // record and closing the list. An empty ring gives shown 0, and the loop then does not run.
    for (u64 seq = total - shown; seq < total && reply.size() < shown * 480; ++seq) {
        const IrqContextRecord& r = g_irqctx_ring[seq % IRQCTX_RING_SIZE];
        // Skipped records do not count, so the first one listed may lie anywhere in the window.
        // The comma therefore depends on emitted, not on seq.
        if (!reply_frame_in(r.frame, frame_lo, frame_hi))
            continue;
        // Several keys differ from the field they print: d44 is probe, take_pc is
        // resume_candidate, real_epc is epc, redirects is restore_escapes, and the _saved values
        // come from the _entry fields. Clients read the keys, so renaming a field must leave them
        // alone.
        reply_appendf(
            &reply,
            "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
            "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
            "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
            "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
            "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,"
            "\"exit_cycle\":%llu}",
            emitted ? "," : "", static_cast<ull>(r.seq), static_cast<ull>(r.entry_cycle), r.frame, r.vblank_pending,
            r.probe, r.cdrom_dma_active, static_cast<int>(r.dma_depth), r.sr, r.i_stat, r.i_mask, r.resume_candidate,
            r.epc, r.exit_pc, r.escape_reason, r.same_thread_restore, r.restored, r.v0_exit, r.v0_entry, r.v1_exit,
            r.v1_entry, r.ra_exit, r.ra_entry, r.restore_escapes, r.sp_entry, r.pump_site,
            static_cast<ull>(r.exit_cycle));
        ++emitted;
    }
    reply_appendf(&reply, "],\"emitted\":%d}", emitted);
    debug_server_send_line(reply.c_str());
}

// The deliveries value is the sequence counter of the interrupt context ring, the same number
// irqctx_ring sends as its total, so the two replies can be matched.
void handle_irq_exc_stats(int id, const char*)
{
    // The position in this list is the index into both per-source arrays, so its order must follow
    // theirs. If IRQ_EXC_SOURCES grew without a new name, the last entry would be null and reach a
    // %s.
    static const char* const kSources[IRQ_EXC_SOURCES] = {"vblank", "gpu",  "cdrom", "dma", "tmr0",     "tmr1",
                                                          "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
                  "\"exc_cycles\":%llu,\"src\":{",
                  id, static_cast<ull>(psx_get_cycle_count()), static_cast<ull>(s_frame_count),
                  static_cast<ull>(g_irqctx_seq), static_cast<ull>(g_exc_exits_total),
                  static_cast<ull>(g_exc_cycles_total));
    for (int i = 0; i < IRQ_EXC_SOURCES; ++i)
        reply_appendf(&reply, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", kSources[i],
                      static_cast<ull>(g_exc_src_deliveries[i]), static_cast<ull>(g_exc_src_cycles[i]));
    reply += "}}";
    debug_server_send_line(reply.c_str());
}

// Asks for the totals alone by passing null for the ring. The sums are sent undivided, so a count
// of 0 needs no special case; a client that sees 9,000 held cycles over 3 holds can work out the
// mean of 3,000.
void handle_dma_hold_stats(int id, const char*)
{
    GpuHoldStats s{};
    dma_debug_get_gpu_hold(&s, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,"
                          "\"words\":%llu,\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,"
                          "\"exc_host_us\":%llu}",
                          id, static_cast<ull>(s_frame_count), static_cast<ull>(s.count),
                          static_cast<ull>(s.held_cycles), static_cast<ull>(s.host_us), static_cast<ull>(s.words),
                          static_cast<ull>(s.steps), static_cast<ull>(s.exc_count), static_cast<ull>(s.exc_held_cycles),
                          static_cast<ull>(s.exc_host_us));
}

// The per-hold view of the totals above: its total is the same count field. Only the lower end of
// the request's count is clamped here, since ring_shown limits the upper end to the ring's
// capacity.
void handle_dma_hold_ring(int id, const char* request)
{
    long count = json_get_int(request, "count", 256);
    if (count < 1)
        count = 1;
    const long frame_lo = json_get_int(request, "frame_lo", -1);
    const long frame_hi = json_get_int(request, "frame_hi", -1);
    GpuHoldStats s{};
    const GpuHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(&s, &ring);
    const u64 total = s.count;
    // Without a ring the shown count is 0, so the loop starts at its own end and the null pointer
    // is not indexed. The reply then still carries the total, with an empty list.
    const u64 shown = ring ? ring_shown(count, total, GPU_HOLD_RING_SIZE) : 0;
    std::string reply;
    if (!reply_reserve(&reply, shown * 260 + 256)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    int emitted = 0;
    // The budget is 260 bytes a record: with two records shown, a new one begins only while the
    // text is under 516 bytes. The 256 bytes reserved on top take the rest of the last record and
    // the closing text.
    for (u64 seq = total - shown; seq < total && reply.size() + 4 < shown * 260; ++seq) {
        const GpuHoldRecord& r = ring[seq % GPU_HOLD_RING_SIZE];
        // The filter runs after the window is chosen, as in the interrupt context ring, so a
        // narrow range can give an empty list although matching older records are still kept.
        if (!reply_frame_in(r.frame, frame_lo, frame_hi))
            continue;
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,"
                      "\"host_us\":%u,\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
                      emitted ? "," : "", static_cast<ull>(r.seq), static_cast<ull>(r.cycle), r.frame, r.held_cycles,
                      r.words, r.steps, r.host_us, r.kick_pc, r.madr, static_cast<u32>(r.in_exc),
                      static_cast<u32>(r.still_active));
        ++emitted;
    }
    reply_appendf(&reply, "],\"emitted\":%d}", emitted);
    debug_server_send_line(reply.c_str());
}

// Shows the newest stack pointer changes in the order they happened, without a filter. Since no
// record is skipped, the comma can be decided by comparing seq with the first number.
void handle_sp_ring(int id, const char* request)
{
    long count = json_get_int(request, "count", 64);
    // Needed before ring_shown, which converts to unsigned: a count of -5 would become a huge
    // number and return the whole ring, while here it returns one record.
    if (count < 1)
        count = 1;
    const u64 total = g_spdom_seq;
    const u64 shown = ring_shown(count, total, kPsxStackDomainEntries);
    std::string reply;
    if (!reply_reserve(&reply, shown * 200 + 256)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    // Records are written from oldest to newest, so if the text budget ran out first, the newest
    // ones would be missing. Adding a key to the format means raising the 200 bytes a record here
    // and in the reservation.
    for (u64 seq = total - shown; seq < total && reply.size() < shown * 200; ++seq) {
        const PsxStackDomainEntry& r = g_spdom_ring[seq % kPsxStackDomainEntries];
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                      "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                      seq == total - shown ? "" : ",", static_cast<ull>(r.seq), static_cast<ull>(r.cycle), r.frame,
                      r.prev_sp, r.new_sp, r.target, r.ra, r.thread);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Shows the last dispatches, oldest first. The seq it prints is the loop's own number, whereas the
// other rings in these commands print the number stored in the record.
void handle_disp_ring(int id, const char* request)
{
    long count = json_get_int(request, "count", 64);
    if (count < 1)
        count = 1;
    const u64 total = g_disp_tail_seq;
    const u64 shown = ring_shown(count, total, kPsxDispatchTailEntries);
    std::string reply;
    if (!reply_reserve(&reply, shown * 130 + 256)) {
        send_error(id, "oom");
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    // The limit is 56 bytes above 130 a record and the reservation 256 above it, so the last
    // record begun has 200 bytes to finish in.
    for (u64 seq = total - shown; seq < total && reply.size() < shown * 130 + 56; ++seq) {
        const PsxDispatchTailEntry& r = g_disp_tail[seq % kPsxDispatchTailEntries];
        reply_appendf(
            &reply, "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
            seq == total - shown ? "" : ",", static_cast<ull>(seq), static_cast<ull>(r.cycle), r.target, r.ra, r.sp);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The two null pointers mark the end, as only the start of the table is passed on. A command
// placed after them would not be reached by a walk that stops there.
const DebugCommand s_diag_ring_commands[] = {
    {"freeze_check", handle_freeze_check},
    {"d44_ring", handle_d44_ring},
    {"irqctx_ring", handle_irqctx_ring},
    {"irq_exc_stats", handle_irq_exc_stats},
    {"dma_hold_stats", handle_dma_hold_stats},
    {"dma_hold_ring", handle_dma_hold_ring},
    {"sp_ring", handle_sp_ring},
    {"disp_ring", handle_disp_ring},
    {nullptr, nullptr},
};

}  // namespace

// Returns the table itself, not a copy. It is constant and lives as long as the program, so the
// caller has nothing to free.
const DebugCommand* cmd_diag_ring_commands() { return s_diag_ring_commands; }
