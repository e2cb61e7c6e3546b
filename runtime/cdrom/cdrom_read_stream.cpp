// The read stream: one sector per sector time at the read position, the ring of delivered sectors, the
// data FIFO the guest reads by register or by DMA channel 3, the held data-ready interrupt, and the
// reads a mod plug-in serves itself.
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_drive.h"
#include "core/diag_rings.h"
#include "core/frame_count.h"
#include "devices/device_ports.h"
#include "devices/dma.h"
#include "disc/disc_time.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

namespace {

// Submode bits of an XA subheader.
enum : u8 {
    SUB_END_OF_FILE = 0x80,
    SUB_REAL_TIME = 0x40,
    SUB_FORM2 = 0x20,
    SUB_DATA = 0x08,
    SUB_AUDIO = 0x04,
    SUB_VIDEO = 0x02,
};

// Tests compare the masked submode with this whole value, so a sector with the audio bit but
// without the real-time bit is treated as data.
constexpr u8 kRealTimeAudio = SUB_REAL_TIME | SUB_AUDIO;
// Also the offset just past the user data in a 2340-byte slot, 4 + 8 + 2048, after which 280 bytes
// remain. The resident reads use it as a FIFO position.
constexpr u32 kWholeNoRawBytes = 2060;  // header, mode, eight zero bytes, user data
// Leaves room above the last sector, so that first + count, one past it, still fits an i32.
constexpr i32 kResidentMaxLba = 0x7FFFFF00;

// What one sector of the image gives the drive.
struct SectorView {
    u8 raw[CDROM_RAW_BYTES];
    u8 user_copy[CDROM_USER_BYTES];
    // Both pointers lead into this view's own arrays or into the caller's raw buffer. A copied
    // view would still point into the first one, and a supplied buffer must outlive the view.
    const u8* whole;  // the raw sector, or null without a raw form
    const u8* user;   // 2048 user bytes
    u8 mode;          // header mode byte, 0 without a raw form
    u8 file, channel, submode, coding;
};

}  // namespace

static CdromSlot s_sector_ring[CDROM_RING_SLOTS];
// The slot of the newest sector, moved on before each store, so after a clear the first sector
// lands in slot 1. When it equals s_ring_read, no slot newer than the read slot is waiting.
static i32 s_ring_write = 0;
static i32 s_ring_read = 0;
// Holds a copy of a slot, so a sector stored in the ring during a transfer does not disturb the
// bytes being read.
static CdromDataFifo s_data_fifo;
static u64 s_int1_pended = 0;
static u64 s_int1_lost = 0;
static u64 s_ring_starved = 0;
static u64 s_ring_dropped = 0;
static u64 s_dataready_fires = 0;

namespace {

bool fifo_empty() { return s_data_fifo.count == 0 || s_data_fifo.pos >= s_data_fifo.count; }

bool data_requested() { return (g_cdrom.request_reg & 0x80) != 0; }

// The sector at `lba`: its raw form when the image has one, else the user data (zeros when unreadable).
void fetch_sector(i32 lba, const u8* supplied, SectorView* v)
{
    const CdromDrive& d = g_cdrom;
    v->whole = nullptr;
    // A supplied raw sector comes before the image's raw form, and that before its plain user
    // data. The zero fill keeps the previous contents of the buffer out of an unreadable sector.
    if (supplied) {
        v->whole = supplied;
    } else if (d.iso_handle && iso_read_raw_sector(d.iso_handle, lba, v->raw, CDROM_RAW_BYTES)) {
        v->whole = v->raw;
    } else if (!d.iso_handle || !iso_read_sector(d.iso_handle, lba, v->user_copy, CDROM_USER_BYTES)) {
        std::memset(v->user_copy, 0, CDROM_USER_BYTES);
    }
    // Byte 15 follows 12 sync bytes and a three-byte address.
    v->mode = v->whole ? v->whole[15] : 0;
    // Mode 1 sectors carry their user data straight after the header; mode 2 after the subheaders.
    v->user = v->whole ? v->whole + (v->mode == 1 ? 16 : 24) : v->user_copy;
    if (v->mode == 2) {
        v->file = v->whole[16];
        v->channel = v->whole[17];
        v->submode = v->whole[18];
        v->coding = v->whole[19];
    } else {
        // Zero bits make the audio and end-of-file tests fail for sectors without a subheader.
        v->file = v->channel = v->submode = v->coding = 0;
    }
}

bool filter_matches(const SectorView& v)
{
    return v.file == g_cdrom.filter_file && v.channel == g_cdrom.filter_channel;
}

void store_delivered(const SectorView& v, i32 minute, i32 second, i32 sector)
{
    CdromDrive& d = g_cdrom;
    // The index wraps, so slot 0 follows slot 7. The read index is not consulted: a full ring
    // loses its oldest sector.
    const i32 next = (s_ring_write + 1) % static_cast<i32>(CDROM_RING_SLOTS);
    CdromSlot& slot = s_sector_ring[next];
    // The slot being replaced held a sector that had not reached the data FIFO.
    if (slot.size > 0 && slot.loaded < slot.size)
        s_ring_dropped++;
    // A 2048- or 2060-byte sector leaves the end of the slot unused, and the whole slot is copied
    // to last_sector_buffer below. Without the clear, bytes of an older sector would show there.
    std::memset(slot.data, 0, sizeof slot.data);
    if (!(d.mode_reg & CDROM_MODE_WHOLE_SECTOR)) {
        std::memcpy(slot.data, v.user, CDROM_USER_BYTES);
        slot.size = CDROM_USER_BYTES;
    } else if (v.whole) {
        // Skips the 12 sync bytes: 2352 - 12 = 2340.
        std::memcpy(slot.data, v.whole + 12, CDROM_SLOT_BYTES);
        slot.size = CDROM_SLOT_BYTES;
    } else {
        // Without a raw form a header is built from the position in BCD, so second 59 becomes
        // 0x59, followed by mode 2. Bytes 4 to 11 stay zero from the clear above.
        slot.data[0] = disc_bcd(static_cast<u32>(minute));
        slot.data[1] = disc_bcd(static_cast<u32>(second));
        slot.data[2] = disc_bcd(static_cast<u32>(sector));
        slot.data[3] = 0x02;
        std::memcpy(slot.data + 12, v.user, CDROM_USER_BYTES);
        slot.size = kWholeNoRawBytes;
    }
    slot.loaded = 0;
    s_ring_write = next;
    std::memcpy(d.last_sector_buffer, slot.data, CDROM_SLOT_BYTES);
    d.last_sector_size = slot.size;
    cdrom_timing_note_delivered();
}

u32 packed_subheader(const SectorView& v)
{
    // The file is widened before its shift, as a value of 0x80 or more shifted by 24 would not fit
    // a signed int. The narrower shifts cannot reach that bit.
    return static_cast<u32>(v.file) << 24 | v.channel << 16 | v.submode << 8 | v.coding;
}

void describe_last_sector(i32 lba, const SectorView& v)
{
    CdromDrive& d = g_cdrom;
    d.last_sector_lba = lba;
    d.last_sector_frame = static_cast<u32>(s_frame_count);
    // The mode at the time of the read is kept, because the guest may change the register while
    // the sector is still being examined.
    d.last_sector_mode = d.mode_reg;
    d.last_sector_have_raw = v.whole ? 1 : 0;
    d.last_sector_raw_mode = v.mode;
    d.last_sector_xa_file = v.file;
    d.last_sector_xa_channel = v.channel;
    d.last_sector_xa_submode = v.submode;
    d.last_sector_xa_coding = v.coding;
}

// Whether the drive is in a plain double-speed data read with nothing outstanding, and `lba` is a
// sector of the image: what both resident reads require.
bool resident_read_allowed(i32 lba)
{
    const CdromDrive& d = g_cdrom;
    // The mask 0xDF leaves the whole-sector bit out, so modes 0x80 and 0xA0 pass while 0xC0, with
    // XA decoding on, does not. The sign of lba is checked before it is cast for the comparison
    // with the sector count.
    return cdrom_disc_present() && d.reading && d.read_cmd == 0x06 && (d.mode_reg & 0xDF) == 0x80 &&
           !d.xa_stream_active && !d.cdda_playing && !d.setloc_pending && d.irq_flag == 0 && !d.pending.active &&
           !d.queued_cmd.valid && !d.pending_dataready && d.pending_present_due == 0 && d.param_count == 0 &&
           d.response_read >= d.response_count && !dma_cdrom_transfer_active() && lba >= 0 && lba <= kResidentMaxLba &&
           static_cast<u32>(lba) < iso_sector_count(d.iso_handle);
}

// A raw mode-2 sector of plain data (equal subheaders, the data bit, no audio, video, form 2 or
// real-time bit) whose user data equals `user`.
bool plain_data_sector(const u8* raw, const u8* user)
{
    // The subheader stands twice in the sector, at bytes 16 to 19 and 20 to 23; a difference
    // between the copies refuses it.
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0)
        return false;
    const u8 sub = raw[18];
    // The end-of-file bit is not among those refused: submode 0x88 passes, 0x48 does not because
    // of its real-time bit.
    if (!(sub & SUB_DATA) || (sub & (SUB_VIDEO | SUB_AUDIO | SUB_FORM2 | SUB_REAL_TIME)))
        return false;
    return std::memcmp(raw + 24, user, CDROM_USER_BYTES) == 0;
}

}  // namespace

bool cdrom_data_available() { return data_requested() && s_data_fifo.count > 0 && s_data_fifo.pos < s_data_fifo.count; }

u8 cdrom_data_fifo_read_byte()
{
    // Without a request or with the bytes used up the answer is 0 and the position stays where it
    // is.
    if (!cdrom_data_available())
        return 0;
    return s_data_fifo.data[s_data_fifo.pos++];
}

void cdrom_note_ring_starvation()
{
    // Counts a read that met an empty FIFO although the ring had a newer slot than the one the
    // FIFO follows.
    if (data_requested() && fifo_empty() && s_ring_read != s_ring_write)
        s_ring_starved++;
}

// Leaves the ring alone. The current slot stays marked as loaded, so bringing it back takes
// load_data_fifo with force set.
void cdrom_data_fifo_empty()
{
    s_data_fifo.count = 0;
    s_data_fifo.pos = 0;
}

// Unread bytes are not replaced: the load waits until the FIFO is used up and the host asks for
// data. Without force a slot is loaded once, so its bytes are not served twice.
void load_data_fifo(int force)
{
    if (!data_requested() || !fifo_empty())
        return;
    CdromSlot& slot = s_sector_ring[s_ring_read];
    if (slot.size <= 0 || (!force && slot.loaded >= slot.size))
        return;
    std::memcpy(s_data_fifo.data, slot.data, static_cast<size_t>(slot.size));
    s_data_fifo.count = slot.size;
    s_data_fifo.pos = 0;
    slot.loaded = slot.size;
}

void clear_sector_buffer()
{
    cdrom_data_fifo_empty();
    // Size 0 marks a slot empty; the old bytes stay until the next store clears them.
    for (CdromSlot& slot : s_sector_ring) {
        slot.size = 0;
        slot.loaded = 0;
    }
    s_ring_write = 0;
    s_ring_read = 0;
    // Dropping the request bit means that no slot is loaded until the bit is set again.
    g_cdrom.request_reg &= 0x7F;
}

void cdrom_read_stream_init()
{
    std::memset(s_sector_ring, 0, sizeof s_sector_ring);
    std::memset(&s_data_fifo, 0, sizeof s_data_fifo);
    s_ring_write = 0;
    s_ring_read = 0;
    // The counters start again here, while clear_sector_buffer lets them run on across reads.
    s_int1_pended = s_int1_lost = s_ring_starved = s_ring_dropped = s_dataready_fires = 0;
}

void cdrom_point_read_slot_at_newest()
{
    // Passes over slots in between. If the FIFO still has unread bytes the load does nothing now,
    // and a later load takes the slot pointed at then.
    s_ring_read = s_ring_write;
    load_data_fifo(0);
}

void cdrom_drop_held_dataready()
{
    // Forgets the interrupt and not the sector, which stays in its ring slot.
    g_cdrom.pending_dataready = 0;
    g_cdrom.pending_present_due = 0;
}

bool cdrom_consumer_behind()
{
    const CdromDrive& d = g_cdrom;
    // An unacknowledged interrupt does not count while DMA channel 3 is transferring, because
    // cdrom_read_stream_step then refills the FIFO without needing INT1.
    return d.pending_dataready || (d.irq_flag != 0 && !dma_cdrom_transfer_active());
}

int start_read_stream(u8 command)
{
    CdromDrive& d = g_cdrom;
    cdrom_stop_play();
    d.stat_reg &= static_cast<u8>(~CDROM_STAT_PLAY);
    // Sectors and a held INT1 of the earlier read are dropped before the new one is set up, so the
    // guest is not offered old data as the first sector of this read.
    clear_sector_buffer();
    cdrom_drop_held_dataready();
    if (d.mode_reg & CDROM_MODE_XA_ADPCM) {
        cdrom_reset_xa();
        cdrom_empty_cd_audio();
    }
    // A Setloc is used up by one read. With none pending the read goes on from the current
    // position.
    if (d.setloc_pending) {
        d.read_min = d.seek_min;
        d.read_sec = d.seek_sec;
        d.read_sect = d.seek_sect;
        d.setloc_pending = 0;
    }
    d.read_cmd = command;
    const u32 delay = cdrom_first_sector_delay();
    cd_bisect_read_start(delay);
    cdrom_probe_add(CDROM_PROBE_READ_START, delay);
    cdrom_schedule_read(delay);
    cdrom_timing_note_stream_start();
    d.reading = 1;
    // Lets cdrom_read_stream_step count just the part of a drive step after this moment: a read
    // begun 200 cycles before the end of a 500-cycle step is charged 200.
    d.read_start_cycle = psx_cycle_count;
    d.stat_reg |= CDROM_STAT_READ;
    event_ring_record_aux(9, 18, delay);
    return 1;
}

// Reads and sorts one sector: to the XA decoder, to the ring, or to neither. It answers 1 when the
// sector went to the ring. Raising the interrupt and moving the read position are left to the
// callers.
int read_sector_at_with_raw(i32 minute, i32 second, i32 sector, const u8* raw)
{
    CdromDrive& d = g_cdrom;
    const i32 lba = minute * 4500 + second * 75 + sector - 150;
    SectorView v;
    fetch_sector(lba, raw, &v);
    trace_cdrom('S', 0, lba, 0);

    const bool real_time_audio = v.mode == 2 && (v.submode & kRealTimeAudio) == kRealTimeAudio;
    const bool filter_on = (d.mode_reg & CDROM_MODE_XA_FILTER) != 0;
    bool examined = false, decoded = false;
    if (real_time_audio && (d.mode_reg & CDROM_MODE_XA_ADPCM) && !d.cd_muted) {
        examined = true;
        // v.whole is not null here, since mode 2 is found in a raw sector alone. A sector that
        // fails the filter still counts as examined and is therefore kept from the ring.
        if (!filter_on || filter_matches(v))
            decoded = cdrom_xa_play_sector(v.whole, lba);
        else
            trace_cdrom('X', 0, v.file << 16 | v.channel << 8 | v.coding, 0);
    }
    // With the filter on, real-time audio stays out of the ring whether it matches or not, even
    // with XA decoding off. With the filter off and decoding off or the audio muted, the same
    // sector is delivered as data.
    const bool delivered = !(real_time_audio && (examined || filter_on));

    // Both bits must be set, 0x84 in all, and with the filter on the sector must belong to the
    // selected stream. The flag is answered in deliver_read_sector_with_raw; auto-pause stops the
    // read at once.
    if ((v.submode & (SUB_END_OF_FILE | SUB_AUDIO)) == (SUB_END_OF_FILE | SUB_AUDIO) &&
        (!filter_on || filter_matches(v))) {
        d.xa_data_end_pending = 1;
        if (d.mode_reg & CDROM_MODE_AUTO_PAUSE)
            cdrom_stop_reading();
    }

    if (delivered) {
        store_delivered(v, minute, second, sector);
    } else {
        // The last-sector copy is kept for undelivered sectors too, as user data alone, while the
        // ring and its indices stay as they were.
        std::memset(d.last_sector_buffer, 0, sizeof d.last_sector_buffer);
        std::memcpy(d.last_sector_buffer, v.user, CDROM_USER_BYTES);
        d.last_sector_size = CDROM_USER_BYTES;
        trace_cdrom('s', 0, v.file << 24 | v.channel << 16 | v.submode << 8 | v.coding, 0);
    }
    describe_last_sector(lba, v);
    CdromSectorRecord* record = record_sector_history(lba, d.last_sector_size, d.mode_reg, delivered ? 1 : 0,
                                                      d.last_sector_buffer, packed_subheader(v));
    record->have_raw = v.whole ? 1 : 0;
    record->raw_mode = v.mode;
    record->xa_decoded = decoded ? 1 : 0;
    record->xa_audio = real_time_audio && (examined || filter_on) ? 1 : 0;
    return delivered ? 1 : 0;
}

int deliver_read_sector_with_raw(const u8* raw)
{
    CdromDrive& d = g_cdrom;
    const int delivered = read_sector_at_with_raw(d.read_min, d.read_sec, d.read_sect, raw);
    cdrom_advance_read_position();
    // The end of the stream replaces the data-ready interrupt for this sector, even if the sector
    // was stored in the ring.
    if (d.xa_data_end_pending) {
        d.xa_data_end_pending = 0;
        cdrom_respond_stat();
        set_irq(CDROM_INT_DATA_END);
        return 1;
    }
    if (!delivered)
        return 0;
    // Response and FIFO are put in place before the interrupt is raised, so both are there when
    // the guest reacts to it.
    cdrom_respond_stat();
    cdrom_point_read_slot_at_newest();
    set_irq(CDROM_INT_DATA_READY);
    cd_timing_sector_raised();
    s_dataready_fires++;
    return 1;
}

void cdrom_raise_held_dataready()
{
    CdromDrive& d = g_cdrom;
    // Does nothing while another interrupt type is still in the flag register, so the held INT1
    // stays held until that one is acknowledged.
    if (!d.pending_dataready || d.irq_flag != 0)
        return;
    d.pending_dataready = 0;
    // Answers with the status noted when the sector was read, which may differ from the present
    // one. The read index likewise goes to the slot noted then.
    cdrom_respond(&d.pending_dataready_stat, 1);
    s_ring_read = d.pending_dataready_slot;
    load_data_fifo(0);
    set_irq(CDROM_INT_DATA_READY);
    cd_timing_held_raised();
    s_dataready_fires++;
}

bool cdrom_read_stream_step(u32 elapsed)
{
    CdromDrive& d = g_cdrom;
    if (!d.reading)
        return false;
    elapsed = cdrom_elapsed_since(d.read_start_cycle, elapsed);
    if (cdrom_read_held(elapsed))
        return false;
    // May pass zero: with 100 cycles left and 130 elapsed the delay becomes -30 and the sector is
    // due. One call steps at most one sector, however long the step was.
    d.read_delay -= static_cast<i32>(elapsed);
    if (d.read_delay > 0)
        return false;

    cd_timing_begin_sector(cdrom_read_position_lba());
    if (!fifo_empty())
        trace_cdrom('O', 0, s_data_fifo.pos, 0);
    // The disc does not wait for the guest: with an interrupt unacknowledged the sector is still
    // read and the position moves on. During a DMA transfer the FIFO is then pointed at the new
    // slot without an INT1; otherwise the INT1 is held for cdrom_raise_held_dataready.
    if (d.irq_flag != 0) {
        const int delivered = read_sector_at_with_raw(d.read_min, d.read_sec, d.read_sect, nullptr);
        cdrom_advance_read_position();
        if (delivered && dma_cdrom_transfer_active()) {
            s_ring_read = s_ring_write;
            load_data_fifo(0);
            cd_timing_sector_dma_refill();
        } else if (delivered) {
            // There is room for one held INT1. A second sector replaces the first, whose interrupt
            // counts as lost, and the hold moves to the newer slot.
            if (d.pending_dataready) {
                s_int1_lost++;
                trace_cdrom('P', 0, d.last_sector_lba, 0);
            }
            d.pending_dataready = 1;
            d.pending_dataready_stat = d.stat_reg;
            d.pending_dataready_slot = s_ring_write;
            s_int1_pended++;
            cd_timing_sector_held();
        }
    } else {
        deliver_read_sector_with_raw(nullptr);
    }
    cdrom_sector_step_done();
    return true;
}

int cdrom_dma_ready()
{
    if (!data_requested())
        return 0;
    // Loading happens here and not in cdrom_dma_read, so a transfer must ask for readiness before
    // it can cross into another slot.
    if (fifo_empty())
        load_data_fifo(0);
    // A whole word must remain: at position 2044 of 2048 the answer is 1, at 2046 it is 0.
    if (s_data_fifo.count - s_data_fifo.pos >= 4)
        return 1;
    if (fifo_empty() && s_ring_read != s_ring_write)
        s_ring_starved++;
    return 0;
}

u32 cdrom_dma_read()
{
    if (!data_requested() || s_data_fifo.count - s_data_fifo.pos < 4)
        return 0;
    // The byte at the lowest address becomes the low byte: 11 22 33 44 reads as 0x44332211.
    const u32 word = psx_load_le32(s_data_fifo.data + s_data_fifo.pos);
    s_data_fifo.pos += 4;
    if (cdrom_dma_trace_on())
        trace_cdrom('D', 0, static_cast<i32>(word), 4);
    return word;
}

u32 cdrom_dma_sector_word_count()
{
    // Uses the full size of the loaded sector, not what is left of it, and with an empty FIFO the
    // size the mode register implies. This gives 512 words for 2048 bytes, 515 for 2060 and 585
    // for 2340.
    u32 bytes = s_data_fifo.count > 0                          ? static_cast<u32>(s_data_fifo.count)
                : (g_cdrom.mode_reg & CDROM_MODE_WHOLE_SECTOR) ? CDROM_SLOT_BYTES
                                                               : CDROM_USER_BYTES;
    return (bytes + 3) / 4;
}

// Completes a read of count sectors in one call and leaves the drive as if the last had just been
// taken. Expected holds the user data of that last sector, the one compared with the image.
int cdrom_resident_complete_read(i32 first, u32 count, const u8* expected, int (*commit)(void*), void* arg)
{
    CdromDrive& d = g_cdrom;
    if (count == 0 || count > static_cast<u32>(kResidentMaxLba) || !expected || !commit)
        return 0;
    // Computed in 64 bits, since first + count could pass the range of an i32 before the limit is
    // checked.
    const s64 last64 = static_cast<s64>(first) + count - 1;
    if (last64 > kResidentMaxLba)
        return 0;
    const i32 last = static_cast<i32>(last64);
    // The read must stand at its very start: Setloc target, read position and first sector agree,
    // and no bytes wait in the FIFO.
    if (!resident_read_allowed(first) || !resident_read_allowed(last) || first != d.s_setloc_lba ||
        cdrom_read_position_lba() != first || !fifo_empty())
        return 0;
    u8 raw[CDROM_RAW_BYTES];
    if (!iso_read_raw_sector(d.iso_handle, last, raw, sizeof raw) || !plain_data_sector(raw, expected))
        return 0;
    // Called after every check has passed and before the drive's state is changed. A refusal by
    // the callback leaves the read running; after its consent no step below can fail.
    if (!commit(arg))
        return 0;

    cdrom_stop_reading();
    clear_sector_buffer();
    // The slot that count stores would have reached from a cleared ring: 10 sectors end in slot 2.
    const i32 slot_index = static_cast<i32>(count % CDROM_RING_SLOTS);
    s_ring_write = s_ring_read = slot_index;
    CdromSlot& slot = s_sector_ring[slot_index];
    const bool whole = (d.mode_reg & CDROM_MODE_WHOLE_SECTOR) != 0;
    std::memset(slot.data, 0, sizeof slot.data);
    if (whole)
        std::memcpy(slot.data, raw + 12, CDROM_SLOT_BYTES);
    else
        std::memcpy(slot.data, raw + 24, CDROM_USER_BYTES);
    slot.size = whole ? static_cast<i32>(CDROM_SLOT_BYTES) : static_cast<i32>(CDROM_USER_BYTES);
    slot.loaded = slot.size;
    // As if the host had already taken the header, subheader and user data of the last sector.
    std::memcpy(s_data_fifo.data, slot.data, static_cast<size_t>(slot.size));
    s_data_fifo.count = slot.size;
    // In whole-sector mode 2340 - 2060 = 280 bytes stay unread behind the user data. With
    // 2048-byte sectors the position equals the count and the FIFO is empty.
    s_data_fifo.pos = whole ? static_cast<i32>(kWholeNoRawBytes) : static_cast<i32>(CDROM_USER_BYTES);
    // clear_sector_buffer dropped the request bit, so it is set again after that call to let the
    // host read on.
    d.request_reg |= 0x80;

    SectorView v;
    // Given the raw bytes already read, this fills in the mode and subheader fields without going
    // to the image again.
    fetch_sector(last, raw, &v);
    std::memcpy(d.last_sector_buffer, slot.data, CDROM_SLOT_BYTES);
    d.last_sector_size = slot.size;
    describe_last_sector(last, v);
    CdromSectorRecord* record =
        record_sector_history(last, slot.size, d.mode_reg, 1, d.last_sector_buffer, packed_subheader(v));
    record->have_raw = 1;
    record->raw_mode = v.mode;
    cdrom_set_read_position(first + static_cast<i32>(count));
    d.setloc_pending = 0;
    trace_cdrom('H', first, static_cast<i32>(count), 0);
    cdrom_post_deadline();
    return 1;
}

// Sends one sector down the ordinary delivery path, with the same ring store, position step and
// interrupt as a timed one. The next sector is then scheduled a full sector time from now.
int cdrom_resident_feed_sector(i32 lba, const u8* data)
{
    CdromDrive& d = g_cdrom;
    if (!data || !resident_read_allowed(lba) || d.xa_data_end_pending || d.cdda_data_end_pending ||
        cdrom_read_position_lba() != lba)
        return 0;
    // The FIFO may still hold the tail of the previous resident sector, nothing else.
    const bool tail_of_previous = s_data_fifo.pos == static_cast<i32>(kWholeNoRawBytes) &&
                                  s_data_fifo.count == static_cast<i32>(CDROM_SLOT_BYTES) && d.mode_reg == 0xA0 &&
                                  d.last_sector_lba == lba - 1 && d.last_sector_have_raw && d.last_sector_mode == 0xA0;
    if (!fifo_empty() && !tail_of_previous)
        return 0;
    u8 raw[CDROM_RAW_BYTES];
    if (!iso_read_raw_sector(d.iso_handle, lba, raw, sizeof raw) || !plain_data_sector(raw, data))
        return 0;
    u8 header[3];
    cdrom_put_position(header, lba);
    // The address in the sector's own header must be the BCD time of lba, so an image whose
    // headers are numbered otherwise is refused.
    if (std::memcmp(raw + 12, header, 3) != 0)
        return 0;
    trace_cdrom('H', lba, 1, 0);
    cd_timing_begin_sector(lba);
    deliver_read_sector_with_raw(raw);
    cdrom_schedule_read(sector_delay_cycles());
    cdrom_post_deadline();
    return 1;
}

i32 cdrom_get_setloc_lba() { return g_cdrom.s_setloc_lba; }
i32 cdrom_get_delivered_lba() { return g_cdrom.last_sector_lba; }
int cdrom_xa_stream_active() { return g_cdrom.xa_stream_active ? 1 : 0; }
int cdrom_data_read_active() { return g_cdrom.reading && !g_cdrom.xa_stream_active ? 1 : 0; }

int cdrom_fmv_stream_pending()
{
    const CdromDrive& d = g_cdrom;
    if (d.xa_stream_active)
        return 1;
    // One of the three mode bits is enough while reading: mode 0xA0 answers 1, plain double speed
    // 0x80 answers 0.
    return d.reading && (d.mode_reg & (CDROM_MODE_XA_ADPCM | CDROM_MODE_WHOLE_SECTOR | CDROM_MODE_XA_FILTER)) ? 1 : 0;
}

u64 cdrom_get_dataready_fires() { return s_dataready_fires; }

// Hands out pointers to the live state, so writes through them change the stream. The values must
// follow the member order of CdromStreamView, where the two index pointers have the same type and
// a swap would compile.
CdromStreamView cdrom_stream_view() { return {s_sector_ring, &s_ring_read, &s_ring_write, &s_data_fifo}; }

u64 cdrom_int1_pended() { return s_int1_pended; }
u64 cdrom_int1_lost() { return s_int1_lost; }
u64 cdrom_ring_starved() { return s_ring_starved; }
u64 cdrom_ring_dropped() { return s_ring_dropped; }

namespace {

// The transfer history's view of the sector: the FIFO's count while it holds words, the last sector's
// mode while one was read.
void dma_sector_state(DmaCdromSector* out)
{
    CdromDebugRecord s;
    cdrom_debug_snapshot(&s);
    out->lba = s.last_sector_lba;
    // A FIFO that has been read to its end still has its count, so the last sector's size is used
    // after the FIFO has been emptied.
    out->size = s.fifo_count ? s.fifo_count : s.last_sector_size;
    out->read_pos = s.fifo_pos;
    out->data_available = s.data_available;
    out->mode = s.last_sector_mode ? s.last_sector_mode : s.mode_reg;
}

// DMA channel 3 reads the sector stream from the first transfer on: its port is filled as the program loads.
const bool s_cdrom_dma_port_filled =
    (g_device_ports.cdrom = {cdrom_dma_ready, cdrom_dma_read, cdrom_dma_sector_word_count, cdrom_get_setloc_lba,
                             dma_sector_state},
     true);

}  // namespace
