// The drive's save-state section. Three layouts are read: the base, the base with the sector ring, and
// the current one that adds the Setloc block; only the current one is written. Times are stored
// relative to the cycle of the save and rebased on the cycle of the load.
#include "cdrom/cdrom_snapshot.h"

#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "psx_cycles.h"
#include "spu/snapshot_bytes.h"

namespace {

constexpr u32 kRingBlockAt = CDROM_SNAPSHOT_BASE_BYTES;
constexpr u32 kSetlocBlockAt = CDROM_SNAPSHOT_RING_BYTES;
constexpr u32 kSlotRecordBytes = CDROM_SLOT_BYTES + 8;
constexpr u32 kHeldPresentationMax = 501;  // the held INT1 is presented 500 cycles after an acknowledge
constexpr u8 kRingTag[4] = {'C', 'D', 'F', '2'};
constexpr u8 kSetlocTag[4] = {'C', 'D', 'F', '3'};

// A read position: each part comes from a command byte or steps on from one, so a part far beyond a
// byte's range was never saved by the drive. The bound keeps minute * 4500 well inside 32 bits.
bool position_on_a_disc(i32 minute, i32 second, i32 sector)
{
    return minute >= 0 && minute <= 0xFFFF && second >= 0 && second <= 0xFFFF && sector >= 0 && sector <= 0xFFFF;
}

// A sector number computed from such a position, or -1 for none.
bool lba_on_a_disc(i32 lba) { return lba >= -(1 << 24) && lba <= (1 << 24); }

u64 now() { return psx_cycle_count; }

i32 relative_due(u64 due)
{
    if (due == 0 || due <= now())
        return 0;
    const u64 left = due - now();
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(left);
}

u32 held_presentation(u64 due)
{
    if (due == 0)
        return 0;
    if (due <= now())
        return 1;
    const u64 left = due - now() + 1;
    return left > 0x7FFFFFFF ? 0x80000000u : static_cast<u32>(left);
}

void put_position(SnapWriter& w, const i32 v[3])
{
    for (int i = 0; i < 3; i++)
        w.i32v(v[i]);
}

}  // namespace

u32 cdrom_snapshot_bytes() { return CDROM_SNAPSHOT_BYTES; }

void cdrom_snapshot_write(u8* buffer)
{
    const CdromDrive& d = g_cdrom;
    const CdromStreamView s = cdrom_stream_view();
    SnapWriter w{buffer};
    w.u8v(d.index_reg);
    w.u8v(d.stat_reg);
    w.u8v(d.request_reg);
    w.u8v(d.irq_enable);
    w.u8v(d.irq_flag);
    w.i32v(d.cdrom_intc_request_latched);
    w.u32v(d.cdrom_irq_generation);
    w.u32v(d.cdrom_intc_latched_generation);
    w.i32v(relative_due(d.cdrom_irq_present_due));
    w.bytes(d.param_fifo, 16);
    w.i32v(d.param_count);
    w.bytes(d.response_fifo, 16);
    w.i32v(d.response_read);
    w.i32v(d.response_count);
    w.bytes(s.fifo->data, CDROM_SLOT_BYTES);
    w.i32v(s.fifo->pos);
    w.i32v(s.fifo->count > 0 && s.fifo->pos < s.fifo->count ? 1 : 0);
    w.i32v(s.fifo->count);
    w.bytes(d.last_sector_buffer, CDROM_SLOT_BYTES);
    w.i32v(d.last_sector_lba);
    w.i32v(d.last_sector_size);
    w.zeros(16);
    w.i32v(0);  // the frame of the last sector belongs to the host, not to the console
    w.u8v(d.last_sector_mode);
    w.u8v(d.last_sector_have_raw);
    w.u8v(d.last_sector_raw_mode);
    w.u8v(d.last_sector_xa_file);
    w.u8v(d.last_sector_xa_channel);
    w.u8v(d.last_sector_xa_submode);
    w.u8v(d.last_sector_xa_coding);
    w.u8v(d.seek_min);
    w.u8v(d.seek_sec);
    w.u8v(d.seek_sect);
    w.i32v(d.s_setloc_lba);
    w.i32v(d.setloc_seek_far);
    w.i32v(d.reading);
    const i32 read_pos[3] = {d.read_min, d.read_sec, d.read_sect};
    put_position(w, read_pos);
    w.u8v(d.mode_reg);
    w.u8v(d.read_cmd);
    w.i32v(d.read_delay);
    w.u8v(d.filter_file);
    w.u8v(d.filter_channel);
    w.u8v(d.cd_muted);
    w.i32v(d.cdda_playing);
    w.i32v(d.cdda_track);
    w.i32v(d.cdda_lba);
    w.i32v(d.cdda_delay);
    w.i32v(d.cdda_data_end_pending);
    w.i32v(d.xa_data_end_pending);
    w.u64v(d.cdda_sectors_played);
    w.i32v(d.xa_hist_l[0]);
    w.i32v(d.xa_hist_l[1]);
    w.i32v(d.xa_hist_r[0]);
    w.i32v(d.xa_hist_r[1]);
    w.u8v(d.xa_stream_file);
    w.u8v(d.xa_stream_channel);
    w.u8v(d.xa_stream_coding);
    w.i32v(d.xa_stream_active);
    w.i32v(g_disc_speed_divisor);
    w.i32v(g_game_divisor);
    w.i32v(g_instant_max_per_frame);
    w.u8v(d.pending.cmd);
    w.i32v(d.pending.active);
    w.i32v(d.pending.active ? relative_due(d.pending.due) : 0);
    w.i32v(d.pending.phase);
    w.u8v(d.queued_cmd.cmd);
    w.bytes(d.queued_cmd.params, 16);
    w.i32v(d.queued_cmd.count);
    w.i32v(d.queued_cmd.valid);
    w.u8v(d.pending_dataready);
    w.u8v(d.pending_dataready_stat);

    w.bytes(kRingTag, 4);
    w.i32v(*s.ring_read);
    w.i32v(*s.ring_write);
    w.i32v(d.pending_dataready_slot);
    w.u32v(held_presentation(d.pending_present_due));
    for (u32 i = 0; i < CDROM_RING_SLOTS; i++) {
        w.bytes(s.ring[i].data, CDROM_SLOT_BYTES);
        w.i32v(s.ring[i].loaded);
        w.i32v(s.ring[i].size);
    }

    w.bytes(kSetlocTag, 4);
    w.u8v(d.setloc_pending ? 1 : 0);
}

int cdrom_snapshot_validate(const u8* data, u32 size)
{
    if (!data)
        return 0;
    if (size == CDROM_SNAPSHOT_BASE_BYTES)
        return 1;
    if (size != CDROM_SNAPSHOT_RING_BYTES && size != CDROM_SNAPSHOT_BYTES)
        return 0;
    const u8* ring = data + kRingBlockAt;
    if (std::memcmp(ring, kRingTag, 4) != 0)
        return 0;
    for (u32 i = 0; i < 3; i++) {
        const i32 index = static_cast<i32>(psx_load_le32(ring + 4 + 4 * i));
        if (index < 0 || index >= static_cast<i32>(CDROM_RING_SLOTS))
            return 0;
    }
    if (psx_load_le32(ring + 16) > kHeldPresentationMax)
        return 0;
    for (u32 i = 0; i < CDROM_RING_SLOTS; i++) {
        const u8* slot = ring + 20 + i * kSlotRecordBytes + CDROM_SLOT_BYTES;
        const i32 loaded = static_cast<i32>(psx_load_le32(slot));
        const i32 slot_size = static_cast<i32>(psx_load_le32(slot + 4));
        if (slot_size < 0 || slot_size > static_cast<i32>(CDROM_SLOT_BYTES) || loaded < 0 || loaded > slot_size)
            return 0;
    }
    if (size == CDROM_SNAPSHOT_RING_BYTES)
        return 1;
    const u8* setloc = data + kSetlocBlockAt;
    return std::memcmp(setloc, kSetlocTag, 4) == 0 && setloc[4] <= 1 ? 1 : 0;
}

namespace {

// Positions the drive turns into sector numbers and track indexes: values beyond any disc would overflow
// that arithmetic, so a section that holds one is refused (the load then puts the earlier state back).
bool positions_on_a_disc(const CdromDrive& d)
{
    return position_on_a_disc(d.read_min, d.read_sec, d.read_sect) && lba_on_a_disc(d.last_sector_lba) &&
           lba_on_a_disc(d.s_setloc_lba) && lba_on_a_disc(d.cdda_lba) && d.cdda_track >= 0 && d.cdda_track <= 0xFF;
}

// The FIFO counts index fixed arrays; out-of-range values from a file are taken as empty.
void take_counts_in_range(CdromDrive& d, const CdromStreamView& s)
{
    if (d.param_count < 0 || d.param_count > 16)
        d.param_count = 0;
    if (d.response_count < 0 || d.response_count > 16)
        d.response_count = 0;
    if (d.response_read < 0 || d.response_read > d.response_count)
        d.response_read = d.response_count;
    if (d.queued_cmd.count < 0 || d.queued_cmd.count > 16)
        d.queued_cmd.count = 0;
    if (s.fifo->count < 0 || s.fifo->count > static_cast<i32>(CDROM_SLOT_BYTES))
        s.fifo->count = 0;
    if (s.fifo->pos < 0 || s.fifo->pos > s.fifo->count)
        s.fifo->pos = 0;
    if (d.last_sector_size < 0 || d.last_sector_size > static_cast<i32>(CDROM_SLOT_BYTES))
        d.last_sector_size = 0;
}

// The sector ring and the pending Setloc of the longer sections (the validation checked their tags and
// indexes). A section saved before the ring existed holds only the data FIFO, which becomes its first slot.
void read_sector_ring(SnapReader& r, CdromDrive& d, const CdromStreamView& s, u32 size, u64 n)
{
    if (size == CDROM_SNAPSHOT_BASE_BYTES) {
        for (u32 i = 0; i < CDROM_RING_SLOTS; i++)
            s.ring[i] = CdromSlot{};
        std::memcpy(s.ring[0].data, s.fifo->data, CDROM_SLOT_BYTES);
        s.ring[0].size = s.fifo->count;
        s.ring[0].loaded = s.fifo->pos;
        *s.ring_read = *s.ring_write = 0;
        d.pending_dataready_slot = 0;
        d.pending_present_due = 0;
        return;
    }
    r.skip(4);
    *s.ring_read = r.i32v();
    *s.ring_write = r.i32v();
    d.pending_dataready_slot = r.i32v();
    const u32 held = r.u32v();
    d.pending_present_due = held == 0 ? 0 : n + held - 1;
    for (u32 i = 0; i < CDROM_RING_SLOTS; i++) {
        r.bytes(s.ring[i].data, CDROM_SLOT_BYTES);
        s.ring[i].loaded = r.i32v();
        s.ring[i].size = r.i32v();
    }
    if (size == CDROM_SNAPSHOT_BYTES) {
        r.skip(4);
        d.setloc_pending = r.u8v();
    }
}

}  // namespace

int cdrom_snapshot_read(const u8* data, u32 size)
{
    if (!cdrom_snapshot_validate(data, size))
        return 0;
    CdromDrive& d = g_cdrom;
    const CdromStreamView s = cdrom_stream_view();
    SnapReader r{data, data + size};
    d.index_reg = r.u8v() & 3;
    d.stat_reg = r.u8v();
    d.request_reg = r.u8v();
    d.irq_enable = r.u8v();
    d.irq_flag = r.u8v();
    d.cdrom_intc_request_latched = r.i32v();
    d.cdrom_irq_generation = r.u32v();
    d.cdrom_intc_latched_generation = r.u32v();
    const i32 present_due = r.i32v();
    r.bytes(d.param_fifo, 16);
    d.param_count = r.i32v();
    r.bytes(d.response_fifo, 16);
    d.response_read = r.i32v();
    d.response_count = r.i32v();
    r.bytes(s.fifo->data, CDROM_SLOT_BYTES);
    s.fifo->pos = r.i32v();
    r.i32v();  // whether unread bytes remain follows from the position and the count
    s.fifo->count = r.i32v();
    r.bytes(d.last_sector_buffer, CDROM_SLOT_BYTES);
    d.last_sector_lba = r.i32v();
    d.last_sector_size = r.i32v();
    r.skip(16);
    d.last_sector_frame = r.u32v();
    d.last_sector_mode = r.u8v();
    d.last_sector_have_raw = r.u8v();
    d.last_sector_raw_mode = r.u8v();
    d.last_sector_xa_file = r.u8v();
    d.last_sector_xa_channel = r.u8v();
    d.last_sector_xa_submode = r.u8v();
    d.last_sector_xa_coding = r.u8v();
    d.seek_min = r.u8v();
    d.seek_sec = r.u8v();
    d.seek_sect = r.u8v();
    d.s_setloc_lba = r.i32v();
    d.setloc_seek_far = r.i32v();
    d.reading = r.i32v();
    d.read_min = r.i32v();
    d.read_sec = r.i32v();
    d.read_sect = r.i32v();
    d.mode_reg = r.u8v();
    d.read_cmd = r.u8v();
    d.read_delay = r.i32v();
    d.filter_file = r.u8v();
    d.filter_channel = r.u8v();
    d.cd_muted = r.u8v();
    d.cdda_playing = r.i32v();
    d.cdda_track = r.i32v();
    d.cdda_lba = r.i32v();
    d.cdda_delay = r.i32v();
    d.cdda_data_end_pending = r.i32v();
    d.xa_data_end_pending = r.i32v();
    d.cdda_sectors_played = r.u64v();
    d.xa_hist_l[0] = r.i32v();
    d.xa_hist_l[1] = r.i32v();
    d.xa_hist_r[0] = r.i32v();
    d.xa_hist_r[1] = r.i32v();
    d.xa_stream_file = r.u8v();
    d.xa_stream_channel = r.u8v();
    d.xa_stream_coding = r.u8v();
    d.xa_stream_active = r.i32v();
    const i32 disc_divisor = r.i32v();
    const i32 game_divisor = r.i32v();
    const i32 instant_rate = r.i32v();
    d.pending.cmd = r.u8v();
    d.pending.active = r.i32v();
    const i32 pending_due = r.i32v();
    d.pending.phase = r.i32v();
    d.queued_cmd.cmd = r.u8v();
    r.bytes(d.queued_cmd.params, 16);
    d.queued_cmd.count = r.i32v();
    d.queued_cmd.valid = r.i32v();
    d.pending_dataready = r.u8v();
    d.pending_dataready_stat = r.u8v();
    if (!r.ok)
        return 0;
    if (!positions_on_a_disc(d))
        return 0;
    take_counts_in_range(d, s);
    d.setloc_pending = 0;

    const u64 n = now();
    read_sector_ring(r, d, s, size, n);
    if (!r.ok)
        return 0;

    d.cdrom_irq_present_due = present_due == 0 ? 0 : n + static_cast<u64>(static_cast<u32>(present_due));
    d.pending.due = d.pending.active ? n + static_cast<u64>(pending_due > 0 ? pending_due : 0) : 0;
    // A stream or play that runs on counts its steps from the load, as it counted them from the save.
    d.read_start_cycle = n;
    d.cdda_start_cycle = n;
    cdrom_resync_deadlines_after_restore();
    cdrom_lid_restore_from_status(d.stat_reg);
    cdrom_set_speed(disc_divisor);
    cdrom_set_game_speed(game_divisor);
    cdrom_set_instant_rate(instant_rate);
    cdrom_post_deadline();
    return 1;
}
