/*
 * Plays XA-ADPCM and CD-DA sectors through the emulated CD-ROM drive and compares the sound it
 * pushes with values computed here from the same sectors. The tests send guest commands, move the
 * clock with advance and read the results from g_cd_audio_log, a log shared by all of them. A test
 * therefore clears the log after its setup, lets a known number of sector times pass and then
 * looks at the pushes by index. The helpers form the reference model: sample widening, linear
 * resampling, little-endian CD-DA loading and saturation. Most waits are exact, since a command's
 * reply is seen 5,000 cycles after the command.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "psx_memory_map.h"
#include "support/cdrom_machine.h"
#include "support/disc_fixture.h"
#include "support/xa_fixture.h"

namespace KV_TEST_FILE {

namespace fx = disc_fixture;
namespace xa = xa_fixture;
using Bytes = std::vector<u8>;
using Frames = std::vector<s16>;

constexpr u8 kPlay = 0x03, kReadN = 0x06, kPause = 0x09, kMute = 0x0B, kGetlocP = 0x11;
// A CD-DA sector holds 588 stereo frames; at 44,100 Hz and 768 CPU cycles a frame that is 588 x
// 768 = 451,584 cycles.
constexpr u64 kCddaSector = 451584;

class CdromAudio : public CdromMachine {
protected:
    // The frames of push n.
    Frames push(size_t n) const
    {
        // The log keeps the samples of all pushes in one flat list and the frame count of each
        // push in another, so the start is the sum of the earlier counts. After two pushes of
        // 2,352 frames, push 2 starts at frame 4,704, which is sample 9,408. An index past the
        // last push throws.
        size_t first = 0;
        for (size_t i = 0; i < n; i++)
            first += g_cd_audio_log.pushes.at(i);
        const auto begin = g_cd_audio_log.frames.begin() + 2 * static_cast<long>(first);
        return Frames(begin, begin + 2 * static_cast<long>(g_cd_audio_log.pushes.at(n)));
    }

    // The drive's CD volume matrix as the guest writes it, then applied.
    void set_volume(u8 ll, u8 lr, u8 rl, u8 rr)
    {
        // The four volumes are spread over two banks, and bank 3 takes RR before RL. The write of
        // 0x20 is the apply bit and has to come last: values written without it stay pending, as
        // the end of the volume matrix test checks.
        bank(2);
        set_reg(2, ll);
        set_reg(3, lr);
        bank(3);
        set_reg(1, rr);
        set_reg(2, rl);
        set_reg(3, 0x20);
        bank(0);
    }
};

// A sector's decoded samples (mono: one a frame) as stereo frames.
Frames as_frames(const Frames& decoded, bool stereo)
{
    if (stereo)
        return decoded;
    // A mono sample becomes one frame with equal channels, so {5, -4} turns into {5, 5, -4, -4}
    // and 4,032 samples give 4,032 frames.
    Frames f;
    for (s16 s : decoded) {
        f.push_back(s);
        f.push_back(s);
    }
    return f;
}

// Output frame k of the linear resampling to 44,100 Hz: input position k x rate / 44,100, with the
// fraction weighting the next frame.
Frames resampled(const Frames& in, u32 rate)
{
    const u64 n = in.size() / 2;
    Frames out;
    for (u64 k = 0;; k++) {
        // At 18,900 Hz, output frame 3 has position 56,700: input frame 1 and a remainder of
        // 12,600, so it lies 2/7 of the way from frame 1 to frame 2.
        const u64 pos = k * rate;
        const u64 i = pos / 44100;
        const i32 frac = static_cast<i32>(pos % 44100);
        // The input normally ends the loop: 2,016 stereo frames at 37,800 Hz give 2,016 x 44,100 /
        // 37,800 = 2,352. The bound of 9,408 equals the longest sector, 4,032 mono frames at
        // 18,900 Hz. An empty input gives an empty result.
        if (i >= n || k >= 9408)
            break;
        // The last input frame has no successor and is blended with itself, so its value is held
        // and nothing is read past the end or from the next sector.
        const u64 j = i + 1 < n ? i + 1 : i;
        for (int ch = 0; ch < 2; ch++) {
            const i32 a = in[2 * i + ch], b = in[2 * j + ch];
            out.push_back(static_cast<s16>(a + (b - a) * frac / 44100));
        }
    }
    return out;
}

// The 2,352 raw bytes of an audio sector are 1,176 little-endian samples, left and right in turn.
Frames cdda_frames(u32 lba)
{
    const Bytes raw = fx::raw_sector(lba);
    Frames f(1176);
    for (u32 i = 0; i < 1176; i++)
        f[i] = static_cast<s16>(psx_load_le16(raw.data() + 2 * i));
    return f;
}

s16 sat(i32 v) { return static_cast<s16>(std::clamp(v, -32768, 32767)); }

TEST_F(CdromAudio, XaSectorsDecodeToTheFilterModelAtBothRatesMonoAndStereo)
{
    struct Case {
        const char* what;
        u8 coding;
        u32 frames;  // output frames per sector
    } cases[] = {
        {"37,800 Hz stereo", xa::kStereo, 2352},
        {"18,900 Hz stereo", xa::kStereo | xa::kHalfRate, 4704},
        {"37,800 Hz mono", 0, 4704},
        {"18,900 Hz mono", xa::kHalfRate, 9408},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool stereo = (c.coding & xa::kStereo) != 0;
        const u32 rate = (c.coding & xa::kHalfRate) ? 18900 : 37800;
        // Two sectors of one stream (the history carries over), then another channel (it restarts).
        std::vector<Bytes> sectors = {fx::raw_sector(16)};
        std::vector<Frames> expect;
        int hl[2] = {}, hr[2] = {};
        for (u32 k = 0; k < 3; k++) {
            // The encoder's history follows the stream: sector 1 continues from sector 0 on
            // channel 0, while sector 2 is on channel 2 and starts from zero. A decoder that kept
            // the old history there would differ from the expected samples.
            if (k == 2)
                hl[0] = hl[1] = hr[0] = hr[1] = 0;
            Frames decoded;
            const Bytes groups = xa::encode_groups(xa::tone(stereo, 4032 * k), stereo, hl, hr, &decoded);
            sectors.push_back(xa::raw_mode2_sector(1 + k, 1, k == 2 ? 2 : 0, xa::kAudioSubmode, c.coding, groups));
            expect.push_back(resampled(as_frames(decoded, stereo), rate));
        }
        // The closing data sector shows that the audio sectors raised no data interrupt of their
        // own: the first reply after ReadN's has to be this one.
        sectors.push_back(fx::raw_sector(17));
        mount(xa::write_image(dir, sectors));
        set_mode(0x40);
        setloc(1);
        command(kReadN);
        g_cd_audio_log.clear();
        // The first sector comes 903,168 cycles after ReadN's reply and the next two 451,584
        // apart, with 1,000 to spare. The data sector is a whole sector time further on, so
        // exactly three pushes are in the log.
        advance(2 * 451584 + 2 * 451584 + 1000);
        ASSERT_EQ(g_cd_audio_log.pushes.size(), 3u);
        for (u32 k = 0; k < 3; k++) {
            EXPECT_EQ(g_cd_audio_log.pushes[k], c.frames) << "sector " << k;
            EXPECT_EQ(push(k), expect[k]) << "sector " << k;
        }
        EXPECT_EQ(cdrom_xa_stream_active(), 1);
        const CdReply r = next_reply();
        EXPECT_EQ(r.type, 1) << "the data sector after the audio";
    }
}

TEST_F(CdromAudio, SoundUnitParametersGiveShiftAndFilter)
{
    // Group 0, unit 0: each case sets its parameter byte and the first nibbles.
    struct Case {
        // In the first two labels the shift is the left shift of the nibble, 12 less the low digit
        // of the parameter: 0x0B shifts by 1, so 7 gives 14 and 9, which is -7 as a signed nibble,
        // gives -14. The other three name the digit itself; above 12 the nibble is left as it is,
        // so 12 gives -4.
        const char* what;
        u8 param;
        std::vector<int> nibbles;
        std::vector<s16> samples;
    } cases[] = {
        {"filter 0, shift 12", 0x00, {1, 7, 8, 15}, {4096, 28672, -32768, -4096}},
        {"filter 0, shift 1", 0x0B, {7, 9}, {14, -14}},
        {"shift 13 decodes with shift 0", 0x0D, {5, 12}, {5, -4}},
        {"shift 14 decodes with shift 0", 0x0E, {3}, {3}},
        {"shift 15 decodes with shift 0", 0x0F, {6}, {6}},
        // s1 = 28672: 28672 + (28672 x 60 + 32) >> 6 = 55552, clamped.
        {"filter 1 and clamping", 0x10, {7, 7, 0}, {28672, 32767, 30719}},
        // s1 = 4096, s2 = 0, then s1 = 4096 + 7360, s2 = 4096.
        {"filter 2", 0x20, {1, 0, 0}, {4096, 7360, (7360 * 115 - 4096 * 52 + 32) >> 6}},
        {"filter 3", 0x30, {1, 0, 0}, {4096, 6272, (6272 * 98 - 4096 * 55 + 32) >> 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes groups(2304, 0);
        groups[4] = c.param;
        // A sound group has 16 header bytes followed by words of four bytes, one word for each
        // sample step. Unit 0 owns the low nibble of a word's first byte, hence the stride of 4;
        // the values stay below 16, so unit 1 in the high nibble remains silent.
        for (size_t k = 0; k < c.nibbles.size(); k++)
            groups[16 + 4 * k] = static_cast<u8>(c.nibbles[k]);
        i32 hl[2] = {}, hr[2] = {};
        std::vector<s16> out(2 * 4032);
        EXPECT_EQ(xa_decode_sector(groups.data(), false, hl, hr, out.data()), 4032u);
        // The clamping case also fixes what the history holds: the third sample is (32767 x 60 +
        // 32) >> 6 = 30719, built on the clamped value. From the unclamped 55552 it would be 52080
        // and clamp again.
        for (size_t k = 0; k < c.samples.size(); k++) {
            EXPECT_EQ(out[2 * k], c.samples[k]) << "sample " << k;
            EXPECT_EQ(out[2 * k + 1], c.samples[k]) << "mono goes to both channels";
        }
    }
}

TEST_F(CdromAudio, UnsupportedCodingsAreSkipped)
{
    // In the XA coding byte 0x10 asks for 8-bit samples, and 0x08 and 0x0C select reserved sample
    // rates.
    for (u8 coding : {u8(0x10), u8(0x08), u8(0x0C)}) {
        SCOPED_TRACE(int(coding));
        const Bytes groups(2304, 0x11);
        std::vector<Bytes> sectors = {
            fx::raw_sector(16), xa::raw_mode2_sector(1, 1, 0, xa::kAudioSubmode, coding, groups), fx::raw_sector(17)};
        mount(xa::write_image(dir, sectors));
        set_mode(0x40);
        setloc(1);
        command(kReadN);
        g_cd_audio_log.clear();
        const CdReply r = next_reply();
        EXPECT_EQ(r.type, 1);
        EXPECT_EQ(r.cycles, 903168u + 451584) << "the audio sector was not delivered: the data sector is first";
        EXPECT_TRUE(g_cd_audio_log.pushes.empty()) << "nothing decoded";
        EXPECT_EQ(cdrom_xa_stream_active(), 0);
    }
}

TEST_F(CdromAudio, CdDaPlaysTheTrackIntoTheCdInputAtTheSectorRate)
{
    mount_fixture_cue();
    g_cd_audio_log.clear();
    const u64 start = now();
    command(kPlay, {0x02});
    EXPECT_EQ(g_cd_audio_log.resets, 1u) << "Play empties the CD input first";
    // The reply to Play has used up 5,000 cycles, so this stops one cycle before the first sector
    // is due. The next advance adds that cycle and three sectors, ending exactly on the fourth.
    advance(kCddaSector - 5000 - 1);
    EXPECT_TRUE(g_cd_audio_log.pushes.empty()) << "the first sector is due 451,584 cycles after Play";
    advance(3 * kCddaSector + 1);
    ASSERT_EQ(g_cd_audio_log.pushes.size(), 4u) << "one sector every 451,584 cycles";
    EXPECT_EQ(now() - start, 4 * kCddaSector);
    for (u32 k = 0; k < 4; k++) {
        EXPECT_EQ(g_cd_audio_log.pushes[k], 588u);
        EXPECT_EQ(push(k), cdda_frames(350 + k)) << "sector " << 350 + k << " unchanged under the unit matrix";
    }
}

TEST_F(CdromAudio, VolumeMatrixMixesAndSaturates)
{
    struct Case {
        const char* what;
        u8 ll, lr, rl, rr;
    } cases[] = {
        {"unit matrix", 0x80, 0x00, 0x00, 0x80}, {"halved", 0x40, 0x00, 0x00, 0x40},
        {"swapped", 0x00, 0x80, 0x80, 0x00},     {"all 0x80: summed and saturated", 0x80, 0x80, 0x80, 0x80},
        {"above unity", 0xFF, 0x00, 0x00, 0xC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mount_fixture_cue();
        set_volume(c.ll, c.lr, c.rl, c.rr);
        command(kPlay, {0x03});
        g_cd_audio_log.clear();
        // Counted from the reply this ends 5,000 cycles after the first sector and well before the
        // second, so there is one push.
        advance(kCddaSector);
        ASSERT_EQ(g_cd_audio_log.pushes.size(), 1u);
        const Frames in = cdda_frames(525);
        Frames expect(in.size());
        for (size_t k = 0; k < 588; k++) {
            const i32 l = in[2 * k], r = in[2 * k + 1];
            // The first letter names the input and the second the output, with 0x80 as unity. Each
            // product is shifted before the sum, and that rounding matters: two inputs of 3 at
            // 0x40 give 1 + 1 = 2, where shifting the sum would give 3.
            expect[2 * k] = sat(((c.ll * l) >> 7) + ((c.rl * r) >> 7));
            expect[2 * k + 1] = sat(((c.lr * l) >> 7) + ((c.rr * r) >> 7));
        }
        EXPECT_EQ(push(0), expect);
    }
    // The pending values reach the decoder only with the apply bit.
    mount_fixture_cue();
    set_volume(0x80, 0, 0, 0x80);
    // Were this 0 to act at once, the left output would be silent, as no right input is mixed into
    // it.
    bank(2);
    set_reg(2, 0x00);
    bank(0);
    command(kPlay, {0x03});
    g_cd_audio_log.clear();
    advance(kCddaSector);
    ASSERT_EQ(g_cd_audio_log.pushes.size(), 1u);
    EXPECT_EQ(push(0), cdda_frames(525)) << "written but not applied";
}

TEST_F(CdromAudio, ReportsAlternateAbsoluteAndTrackTimesEveryTenSectors)
{
    mount_fixture_cue();
    set_mode(0x04);
    command(kPlay, {0x02});
    std::vector<CdReply> reports;
    const u64 start = now();
    // Each wait gets only what remains of the 75 sectors, and a reply of type 0 means that the
    // time ran out.
    while (now() - start < 75 * kCddaSector) {
        const CdReply r = next_reply(75 * kCddaSector - (now() - start));
        if (r.type == 0)
            break;
        reports.push_back(r);
    }
    // Sectors whose absolute sector-of-second is a multiple of ten.
    std::vector<u32> lbas;
    // Absolute time runs 150 sectors ahead of the LBA: 350 is 500, sector 50 of its second. The
    // list is 350, 360, 370, 375, 385 and so on to 415; the step from 70 to 0 is only five
    // sectors, which makes eight a second.
    for (u32 lba = 350; lba < 425; lba++)
        if ((lba + 150) % 75 % 10 == 0)
            lbas.push_back(lba);
    ASSERT_EQ(lbas.size(), 8u);
    ASSERT_EQ(reports.size(), 8u) << "eight reports a second of audio";
    // Track 2 starts at LBA 350, absolute sector 500 = 00:06:50. Sector-of-second 50: an odd ten, the
    // time within the track, second byte + 0x80.
    for (size_t n = 0; n < reports.size(); n++) {
        const CdReply& r = reports[n];
        SCOPED_TRACE(n);
        EXPECT_EQ(r.type, 1);
        ASSERT_EQ(r.bytes.size(), 8u);
        EXPECT_EQ(r.bytes[0], 0x82) << "stat: motor and play";
        EXPECT_EQ(r.bytes[1], 0x02) << "track";
        EXPECT_EQ(r.bytes[2], 0x01) << "index";
        const u32 lba = lbas[n];
        const u32 abs = lba + 150;
        const u32 f = abs % 75;
        if ((f / 10) % 2 == 0) {
            EXPECT_EQ(Bytes(r.bytes.begin() + 3, r.bytes.begin() + 6), msf_of(static_cast<i32>(lba)));
        } else {
            // LBA 370 is sector 70 of its second, an odd ten, and 20 sectors into the track, so
            // the time bytes are 0x00, 0x80, 0x20 in BCD.
            const u32 rel = lba - 350;
            EXPECT_EQ(r.bytes[3], 0x00);
            EXPECT_EQ(r.bytes[4], 0x80 + ((rel / 75) / 10) * 16 + (rel / 75) % 10);
            EXPECT_EQ(r.bytes[5], ((rel % 75) / 10) * 16 + (rel % 75) % 10);
        }
        const Frames pcm = cdda_frames(lba);
        // Samples are widened before the absolute value is taken, so -32768 counts as 32768.
        i32 peak = 0;
        for (size_t k = 0; k < 588; k++)
            peak = std::max(peak, std::abs(static_cast<i32>(pcm[2 * k])));
        EXPECT_EQ(r.bytes[6] | (r.bytes[7] << 8), peak) << "peak of the left samples";
    }
}

TEST_F(CdromAudio, TrackEndsGiveDataEnd)
{
    // The last track ends at the image's sector count.
    mount_fixture_cue();
    command(kPlay, {0x03});
    // The clock is read 5,000 cycles after Play and the interrupt is seen 5,000 after it is
    // raised. The two cancel, which leaves whole sectors.
    const u64 start = now();
    CdReply r = next_reply(50 * kCddaSector);
    EXPECT_EQ(r.type, 4);
    EXPECT_EQ(r.bytes, Bytes{0x02}) << "play bit cleared";
    EXPECT_EQ(now() - start, (570 - 525) * kCddaSector) << "45 sectors from 525, the first 451,584 cycles after Play";
    EXPECT_EQ(g_cdrom.cdda_playing, 0);

    // Without auto pause track 2 runs into track 3; with it, track 2's end stops play.
    mount_fixture_cue();
    command(kPlay, {0x02});
    // Track 2 has 100 sectors before LBA 450, where track 3's pregap begins, so sector 101 already
    // counts as track 3 although its index 1 is at 525.
    advance(101 * kCddaSector);
    EXPECT_EQ(command(kGetlocP).bytes.at(0), 0x03) << "playing track 3";
    mount_fixture_cue();
    set_mode(0x02);
    command(kPlay, {0x02});
    r = next_reply(110 * kCddaSector);
    EXPECT_EQ(r.type, 4);
    EXPECT_EQ(g_cdrom.cdda_lba, 450) << "stopped at track 3's pregap";
}

TEST_F(CdromAudio, MutedPlayAdvancesWithSilence)
{
    mount_fixture_cue();
    command(kMute);
    command(kPlay, {0x02});
    g_cd_audio_log.clear();
    advance(2 * kCddaSector);
    // Mute still pushes full sectors, only with zeros, so the CD input keeps its pace and the
    // position moves on from 350 to 352.
    ASSERT_EQ(g_cd_audio_log.pushes.size(), 2u);
    EXPECT_TRUE(std::all_of(g_cd_audio_log.frames.begin(), g_cd_audio_log.frames.end(), [](s16 s) { return s == 0; }));
    EXPECT_EQ(g_cdrom.cdda_lba, 352);
    command(0x0C);
    g_cd_audio_log.clear();
    advance(kCddaSector);
    EXPECT_EQ(push(0), cdda_frames(352)) << "Demute brings the sound back";
}

TEST_F(CdromAudio, PlayWithoutTrackStartsAtTheSetlocTarget)
{
    mount_fixture_cue();
    setloc(400);  // in track 2
    command(kPlay);
    g_cd_audio_log.clear();
    advance(kCddaSector);
    ASSERT_EQ(g_cd_audio_log.pushes.size(), 1u);
    EXPECT_EQ(push(0), cdda_frames(400));
    const CdReply loc = command(kGetlocP);
    EXPECT_EQ(loc.bytes.at(0), 0x02);

    mount_fixture_cue();
    // Play gives no sound here, and the log must stay empty for three sector times.
    setloc(10);  // the data track: nothing plays
    command(kPlay);
    g_cd_audio_log.clear();
    advance(3 * kCddaSector);
    EXPECT_TRUE(g_cd_audio_log.pushes.empty());

    command(kPause);
    EXPECT_EQ(g_cdrom.cdda_playing, 0);
}

}  // namespace KV_TEST_FILE
