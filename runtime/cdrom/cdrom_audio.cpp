// CD audio from the drive: real-time XA-ADPCM sectors decoded and resampled to 44,100 Hz, and CD-DA
// tracks played at 75 sectors a second, both through the CD volume matrix into the SPU's CD input.
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "disc/disc_time.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "spu/spu.h"

namespace {

// Turns sectors into 44,100 Hz stereo frames and hands them to one replaceable sink, along two
// paths. An XA sector arrives whole in cdrom_xa_play_sector, is decoded, resampled, scaled by the
// volume matrix and pushed at once. CD-DA runs on time instead: cdda_start sets a cycle countdown
// in g_cdrom, and cdda_advance plays a sector when it runs out. That path can also raise
// interrupts: a position report is skipped while irq_flag is set, while the end-of-track interrupt
// is held until the flag clears.
constexpr i32 kFilterK0[4] = {0, 60, 115, 98};
constexpr i32 kFilterK1[4] = {0, 0, -52, -55};
constexpr u32 kOutputRate = 44100;
// The largest case is a mono sector at 18,900 Hz: 18 groups of 8 units of 28 samples give 4032
// frames, and 4032 * 44100 / 18900 = 9408.
constexpr u32 kMaxXaFrames = 9408;
constexpr u32 kXaGroups = 18;
constexpr u32 kXaGroupBytes = 128;
constexpr u32 kXaMaxDecoded = 4032;  // mono samples, or twice the stereo frames
constexpr i32 kCddaSectorCycles = 451584;
constexpr u32 kCddaFrames = 588;
constexpr int kCddaMaxSectorsPerStep = 16;

const CdromAudioOut kSpuCdInput = {spu_cd_audio_push, spu_cd_audio_reset};
const CdromAudioOut* s_audio_out = &kSpuCdInput;

s16 clamp16(i32 v) { return static_cast<s16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// One 4-bit sample of a sound unit through its filter; `hist` is {newest, the one before}.
s16 xa_sample(i32 nibble, u32 shift, u32 filter, i32 hist[2])
{
    const i32 n = static_cast<i32>(static_cast<u32>(nibble) << 28) >> 28;
    // The weights are in 64ths, and adding 32 rounds before the shift. With nibble 1, shift 8,
    // filter 1 and a newest sample of 1000 this gives 256 + (60032 >> 6) = 256 + 938 = 1194. The
    // history then takes the clamped result, not this sum.
    const i32 s = (n << shift) + ((hist[0] * kFilterK0[filter] + hist[1] * kFilterK1[filter] + 32) >> 6);
    const s16 out = clamp16(s);
    hist[1] = hist[0];
    hist[0] = out;
    return out;
}

struct UnitParams {
    u32 shift;
    u32 filter;
};

UnitParams unit_params(u8 p)
{
    // The low four bits count down from 12, so a header byte of 0x23 gives shift 9 and filter 2.
    // Values 13 to 15 would go negative and are held at 0.
    const i32 shift = 12 - (p & 15);
    return {shift > 0 ? static_cast<u32>(shift) : 0u, static_cast<u32>((p >> 4) & 3)};
}

i32 unit_nibble(const u8* group, u32 unit, u32 word)
{
    // Sixteen header bytes come first, then 28 words of 4 bytes holding one nibble per unit. Unit
    // 5 of word 3 is the high half of byte 16 + 12 + 2 = 30.
    const u8 b = group[16 + word * 4 + unit / 2];
    return (unit & 1) ? (b >> 4) : (b & 15);
}

u32 cdda_track_start(i32 track) { return iso_cdda_track_start_lba(g_cdrom.iso_handle, track); }

// The report of a CD-DA sector: absolute time on even tens of sectors, the time within the track (second
// byte + 0x80) on odd ones.
void cdda_report(const s16* frames)
{
    CdromDrive& d = g_cdrom;
    const i32 t = d.cdda_lba + 150 > 0 ? d.cdda_lba + 150 : 0;
    const i32 f = t % 75;
    // A report is due at frames 0, 10 and so on to 70 of each second. One that falls while an
    // interrupt is outstanding is lost, not queued.
    if (!(d.mode_reg & CDROM_MODE_REPORT) || d.irq_flag != 0 || f % 10 != 0)
        return;
    const i32 start = static_cast<i32>(cdda_track_start(d.cdda_track));
    // The peak covers the left samples alone. Negating -32768 gives 32768 in 32 bits, hence the
    // cap below.
    i32 peak = 0;
    for (u32 k = 0; k < kCddaFrames; k++) {
        i32 v = frames[2 * k];
        if (v < 0)
            v = -v;
        if (v > peak)
            peak = v;
    }
    if (peak > 0x7FFF)
        peak = 0x7FFF;
    u8 r[8];
    r[0] = d.stat_reg;
    r[1] = disc_bcd(static_cast<u32>(d.cdda_track));
    r[2] = d.cdda_lba >= start ? 1 : 0;
    if ((f / 10) % 2 == 0) {
        disc_put_msf(r + 3, static_cast<u32>(t));
    } else {
        const i32 distance = d.cdda_lba >= start ? d.cdda_lba - start : start - d.cdda_lba;
        disc_put_msf(r + 3, static_cast<u32>(distance));
        r[4] = static_cast<u8>(r[4] + 0x80);
    }
    r[6] = static_cast<u8>(peak);
    r[7] = static_cast<u8>(peak >> 8);
    cdrom_respond(r, 8);
    set_irq(CDROM_INT_DATA_READY);
}

// Whether the track plays on at `cdda_lba`; at its end, into the next track or to a stop with INT4.
void cdda_track_end_check()
{
    CdromDrive& d = g_cdrom;
    const i32 tracks = iso_cdda_track_count(d.iso_handle);
    const bool last = d.cdda_track == 0 || d.cdda_track >= tracks;
    if (!last) {
        const i32 next_pregap = static_cast<i32>(iso_cdda_track_pregap_lba(d.iso_handle, d.cdda_track + 1));
        if (next_pregap != 0 && d.cdda_lba < next_pregap)
            return;
    } else {
        const i32 end = static_cast<i32>(iso_cdda_sector_count(d.iso_handle));
        if (end != 0 && d.cdda_lba < end)
            return;
    }
    // Play runs on without a stop only into an audio track with auto-pause off. The track number
    // then moves up while the position simply continues.
    if ((d.mode_reg & CDROM_MODE_AUTO_PAUSE) || last || !iso_cdda_track_is_audio(d.iso_handle, d.cdda_track + 1)) {
        d.cdda_playing = 0;
        d.cdda_track = 0;
        d.cdda_delay = 0;
        d.stat_reg &= static_cast<u8>(~CDROM_STAT_PLAY);
        d.cdda_data_end_pending = 1;
        deliver_cdda_data_end();
        return;
    }
    d.cdda_track++;
}

void cdda_play_sector()
{
    CdromDrive& d = g_cdrom;
    u8 bytes[CDROM_RAW_BYTES];
    if (!iso_read_cdda_sector(d.iso_handle, d.cdda_lba, bytes, sizeof bytes))
        std::memset(bytes, 0, sizeof bytes);
    trace_cdrom('d', 0, d.cdda_lba, static_cast<u8>(d.cdda_track));
    s16 frames[2 * kCddaFrames];
    for (u32 i = 0; i < 2 * kCddaFrames; i++)
        frames[i] = static_cast<s16>(psx_load_le16(bytes + 2 * i));
    // The report must come before muting and volume, so that its peak is measured on the samples
    // as read.
    cdda_report(frames);
    if (d.cd_muted)
        std::memset(frames, 0, sizeof frames);
    cdrom_apply_volume(frames, kCddaFrames);
    cdrom_audio_push(frames, kCddaFrames);
    d.cdda_sectors_played++;
    // Adding instead of assigning keeps the overshoot: a countdown at -1000 becomes 450584, so
    // late calls do not slow the playback rate.
    d.cdda_delay += kCddaSectorCycles;
    d.cdda_lba++;
    cdda_track_end_check();
}

}  // namespace

// Only the pointer is kept, so the caller's struct must stay alive for as long as it is installed.
void cdrom_set_audio_out(const CdromAudioOut* out) { s_audio_out = out ? out : &kSpuCdInput; }

void cdrom_audio_push(const s16* frames, u32 count)
{
    if (s_audio_out->push)
        s_audio_out->push(frames, count);
}

void cdrom_audio_reset()
{
    if (s_audio_out->reset)
        s_audio_out->reset();
}

void cdrom_audio_init()
{
    CdromDrive& d = g_cdrom;
    d.cd_muted = 0;
    d.filter_file = 0;
    d.filter_channel = 0;
    cdrom_reset_xa();
    d.xa_data_end_pending = 0;
    cdrom_stop_play();
    d.cdda_lba = 0;
    d.cdda_sectors_played = 0;
    cdrom_audio_reset();
}

// Returns 4032 frames for mono or 2016 for stereo, so `out` needs room for 8064 samples. The
// histories run on across units and groups and go back to the caller, who must pass them in again
// for the next sector of the same stream.
u32 xa_decode_sector(const u8* groups, bool stereo, i32 hist_l[2], i32 hist_r[2], s16* out)
{
    u32 frames = 0;
    for (u32 g = 0; g < kXaGroups; g++) {
        const u8* group = groups + g * kXaGroupBytes;
        if (!stereo) {
            for (u32 unit = 0; unit < 8; unit++) {
                const UnitParams p = unit_params(group[4 + unit]);
                for (u32 w = 0; w < 28; w++) {
                    const s16 s = xa_sample(unit_nibble(group, unit, w), p.shift, p.filter, hist_l);
                    out[2 * frames] = s;
                    out[2 * frames + 1] = s;
                    frames++;
                }
            }
            continue;
        }
        for (u32 pair = 0; pair < 4; pair++) {
            const u32 left = 2 * pair, right = 2 * pair + 1;
            const UnitParams pl = unit_params(group[4 + left]);
            const UnitParams pr = unit_params(group[4 + right]);
            for (u32 w = 0; w < 28; w++) {
                out[2 * frames] = xa_sample(unit_nibble(group, left, w), pl.shift, pl.filter, hist_l);
                out[2 * frames + 1] = xa_sample(unit_nibble(group, right, w), pr.shift, pr.filter, hist_r);
                frames++;
            }
        }
    }
    if (!stereo) {
        hist_r[0] = hist_l[0];
        hist_r[1] = hist_l[1];
    }
    return frames;
}

// Linear interpolation with `phase` in 44100ths of an input frame. At 37,800 Hz it runs 0, 37800,
// then 75600, which becomes frame 1 with phase 31500. Seven outputs use up exactly six inputs
// (three at 18,900 Hz), so a whole sector ends on phase 0 and the next call can start from 0
// without a gap.
u32 xa_resample(const s16* in, u32 frames, u32 rate, s16* out, u32 max_out)
{
    u32 i = 0, phase = 0, k = 0;
    while (i < frames && k < max_out) {
        const u32 j = i + 1 < frames ? i + 1 : i;
        for (u32 ch = 0; ch < 2; ch++) {
            const i32 a = in[2 * i + ch];
            const i32 b = in[2 * j + ch];
            out[2 * k + ch] = static_cast<s16>(a + (b - a) * static_cast<i32>(phase) / static_cast<i32>(kOutputRate));
        }
        k++;
        phase += rate;
        if (phase >= kOutputRate) {
            i += phase / kOutputRate;
            phase %= kOutputRate;
        }
    }
    return k;
}

// The volumes are left to left, left to right, right to left and right to right. 0x80 is unity, so
// 0x40 turns 1000 into 500; a mixed sum can leave the 16-bit range and is clamped.
void cdrom_apply_volume(s16* frames, u32 count)
{
    const u8* v = g_cdrom.cd_decode_vol;
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80)
        return;
    for (u32 k = 0; k < count; k++) {
        const i32 l = frames[2 * k];
        const i32 r = frames[2 * k + 1];
        frames[2 * k] = clamp16(((v[0] * l) >> 7) + ((v[2] * r) >> 7));
        frames[2 * k + 1] = clamp16(((v[1] * l) >> 7) + ((v[3] * r) >> 7));
    }
}

bool cdrom_xa_play_sector(const u8* raw, i32)
{
    CdromDrive& d = g_cdrom;
    const u8 file = raw[16], channel = raw[17], coding = raw[19];
    // Rate fields 2 and 3 and 8-bit samples are not decoded.
    if ((coding & 0x08) || (coding & 0x30)) {
        trace_cdrom('a', 0, file << 16 | channel << 8 | coding, 0);
        return false;
    }
    const u32 rate = (coding & 0x04) ? 18900 : 37800;
    const bool stereo = (coding & 0x01) != 0;
    // Each sample is predicted from the two before it, so a new file, channel or coding must start
    // from a zero history or the old stream would leak into it.
    if (!d.xa_stream_active || file != d.xa_stream_file || channel != d.xa_stream_channel ||
        coding != d.xa_stream_coding) {
        d.xa_hist_l[0] = d.xa_hist_l[1] = 0;
        d.xa_hist_r[0] = d.xa_hist_r[1] = 0;
        d.xa_stream_file = file;
        d.xa_stream_channel = channel;
        d.xa_stream_coding = coding;
        d.xa_stream_active = 1;
    }
    s16 decoded[2 * kXaMaxDecoded];
    const u32 frames = xa_decode_sector(raw + 24, stereo, d.xa_hist_l, d.xa_hist_r, decoded);
    s16 out[2 * kMaxXaFrames];
    const u32 n = xa_resample(decoded, frames, rate, out, kMaxXaFrames);
    cdrom_apply_volume(out, n);
    cdrom_audio_push(out, n);
    trace_cdrom('A', 0,
                static_cast<i32>(static_cast<u32>(file) << 24 | channel << 16 | coding << 8 | ((n / 32) & 0xFF)), 0);
    return true;
}

void cdda_start(i32 track, i32 start_lba)
{
    CdromDrive& d = g_cdrom;
    d.cdda_playing = 1;
    d.cdda_track = track;
    d.cdda_lba = start_lba;
    d.cdda_delay = kCddaSectorCycles;
    d.cdda_start_cycle = psx_cycle_count;
}

void cdda_advance(u32 elapsed)
{
    CdromDrive& d = g_cdrom;
    if (!d.cdda_playing)
        return;
    elapsed = cdrom_elapsed_since(d.cdda_start_cycle, elapsed);
    d.cdda_delay -= static_cast<i32>(elapsed);
    if (d.cdda_delay > 0)
        return;
    // With 20 sectors due, 16 play here and the time of the other four is given up below. The
    // position is not skipped: play resumes at the next unplayed sector.
    for (int i = 0; i < kCddaMaxSectorsPerStep && d.cdda_playing && d.cdda_delay <= 0; i++)
        cdda_play_sector();
    if (d.cdda_playing && d.cdda_delay <= 0)
        d.cdda_delay = kCddaSectorCycles;  // the backlog is dropped
    deliver_cdda_data_end();
}

void deliver_cdda_data_end()
{
    CdromDrive& d = g_cdrom;
    // INT4 would overwrite a response the program has not yet acknowledged, so the flag stays set
    // until a call finds irq_flag at 0.
    if (!d.cdda_data_end_pending || d.irq_flag != 0)
        return;
    d.cdda_data_end_pending = 0;
    cdrom_respond_stat();
    set_irq(CDROM_INT_DATA_END);
}
