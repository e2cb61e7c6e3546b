/*
 * Checks how sound travels from the emulated SPU to the host: the SPU renders frames into an
 * output ring as guest time passes, a pump takes them out, and they go either into SDL's byte
 * queue (legacy mode) or into a resampler that a callback pulls from. The tests advance guest time
 * themselves, with SDL's dummy driver or no device at all, and compare counts of frames and bytes.
 * Most of this state belongs to the whole process, so the fixture resets it around each test. The
 * last test runs the full path for 20 seconds of guest time and examines the wave.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cycles.h"
#include "devices/interrupts.h"
#include "frontend/audio/audio_output.h"
#include "frontend/menus/host_osd.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "support/machine.h"

namespace {

constexpr u32 kCtrl = 0x1F801DAA, kMainL = 0x1F801D80, kMainR = 0x1F801D82, kKonLo = 0x1F801D88;
constexpr u32 kTransferAddr = 0x1F801DA6, kTransferData = 0x1F801DA8;

// Flags, counters and environment variables outlive a test, so a value left behind would change
// the next one. Counters that TearDown does not reset, such as g_legacy_underruns and
// g_turbo_audio_sink_frames, are compared as differences.
class AudioOutput : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        spu_init();
        unsetenv("KIVREL_AUDIO_LEGACY");
        // The legacy choice is cached when first read, so the cached answer has to be dropped as
        // well, and only after the variable is gone.
        audio_legacy_mode_forget();
    }
    void TearDown() override
    {
        audio_output_close();
        psx_set_midframe_audio_pump(nullptr);
        spu_set_output_gate(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("KIVREL_AUDIO_LEGACY");
        audio_legacy_mode_forget();
        audio_output_set_gate(AUDIO_GATE_OPEN);
        host_volume_set(100);
        // A test that stops at a failed assertion can leave a fade or a resync pending, which
        // would scale or swallow the frames of a later test's first pump.
        sdl_audio_fadein_left = 0;
        g_audio_cycle_resync = 0;
        g_audio_unmute_resync = 0;
    }

    // Opens SDL's dummy device (no sound card is touched) and pauses it, so that the test alone pulls
    // from the stream. With `own_pumps` the mid-frame hook is taken out and the test pumps by itself.
    void open_dummy(bool legacy, bool own_pumps, i32 buffer_ms = 180)
    {
        // SDL looks at this variable when its audio starts up, so it has to be set before the
        // open.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (legacy)
            setenv("KIVREL_AUDIO_LEGACY", "1", 1);
        audio_legacy_mode_forget();
        ASSERT_TRUE(audio_output_open(buffer_ms, false));
        ASSERT_NE(sdl_audio_device, 0u);
        // Left running, the dummy device would consume audio on its own thread in real time, and
        // the queue sizes compared below would depend on timing.
        psx_sdl_audio_set_paused(sdl_audio_device, 1);
        if (own_pumps)
            psx_set_midframe_audio_pump(nullptr);
    }

    // Renders `frames` SPU frames of guest time (the SPU enabled, silent).
    void render(u32 frames)
    {
        cpu.write16(kCtrl, 0x8000);
        // Guest time moves first, then the SPU renders what has fallen due: with the gate open and
        // no pump, render(100) leaves 100 frames in the ring.
        psx_advance_cycles(frames * SPU_CYCLES_PER_FRAME);
        spu_catch_up();
    }

    TempDir dir;
    CPUState cpu;
};

TEST_F(AudioOutput, LegacyModeFollowsTheVariable)
{
    // Unset, empty and texts that begin with 0 mean off. "0yes" shows that the test is not a
    // comparison with the whole text "0".
    struct Case {
        const char* value;
        bool legacy;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0yes", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("KIVREL_AUDIO_LEGACY", c.value, 1);
        else
            unsetenv("KIVREL_AUDIO_LEGACY");
        // Without this, the answer of the first round would come back in all the later ones.
        audio_legacy_mode_forget();
        EXPECT_EQ(audio_legacy_mode(), c.legacy) << (c.value ? c.value : "(unset)");
    }
    // The last round left the mode on. The variable now says off, but nothing is forgotten, so the
    // cached answer must stand.
    setenv("KIVREL_AUDIO_LEGACY", "0", 1);
    EXPECT_TRUE(audio_legacy_mode()) << "the choice is read once";
}

TEST_F(AudioOutput, WithoutADeviceThePumpStillDrainsTheSpu)
{
    // Two ways to end up without a device: headless asks for none, and in the second round an
    // unknown driver name makes the open fail. Both must leave the same state.
    for (bool headless : {true, false}) {
        setenv("SDL_AUDIODRIVER", "kivrel-no-such-driver", 1);
        EXPECT_FALSE(audio_output_open(180, headless));
        EXPECT_EQ(sdl_audio_device, 0u);
        // Starts at values the call must replace, which shows that the outputs are written even
        // when it returns 0.
        double fill = -1;
        int legacy = -1;
        EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, &legacy, nullptr), 0);
        EXPECT_EQ(fill, 0);
        EXPECT_EQ(legacy, 0);

        // A second of guest time: the VBlank pumps keep the ring from backing up.
        u64 drops = spu_output_overflow_drops();
        cpu.write16(kCtrl, 0x8000);
        // One second of the guest CPU clock yields 44,100 frames, far more than the 2,048 allowed
        // to remain, so the pumps must have run during the advance.
        psx_advance_cycles(33868800);
        EXPECT_LE(spu_output_available(), 2048u);
        EXPECT_EQ(spu_output_overflow_drops(), drops) << (headless ? "headless" : "no device");
        audio_output_close();
    }
    // Filled with a non-zero byte, so the zeros expected below can only come from the callback.
    std::vector<u8> silence(64, 0xAA);
    sdl_drc_callback(nullptr, silence.data(), 64);
    EXPECT_EQ(silence, std::vector<u8>(64, 0)) << "the pull callback gives silence while no resampler is ready";
}

TEST_F(AudioOutput, MutedGateKeepsTheSpuRunningButQueuesNothing)
{
    setenv("SDL_AUDIODRIVER", "kivrel-no-such-driver", 1);
    audio_output_open(180, true);
    // With no pump to drain the ring, its level shows directly what the SPU put there.
    psx_set_midframe_audio_pump(nullptr);
    audio_output_set_gate(AUDIO_GATE_MUTED);
    EXPECT_NE(spu_output_suppressed(), 0);
    render(100);
    EXPECT_EQ(spu_output_available(), 0u);
    audio_output_set_gate(AUDIO_GATE_OPEN);
    EXPECT_EQ(spu_output_suppressed(), 0);
    render(100);
    // 100 and not 200: the frames rendered while muted are gone, not held back for later.
    EXPECT_EQ(spu_output_available(), 100u);
}

TEST_F(AudioOutput, PumpMovesAtMost2048FramesAndSinksCountTheRest)
{
    open_dummy(true, true);
    // 5,000 frames exceed one pump's limit, so 5,000 - 2,048 = 2,952 have to go. Each delivered
    // frame takes 4 bytes in the queue, two 16-bit samples.
    render(5000);
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0u) << "the oldest 2,952 are dropped";
    EXPECT_EQ(psx_sdl_audio_queued_size(), 2048u * 4) << "2,048 frames are delivered";

    u64 sunk = g_turbo_audio_sink_frames;
    render(5000);
    sdl_audio_pump(true);
    EXPECT_EQ(g_turbo_audio_sink_frames - sunk, 5000u) << "dropped and popped frames both count as sunk";
    EXPECT_EQ(psx_sdl_audio_queued_size(), 2048u * 4) << "nothing reaches the device while sinking";
}

TEST_F(AudioOutput, LegacyQueueAbove200msDropsThePumpsFrames)
{
    open_dummy(true, true);
    // 44,100 frames of 4 bytes are 176,400 bytes a second, so 200 ms is 35,280 bytes. The limit
    // itself still accepts: 100 frames bring the queue to 35,680, and the next pump finds it above
    // the limit.
    std::vector<u8> zeros(35280, 0);
    ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, zeros.data(), 35280), 0);
    render(100);
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 35280u + 400) << "35,280 bytes queued: still delivered";
    render(100);
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 35280u + 400) << "above 35,280 bytes: this pump's frames are dropped";
    // The ring is emptied even when the queue refuses the frames, so stale audio does not pile up
    // in it.
    EXPECT_EQ(spu_output_available(), 0u);

    // An empty queue after audio has flowed is an underrun, and the pump delivers again.
    psx_sdl_audio_clear();
    u64 underruns = g_legacy_underruns;
    render(10);
    sdl_audio_pump(false);
    EXPECT_EQ(g_legacy_underruns - underruns, 1u);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 40u);

    // The first pump after a timing resync delivers nothing and clears the queue.
    g_audio_cycle_resync = 1;
    render(10);
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0u);
    // The pump clears the flag itself, so one resync costs one pump of audio.
    EXPECT_EQ(g_audio_cycle_resync, 0);
}

TEST_F(AudioOutput, FadeInAndHostVolumeScaleDeliveredFrames)
{
    // A fade of 1,764 frames over pumps of 735 frames.
    sdl_audio_fadein_left = 1764;
    std::vector<s16> chunk(2 * 735);
    // The gain grows by one per frame, out of 1,764, and carries over between pumps. The third
    // pump starts at 1,470 and reaches full level at its frame 294; the fourth is at full level
    // throughout.
    int first_gain[3] = {0, 735, 1470};
    for (int pump = 0; pump < 4; pump++) {
        // 17,640 is ten times the fade length, so each expected sample is a whole number, 10 x
        // gain, and rounding cannot blur the comparison.
        for (size_t i = 0; i < chunk.size(); i++)
            chunk[i] = static_cast<s16>(i & 1 ? -17640 : 17640);
        sdl_audio_fade_and_volume(chunk.data(), 735);
        for (int j = 0; j < 735; j++) {
            int gain = pump < 3 ? first_gain[pump] + j : 1764;
            if (gain > 1764)
                gain = 1764;
            ASSERT_EQ(chunk[2 * j], 17640 * gain / 1764) << "pump " << pump << ", frame " << j;
            ASSERT_EQ(chunk[2 * j + 1], -17640 * gain / 1764) << "pump " << pump << ", frame " << j;
        }
    }
    EXPECT_EQ(sdl_audio_fadein_left, 0u);

    // The fade has ended, so volume alone acts here. The odd values show the rounding: -1001 at 50
    // gives -500, toward zero, where an arithmetic shift would give -501.
    s16 v[4] = {1001, -1001, 32767, -32768};
    host_volume_set(100);
    sdl_audio_fade_and_volume(v, 2);
    EXPECT_EQ(v[0], 1001) << "volume 100 leaves samples alone";
    host_volume_set(50);
    sdl_audio_fade_and_volume(v, 2);
    EXPECT_EQ(v[0], 500) << "volume 50 halves, truncating";
    EXPECT_EQ(v[1], -500);
    EXPECT_EQ(v[2], 16383);
    EXPECT_EQ(v[3], -16384);
}

TEST_F(AudioOutput, PullModeReportsItsResamplerAndReopensCleanly)
{
    open_dummy(false, true, 120);
    double fill = -1, target = -1, correction = -1;
    u64 underruns = 1, drops = 1;
    int legacy = -1;
    i32 rate = 0;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &drops, &correction, &legacy, &rate), 1);
    EXPECT_EQ(target, 120);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(drops, 0u);

    // A later session builds its resampler again, with its own target.
    audio_output_close();
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // A target other than the first session's 120 would expose a resampler kept from before the
    // close.
    open_dummy(false, true, 240);
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(target, 240);

    // After a timing resync the pump delivers nothing and the next one re-bases the underrun count.
    render(100);
    g_audio_cycle_resync = 1;
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0u);
    // The resync passes through two flags: this pump trades g_audio_cycle_resync for
    // g_audio_unmute_resync, and the next one clears that.
    EXPECT_EQ(g_audio_unmute_resync, 1);
    render(10);
    sdl_audio_pump(false);
    EXPECT_EQ(g_audio_unmute_resync, 0);
}

// A 16-bit stereo PCM WAV file.
void write_wav(const std::string& path, const std::vector<s16>& samples, u32 rate)
{
    std::vector<unsigned char> b(44 + samples.size() * 2);
    auto put32 = [&](size_t at, u32 v) { psx_store_le32(b.data() + at, v); };
    auto put16 = [&](size_t at, u16 v) { psx_store_le16(b.data() + at, v); };
    std::memcpy(b.data(), "RIFF", 4);
    // The RIFF size leaves out its own 8-byte head: 44 - 8 = 36 bytes of header plus the samples.
    put32(4, static_cast<u32>(36 + samples.size() * 2));
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, rate);
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(b.data() + 36, "data", 4);
    put32(40, static_cast<u32>(samples.size() * 2));
    for (size_t i = 0; i < samples.size(); i++)
        put16(44 + 2 * i, static_cast<u16>(samples[i]));
    test_write_file(path, std::string(b.begin(), b.end()));
}

// Reads back a file written as above; fails the test on a header it does not expect.
std::vector<s16> read_wav(const std::string& path, u32* rate)
{
    std::string s = test_read_file(path);
    const u8* b = reinterpret_cast<const u8*>(s.data());
    EXPECT_GE(s.size(), 44u);
    // EXPECT_GE does not stop the function, and ASSERT cannot be used in one that returns a value,
    // so this return keeps the header reads inside the string.
    if (s.size() < 44)
        return {};
    EXPECT_EQ(s.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(s.compare(8, 8, "WAVEfmt "), 0);
    EXPECT_EQ(psx_load_le16(b + 20), 1) << "PCM";
    EXPECT_EQ(psx_load_le16(b + 22), 2) << "stereo";
    EXPECT_EQ(psx_load_le16(b + 34), 16) << "16-bit";
    *rate = psx_load_le32(b + 24);
    u32 bytes = psx_load_le32(b + 40);
    EXPECT_EQ(bytes, s.size() - 44);
    std::vector<s16> out(bytes / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<s16>(psx_load_le16(b + 44 + 2 * i));
    return out;
}

TEST_F(AudioOutput, LongRunWritesAWaveWithoutClippingOrGaps)
{
    // A voice loops one block of a sine, 28 samples a period, at full envelope.
    u8 block[16] = {0x01, 0x07};  // shift 1, filter 0; loop start, loop end and repeat
    // Each byte holds two signed 4-bit samples, the earlier one in the low half. An amplitude of 7
    // fits their range of -8 to 7: sample 7 is 7 and makes byte 5 0x70, sample 21 is -7 and is
    // stored as 9.
    for (int i = 0; i < 28; i++) {
        int n = static_cast<int>(std::lround(7 * std::sin(2 * 3.14159265358979 * i / 28)));
        block[2 + i / 2] |= static_cast<u8>((n & 0xF) << ((i & 1) * 4));
    }
    // SPU addresses are given in units of 8 bytes. The voice's start address below uses the same
    // value, so it plays the block uploaded here.
    cpu.write16(kTransferAddr, 0x1000 / 8);
    for (int i = 0; i < 16; i += 2)
        cpu.write16(kTransferData, static_cast<u16>(block[i] | (block[i + 1] << 8)));
    cpu.write16(kMainL, 0x3FFF);
    cpu.write16(kMainR, 0x3FFF);
    cpu.write16(0x1F801C00, 0x3FFF);
    cpu.write16(0x1F801C02, 0x3FFF);
    cpu.write16(0x1F801C04, 0x1000);
    cpu.write16(0x1F801C06, 0x1000 / 8);
    cpu.write16(0x1F801C08, 0x00FF);
    cpu.write16(0x1F801C0A, 0x1FC0);
    cpu.write16(kCtrl, 0x8000);
    // Key-on comes last, since it starts the voice with the address, pitch and envelope already
    // written.
    cpu.write16(kKonLo, 1);

    // The VBlank pumps push into the resampler; the test is the device, pulling 1,024 frames at a time.
    open_dummy(false, false);
    const int seconds = 20, slices = 200;
    std::vector<s16> wav;
    std::vector<u8> buf(4096);
    double owed = 0;
    // A slice is 5 ms and owes 220.5 frames. After five slices 1,102.5 are owed, one pull takes
    // 1,024 and 78.5 carry over, so the pulls keep to guest time on average.
    for (int n = 0; n < seconds * slices; n++) {
        psx_advance_cycles(33868800 / slices);
        owed += 44100.0 / slices;
        while (owed >= 1024) {
            // SDL holds the device lock around its callback; the test takes that role and locks
            // likewise.
            psx_sdl_audio_lock();
            sdl_drc_callback(nullptr, buf.data(), 4096);
            psx_sdl_audio_unlock();
            const s16* f = reinterpret_cast<const s16*>(buf.data());
            wav.insert(wav.end(), f, f + 2048);
            owed -= 1024;
        }
    }
    std::string path = dir.file("long_run.wav");
    write_wav(path, wav, 44100);

    u32 rate = 0;
    std::vector<s16> back = read_wav(path, &rate);
    EXPECT_EQ(rate, 44100u);
    ASSERT_EQ(back.size(), wav.size());
    ASSERT_GT(back.size(), 2u * 44100 * (seconds - 1));

    // Silence until the buffer first fills, a 3 ms fade-in, then the tone without a break.
    size_t start = 0;
    while (start < back.size() / 2 && back[2 * start] == 0 && back[2 * start + 1] == 0)
        start++;
    ASSERT_LT(start, 44100u / 2) << "sound starts within half a second";
    // 3 ms at 44,100 Hz is 132.3 frames, rounded up, so the checks start after the fade-in.
    start += 133;
    int peak = 0, quiet_run = 0, longest_quiet = 0;
    double sum_sq = 0;
    size_t frames = back.size() / 2;
    for (size_t i = start; i < frames; i++) {
        int l = back[2 * i], r = back[2 * i + 1];
        ASSERT_GT(l, -32768) << "clipped at frame " << i;
        ASSERT_LT(l, 32767) << "clipped at frame " << i;
        ASSERT_EQ(l, r) << "both channels carry the same voice";
        peak = std::max(peak, std::abs(l));
        quiet_run = std::abs(l) < 256 ? quiet_run + 1 : 0;
        longest_quiet = std::max(longest_quiet, quiet_run);
        sum_sq += static_cast<double>(l) * l;
    }
    EXPECT_LE(longest_quiet, 2) << "a 1,575 Hz tone is near 0 for a sample or two; longer is a gap";
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 20000);
    // Every 10 ms carries the tone at its full level.
    double rms = std::sqrt(sum_sq / (frames - start));
    // 441 frames hold 15.75 periods of the tone, so the level varies a little with the phase a
    // window starts at; the 5 % tolerance leaves room for that.
    for (size_t w = start; w + 441 <= frames; w += 441) {
        double s = 0;
        for (size_t i = w; i < w + 441; i++)
            s += static_cast<double>(back[2 * i]) * back[2 * i];
        ASSERT_NEAR(std::sqrt(s / 441), rms, rms * 0.05) << "window at frame " << w;
    }
    double fill = 0;
    u64 underruns = 1;
    psx_audio_out_stats(&fill, nullptr, &underruns, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(underruns, 0u);
    EXPECT_NEAR(fill, 180, 40) << "the fill level stays near its target";
}

}  // namespace
