/*
 * Runs the seven DMA channels behind one register window. A CHCR write with the start bit set on
 * an enabled channel goes through try_execute, which either moves its words at once (GPU blocks,
 * SPU, channel 5, ordering table) or arms a transfer that dma_advance pays for with elapsed cycles
 * (MDEC, CD-ROM, GPU list). Both ways end in dma_complete_transfer, which drops the start bit and
 * may raise the interrupt. The registers are shared state that a running transfer rereads at each
 * step, and changes to it are followed by dma_post_deadline so that the scheduler knows the next
 * event.
 */
#include "devices/dma.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/device_deadlines.h"
#include "core/device_steps.h"
#include "core/diag_rings.h"
#include "core/fatal_halt.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/memory.h"
#include "core/mmio.h"
#include "core/service_framegen.h"
#include "core/service_overlays.h"
#include "devices/device_ports.h"
#include "devices/dma_gpu_linked_list.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "platform/zero_pages.h"
#include "psx_memory_map.h"

// The register values as written. MADR is masked to RAM only when it is used, and it moves on with
// the transfer on most channels, so a paused transfer resumes from it.
DmaChannel channels[7] = {};
// Each channel has one nibble whose top bit enables it. In this reset value every nibble is 7 or
// less, so all channels start disabled.
u32 dpcr = 0x07654321;
// Bit 31 is not kept here: dicr_read_form works it out from the force, master and flag bits
// whenever the register is read.
u32 dicr = 0;

namespace {

// A transfer paid for over time, on channels 0, 1 and 3. The current RAM address is not here but
// in the channel's MADR, which each step writes back.
struct DmaAsyncTransfer {
    u8 active;
    u8 started;  // MDEC: set at the start; CD-ROM: always 0
    u32 words_total;
    u32 remaining_words;
    u32 cycles_accum;  // credited and not yet spent, saturating
    u32 start_addr;    // CD-ROM: the RAM start; MDEC: 0
};

// A transfer whose words have already moved and whose end is still to come. The word count is kept
// only for the debug state and the snapshot.
struct DmaDelayedCompletion {
    u8 active;
    u32 words;
    u32 cycles_remaining;
};

// Where sectors landed in RAM: the address is a RAM offset and the length is in bytes, unlike the
// word counts of the transfers.
struct CdDmaLogEntry {
    i32 lba;
    u32 address;
    u32 length;
};

}  // namespace

static DmaAsyncTransfer mdec_async[2] = {};
static DmaAsyncTransfer cdrom_async = {};
static DmaDelayedCompletion delayed_complete[7] = {};
// Bit ch set while delayed_complete[ch] is active, so that an idle controller is seen in one test.
static u8 s_delayed_active = 0;
// The PC of the store that last started each channel. A list walk runs in later steps, when the
// last store is some other one, so dma_advance takes the PC from here.
static u32 s_dma_ch_initiator_pc[7] = {};

static DmaTraceRecord dma_trace[DMA_TRACE_SIZE];
// Counts every record since the last clear; a record lies at its number modulo DMA_TRACE_SIZE.
static u64 dma_trace_seq = 0;
static CdDmaHistoryRecord cdrom_dma_history[CDROM_DMA_HISTORY_SIZE];
static u64 cdrom_dma_history_seq = 0;
// The running transfer's record is built here and copied into the ring only when history_close
// runs.
static CdDmaHistoryRecord cdrom_dma_active_entry;
static u8 cdrom_dma_history_active = 0;
static CdDmaLogEntry cd_dma_log[CD_DMA_LOG_SIZE];
static u16 cd_dma_log_head = 0;
static u32 cd_dma_log_total = 0;

namespace {

constexpr u32 kChannelBase = 0x1F801080;
constexpr u32 kDpcr = 0x1F8010F0, kDicr = 0x1F8010F4;
constexpr u32 kInsaneWords = 0x80000;  // 2 MiB
// Serves both as "no event in sight" and as the ceiling of the saturating counts, so a minimum
// over distances needs no special case.
constexpr u32 kNone = 0xFFFFFFFF;

inline u32 sync_mode(u32 chcr) { return (chcr >> 9) & 3; }
// The enable is bit 3 of the channel's nibble: bit 11 for channel 2, bit 27 for channel 6.
inline bool channel_enabled(int ch) { return (dpcr >> (4 * ch + 3)) & 1; }
// Drops the segment bits and the two low bits and wraps into RAM, so each address the transfers
// use is word aligned.
inline u32 ram_address(u32 a) { return a & g_psx_ram_mask & 0x7FFFFC; }
// The result is masked again, so a transfer that runs off either end of RAM goes on at the other
// end.
inline u32 step_address(u32 a, u32 chcr) { return ram_address(chcr & DMA_CHCR_STEP_BACK ? a - 4 : a + 4); }
// The capture of overlays keeps away from the top of RAM, where the kernel and stacks live.
inline bool in_high_ram(u32 a) { return a >= 0x1C0000 && a <= 0x1FFFFF; }

// The record and its bit in s_delayed_active must change together, or in_flight and the loops over
// the bits would disagree with the array.
void clear_delayed_completion(int ch)
{
    delayed_complete[ch] = {};
    s_delayed_active &= static_cast<u8>(~(1u << ch));
}

// Rebuilds the bits from the array after a restore, which fills the records directly.
void note_delayed_completions()
{
    s_delayed_active = 0;
    for (int ch = 0; ch < 7; ++ch)
        if (delayed_complete[ch].active)
            s_delayed_active |= static_cast<u8>(1u << ch);
}

// The channel enables are not tested here, because dma_complete_transfer sets a flag only for a
// channel that is enabled in DICR.
bool dicr_signal(u32 d) { return (d & DMA_DICR_FORCE) || ((d & DMA_DICR_MASTER) && (d & 0x7F000000)); }
u32 dicr_read_form() { return (dicr & 0x7FFF807F) | (dicr_signal(dicr) ? 0x80000000u : 0); }

// Credit can pile up while a transfer waits; stopping at the ceiling keeps it from wrapping to a
// small number.
u32 saturating_add(u32 a, u32 b) { return a > kNone - b ? kNone : a + b; }

// Call this after the change it records: the "after" fields are taken from the live registers, and
// the caller passes the "before" values it saved. The kind is 'S' for a start, 'C' for a
// completion and 'W' for a DICR write, which has a channel of -1 and fills the register fields
// instead of the channel ones.
void trace(u32 kind, int ch, u32 words, u32 value, u32 mask, u32 dicr_before, u32 i_stat_before)
{
    DmaTraceRecord& r = dma_trace[dma_trace_seq % DMA_TRACE_SIZE];
    r = {};
    r.seq = dma_trace_seq++;
    r.frame = static_cast<u32>(s_frame_count);
    r.kind = kind;
    r.ch = ch < 0 ? kNone : static_cast<u32>(ch);
    r.words = words;
    if (ch < 0) {
        r.reg_addr = kDicr;
        r.value = value;
        r.mask = mask;
    } else {
        r.madr = channels[ch].madr;
        r.bcr = channels[ch].bcr;
        r.chcr = channels[ch].chcr;
    }
    r.dpcr = dpcr;
    r.dicr_before = dicr_before;
    r.dicr_after = dicr_read_form();
    r.i_stat_before = i_stat_before;
    r.i_stat_after = i_stat;
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
}

// Words a transfer moves: the block size (0 = 0x10000), times the block count in sync mode 1 (0
// counting as 1); channel 3's block size 0 is one sector. The GPU's block mode counts its own way, and
// its length is checked by what it moves.
u32 word_count(int ch)
{
    const u32 bcr = channels[ch].bcr, sync = sync_mode(channels[ch].chcr);
    const u32 size = bcr & 0xFFFF, count = bcr >> 16;
    if (ch == 6)
        return size ? size : 0x10000;  // the ordering-table clear ignores the direction, step and sync bits
    if (ch == 2 && sync != 2) {
        // The GPU's block mode: size times count as they are (0 in either moves nothing); towards RAM
        // only sync mode 1 moves words.
        if (sync == 1)
            return size * count;
        return (channels[2].chcr & DMA_CHCR_FROM_RAM) ? (size ? size : 0x10000) : 0;
    }
    // A BCR of 0x00040010 gives 16 * 4 = 64 words in sync mode 1 and 16 in the other modes. The
    // product is taken in 64 bits and clamped, since the sector's word count comes from the port
    // and may be any 32-bit number.
    u64 n = ch == 3 && size == 0 ? device_port_cdrom_sector_words() : size ? size : 0x10000;
    if (sync == 1)
        n *= count ? count : 1;
    return static_cast<u32>(std::min<u64>(n, kNone));
}

// Elsewhere the count is the block size alone, at most 0x10000 words, which is under the limit;
// only a product or a sector count can pass it. A size of 0x200 with a count of 0x400 is exactly
// 0x80000 words and passes, while a count of 0x401 halts.
void validate_transfer_length(int ch, u32 words)
{
    const DmaChannel& c = channels[ch];
    const bool checked = sync_mode(c.chcr) == 1 || (ch == 3 && (c.bcr & 0xFFFF) == 0);
    if (!checked || words <= kInsaneWords)
        return;
    char message[160];
    std::snprintf(message, sizeof message,
                  "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch, words, c.madr,
                  c.bcr, c.chcr);
    psx_fatal_halt(message);
}

// For transfers that have moved all their words: the start bit stays set until the cycles have
// run, so a guest that polls CHCR sees the channel busy for that time. During a render pass the
// completion happens inside the call and nothing is left armed.
void arm_delayed_completion(int ch, u32 words, u32 cycles)
{
    if (g_psx_render_pass_active) {
        dma_complete_transfer(ch);
        return;
    }
    delayed_complete[ch] = {1, words, cycles};
    s_delayed_active |= static_cast<u8>(1u << ch);
    dma_post_deadline();
    event_ring_record_aux(8, static_cast<u8>(ch), channels[ch].chcr);
}

// ---- the CD-ROM history ----

void history_drive_fields(CdDmaHistoryRecord& r, bool start)
{
    DmaCdromSector s;
    device_port_cdrom_sector(&s);
    // The LBA, size and mode are written at the start and again at the close, so a closed record
    // shows the drive as it was at the end; only the read position and the available flag keep
    // both.
    r.lba = s.lba;
    r.sector_size = s.size;
    (start ? r.sector_read_pos_start : r.sector_read_pos_end) = s.read_pos;
    (start ? r.sector_available_start : r.sector_available_end) = static_cast<u8>(s.data_available);
    r.mode = s.mode;
}

void history_open(u32 start, u32 words)
{
    CdDmaHistoryRecord& r = cdrom_dma_active_entry;
    r = {};
    // The number is taken at the start, so the sequence count already includes the running
    // transfer while its slot in the ring still holds an older record or none.
    r.seq = cdrom_dma_history_seq++;
    r.frame_start = static_cast<u32>(s_frame_count);
    r.start_addr = r.final_addr = start;
    r.requested_words = words;
    r.bcr = channels[3].bcr;
    r.chcr = channels[3].chcr;
    r.dpcr = dpcr;
    r.dicr_start = dicr_read_form();
    r.i_stat_start = i_stat;
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    history_drive_fields(r, true);
    cdrom_dma_history_active = 1;
}

// The address is the one after the step, so final_addr ends up one step past the last word
// written.
void history_word(u32 word, u32 next_addr)
{
    if (!cdrom_dma_history_active)
        return;
    CdDmaHistoryRecord& r = cdrom_dma_active_entry;
    if (r.first_count < 16)
        r.first_words[r.first_count++] = word;
    // The last words go round in place while the transfer runs, a word at a time; the close puts them
    // oldest first.
    r.last_words[r.moved_words % 16] = word;
    if (r.last_count < 16)
        r.last_count++;
    r.moved_words++;
    r.final_addr = next_addr;
}

void history_close(bool completed)
{
    if (!cdrom_dma_history_active)
        return;
    CdDmaHistoryRecord& r = cdrom_dma_active_entry;
    // After 20 words, slots 0 to 3 hold words 16 to 19 and slots 4 to 15 hold words 4 to 15;
    // rotating by 20 % 16 = 4 puts word 4 first. With 16 words or fewer they are in order already.
    if (r.moved_words > 16)
        std::rotate(r.last_words, r.last_words + r.moved_words % 16, r.last_words + 16);
    r.frame_end = static_cast<u32>(s_frame_count);
    r.dicr_end = dicr_read_form();
    r.i_stat_end = i_stat;
    r.completed = completed;
    history_drive_fields(r, false);
    cdrom_dma_history[r.seq % CDROM_DMA_HISTORY_SIZE] = r;
    cdrom_dma_history_active = 0;
}

void cd_dma_log_append(i32 lba, u32 address, u32 length)
{
    // A negative LBA stands for no known place on the disc, and such a load is left out of the
    // log. Readers get -1 for an entry that is not held, so it must not occur in a real one.
    if (lba < 0)
        return;
    cd_dma_log[cd_dma_log_head++] = {lba, address, length};
    cd_dma_log_total++;
}

// ---- starting transfers ----

void start_mdec(int ch, u32 words)
{
    DmaAsyncTransfer& t = mdec_async[ch];
    // A second start while the transfer runs does not reset its count or its credit. A new MADR or
    // CHCR still takes effect at the next step, because advance_mdec_channel reads the registers
    // each time.
    if (t.active)
        return;
    t = {1, 1, words, words, 0, 0};
    dma_post_deadline();
    const u32 a = ram_address(channels[ch].madr);
    if (ch == 0)
        mdec_debug_dma_in_start(a);
    else
        mdec_debug_dma_out_start(a);
}

// The whole block moves within the register write, and only the completion is delayed, by a cycle
// a word. List mode from RAM is handed to the walk, which dma_advance carries on; list mode
// towards RAM has nothing to walk and completes at once, as does a block of 0 words.
void start_gpu_block()
{
    DmaChannel& c = channels[2];
    const bool from_ram = c.chcr & DMA_CHCR_FROM_RAM;
    if (sync_mode(c.chcr) == 2) {
        if (from_ram)
            dma_gpu_ll_channel_start();
        else
            dma_complete_transfer(2);
        return;
    }
    const u32 n = word_count(2);
    if (n == 0) {
        dma_complete_transfer(2);
        return;
    }
    u32 a = ram_address(c.madr);
    for (u32 i = 0; i < n; ++i) {
        g_dma_cur_madr = a;
        if (from_ram) {
            const u32 word = psx_read_word(a);
            // Must come before the write, since it names the source of the next GP0 word.
            g_device_ports.gpu.gp0_source(a);
            g_device_ports.gpu.gp0_write(word);
        } else {
            psx_write_word(a, g_device_ports.gpu.gpuread());
        }
        a = step_address(a, c.chcr);
    }
    c.madr = a;
    arm_delayed_completion(2, n, n);
}

void start_cdrom(u32 words)
{
    DmaChannel& c = channels[3];
    if (c.chcr & DMA_CHCR_FROM_RAM) {
        // Nothing goes towards the drive: the channel just stops, with no flag.
        c.chcr &= ~(DMA_CHCR_START | DMA_CHCR_TRIGGER);
        return;
    }
    // A start bit written again during a transfer leaves the count and the open history record
    // alone.
    if (cdrom_async.active)
        return;
    // Kept apart from MADR, which moves on with each step, because the overlay capture and the log
    // need the first address at the end.
    const u32 start = ram_address(c.madr);
    cdrom_async = {1, 0, words, words, 0, start};
    dma_post_deadline();
    // Whether this channel is running can decide whether the drive holds its reads, so the drive's
    // next event is worked out afresh.
    device_deadline_repost(DEVICE_DEADLINE_CDROM);
    history_open(start, words);
}

void start_spu(u32 words)
{
    DmaChannel& c = channels[4];
    const bool from_ram = c.chcr & DMA_CHCR_FROM_RAM;
    u32 a = ram_address(c.madr);
    device_port_spu_trace(from_ram ? 8 : 11, words, a);
    for (u32 i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (from_ram)
            device_port_spu_write(psx_read_word(a));
        else
            psx_write_word(a, device_port_spu_read());
        a = step_address(a, c.chcr);
    }
    c.madr = a;
    // The words have moved, but the channel stays busy for 48 cycles a word: 256 words complete
    // after 12288 cycles. The product is taken in 64 bits so that a long transfer cannot wrap to a
    // short wait.
    arm_delayed_completion(4, words, static_cast<u32>(std::min<u64>(u64{words} * 48, kNone)));
}

// No device is attached to this channel: words from RAM are read and dropped, words to RAM are 0,
// and the transfer completes within the call.
void start_pio(u32 words)
{
    DmaChannel& c = channels[5];
    u32 a = ram_address(c.madr);
    for (u32 i = 0; i < words; ++i) {
        if (c.chcr & DMA_CHCR_FROM_RAM)
            psx_read_word(a);
        else
            psx_write_word(a, 0);
        a = step_address(a, c.chcr);
    }
    c.madr = a;
    dma_complete_transfer(5);
}

// Each word of the table links to the one before it; the first one written (the last in RAM order)
// ends the list.
void start_ot_clear()
{
    const DmaChannel& c = channels[6];
    const u32 n = (c.bcr & 0xFFFF) ? (c.bcr & 0xFFFF) : 0x10000;
    u32 a = c.madr & g_psx_ram_mask & 0x7FFFFF;
    // Runs n - 1 times and leaves the last word for the end mark. With MADR 0x100C and a size of
    // 4, 0x100C links to 0x1008, 0x1008 to 0x1004 and 0x1004 to 0x1000, and 0x1000 gets 0xFFFFFF.
    // MADR itself is left as it was.
    for (u32 i = 0; i + 1 < n; ++i) {
        psx_write_word(a & 0x7FFFFC, (a - 4) & 0xFFFFFC);
        a = (a - 4) & g_psx_ram_mask & 0x7FFFFF;
    }
    psx_write_word(a & 0x7FFFFC, 0xFFFFFF);
    dma_complete_transfer(6);
}

void try_execute(int ch)
{
    DmaChannel& c = channels[ch];
    if (!(c.chcr & DMA_CHCR_START) || !channel_enabled(ch))
        return;
    // Only the trigger drops at the start; the start bit stays until the completion or a cancel.
    c.chcr &= ~DMA_CHCR_TRIGGER;
    const u32 words = word_count(ch);
    trace('S', ch, words, 0, 0, dicr_read_form(), i_stat);
    event_ring_record_aux(5, static_cast<u8>(ch), c.chcr);
    event_ring_record_aux(9, static_cast<u8>(ch + 1), words);
    // A list has no length in BCR: its nodes carry their own counts.
    if (!(ch == 2 && sync_mode(c.chcr) == 2))
        validate_transfer_length(ch, words);
    s_dma_ch_initiator_pc[ch] = g_debug_last_store_pc;
    g_dma_initiator_pc = g_debug_last_store_pc;
    // The store path keeps flags derived from this depth, so each change of it must be followed by
    // a refresh, here and after the transfer.
    g_dma_exec_depth++;
    psx_store_special_refresh();
    g_dma_cur_ch = ch;
    g_dma_cur_madr = c.madr;
    g_dma_cur_bcr = c.bcr;
    // Channels 0, 1 and 3 and a GPU list are only armed here and move their words in later steps;
    // the others move them before this switch is left.
    switch (ch) {
    case 0:
    case 1:
        start_mdec(ch, words);
        break;
    case 2:
        start_gpu_block();
        break;
    case 3:
        start_cdrom(words);
        break;
    case 4:
        start_spu(words);
        break;
    case 5:
        start_pio(words);
        break;
    default:
        start_ot_clear();
        break;
    }
    g_dma_exec_depth--;
    psx_store_special_refresh();
    // -1 means that no channel is at work, so later stores are not put down to this one.
    g_dma_cur_ch = -1;
}

// Reached by a CHCR write that clears the start bit. The transfer ends without a completion, so no
// flag is set and no interrupt comes, and the words already moved stay where they are. On channels
// that moved everything at the start, only the pending completion is dropped.
void cancel_async_transfer(int ch)
{
    if (ch <= 1)
        mdec_async[ch] = {};
    if (ch == 2 && gpu_linked_list.active)
        dma_gpu_ll_channel_cancel();
    if (ch == 3) {
        // The record still goes into the ring, marked as not completed.
        history_close(false);
        cdrom_async = {};
        device_deadline_repost(DEVICE_DEADLINE_CDROM);
    }
    clear_delayed_completion(ch);
    dma_post_deadline();
}

// ---- advancing ----

void finish_async_mdec_transfer(int ch)
{
    // The end address and the total are reported before the record is cleared, and the record is
    // cleared before the completion, so that the channel is already idle when its interrupt is
    // raised.
    const u32 a = ram_address(channels[ch].madr);
    if (ch == 0)
        mdec_debug_dma_in_end(a, mdec_async[0].words_total);
    else
        mdec_debug_dma_out_end(a);
    mdec_async[ch] = {};
    clear_delayed_completion(ch);
    dma_complete_transfer(ch);
}

// Elapsed cycles become credit, a word costs 1 cycle into the MDEC and 14 out of it, and the rest
// is carried over: 30 cycles on channel 1 pay for 2 words and leave 2 cycles. Credit is added only
// when the MDEC is ready at the start of the step, so waiting for it earns nothing.
void advance_mdec_channel(int ch, u32 elapsed)
{
    DmaAsyncTransfer& t = mdec_async[ch];
    DmaChannel& c = channels[ch];
    if (!t.active || !(c.chcr & DMA_CHCR_START) || !channel_enabled(ch))
        return;
    const bool from_ram = c.chcr & DMA_CHCR_FROM_RAM;
    // Channel 0 must read RAM and channel 1 must write it. A transfer turned the other way ends at
    // once with the normal completion, whatever was left to move.
    if ((ch == 0) != from_ram) {
        finish_async_mdec_transfer(ch);  // pointed the wrong way
        return;
    }
    if (!(ch == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready()))
        return;
    t.cycles_accum = saturating_add(t.cycles_accum, elapsed);
    const u32 cost = ch == 0 ? 1 : 14;
    const u32 allowed = t.cycles_accum / cost;
    if (allowed == 0)
        return;
    u32 a = ram_address(c.madr), moved = 0;
    if (ch == 0 && !(c.chcr & DMA_CHCR_STEP_BACK)) {
        const u32 ram_bytes = memory_get_ram_bytes();
        const u8* ram_base = memory_get_ram_ptr();
        while (mdec_dma_write_ready() && t.remaining_words > 0 && moved < allowed && a + 4 <= ram_bytes) {
            // A run is bounded by the words left, the credit left and the end of RAM. One that
            // stops at the end of RAM continues from the masked address in the next round.
            const u32 n = std::min({t.remaining_words, allowed - moved, (ram_bytes - a) / 4});
            const u32 taken = mdec_dma_write_words(reinterpret_cast<const u32*>(ram_base + a), n);
            // The MDEC may take nothing although it said it was ready; leaving here keeps the loop
            // from spinning without progress.
            if (taken == 0)
                break;
            moved += taken;
            t.remaining_words -= taken;
            a = ram_address(a + 4 * taken);
        }
    } else {
        const int saved_ch = g_dma_cur_ch;
        if (ch == 1)
            g_dma_cur_ch = 1;
        while (t.remaining_words > 0 && moved < allowed && (ch == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready())) {
            g_dma_cur_madr = a;
            if (ch == 0)
                mdec_dma_write_word(psx_read_word(a));
            else
                psx_write_word(a, mdec_dma_read_word());
            ++moved;
            --t.remaining_words;
            a = step_address(a, c.chcr);
        }
        g_dma_cur_ch = saved_ch;
    }
    // Only the words that moved are paid for; when the MDEC stopped early, the unspent credit
    // serves the next step.
    t.cycles_accum -= moved * cost;
    c.madr = a;
    if (t.remaining_words == 0)
        finish_async_mdec_transfer(ch);
}

// An armed transfer is not always a running one: clearing the DPCR enable or turning the direction
// pauses it with its record intact, and it goes on once both are right again.
bool cdrom_channel_running()
{
    return cdrom_async.active && (channels[3].chcr & DMA_CHCR_START) && !(channels[3].chcr & DMA_CHCR_FROM_RAM) &&
           channel_enabled(3);
}

// Works like the MDEC step at one cycle a word, and a drive that is not ready earns no credit. The
// overlay capture sees the target range twice: before the first word lands and after the last one.
void advance_cdrom(u32 elapsed)
{
    if (!cdrom_channel_running() || !device_port_cdrom_ready())
        return;
    DmaAsyncTransfer& t = cdrom_async;
    DmaChannel& c = channels[3];
    t.cycles_accum = saturating_add(t.cycles_accum, elapsed);
    const u32 ram_bytes = memory_get_ram_bytes();
    // The port was asked just now: a ready port stays ready until a word is read from it, so the first
    // word needs no second asking, but where the capture ran first.
    bool ready = true;
    // True until a first word has moved, while RAM still holds what the load will overwrite. The
    // length is cut at the end of RAM: the capture takes one straight range, though the transfer
    // itself would wrap.
    if (t.remaining_words == t.words_total && !in_high_ram(t.start_addr) && t.start_addr < ram_bytes) {
        core_service_overlay_capture_before_dma(
            t.start_addr, static_cast<u32>(std::min<u64>(u64{t.words_total} * 4, ram_bytes - t.start_addr)));
        ready = false;
    }
    const int saved_ch = g_dma_cur_ch;
    const u32 saved_bcr = g_dma_cur_bcr;
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = c.bcr;
    u32 a = ram_address(c.madr), moved = 0;
    while (t.remaining_words > 0 && moved < t.cycles_accum && (ready || device_port_cdrom_ready())) {
        ready = false;
        g_dma_cur_madr = a;
        const u32 word = device_port_cdrom_read();
        // The quick store may decline an address, and the word then takes the general write.
        if (!psx_transfer_store_word(a, word))
            psx_write_word(a, word);
        const u32 next = step_address(a, c.chcr);
        history_word(word, next);
        // Marked word by word, so a transfer that pauses or is cancelled halfway has marked
        // exactly what it wrote.
        dirty_ram_mark_executable_range(a, 4);
        a = next;
        ++moved;
        --t.remaining_words;
    }
    g_dma_cur_ch = saved_ch;
    g_dma_cur_bcr = saved_bcr;
    t.cycles_accum -= moved;
    c.madr = a;
    if (t.remaining_words != 0)
        return;
    history_close(true);
    // Only a forward transfer fills the range that runs up from its start address, so one that
    // steps back is neither logged nor captured.
    if (t.words_total != 0 && !(c.chcr & DMA_CHCR_STEP_BACK) && !in_high_ram(t.start_addr) &&
        t.start_addr < ram_bytes) {
        const u32 length = static_cast<u32>(std::min<u64>(u64{t.words_total} * 4, ram_bytes - t.start_addr));
        cd_dma_log_append(device_port_cdrom_setloc_lba(), t.start_addr, length);
        core_service_overlay_capture_on_dma(t.start_addr, length, memory_get_ram_ptr() + t.start_addr);
    }
    cdrom_async = {};
    clear_delayed_completion(3);
    dma_complete_transfer(3);
    // A drive that holds its reads while its consumer is behind waits on this channel.
    device_deadline_repost(DEVICE_DEADLINE_CDROM);
}

// As on the CD-ROM channel, a walk can be active and yet paused by its enable or start bit.
bool walk_running() { return gpu_linked_list.active && (channels[2].chcr & DMA_CHCR_START) && channel_enabled(2); }

// True while any transfer, walk or delayed completion is under way. The controller is idle between
// transfers almost all the time, and then its steps and its event query find nothing to do.
bool in_flight()
{
    return (mdec_async[0].active | mdec_async[1].active | cdrom_async.active | gpu_linked_list.active |
            s_delayed_active) != 0;
}

// ---- event queries ----

u32 async_distance(const DmaAsyncTransfer& t)
{
    if (!t.active || t.remaining_words == 0)
        return kNone;
    // Counts a cycle a word less the credit, so 100 words with 30 cycles of credit are 70 away.
    // MDEC output costs more and a port may not be ready, so the answer can be too early but not
    // too late.
    return t.remaining_words > t.cycles_accum ? t.remaining_words - t.cycles_accum : 0;
}

// Cycles to each channel's next completion (kNone when it has none in sight).
void completion_distances(u32 out[7])
{
    for (int ch = 0; ch < 7; ++ch)
        out[ch] = delayed_complete[ch].active ? delayed_complete[ch].cycles_remaining : kNone;
    out[0] = std::min(out[0], async_distance(mdec_async[0]));
    out[1] = std::min(out[1], async_distance(mdec_async[1]));
    out[3] = std::min(out[3], async_distance(cdrom_async));
    if (gpu_linked_list.active)
        out[2] = std::min(out[2], dma_gpu_ll_cycles_to_event(&gpu_linked_list));
}

// dma_cycles_to_internal_event on a controller in flight.
u32 busy_cycles_to_event()
{
    u32 best = kNone;
    const DmaAsyncTransfer& in = mdec_async[0];
    if (in.active && in.remaining_words && (channels[0].chcr & DMA_CHCR_START) && channel_enabled(0))
        if (!(channels[0].chcr & DMA_CHCR_FROM_RAM) || mdec_dma_write_ready())
            best = 1;
    const DmaAsyncTransfer& out = mdec_async[1];
    if (out.active && out.remaining_words && (channels[1].chcr & DMA_CHCR_START) && channel_enabled(1)) {
        if (channels[1].chcr & DMA_CHCR_FROM_RAM)
            best = 1;
        else if (mdec_dma_read_ready())
            best = std::min(best, out.cycles_accum >= 14 ? 1u : 14 - out.cycles_accum);
    }
    if (cdrom_async.active && cdrom_async.remaining_words && (channels[3].chcr & DMA_CHCR_START) && channel_enabled(3))
        if ((channels[3].chcr & DMA_CHCR_FROM_RAM) || device_port_cdrom_ready())
            best = 1;
    if (walk_running())
        best = std::min(best, dma_gpu_ll_channel_cycles_to_event());
    // Visits the set bits from the lowest up, each round clearing the one it used: 0x14 gives
    // channel 2, then channel 4.
    for (u32 bits = s_delayed_active; bits; bits &= bits - 1)
        best = std::min(best, delayed_complete[__builtin_ctz(bits)].cycles_remaining);
    return best;
}

}  // namespace

// ---- register access ----

u32 dma_read(u32 address)
{
    if (address >= kChannelBase && address < kChannelBase + 0x70) {
        if (address & 3) {
            g_io_openbus_reads++;
            return 0;
        }
        // Each channel takes 16 bytes: 0x1F8010A8 is 0x28 past the base, so it is channel 2, and
        // its low part 0x8 selects CHCR.
        const int ch = static_cast<int>((address - kChannelBase) >> 4);
        switch (address & 0xC) {
        case 0x0:
            return channels[ch].madr;
        case 0x4:
            return channels[ch].bcr;
        case 0x8:
            if (ch == 2)
                dma_gpu_ll_note_chcr_read();
            return channels[ch].chcr;
        default:
            return 0;
        }
    }
    if (address == kDpcr)
        return dpcr;
    if (address == kDicr)
        return dicr_read_form();
    g_io_openbus_reads++;
    return 0;
}

void dma_write(u32 address, u32 value) { dma_write_masked(address, value, 0xFFFFFFFF); }

void dma_write_masked(u32 address, u32 value, u32 mask)
{
    // The value and the mask are already shifted into place, and bits outside the mask keep their
    // old contents.
    auto merge = [&](u32& r) { r = (r & ~mask) | (value & mask); };
    if (address >= kChannelBase && address < kChannelBase + 0x70 && !(address & 3)) {
        const int ch = static_cast<int>((address - kChannelBase) >> 4);
        switch (address & 0xC) {
        case 0x0:
            merge(channels[ch].madr);
            return;
        case 0x4:
            merge(channels[ch].bcr);
            return;
        case 0x8:
            merge(channels[ch].chcr);
            // A narrow write that does not cover the start bit neither starts nor cancels
            // anything, even while the bit is set; without this test, changing another byte of
            // CHCR would start the channel again.
            if (mask & DMA_CHCR_START) {
                if (channels[ch].chcr & DMA_CHCR_START)
                    try_execute(ch);
                else
                    cancel_async_transfer(ch);
            }
            dma_post_deadline();  // the direction and the start bit are what a running transfer waits on
            return;
        default:
            return;  // the fourth word of a channel takes nothing
        }
    }
    if (address == kDpcr) {
        merge(dpcr);
        dma_post_deadline();  // a channel enabled or disabled
        return;
    }
    if (address == kDicr) {
        const u32 old = dicr, old_read = dicr_read_form(), old_i_stat = i_stat;
        // Bits 0 to 6 and 15 to 23 take the written value. The flags above them are handled by the
        // next step, and bit 31 is never stored.
        const u32 writable = mask & 0xFF807F;
        dicr = (dicr & ~writable) | (value & writable);
        // With flags 25 and 27 set (0x0A000000), writing 0x02000000 leaves 0x08000000.
        dicr &= ~(value & mask & 0x7F000000);  // writing 1 acknowledges a flag
        const bool force = value & mask & DMA_DICR_FORCE;
        // The interrupt is raised on the change from low to high only, for example when the master
        // enable is turned on over a flag still pending. A signal that was already high raises
        // nothing new.
        if (!dicr_signal(old) && (force || ((dicr & DMA_DICR_MASTER) && (dicr & 0x7F000000))))
            psx_irq_raise(PSX_IRQ_DMA, (dicr >> 24) & 0x7F);
        trace('W', -1, 0, value, mask, old_read, old_i_stat);
        return;
    }
    g_io_openbus_writes++;
}

// ---- start-up and time ----

// A busy controller posts its next event from its state after every step and every change of what it
// waits on: a transfer, walk or delayed completion starting, the MDEC's or the drive's port becoming
// ready or not (their registers, the drive's steps and reads), a list walk's hold taking its stretches
// or not, the front end's per-frame work (which may write RAM a walk reads). While busy it keeps the
// devices synced at register reads, so that its steps fall where they fell while the scheduler asked it.
void dma_post_deadline()
{
    const bool busy = in_flight();
    device_steps_set_idle(DEVICE_STEP_DMA, !busy);  // an idle controller's step does nothing
    device_deadline_keep_synced(DEVICE_DEADLINE_DMA, busy);
    const u32 cycles = busy ? busy_cycles_to_event() : kNone;  // none while idle
    // A channel that moves a word a cycle has its next event at the next cycle whatever the step: posted
    // so, the slot stands from one step to the next.
    if (cycles <= 1)
        device_deadline_post_next_cycle(DEVICE_DEADLINE_DMA);
    else
        device_deadline_post_in(DEVICE_DEADLINE_DMA, cycles);
}

// Puts the controller in its reset state. All transfer state must be cleared before the deadline
// is posted, which is worked out from it. The log of CD-ROM loads is not cleared and its total
// keeps counting.
void dma_init()
{
    dma_install_registers();
    std::memset(channels, 0, sizeof channels);
    mdec_async[0] = mdec_async[1] = cdrom_async = {};
    std::memset(delayed_complete, 0, sizeof delayed_complete);
    s_delayed_active = 0;
    std::memset(s_dma_ch_initiator_pc, 0, sizeof s_dma_ch_initiator_pc);
    gpu_linked_list = {};
    dpcr = 0x07654321;
    dicr = 0;
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
    cdrom_dma_active_entry = {};
    g_dma_exec_depth = 0;
    psx_store_special_refresh();
    g_dma_cur_ch = -1;
    g_dma_cur_madr = g_dma_cur_bcr = 0;
    g_dma_initiator_pc = 0;
    dma_post_deadline();
    device_deadline_repost(DEVICE_DEADLINE_CDROM);
}

// Steps the MDEC channels, the list walk, the CD-ROM channel and then the delayed completions, and
// posts the next event from what is left. The exec depth is raised throughout, so the stores made
// here count as DMA stores.
void dma_advance(u32 elapsed)
{
    // Stands for the full step on an idle controller, which would find every channel idle and leave the
    // store flags as they were.
    if (elapsed == 0 || !in_flight())
        return;
    g_dma_exec_depth++;
    psx_store_special_refresh();
    // An MDEC channel with no transfer does nothing, which the test in place stands for.
    if (mdec_async[0].active)
        advance_mdec_channel(0, elapsed);
    if (mdec_async[1].active)
        advance_mdec_channel(1, elapsed);
    if (walk_running()) {
        // The walk runs as channel 2 under the PC that started it; the caller's context is put
        // back afterwards.
        const int saved_ch = g_dma_cur_ch;
        const u32 saved_madr = g_dma_cur_madr, saved_bcr = g_dma_cur_bcr, saved_pc = g_dma_initiator_pc;
        g_dma_cur_ch = 2;
        g_dma_cur_madr = gpu_linked_list.node_addr;
        g_dma_cur_bcr = channels[2].bcr;
        g_dma_initiator_pc = s_dma_ch_initiator_pc[2];
        dma_gpu_ll_advance(&gpu_linked_list, elapsed, &gpu_ll_ops, nullptr);
        g_dma_cur_ch = saved_ch;
        g_dma_cur_madr = saved_madr;
        g_dma_cur_bcr = saved_bcr;
        g_dma_initiator_pc = saved_pc;
    }
    advance_cdrom(elapsed);
    // The channels with a completion under way, in channel order; a completion arms no other.
    for (u32 bits = s_delayed_active; bits; bits &= bits - 1) {
        const int ch = __builtin_ctz(bits);
        DmaDelayedCompletion& d = delayed_complete[ch];
        // With 100 cycles to go, a step of 60 leaves 40 and the next step of 60 completes it. The
        // 20 cycles over are dropped, since nothing follows on from a completion.
        if (d.cycles_remaining > elapsed) {
            d.cycles_remaining -= elapsed;
            continue;
        }
        clear_delayed_completion(ch);
        dma_complete_transfer(ch);
    }
    g_dma_exec_depth--;
    psx_store_special_transfer_refresh();  // the step's entry refreshed the rest
    dma_post_deadline();
}

namespace {
// The clock advances the controller at every device step, after the drive, from the first step on: it is installed as the
// program loads, not at the device's start.
const bool s_dma_step_installed = device_steps_install(DEVICE_STEP_DMA, "dma", dma_advance);
}  // namespace

// Takes the nearest completion on any channel without asking DICR, so it may name one that raises
// no interrupt. The next function counts only channels whose DICR enable is set, with the master
// on.
u32 dma_cycles_to_irq(u32 i_mask)
{
    if (!(i_mask & (1u << PSX_IRQ_DMA)))
        return kNone;
    u32 d[7];
    completion_distances(d);
    return *std::min_element(d, d + 7);
}

u32 dma_cycles_to_deliverable_irq(u32 i_mask)
{
    if (!(i_mask & (1u << PSX_IRQ_DMA)) || !(dicr & DMA_DICR_MASTER))
        return kNone;
    u32 d[7], best = kNone;
    completion_distances(d);
    for (int ch = 0; ch < 7; ++ch)
        if (dicr & (1u << (16 + ch)))
            best = std::min(best, d[ch]);
    return best;
}

u32 dma_cycles_to_internal_event()
{
    return in_flight() ? busy_cycles_to_event() : kNone;  // none on an idle controller
}

// The common end of the transfers; the callers here clear their own transfer record first. The
// flag is set only with both the channel's enable and the master on: for channel 2, bit 18 allows
// bit 26. If another flag was already holding the signal high, the new flag is set but no second
// interrupt is raised.
void dma_complete_transfer(int ch)
{
    const u32 before = dicr_read_form(), i_stat_before = i_stat;
    channels[ch].chcr &= ~(DMA_CHCR_START | DMA_CHCR_TRIGGER);
    if ((dicr & (1u << (16 + ch))) && (dicr & DMA_DICR_MASTER)) {
        const bool was_low = !dicr_signal(dicr);
        dicr |= 1u << (24 + ch);
        if (was_low)
            psx_irq_raise(PSX_IRQ_DMA, (dicr >> 24) & 0x7F);
    }
    trace('C', ch, 0, 0, 0, before, i_stat_before);
    event_ring_record_aux(6, static_cast<u8>(ch), channels[ch].chcr);
    event_ring_record_aux(10, static_cast<u8>(ch + 1), channels[ch].chcr);
}

// ---- queries ----

u32 dma_get_dicr() { return dicr_read_form(); }
u32 dma_get_dpcr() { return dpcr; }
int dma_gpu_linked_list_active() { return gpu_linked_list.active; }
int dma_cdrom_transfer_active() { return cdrom_channel_running(); }

// Stores sector data from the host in RAM as channel 3 would, with the same captures, marks and
// log, but leaves the channel's registers alone and completes nothing. The address and the length
// in bytes must be multiples of 4, and nothing is written when it returns false. A length of 0
// writes nothing and reports whether the address lies in RAM.
bool dma_host_cdrom_write(u32 address, const u32* words, u32 length, i32 lba)
{
    if ((address & 3) || (length & 3) || (!words && length != 0))
        return false;
    const u32 a = ram_address(address), ram_bytes = memory_get_ram_bytes();
    // The first test keeps the subtraction from wrapping, and comparing with the room left avoids
    // a sum of address and length that could overflow.
    const bool fits = a < ram_bytes && length <= ram_bytes - a;
    if (length == 0 || !fits)
        return fits;
    const int saved_ch = g_dma_cur_ch;
    const u32 saved_madr = g_dma_cur_madr, saved_bcr = g_dma_cur_bcr;
    g_dma_cur_ch = 3;
    g_dma_cur_madr = a;
    g_dma_cur_bcr = length / 4;
    g_dma_exec_depth++;
    psx_store_special_refresh();
    if (!in_high_ram(a))
        core_service_overlay_capture_before_dma(a, length);
    for (u32 i = 0; i < length / 4; ++i)
        psx_write_word(a + 4 * i, words[i]);
    dirty_ram_mark_executable_range(a, length);
    if (!in_high_ram(a)) {
        cd_dma_log_append(lba, a, length);
        core_service_overlay_capture_on_dma(a, length, memory_get_ram_ptr() + a);
    }
    g_dma_exec_depth--;
    psx_store_special_refresh();
    g_dma_cur_ch = saved_ch;
    g_dma_cur_madr = saved_madr;
    g_dma_cur_bcr = saved_bcr;
    return true;
}

u32 cd_dma_log_get_total() { return cd_dma_log_total; }

// The index counts from the first load ever logged, and only the newest CD_DMA_LOG_SIZE are held.
// For any other index the LBA becomes -1 and the other two outputs are not touched. Each pointer
// may be null.
void cd_dma_log_get_entry(u32 index, i32* lba, u32* address, u32* length)
{
    const bool held = index < cd_dma_log_total && cd_dma_log_total - index <= CD_DMA_LOG_SIZE;
    if (!held) {
        if (lba)
            *lba = -1;
        return;
    }
    const CdDmaLogEntry& e = cd_dma_log[index % CD_DMA_LOG_SIZE];
    if (lba)
        *lba = e.lba;
    if (address)
        *address = e.address;
    if (length)
        *length = e.length;
}

// ---- save state ----

namespace {

// Neither cursor checks bounds: the writer relies on the caller's buffer being large enough, the
// reader on the length test made before it starts.
struct Writer {
    u8* p;
    void u8v(u8 v) { *p++ = v; }
    void u32v(u32 v)
    {
        psx_store_le32(p, v);
        p += 4;
    }
};

struct Reader {
    const u8* p;
    u8 u8v() { return *p++; }
    u32 u32v()
    {
        const u32 v = psx_load_le32(p);
        p += 4;
        return v;
    }
};

// All three transfers share one 18-byte layout. A field that has no use for the kind of transfer
// is written as 0, so a stray value never reaches the snapshot.
void write_async(Writer& w, const DmaAsyncTransfer& t, bool cdrom)
{
    w.u8v(t.active);
    w.u8v(cdrom ? 0 : t.started);
    w.u32v(t.words_total);
    w.u32v(t.remaining_words);
    w.u32v(t.cycles_accum);
    w.u32v(cdrom ? t.start_addr : 0);
}

void read_async(Reader& r, DmaAsyncTransfer& t, bool cdrom)
{
    // The unused field is still read, to keep the cursor in step, and then set to 0.
    t.active = r.u8v();
    t.started = r.u8v();
    if (cdrom)
        t.started = 0;
    t.words_total = r.u32v();
    t.remaining_words = r.u32v();
    t.cycles_accum = r.u32v();
    t.start_addr = r.u32v();
    if (!cdrom)
        t.start_addr = 0;
}

}  // namespace

u32 dma_snapshot_bytes() { return DMA_SNAPSHOT_BYTES; }

void dma_snapshot_write(u8* buffer)
{
    if (!buffer)
        return;
    Writer w{buffer};
    // The order of these writes is the format, and dma_snapshot_read must follow it field by
    // field. It comes to 84 bytes of channels, 8 of control registers, 54 of transfers, 44 of the
    // list walk and 63 of delayed completions, 253 in all.
    for (const DmaChannel& c : channels) {
        w.u32v(c.madr);
        w.u32v(c.bcr);
        w.u32v(c.chcr);
    }
    w.u32v(dpcr);
    w.u32v(dicr);
    write_async(w, mdec_async[0], false);
    write_async(w, mdec_async[1], false);
    write_async(w, cdrom_async, true);
    const GpuListWalk& g = gpu_linked_list;
    for (u8 b : {g.active, g.phase, g.emit, g.aborted})
        w.u8v(b);
    for (u32 v : {g.head_addr, g.node_addr, g.next_addr, g.node_words, g.word_index, g.countdown, g.nodes_visited,
                  g.node_limit, g.words_read, static_cast<u32>(g.ot_rank)})
        w.u32v(v);
    for (const DmaDelayedCompletion& d : delayed_complete) {
        w.u8v(d.active);
        w.u32v(d.words);
        w.u32v(d.cycles_remaining);
    }
}

bool dma_snapshot_read(const u8* buffer, u32 length)
{
    if (!buffer || length != DMA_SNAPSHOT_BYTES)
        return false;
    // Taken before the walk's state is overwritten, because dma_gpu_ll_after_restore needs to know
    // what was running until now.
    const bool was_running = gpu_linked_list.active;
    Reader r{buffer};
    for (DmaChannel& c : channels) {
        c.madr = r.u32v();
        c.bcr = r.u32v();
        c.chcr = r.u32v();
    }
    dpcr = r.u32v();
    // The signal bit is worked out on reading, so a stored one is dropped along with the unused
    // bits.
    dicr = r.u32v() & 0x7FFF807F;
    read_async(r, mdec_async[0], false);
    read_async(r, mdec_async[1], false);
    read_async(r, cdrom_async, true);
    GpuListWalk& g = gpu_linked_list;
    g.active = r.u8v();
    g.phase = r.u8v();
    g.emit = r.u8v();
    g.aborted = r.u8v();
    for (u32* f : {&g.head_addr, &g.node_addr, &g.next_addr, &g.node_words, &g.word_index, &g.countdown,
                   &g.nodes_visited, &g.node_limit, &g.words_read})
        *f = r.u32v();
    g.ot_rank = static_cast<i32>(r.u32v());
    if (g.phase >= 4 || g.word_index > g.node_words)
        return false;
    for (DmaDelayedCompletion& d : delayed_complete) {
        d.active = r.u8v();
        d.words = r.u32v();
        d.cycles_remaining = r.u32v();
    }
    // The bits are not in the snapshot. They must be rebuilt before the deadline is posted, or a
    // controller with only a delayed completion would look idle.
    note_delayed_completions();
    dma_gpu_ll_after_restore(was_running);
    dma_post_deadline();
    return true;
}

// ---- diagnostics ----

void dma_debug_get_state(DmaDebugState* out)
{
    if (!out)
        return;
    out->dpcr = dpcr;
    out->dicr = dicr_read_form();
    for (int ch = 0; ch < 7; ++ch) {
        DmaDebugChannel& o = out->ch[ch];
        o.madr = channels[ch].madr;
        o.bcr = channels[ch].bcr;
        o.chcr = channels[ch].chcr;
        // The three progress fields change meaning with the source. An MDEC or CD-ROM transfer
        // gives words left and credit; a list walk gives the words left in the current node and
        // its countdown; a delayed completion gives the words already moved and the cycles still
        // to wait.
        const DmaAsyncTransfer* t = ch <= 1 ? &mdec_async[ch] : ch == 3 ? &cdrom_async : nullptr;
        if (t && t->active) {
            o.active = 1;
            o.remaining_words = t->remaining_words;
            o.cycles_accum = t->cycles_accum;
        } else if (ch == 2 && gpu_linked_list.active) {
            o.active = 1;
            o.remaining_words = gpu_linked_list.node_words - gpu_linked_list.word_index;
            o.cycles_accum = gpu_linked_list.countdown;
        } else {
            o.active = delayed_complete[ch].active;
            o.remaining_words = delayed_complete[ch].words;
            o.cycles_accum = delayed_complete[ch].cycles_remaining;
        }
    }
}

u64 dma_debug_get_trace(const DmaTraceRecord** ring)
{
    if (ring)
        *ring = dma_trace;
    // The count of records since the last clear, not the number held: the newest is at (count - 1)
    // % DMA_TRACE_SIZE, and 0 means there is none.
    return dma_trace_seq;
}

void dma_debug_clear_trace()
{
    platform_zero_pages(dma_trace, sizeof dma_trace);
    dma_trace_seq = 0;
}

u64 dma_debug_get_cdrom_history(const CdDmaHistoryRecord** ring)
{
    if (ring)
        *ring = cdrom_dma_history;
    return cdrom_dma_history_seq;
}

void dma_debug_clear_cdrom_history()
{
    platform_zero_pages(cdrom_dma_history, sizeof cdrom_dma_history);
    cdrom_dma_history_seq = 0;
    // Also drops the open record: a transfer under way goes on, but its remaining words and its
    // end are not recorded.
    cdrom_dma_history_active = 0;
}

// The PC stays after the transfer has ended, until the channel's next start. An index outside 0 to
// 6 gives 0.
u32 dma_initiator_pc(int ch) { return ch >= 0 && ch < 7 ? s_dma_ch_initiator_pc[ch] : 0; }

namespace {

// Narrow reads take their lane of the word register; narrow writes merge their lane into it.
u32 dma_register_read(u32 a, u32 width)
{
    return width == 4 ? dma_read(a) : io_lane_of(dma_read(a & 0x1F8010FC), a, width);
}

void dma_register_write(u32 a, u32 value, u32 width)
{
    // A byte written to 0x1F8010F7 becomes a masked write of the top byte of DICR, so it can
    // acknowledge flags without changing the enables below them.
    if (width == 4)
        dma_write(a, value);
    else
        dma_write_masked(a & 0x1F8010FC, value << io_lane_shift(a, width), io_lane_mask(a, width));
}

}  // namespace

void dma_install_registers()
{
    // The range is wider than the registers in it: the words after DICR also arrive here and are
    // counted as open-bus accesses.
    io_registers_install({"dma", 0x1F801080, 0x1F8010FF, dma_register_read, dma_register_write});
    device_deadlines_install(DEVICE_DEADLINE_DMA, "dma", dma_cycles_to_internal_event, dma_post_deadline);
}
