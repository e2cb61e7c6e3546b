// The drive's command set: the first response of every command and the one second response a command
// may arm.
#include <cstring>
#include <initializer_list>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_drive.h"
#include "core/diag_rings.h"
#include "disc/disc_time.h"
#include "psx_cycles.h"

namespace {

// Runs a command in two stages over the shared state in g_cdrom. exec_command cancels an
// outstanding second response, copies the parameters and lets run_command change the drive and
// answer at once; slow commands also arm the single pending slot with a due cycle. process_pending
// later delivers that completion, once the cycle is reached and no interrupt is outstanding.
// Setloc only stores a target in the seek fields; the separate read position moves when a seek or
// a read takes it up. The remaining functions keep the read position and stop or reset the read,
// play and XA state for the commands.
enum : u8 {
    CMD_GETSTAT = 0x01,
    CMD_SETLOC = 0x02,
    CMD_PLAY = 0x03,
    CMD_READN = 0x06,
    CMD_MOTORON = 0x07,
    CMD_STOP = 0x08,
    CMD_PAUSE = 0x09,
    CMD_INIT = 0x0A,
    CMD_MUTE = 0x0B,
    CMD_DEMUTE = 0x0C,
    CMD_SETFILTER = 0x0D,
    CMD_SETMODE = 0x0E,
    CMD_GETPARAM = 0x0F,
    CMD_GETLOCL = 0x10,
    CMD_GETLOCP = 0x11,
    CMD_GETTN = 0x13,
    CMD_GETTD = 0x14,
    CMD_SEEKL = 0x15,
    CMD_SEEKP = 0x16,
    CMD_TEST = 0x19,
    CMD_GETID = 0x1A,
    CMD_READS = 0x1B,
    CMD_READTOC = 0x1E,
};

// Refusal reasons.
enum : u8 {
    // Sent as the second response byte, after a status byte with its error bit set. The error bit
    // goes into the answer only; stat_reg itself keeps its value.
    REASON_INVALID = 0x10,
    REASON_MOTOR_ON = 0x20,
    REASON_NO_DISC = 0x80,
};

constexpr u64 kGetIdDelay = 33868;
constexpr u64 kInitDelay = 131072;
constexpr u64 kReadTocDelay = 30000000;
// The motor and seek delays pass through cdrom_scaled_delay before they are armed, while those of
// GetID, Init and ReadTOC are used as they stand.
constexpr u32 kMotorDelay = 30000;
constexpr u32 kSeekFarDelay = 1806336;
constexpr u32 kSeekNearDelay = 2048;
constexpr i32 kSeekFarSectors = 16;

void answer(std::initializer_list<u8> bytes, u8 type)
{
    cdrom_respond(bytes.begin(), static_cast<int>(bytes.size()));
    set_irq(type);
}

void answer_stat() { answer({g_cdrom.stat_reg}, CDROM_INT_ACKNOWLEDGE); }

// Takes binary fields, not BCD. 1:10:20 gives 4500 + 750 + 20 - 150 = 5120, and times below
// 0:02:00 give a negative result.
i32 lba_of(i32 minute, i32 second, i32 sector) { return minute * 4500 + second * 75 + sector - 150; }

i32 setloc_target_lba()
{
    const CdromDrive& d = g_cdrom;
    return lba_of(d.seek_min, d.seek_sec, d.seek_sect);
}

// A valid BCD byte no larger than `max`.
bool bcd_within(u8 b, u8 max) { return (b & 0x0F) <= 9 && b <= max; }

// The time grows slowly with the position: sector 0 gives 1124584 cycles and sector 4500 gives
// 42596 more, both doubled at single speed. A negative position, such as the -1 that means no
// sector was delivered yet, counts as 0.
u64 pause_time(i32 lba)
{
    const u64 x = lba > 0 ? static_cast<u64>(lba) : 0;
    const u64 t = x * 42596 / 4500 + 1124584;
    return (g_cdrom.mode_reg & CDROM_MODE_DOUBLE_SPEED) ? t : 2 * t;
}

void clear_play_bit() { g_cdrom.stat_reg &= static_cast<u8>(~CDROM_STAT_PLAY); }

void cmd_getstat()
{
    CdromDrive& d = g_cdrom;
    d.stat_reg |= cdrom_disc_present() ? CDROM_STAT_MOTOR : CDROM_STAT_SHELL_OPEN;
    answer_stat();
    // The open-shell bit is cleared after the answer has been built, so the program sees it at
    // least once. Clearing it earlier would hide the lid opening.
    if (cdrom_lid_take_shell_latch())
        d.stat_reg &= static_cast<u8>(~CDROM_STAT_SHELL_OPEN);
}

void cmd_setloc(const u8* p, int n)
{
    CdromDrive& d = g_cdrom;
    if (n < 3) {
        answer_stat();
        return;
    }
    // The check comes before anything is stored, so a refused Setloc leaves the previous target in
    // force. The limits are themselves BCD, which lets the raw bytes be compared.
    if (!bcd_within(p[0], 0x99) || !bcd_within(p[1], 0x59) || !bcd_within(p[2], 0x74)) {
        answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR), REASON_INVALID}, CDROM_INT_ERROR);
        return;
    }
    // This must be read before the seek fields are overwritten, because it may fall back to the
    // old target. A distance of 16 sectors still counts as near and 17 as far, which later picks
    // the seek delay.
    const i32 previous = d.last_sector_lba != -1 ? d.last_sector_lba : setloc_target_lba();
    d.seek_min = static_cast<u8>(disc_from_bcd(p[0]));
    d.seek_sec = static_cast<u8>(disc_from_bcd(p[1]));
    d.seek_sect = static_cast<u8>(disc_from_bcd(p[2]));
    const i32 lba = setloc_target_lba();
    d.s_setloc_lba = lba;
    d.setloc_pending = 1;
    const i32 distance = lba > previous ? lba - previous : previous - lba;
    d.setloc_seek_far = distance > kSeekFarSectors ? 1 : 0;
    warm_route_on_setloc(lba);
    answer_stat();
}

void cmd_play(const u8* p, int n)
{
    CdromDrive& d = g_cdrom;
    if (!cdrom_disc_present()) {
        answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR)}, CDROM_INT_ERROR);
        return;
    }
    const i32 tracks = iso_cdda_track_count(d.iso_handle);
    const i32 requested = n >= 1 ? static_cast<i32>(disc_from_bcd(p[0])) : 0;
    i32 track = 0;
    i32 start = 0;
    if (requested != 0) {
        if (requested > tracks || !iso_cdda_track_is_audio(d.iso_handle, requested)) {
            answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR), REASON_INVALID}, CDROM_INT_ERROR);
            return;
        }
        track = requested;
        start = static_cast<i32>(iso_cdda_track_start_lba(d.iso_handle, track));
    } else {
        start = d.s_setloc_lba != -1 ? d.s_setloc_lba : setloc_target_lba();
        if (start < 0)
            start = 0;
        // Without a track number, the highest-numbered track whose pregap begins at or before the
        // target is chosen, so a target inside a pregap belongs to the track that follows it. A
        // data track falls back to 0, and then no audio is started.
        for (i32 t = 1; t <= tracks; t++)
            if (static_cast<i32>(iso_cdda_track_pregap_lba(d.iso_handle, t)) <= start)
                track = t;
        if (track != 0 && !iso_cdda_track_is_audio(d.iso_handle, track))
            track = 0;
    }
    if (track != 0) {
        cdrom_stop_reading();
        cdrom_empty_cd_audio();
        // cdda_start does not touch this flag, so an undelivered end of the previous play would
        // otherwise be reported against the new one.
        d.cdda_data_end_pending = 0;
        cdda_start(track, start);
    } else {
        cdrom_stop_reading();
    }
    // Drops the read and seek bits, then sets play (0x80) and motor (0x02).
    d.stat_reg = static_cast<u8>((d.stat_reg & 0x1D) | 0x82);
    answer_stat();
}

void cmd_read(u8 c)
{
    CdromDrive& d = g_cdrom;
    if (!cdrom_disc_present()) {
        answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR)}, CDROM_INT_ERROR);
        return;
    }
    // A repeated read command leaves a running stream alone unless Setloc has named another place.
    // If the target equals the current read position, the Setloc is simply used up.
    if (d.reading && (!d.setloc_pending || cdrom_read_position_lba() == setloc_target_lba())) {
        d.setloc_pending = 0;
        answer_stat();
        return;
    }
    start_read_stream(c);
    answer_stat();
}

// Stop reading and play, clear the play bit, reset XA and empty the CD audio input: the common start of
// Stop, Pause and Init.
void halt_audio_and_reads()
{
    cdrom_stop_reading();
    cdrom_stop_play();
    // cdrom_stop_play leaves stat_reg alone, so the play bit has to be cleared separately.
    clear_play_bit();
    cdrom_reset_xa();
    cdrom_empty_cd_audio();
}

void cmd_seek(u8 c)
{
    CdromDrive& d = g_cdrom;
    if (!cdrom_disc_present()) {
        answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR | CDROM_STAT_SEEK_ERROR)}, CDROM_INT_ERROR);
        return;
    }
    // A target past the end of the disc cannot be reached: refused as a seek error instead of reporting
    // a completed seek and then reading nothing.
    if (setloc_target_lba() >= static_cast<i32>(iso_sector_count(d.iso_handle))) {
        answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR | CDROM_STAT_SEEK_ERROR), REASON_INVALID},
               CDROM_INT_ERROR);
        return;
    }
    cdrom_stop_reading();
    cdrom_reset_xa();
    cdrom_empty_cd_audio();
    cdrom_stop_play();
    // The read position moves at once, although completion is reported later. setloc_pending and
    // setloc_seek_far stay set until process_pending handles the completion, and the delay below
    // still needs the latter.
    d.read_min = d.seek_min;
    d.read_sec = d.seek_sec;
    d.read_sect = d.seek_sect;
    d.stat_reg = static_cast<u8>((d.stat_reg & 0x3F) | CDROM_STAT_SEEK);
    answer_stat();
    const u64 delay = cdrom_scaled_delay(d.setloc_seek_far ? kSeekFarDelay : kSeekNearDelay);
    arm_second_response(c, delay);
    cdrom_probe_add(CDROM_PROBE_SEEK, delay);
}

void cmd_getlocl()
{
    const CdromDrive& d = g_cdrom;
    // Reports the last delivered sector, which can lie behind the read position. Before the first
    // delivery the read position stands in, with mode 2 assumed below.
    const i32 x = d.last_sector_lba != -1 ? d.last_sector_lba : cdrom_read_position_lba();
    u8 r[8];
    cdrom_put_position(r, x);
    r[3] = d.last_sector_raw_mode ? d.last_sector_raw_mode : 2;
    r[4] = d.last_sector_xa_file;
    r[5] = d.last_sector_xa_channel;
    r[6] = d.last_sector_xa_submode;
    r[7] = d.last_sector_xa_coding;
    cdrom_respond(r, 8);
    set_irq(CDROM_INT_ACKNOWLEDGE);
}

// Answers track, index, time within the track and absolute time. With audio playing at sector 1000
// in a track that starts at 850, the relative time is 150 sectors or 00:02:00 and the absolute one
// is 1150 or 00:15:25. Ahead of the track's start the relative time is held at 0. Without audio,
// track 1 starting at 0 is assumed.
void cmd_getlocp()
{
    const CdromDrive& d = g_cdrom;
    i32 x, track, start;
    if (d.cdda_playing) {
        x = d.cdda_lba;
        track = d.cdda_track;
        start = static_cast<i32>(iso_cdda_track_start_lba(d.iso_handle, track));
    } else {
        x = cdrom_read_position_lba();
        track = 1;
        start = 0;
    }
    u8 r[8];
    r[0] = disc_bcd(static_cast<u32>(track));
    r[1] = 0x01;
    disc_put_msf(r + 2, x > start ? static_cast<u32>(x - start) : 0);
    cdrom_put_position(r + 5, x);
    cdrom_respond(r, 8);
    set_irq(CDROM_INT_ACKNOWLEDGE);
}

void cmd_gettd(const u8* p, int n)
{
    const CdromDrive& d = g_cdrom;
    if (!cdrom_disc_present()) {
        answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR), REASON_NO_DISC}, CDROM_INT_ERROR);
        return;
    }
    const u8 t = n >= 1 ? p[0] : 0;
    i32 x;
    // 0xAA must be caught before the BCD conversion; like 0 it asks for the end of the disc. The
    // answer carries minute and second, and the sector part is dropped.
    if (t == 0 || t == 0xAA) {
        x = static_cast<i32>(iso_sector_count(d.iso_handle));
    } else {
        const i32 track = static_cast<i32>(disc_from_bcd(t));
        if (track > iso_cdda_track_count(d.iso_handle)) {
            answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR), REASON_INVALID}, CDROM_INT_ERROR);
            return;
        }
        x = static_cast<i32>(iso_cdda_track_start_lba(d.iso_handle, track));
    }
    u8 msf[3];
    cdrom_put_position(msf, x);
    answer({d.stat_reg, msf[0], msf[1]}, CDROM_INT_ACKNOWLEDGE);
}

void run_command(u8 c, const u8* p, int n)
{
    CdromDrive& d = g_cdrom;
    switch (c) {
    case CMD_GETSTAT:
        cmd_getstat();
        break;
    case CMD_SETLOC:
        cmd_setloc(p, n);
        break;
    case CMD_PLAY:
        cmd_play(p, n);
        break;
    case CMD_READN:
    case CMD_READS:
        cmd_read(c);
        break;
    case CMD_MOTORON:
        if (d.stat_reg & CDROM_STAT_MOTOR) {
            answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR), REASON_MOTOR_ON}, CDROM_INT_ERROR);
            break;
        }
        answer_stat();
        arm_second_response(c, cdrom_scaled_delay(kMotorDelay));
        cdrom_probe_add(CDROM_PROBE_MOTOR, cdrom_scaled_delay(kMotorDelay));
        break;
    case CMD_STOP:
        halt_audio_and_reads();
        // The motor bit survives in this first answer. process_pending masks with 0x1D and so
        // clears it when the stop completes.
        d.stat_reg &= 0x1F;
        answer_stat();
        arm_second_response(c, cdrom_scaled_delay(kMotorDelay));
        cdrom_probe_add(CDROM_PROBE_STOP, cdrom_scaled_delay(kMotorDelay));
        break;
    case CMD_PAUSE: {
        // The delay must be worked out before halt_audio_and_reads, which clears `reading` and the
        // play bit that it depends on. An idle drive keeps the short 5000 cycles.
        u64 delay = 5000;
        if (d.reading)
            delay = pause_time(cdrom_read_position_lba());
        else if (d.stat_reg & (CDROM_STAT_READ | CDROM_STAT_PLAY))
            delay = pause_time(d.last_sector_lba);
        halt_audio_and_reads();
        d.stat_reg &= 0x5F;
        answer_stat();
        arm_second_response(c, delay);
        cdrom_probe_add(CDROM_PROBE_PAUSE, delay);
        break;
    }
    case CMD_INIT:
        halt_audio_and_reads();
        d.stat_reg = cdrom_disc_present() ? CDROM_STAT_MOTOR : CDROM_STAT_SHELL_OPEN;
        answer_stat();
        arm_second_response(c, kInitDelay);
        break;
    case CMD_MUTE:
        d.cd_muted = 1;
        answer_stat();
        break;
    case CMD_DEMUTE:
        d.cd_muted = 0;
        answer_stat();
        break;
    case CMD_SETFILTER:
        if (n >= 2) {
            d.filter_file = p[0];
            d.filter_channel = p[1];
            // The next accepted XA sector then starts as a new stream, with no filter history from
            // the old selection.
            cdrom_reset_xa();
        }
        answer_stat();
        break;
    case CMD_SETMODE:
        if (n >= 1) {
            d.mode_reg = p[0];
            // Turning XA off also discards audio already handed to the output, so old sound does
            // not play on after the mode change.
            if (!(d.mode_reg & CDROM_MODE_XA_ADPCM)) {
                cdrom_reset_xa();
                cdrom_empty_cd_audio();
            }
        }
        answer_stat();
        break;
    case CMD_GETPARAM:
        answer({d.stat_reg, d.mode_reg, 0x00, d.filter_file, d.filter_channel}, CDROM_INT_ACKNOWLEDGE);
        break;
    case CMD_GETLOCL:
        cmd_getlocl();
        break;
    case CMD_GETLOCP:
        cmd_getlocp();
        break;
    case CMD_GETTN: {
        // The answer names at least one track, even with no image mounted or an empty track list.
        i32 last = d.iso_handle ? iso_cdda_track_count(d.iso_handle) : 1;
        if (last < 1)
            last = 1;
        answer({d.stat_reg, 0x01, disc_bcd(static_cast<u32>(last))}, CDROM_INT_ACKNOWLEDGE);
        break;
    }
    case CMD_GETTD:
        cmd_gettd(p, n);
        break;
    case CMD_SEEKL:
    case CMD_SEEKP:
        cmd_seek(c);
        break;
    case CMD_TEST:
        if (n >= 1 && p[0] == 0x20)
            answer({0x94, 0x09, 0x19, 0xC0}, CDROM_INT_ACKNOWLEDGE);
        else
            answer_stat();
        break;
    case CMD_GETID:
        answer_stat();
        arm_second_response(c, kGetIdDelay);
        break;
    case CMD_READTOC:
        answer_stat();
        arm_second_response(c, kReadTocDelay);
        break;
    default:
        answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ERROR)}, CDROM_INT_ERROR);
        break;
    }
}

// The second response of a read command, found only in a restored state: one sector, then INT1.
void pending_read_sector()
{
    CdromDrive& d = g_cdrom;
    if (!d.reading)
        return;
    const int delivered = read_sector_at_with_raw(d.read_min, d.read_sec, d.read_sect, nullptr);
    // The position moves on even if the sector was not delivered, so a filtered or failed sector
    // is not tried again.
    cdrom_advance_read_position();
    if (!delivered)
        return;
    cdrom_respond_stat();
    cdrom_point_read_slot_at_newest();
    set_irq(CDROM_INT_DATA_READY);
}

}  // namespace

i32 cdrom_read_position_lba()
{
    const CdromDrive& d = g_cdrom;
    return lba_of(d.read_min, d.read_sec, d.read_sect);
}

// The reverse of cdrom_read_position_lba: 5120 becomes 5270 with the 150-sector lead, which is
// 1:10:20. Positions below -150 are held at 0:00:00.
void cdrom_set_read_position(i32 lba)
{
    CdromDrive& d = g_cdrom;
    const i32 t = lba + 150 > 0 ? lba + 150 : 0;
    d.read_min = t / 4500;
    d.read_sec = (t / 75) % 60;
    d.read_sect = t % 75;
}

void cdrom_advance_read_position()
{
    CdromDrive& d = g_cdrom;
    if (++d.read_sect < 75)
        return;
    d.read_sect = 0;
    if (++d.read_sec < 60)
        return;
    d.read_sec = 0;
    d.read_min++;
}

void cdrom_put_position(u8* out, i32 lba)
{
    const i32 t = lba < -150 ? 0 : lba + 150;
    disc_put_msf(out, static_cast<u32>(t));
}

// There is one slot, so arming replaces what it held. `due` is an absolute cycle, counted from the
// moment the command runs and not from when its first interrupt is acknowledged.
void arm_second_response(u8 command, u64 delay)
{
    CdromPending& p = g_cdrom.pending;
    p.cmd = command;
    p.active = 1;
    p.phase = 1;
    p.due = psx_cycle_count + delay;
}

// Ends the stream along with its timing record and a data-ready interrupt still held back. The
// bits of stat_reg are left to the caller, since each command clears a different set.
void cdrom_stop_reading()
{
    CdromDrive& d = g_cdrom;
    d.reading = 0;
    d.read_cmd = 0;
    d.read_delay = 0;
    cdrom_read_timing_clear();
    cdrom_drop_held_dataready();
}

// The pending end of play is dropped as well, so a play stopped by command does not raise INT4
// afterwards. The position in cdda_lba is kept.
void cdrom_stop_play()
{
    CdromDrive& d = g_cdrom;
    d.cdda_playing = 0;
    d.cdda_track = 0;
    d.cdda_delay = 0;
    d.cdda_data_end_pending = 0;
}

void cdrom_reset_xa()
{
    CdromDrive& d = g_cdrom;
    d.xa_hist_l[0] = d.xa_hist_l[1] = 0;
    d.xa_hist_r[0] = d.xa_hist_r[1] = 0;
    d.xa_stream_file = d.xa_stream_channel = d.xa_stream_coding = 0xFF;
    // With this at 0, cdrom_xa_play_sector treats the next sector as a new stream whatever its
    // file, channel and coding bytes are.
    d.xa_stream_active = 0;
}

void cdrom_empty_cd_audio() { cdrom_audio_reset(); }

int exec_command(u8 c)
{
    CdromDrive& d = g_cdrom;
    event_ring_record_aux(9, 17, c);
    // A new command always drops an outstanding second response.
    if (d.pending.active)
        trace_cdrom('X', 0, d.pending.cmd, 0);
    d.pending.active = 0;
    // The commands work on a copy of at most 16 bytes. The FIFO count is cleared after the command
    // has run, so the next one starts with no parameters.
    u8 params[16];
    const int n = d.param_count < 16 ? d.param_count : 16;
    std::memcpy(params, d.param_fifo, static_cast<size_t>(n));
    trace_cdrom('C', 0, c, 0);
    cd_bisect_cmd_log("ISSUE", c, params, n);
    // The response must be emptied before run_command, which writes the new one; bytes left unread
    // from the previous command are lost.
    d.response_read = 0;
    d.response_count = 0;
    run_command(c, params, n);
    d.param_count = 0;
    record_command_history(CDROM_HISTORY_EXECUTED, c, params, n);
    cd_bisect_cmd_log("DONE", c, params, n);
    present_cdrom_irq();
    return 1;
}

void process_pending()
{
    CdromDrive& d = g_cdrom;
    // A completion that is due while an interrupt is outstanding simply waits for a later call.
    // Until then the first response stays readable, because the response is emptied below only
    // once the second one goes out.
    if (!d.pending.active || psx_cycle_count < d.pending.due || d.irq_flag != 0)
        return;
    d.pending.active = 0;
    d.response_read = 0;
    d.response_count = 0;
    switch (d.pending.cmd) {
    case CMD_MOTORON:
        d.stat_reg |= CDROM_STAT_MOTOR;
        answer({d.stat_reg}, CDROM_INT_COMPLETE);
        break;
    case CMD_STOP:
        d.stat_reg &= 0x1D;
        answer({d.stat_reg}, CDROM_INT_COMPLETE);
        break;
    case CMD_PAUSE:
        d.stat_reg &= 0xDF;
        answer({d.stat_reg}, CDROM_INT_COMPLETE);
        break;
    case CMD_INIT:
    case CMD_READTOC:
        answer({d.stat_reg}, CDROM_INT_COMPLETE);
        break;
    case CMD_SEEKL:
    case CMD_SEEKP:
        // The seek bit gives way to the read bit. Since the seek has used up the Setloc, its two
        // flags are cleared here.
        d.stat_reg = static_cast<u8>((d.stat_reg & 0x9F) | CDROM_STAT_READ);
        d.setloc_seek_far = 0;
        d.setloc_pending = 0;
        answer({d.stat_reg}, CDROM_INT_COMPLETE);
        break;
    case CMD_GETID:
        // The disc is checked when the answer goes out, so a lid opened during the delay already
        // counts.
        if (!cdrom_disc_present())
            answer({static_cast<u8>(d.stat_reg | CDROM_STAT_ID_ERROR), REASON_NO_DISC}, CDROM_INT_ERROR);
        else
            answer({d.stat_reg, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}, CDROM_INT_COMPLETE);
        break;
    case CMD_READN:
    case CMD_READS:
        pending_read_sector();
        break;
    default:
        break;
    }
    present_cdrom_irq();
}
