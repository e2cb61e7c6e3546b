// The drive's trace, command and sector histories, debug record, last-sector copy and command log.
#include "cdrom/cdrom_debug.h"

#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "core/diag_rings.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/netplay_queries.h"
#include "devices/interrupts.h"
#include "disc/disc_time.h"
#include "platform/zero_pages.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

// Keeps three fixed rings of what the drive did (trace, commands, sectors) and reports its present
// state on request. The record functions write at sequence modulo ring size while the debug
// histories are on; the getters hand out the live ring with that sequence, and the clear functions
// reset both. The snapshot and the last-sector copy read g_cdrom and the stream view directly, so
// they work with the histories off too. The log lines to stderr have switches of their own. The
// code here reaches g_cdrom through const references.
u32 g_cd_overwrite_count = 0;
u8 g_cd_overwrite_first_prev = 0, g_cd_overwrite_first_new = 0, g_cd_overwrite_last_prev = 0,
   g_cd_overwrite_last_new = 0;
u32 g_cd_overwrite_first_frame = 0, g_cd_overwrite_last_frame = 0;

namespace {

// The sequence tells which slots are valid and where the oldest record lies. Below 65536 the first
// s_trace_seq slots are filled; after that all are, and the oldest is at s_trace_seq % 65536. With
// a sequence of 65538, slots 0 and 1 hold records 65536 and 65537 and slot 2 holds the oldest,
// record 2.
CdromTraceRecord s_trace[CDROM_TRACE_RECORDS];
u64 s_trace_seq = 0;
CdromCommandRecord s_commands[CDROM_COMMAND_HISTORY_RECORDS];
u64 s_commands_seq = 0;
CdromSectorRecord s_sectors[CDROM_SECTOR_HISTORY_RECORDS];
u64 s_sectors_seq = 0;
// While the debug histories are off a record is filled here, for the caller that adds to it, and kept
// nowhere: the rings above are never touched.
CdromTraceRecord s_trace_unkept;
CdromSectorRecord s_sector_unkept;
// Exists for its initializer, which registers the rings by address and size as the program loads.
// The && chain ends at the first refusal, leaving the rings after it unregistered.
[[maybe_unused]] const bool s_registered = debug_history_register(s_trace, sizeof s_trace) &&
                                           debug_history_register(s_commands, sizeof s_commands) &&
                                           debug_history_register(s_sectors, sizeof s_sectors);

// The cast cannot turn negative, since cdrom_cycles_until answers at most 0x7FFFFFFF, and 0 for a
// time already past.
i32 cycles_until(u64 due) { return static_cast<i32>(cdrom_cycles_until(due)); }

u8 low_byte(i32 v) { return static_cast<u8>(v); }

// The drive's registers and seek target, which the command history and the debug record both carry.
template <typename Record>
void copy_drive_registers(Record& r, const CdromDrive& d)
{
    // A template because the two record types share these field names but no base type. A field
    // renamed in one of them fails to compile here.
    r.stat_reg = d.stat_reg;
    r.request_reg = d.request_reg;
    r.irq_enable = d.irq_enable;
    r.irq_flag = d.irq_flag;
    r.mode_reg = d.mode_reg;
    // start_read_stream copies the seek target to the read position without clearing it, so these
    // go on showing the target after a read has begun.
    r.setloc_min = d.seek_min;
    r.setloc_sec = d.seek_sec;
    r.setloc_sect = d.seek_sect;
}

// The bytes as two-digit hex joined by commas, "-" when none; the text stops growing at 49 characters.
void hex_list(char* out, size_t size, const u8* bytes, int count)
{
    if (count <= 0) {
        std::snprintf(out, size, "-");
        return;
    }
    // The first byte takes two characters and each later one three, so the 16 bytes the callers
    // allow make 2 + 15 * 3 = 47. The + 4 keeps room for a comma, two digits and the terminator.
    size_t at = 0;
    out[0] = 0;
    for (int i = 0; i < count && at < 49 && at + 4 < size; ++i)
        at += static_cast<size_t>(std::snprintf(out + at, size - at, i ? ",%02x" : "%02x", bytes[i]));
}

bool read_bisect_on()
{
    // -1 means the environment has not been asked yet. The first answer holds for the whole run;
    // an unset or empty value, or one that begins with '0', means off.
    static int on = -1;
    if (on < 0) {
        const char* v = psx_env_value("PSX_RB_CD_BISECT");
        on = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return on == 1;
}

}  // namespace

// Answers a record in either case, so callers need no null test. The slot is not cleared first:
// every field is assigned below, and a field added to CdromTraceRecord must be assigned here too
// or it would show a value from the ring's previous lap.
CdromTraceRecord* trace_cdrom(u8 kind, i32 a, i32 b, u8 c)
{
    const CdromDrive& d = g_cdrom;
    const CdromStreamView stream = cdrom_stream_view();
    const bool kept = debug_histories_on();
    CdromTraceRecord& r = kept ? s_trace[s_trace_seq % CDROM_TRACE_RECORDS] : s_trace_unkept;
    // The slot was picked with the value before this increment, which keeps record n in slot n %
    // CDROM_TRACE_RECORDS. With the histories off the sequence stands still.
    r.seq = kept ? s_trace_seq++ : s_trace_seq;
    r.a = a;
    r.b = b;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.frame = static_cast<u32>(s_frame_count);
    r.i_stat = i_stat;
    r.kind = kind;
    r.c = c;
    r.index_reg = d.index_reg;
    r.stat_reg = d.stat_reg;
    r.irq_enable = d.irq_enable;
    r.irq_flag = d.irq_flag;
    r.param_count = low_byte(d.param_count);
    r.response_read = low_byte(d.response_read);
    r.response_count = low_byte(d.response_count);
    // Leaves the request bit out of account, unlike cdrom_data_available: bytes loaded earlier
    // still count as unread after the host has dropped its request.
    r.data_unread = stream.fifo->count > 0 && stream.fifo->pos < stream.fifo->count ? 1 : 0;
    r.request_reg = d.request_reg;
    r.mode_reg = d.mode_reg;
    r.second_cmd = d.pending.cmd;
    r.second_active = d.pending.active ? 1 : 0;
    r.reading = d.reading ? 1 : 0;
    r.read_cmd = d.read_cmd;
    r.fifo_pos = stream.fifo->pos;
    r.fifo_count = stream.fifo->count;
    // The due cycle is looked at while a response is armed; otherwise it may be left over from an
    // earlier one.
    r.second_due = d.pending.active ? cycles_until(d.pending.due) : 0;
    r.read_delay = d.read_delay;
    return &r;
}

void record_command_history(u8 kind, u8 command, const u8* params, int count)
{
    if (!debug_histories_on())
        return;
    const CdromDrive& d = g_cdrom;
    CdromCommandRecord& r = s_commands[s_commands_seq % CDROM_COMMAND_HISTORY_RECORDS];
    // The parameter and response copies below may be shorter than their arrays, so without this
    // clear the tail would show bytes of the record that held the slot before.
    r = CdromCommandRecord{};
    r.seq = s_commands_seq++;
    r.cycle = psx_cycle_count;
    r.frame = static_cast<u32>(s_frame_count);
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.command = command;
    // Held to the 16 bytes of r.params: 18 becomes 16 and -3 becomes 0. The record keeps this
    // limited count, with zeros for the bytes when params is null.
    const int n = count < 0 ? 0 : count > 16 ? 16 : count;
    r.param_count = static_cast<u8>(n);
    if (params && n)
        std::memcpy(r.params, params, static_cast<size_t>(n));
    copy_drive_registers(r, d);
    r.read_min = low_byte(d.read_min);
    r.read_sec = low_byte(d.read_sec);
    r.read_sect = low_byte(d.read_sect);
    r.read_cmd = d.read_cmd;
    r.reading = d.reading ? 1 : 0;
    r.second_cmd = d.pending.cmd;
    r.second_active = d.pending.active ? 1 : 0;
    r.queued_cmd = d.queued_cmd.cmd;
    r.queued_valid = d.queued_cmd.valid ? 1 : 0;
    // The copy starts at index 0 whatever response_read says, so it includes bytes the guest has
    // already taken.
    const int rn = d.response_count < 0 ? 0 : d.response_count > 16 ? 16 : d.response_count;
    r.response_count = static_cast<u8>(rn);
    std::memcpy(r.response, d.response_fifo, static_cast<size_t>(rn));
}

// The caller completes the record through the returned pointer, which is valid until the slot is
// used again: at the next call with the histories off, 8192 records later with them on.
CdromSectorRecord* record_sector_history(i32 lba, i32 size, u8 mode, u8 delivered, const u8* bytes, u32 header)
{
    const bool kept = debug_histories_on();
    CdromSectorRecord& r = kept ? s_sectors[s_sectors_seq % CDROM_SECTOR_HISTORY_RECORDS] : s_sector_unkept;
    r = CdromSectorRecord{};
    r.seq = kept ? s_sectors_seq++ : s_sectors_seq;
    r.lba = lba;
    r.size = size;
    r.frame = static_cast<u32>(s_frame_count);
    r.mode_reg = mode;
    // Takes apart what packed_subheader built: 0x01026401 gives file 1, channel 2, submode 0x64
    // and coding 0x01.
    r.xa_file = static_cast<u8>(header >> 24);
    r.xa_channel = static_cast<u8>(header >> 16);
    r.xa_submode = static_cast<u8>(header >> 8);
    r.xa_coding = static_cast<u8>(header);
    r.delivered = delivered;
    // Limits the copy, not the recorded size: a sector of 2048 bytes keeps size 2048 with 128
    // bytes captured. A size of 0 or less captures none, and so does a null pointer.
    const u32 captured = size <= 0                                             ? 0
                         : size > static_cast<i32>(CDROM_SECTOR_HISTORY_BYTES) ? CDROM_SECTOR_HISTORY_BYTES
                                                                               : static_cast<u32>(size);
    if (bytes && captured) {
        std::memcpy(r.bytes, bytes, captured);
        r.captured = static_cast<u16>(captured);
    }
    return &r;
}

int cd_bisect_cmd_log(const char* tag, u8 command, const u8* params, int count)
{
    if (!netplay_query_cd_bisect_active())
        return 0;
    const CdromDrive& d = g_cdrom;
    const int n = count < 0 ? 0 : count > 16 ? 16 : count;
    char param_text[64], response_text[64];
    hex_list(param_text, sizeof param_text, params, n);
    const int rn = d.response_count < 0 ? 0 : d.response_count > 16 ? 16 : d.response_count;
    hex_list(response_text, sizeof response_text, d.response_fifo, rn);
    // A minute has 60 * 75 = 4500 sectors and LBA 0 lies at 00:02:00, hence the 150: a target of
    // 00:02:16 gives 150 + 16 - 150 = 16.
    const i32 setloc_lba = d.seek_min * 4500 + d.seek_sec * 75 + d.seek_sect - 150;
    i32 tracks = 0, td_lba = -1;
    if (command == 0x13 && d.iso_handle)  // GetTN
        tracks = iso_cdda_track_count(d.iso_handle);
    if (command == 0x14 && d.iso_handle) {  // GetTD: the LBA its answer describes
        // A missing parameter counts as track 0. Tracks 0 and 0xAA describe the end of the image,
        // its sector count; others are BCD, so 0x12 asks for track 12.
        const u8 t = n >= 1 ? params[0] : 0;
        td_lba = t == 0 || t == 0xAA
                     ? static_cast<i32>(iso_sector_count(d.iso_handle))
                     : static_cast<i32>(iso_cdda_track_start_lba(d.iso_handle, static_cast<int>(disc_from_bcd(t))));
    }
    std::fprintf(stderr,
                 "kivrel: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag, netplay_query_sim_tick(), static_cast<unsigned long long>(psx_cycle_count),
                 interrupts_get_cycles_since_vblank(), command, n, param_text, d.stat_reg, rn, response_text,
                 d.irq_flag, d.mode_reg, d.reading ? 1 : 0, d.pending.active ? 1 : 0,
                 d.pending.active ? cycles_until(d.pending.due) : 0, d.pending.active ? d.pending.cmd : 0, d.seek_min,
                 d.seek_sec, d.seek_sect, setloc_lba, d.read_min, d.read_sec, d.read_sect, tracks, td_lba,
                 netplay_query_is_resimulating());
    std::fflush(stderr);
    return 1;
}

// start_read_stream calls this before it schedules the read, so the delay comes as an argument
// rather than from d.read_delay. The position printed as seek= is the read position, which has
// already taken a pending Setloc.
void cd_bisect_read_start(u32 first_delay)
{
    if (!read_bisect_on())
        return;
    const CdromDrive& d = g_cdrom;
    std::fprintf(stderr,
                 "kivrel: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 static_cast<unsigned long long>(psx_cycle_count), interrupts_get_cycles_since_vblank(),
                 static_cast<int>(first_delay), d.mode_reg, g_disc_speed_divisor, d.read_cmd, cdrom_read_position_lba(),
                 d.read_min, d.read_sec, d.read_sect, d.irq_flag,
                 d.cdrom_irq_present_due ? cycles_until(d.cdrom_irq_present_due) : 0);
    std::fflush(stderr);
}

bool cdrom_dma_trace_on()
{
    // Remembered after the first call because cdrom_dma_read asks once for every word.
    static int on = -1;
    if (on < 0)
        on = psx_env_on("PSX_CD_DMA_TRACE") ? 1 : 0;
    return on == 1;
}

// The ring pointer is optional: with null the call just answers the sequence. What it hands out is
// the live array, not a copy, and later records overwrite it.
u64 cdrom_debug_get_trace(const CdromTraceRecord** ring)
{
    if (ring)
        *ring = s_trace;
    return s_trace_seq;
}

u64 cdrom_debug_get_command_history(const CdromCommandRecord** ring)
{
    if (ring)
        *ring = s_commands;
    return s_commands_seq;
}

u64 cdrom_debug_get_sector_history(const CdromSectorRecord** ring)
{
    if (ring)
        *ring = s_sectors;
    return s_sectors_seq;
}

// Records and sequence are reset together, since a reader works out the valid slots from the
// sequence. Numbering starts again at 0.
void cdrom_debug_clear_trace()
{
    platform_zero_pages(s_trace, sizeof s_trace);
    s_trace_seq = 0;
}

void cdrom_debug_clear_command_history()
{
    platform_zero_pages(s_commands, sizeof s_commands);
    s_commands_seq = 0;
}

void cdrom_debug_clear_sector_history()
{
    platform_zero_pages(s_sectors, sizeof s_sectors);
    s_sectors_seq = 0;
}

void cdrom_debug_snapshot(CdromDebugRecord* out)
{
    if (!out)
        return;
    *out = CdromDebugRecord{};
    const CdromDrive& d = g_cdrom;
    const CdromStreamView stream = cdrom_stream_view();
    CdromDebugRecord& r = *out;
    // Ties the snapshot to the trace: records with a lower sequence were made before it.
    r.trace_seq = s_trace_seq;
    r.index_reg = d.index_reg;
    copy_drive_registers(r, d);
    r.second_cmd = d.pending.cmd;
    r.queued_cmd = d.queued_cmd.cmd;
    r.queued_valid = d.queued_cmd.valid ? 1 : 0;
    r.queued_count = low_byte(d.queued_cmd.count);
    r.disc_present = cdrom_disc_present() ? 1 : 0;
    r.param_count = d.param_count;
    r.response_read = d.response_read;
    r.response_count = d.response_count;
    r.fifo_pos = stream.fifo->pos;
    r.data_available = cdrom_data_available() ? 1 : 0;
    r.fifo_count = stream.fifo->count;
    r.reading = d.reading;
    r.read_min = d.read_min;
    r.read_sec = d.read_sec;
    r.read_sect = d.read_sect;
    r.read_cmd = d.read_cmd;
    r.filter_file = d.filter_file;
    r.filter_channel = d.filter_channel;
    r.cd_muted = d.cd_muted;
    r.read_delay = d.read_delay;
    r.cycles_to_present = d.cdrom_irq_present_due ? cycles_until(d.cdrom_irq_present_due) : 0;
    r.second_active = d.pending.active;
    r.cycles_to_second = d.pending.active ? cycles_until(d.pending.due) : 0;
    r.second_phase = d.pending.phase;
    r.speed_divisor = g_disc_speed_divisor;
    r.i_stat = static_cast<i32>(i_stat);
    r.last_sector_lba = d.last_sector_lba;
    r.last_sector_size = d.last_sector_size;
    r.last_sector_frame = static_cast<i32>(d.last_sector_frame);
    r.last_sector_mode = d.last_sector_mode;
    r.last_sector_have_raw = d.last_sector_have_raw;
    r.int1_pended = cdrom_int1_pended();
    r.int1_lost = cdrom_int1_lost();
    r.ring_starved = cdrom_ring_starved();
    r.ring_dropped = cdrom_ring_dropped();
    r.consumer_waits = cdrom_accel_consumer_waits();
    r.consumer_wait_cycles = cdrom_accel_consumer_wait_cycles();
    r.pending_dataready = d.pending_dataready;
}

u32 cdrom_debug_copy_last_sector(u32 offset, u32 length, u8* dst, CdromLastSectorInfo* info)
{
    const CdromDrive& d = g_cdrom;
    // Filled before the tests below, so a caller gets the description even when nothing is copied.
    if (info) {
        const CdromStreamView stream = cdrom_stream_view();
        *info = CdromLastSectorInfo{cdrom_data_available() ? 1 : 0,
                                    stream.fifo->pos,
                                    stream.fifo->count,
                                    d.last_sector_lba,
                                    d.last_sector_size,
                                    d.last_sector_frame,
                                    d.last_sector_mode,
                                    d.last_sector_have_raw};
    }
    // The signed size is checked before the cast, and the offset lies below it afterwards, so the
    // subtraction that follows cannot wrap.
    if (!dst || d.last_sector_size <= 0 || offset >= static_cast<u32>(d.last_sector_size))
        return 0;
    const u32 left = static_cast<u32>(d.last_sector_size) - offset;
    // With 2048 bytes stored, an offset of 2000 and a length of 100, 48 bytes are copied.
    const u32 n = length < left ? length : left;
    std::memcpy(dst, d.last_sector_buffer + offset, n);
    return n;
}
