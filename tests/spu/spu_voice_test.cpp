#include "spu/spu_gauss_table.h"
#include "spu/spu_voices.h"
#include "spu_fixture.h"

namespace spu_test {
namespace KV_TEST_FILE {

using SpuVoices = SpuFixture;

constexpr u32 kData = 0x1000;      // above the capture buffers at 0x000-0xFFF
constexpr u16 kFullGain = 0x3FFF;  // x 2 = 0x7FFE
constexpr u16 kAdsrHold = 0x1FC0;  // sustain rate 127 (the level never moves), release shift 0

// Pseudo-random nibbles, so every filter sees positive and negative steps.
std::array<u8, 28> nibbles(u32 seed)
{
    std::array<u8, 28> n;
    for (int i = 0; i < 28; i++) {
        seed = seed * 1103515245u + 12345u;
        n[i] = static_cast<u8>((seed >> 16) & 0xF);
    }
    return n;
}

TEST_F(SpuVoices, AdpcmBlocksDecodeByTheFilterTable)
{
    // Headers: every filter 0-4 at assorted shifts, filters 5-15 (decoded as filter 0) and shifts
    // 13-15 (decoded as 12). The history carries over from one block to the next.
    const u8 headers[] = {0x00, 0x0C, 0x14, 0x27, 0x33, 0x45, 0x4F, 0x53, 0xF0, 0x0D, 0x1E, 0x40, 0x31};
    s16 h1 = 0, h2 = 0;
    int rh1 = 0, rh2 = 0;
    u32 seed = 7;
    for (u8 header : headers) {
        Block b = adpcm_block(header, 0, nibbles(seed++));
        s16 out[28];
        spu_adpcm_decode(b.data(), out, h1, h2);
        std::vector<int> want = reference_decode(b, rh1, rh2);
        for (int i = 0; i < 28; i++)
            ASSERT_EQ(out[i], want[i]) << "header 0x" << std::hex << int(header) << std::dec << " sample " << i;
        EXPECT_EQ(h1, rh1);
        EXPECT_EQ(h2, rh2);
    }
}

// The envelope a key-on with attack rate 0 (linear), decay shift 0 and sustain level 15 gives at each
// frame, before that frame's envelope step: the attack adds 7 << 11 a frame and tops out at 0x7FFF;
// the decay then moves once, by (-8 << 11) x level >> 15, below the sustain level, where rate 127 holds.
int envelope_before_frame(int k)
{
    if (k < 3)
        return k * (7 << 11);
    if (k == 3)
        return 0x7FFF;
    return 0x7FFF + ((-(8 << 11) * 0x7FFF) >> 15);
}

TEST_F(SpuVoices, PlaybackFollowsPitchCounterAndGaussianInterpolation)
{
    // Three blocks; the second marks the loop start, the third loops back to it.
    Block blocks[3] = {adpcm_block(0x12, 0, nibbles(1)), adpcm_block(0x27, 0x04, nibbles(2)),
                       adpcm_block(0x35, 0x03, nibbles(3))};
    for (int i = 0; i < 3; i++)
        upload(kData + 16 * i, blocks[i]);
    const u16 pitch = 0x0C00;
    write(kCtrl, kCtrlEnable);
    write(kMainL, kFullGain);
    write(kMainR, kFullGain);
    write(voice_reg(0, kVolL), kFullGain);
    write(voice_reg(0, kVolR), kFullGain);
    write(voice_reg(0, kPitch), pitch);
    write(voice_reg(0, kStart), kData / 8 + 1);  // odd: the even unit below is used
    write(voice_reg(0, kAdsrLo), 0x000F);
    write(voice_reg(0, kAdsrHi), kAdsrHold);
    key_on(0);
    spu_output_flush();

    const int frames = 300;
    run_frames(frames);
    std::vector<s16> out = pop_all();
    ASSERT_EQ(out.size(), 2u * frames);

    // The same walk done by hand: the counter's whole part picks the sample, bits 4-11 its weights.
    const s16* g = g_spu_gauss_table;
    auto block_played = [](int n) { return n == 0 ? 0 : 1 + (n - 1) % 2; };  // 0, 1, 2, 1, 2, ...
    std::vector<int> played;                                                 // every decoded sample, in playing order
    int h1 = 0, h2 = 0, next_block = 0;
    u32 phase = 0;
    int idx = 28, base = -28;
    auto s = [&](int k) { return base + k >= 0 ? played[base + k] : 0; };
    for (int f = 0; f < frames; f++) {
        if (idx >= 28) {
            std::vector<int> dec = reference_decode(blocks[block_played(next_block++)], h1, h2);
            played.insert(played.end(), dec.begin(), dec.end());
            base += 28;
            idx = 0;
        }
        u32 i = (phase >> 4) & 0xFF;
        int sample = static_cast<s16>(
            (g[0xFF - i] * s(idx - 3) + g[0x1FF - i] * s(idx - 2) + g[0x100 + i] * s(idx - 1) + g[i] * s(idx)) >> 15);
        int o = clamp16((sample * envelope_before_frame(f)) >> 15);
        int mixed = mul15(0x7FFE, clamp16(mul15(0x7FFE, o)));
        ASSERT_EQ(out[2 * f], mixed) << "frame " << f;
        ASSERT_EQ(out[2 * f + 1], mixed) << "frame " << f;
        phase += pitch;
        while (phase >= 0x1000 && idx < 28) {
            phase -= 0x1000;
            idx++;
        }
    }
    EXPECT_GT(next_block, 8) << "the loop ran several times";
    EXPECT_EQ(read(voice_reg(0, kLoop)), (kData + 16) / 8) << "the loop-start block set the loop register";
    EXPECT_EQ(read(kEndxLo) & 1, 1) << "the loop-end block set ENDX";
}

// One envelope checkpoint: after `frames` frames from key-on, the level reads `env`.
struct EnvPoint {
    u32 frames;
    int env;
};
struct EnvCase {
    const char* rule;
    u16 adsr_lo, adsr_hi;
    u32 key_off_after;  // 0: never
    std::vector<EnvPoint> points;
};

// The level after n frames of an exponential decrease: each frame, level += (step x level) >> 15.
int exp_decay_after(int from, int step, int n)
{
    int l = from;
    for (int i = 0; i < n; i++)
        l += (step * l) >> 15;
    return l;
}

TEST_F(SpuVoices, EnvelopesReachTheirLevelsAtTheirFrameCounts)
{
    // Decay shift 4 from 0x7FFF: (-8 << 7) x level >> 15 per frame until below (7 + 1) x 0x800.
    int decay_frames = 0;
    while (exp_decay_after(0x7FFF, -(8 << 7), decay_frames) >= 0x4000)
        decay_frames++;
    int sustain_start = exp_decay_after(0x7FFF, -(8 << 7), decay_frames);

    const EnvCase cases[] = {
        {"linear attack rate 20: +448 a frame, 0x7FFF on the 74th",
         20 << 8 | 0xFF,
         kAdsrHold,
         0,
         {{1, 448}, {73, 73 * 448}, {74, 0x7FFF}, {200, 0x7FFF}}},
        {"linear attack rate 52: +7 every 4th frame",
         52 << 8 | 0xFF,
         kAdsrHold,
         0,
         {{3, 0}, {4, 7}, {7, 7}, {400, 700}}},
        {"attack rate 127 never leaves 0", 127 << 8 | 0xFF, kAdsrHold, 0, {{1, 0}, {5000, 0}}},
        {"exponential attack rate 40: +14 a frame below 0x6000, then +7 every second frame",
         0x8000 | 40 << 8 | 0xFF,
         kAdsrHold,
         0,
         {{1755, 1755 * 14}, {1756, 1756 * 14}, {1757, 1756 * 14}, {1758, 1756 * 14 + 7}, {1760, 1756 * 14 + 14}}},
        {"exponential decay shift 4 down to sustain level 7, then held",
         0x0000 | 4 << 4 | 7,
         kAdsrHold,
         0,
         {{3, 0x7FFF}, {3 + static_cast<u32>(decay_frames), sustain_start}, {600, sustain_start}}},
        {"linear sustain decrease rate 40: -16 a frame down to 0, the voice stays on",
         0x00FF,
         0x4000 | 40 << 6,
         0,
         {{4, 0x7FFF}, {5, 0x7FFF - 16}, {4 + 2047, 0x7FFF - 2047 * 16}, {4 + 2048, 0}, {3000, 0}}},
        {"linear release shift 8: -64 a frame after key-off",
         0x00FF,
         kAdsrHold | 8,
         10,
         {{10, 0x7FFF}, {11, 0x7FFF - 64}, {10 + 511, 0x7FFF - 511 * 64}, {10 + 512, 0}}},
        {"release shift 31 never releases", 0x00FF, kAdsrHold | 31, 10, {{10, 0x7FFF}, {40000, 0x7FFF}}},
    };
    for (const EnvCase& c : cases) {
        SetUp();
        write(kCtrl, kCtrlEnable);
        write(voice_reg(4, kStart), kData / 8);
        write(voice_reg(4, kPitch), 0x1000);
        write(voice_reg(4, kAdsrLo), c.adsr_lo);
        write(voice_reg(4, kAdsrHi), c.adsr_hi);
        key_on(4);
        u32 done = 0;
        bool keyed_off = false;
        for (const EnvPoint& p : c.points) {
            if (c.key_off_after && !keyed_off && p.frames > c.key_off_after) {
                run_frames(c.key_off_after - done);
                done = c.key_off_after;
                key_off(4);
                keyed_off = true;
            }
            run_frames(p.frames - done);
            done = p.frames;
            EXPECT_EQ(read(voice_reg(4, kEnv)), p.env) << c.rule << ", after " << p.frames << " frames";
        }
    }
}

TEST_F(SpuVoices, LoopFlagsEndxAndKeyOff)
{
    write(kCtrl, kCtrlEnable);
    write(kMainL, kFullGain);
    write(kMainR, kFullGain);
    // Voice 0: one block with loop end and repeat, looping on itself. Voice 1: loop end alone.
    upload(kData, flat_block(0, 3, 0x07));
    upload(kData + 0x100, flat_block(0, 3, 0x01));
    for (u32 v = 0; v < 2; v++) {
        write(voice_reg(v, kVolL), kFullGain);
        write(voice_reg(v, kVolR), kFullGain);
        write(voice_reg(v, kPitch), 0x1000);
        write(voice_reg(v, kStart), (kData + 0x100 * v) / 8);
        write(voice_reg(v, kAdsrLo), 0x000F);
        write(voice_reg(v, kAdsrHi), kAdsrHold);
    }
    write(kKonLo, 0x3);
    EXPECT_EQ(read(kEndxLo), 0);
    run_frames(1);
    EXPECT_EQ(read(kEndxLo), 0x3) << "ENDX shows a loop-end block once decoded, before it has played";
    write(kKonLo, 0x1);
    EXPECT_EQ(read(kEndxLo), 0x2) << "a key-on clears its voice's ENDX bit";
    spu_event_reset();
    spu_output_flush();

    // Voice 1 plays its 28 samples (frames 1-28 since its key-on), then stops dead at the block change.
    run_frames(27);
    std::vector<s16> out = pop_all();
    ASSERT_EQ(out.size(), 2u * 27);
    EXPECT_NE(read(voice_reg(1, kEnv)), 0);
    run_frames(1);
    EXPECT_EQ(read(voice_reg(1, kEnv)), 0) << "loop end without repeat: level forced to 0";
    SpuEvent ev[8];
    u32 n = spu_event_get(ev, 8);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(ev[0].kind, SPU_EVENT_END_STOP);
    EXPECT_EQ(ev[0].v, 1);
    EXPECT_EQ(ev[0].addr, 0u) << "the repeat address jumped to (loop register 0)";
    u64 total = spu_event_total();
    key_off(1);
    EXPECT_EQ(spu_event_total(), total) << "the stopped voice is inactive: its key-off records nothing";

    // Voice 0 loops on its own block: END_LOOP at every block change, to the loop-start address.
    run_frames(28);
    n = spu_event_get(ev, 8);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ev[1].kind, SPU_EVENT_END_LOOP);
    EXPECT_EQ(ev[1].v, 0);
    EXPECT_EQ(ev[1].addr, kData);

    // A key-off keeps the voice sounding through its release: shift 0 takes -8 << 11 a frame from the
    // sustained 0x3FFF, so it sounds on the first frame and is silent from the second.
    key_off(0);
    spu_output_flush();
    run_frames(3);
    out = pop_all();
    ASSERT_EQ(out.size(), 6u);
    EXPECT_NE(out[0], 0) << "the frame after the key-off still sounds";
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(read(voice_reg(0, kEnv)), 0);
    n = spu_event_get(ev, 8);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(ev[2].kind, SPU_EVENT_KEYOFF);
    EXPECT_EQ(ev[3].kind, SPU_EVENT_END_LOOP) << "the block change of the first release frame, still active";
}

TEST_F(SpuVoices, PitchAboveFourteenBitsIsIgnored)
{
    write(kCtrl, kCtrlEnable);
    upload(kData, flat_block(0, 3, 0));
    upload(kData + 16, flat_block(0, 3, 0x01));
    write(voice_reg(0, kStart), kData / 8);
    write(voice_reg(0, kPitch), 0x4000);
    key_on(0);
    run_frames(200);
    EXPECT_EQ(read(kEndxLo) & 1, 0) << "pitch 0x4000 is 0: the voice never reaches its second block";
    write(voice_reg(0, kPitch), 0x5000);
    run_frames(28);
    EXPECT_EQ(read(kEndxLo) & 1, 0) << "0x5000 steps as 0x1000: the 28th step lands on the block change";
    run_frames(1);
    EXPECT_EQ(read(kEndxLo) & 1, 1);
}

TEST_F(SpuVoices, VoiceNeverKeyedOnWalksSoundRamAndHitsTheIrqAddress)
{
    // Voice 5 starts at address 0 after init; with a pitch of 0x1000 it fetches the block at 16 j on
    // frame 28 (j + 1). The block at 0x1040 is number 260.
    const u32 hit_frame = 28 * (0x1040 / 16 + 1);
    write(kIrqAddr, 0x1040 / 8);
    write(kTransferAddr, 0x7FFF0 / 8);
    write(kMbase, 0xF000);  // keep the reverb's reads away from the IRQ address
    write(kCtrl, kCtrlEnable | kCtrlIrq);
    write(voice_reg(5, kPitch), 0x1000);
    run_frames(hit_frame);
    EXPECT_EQ(i_stat & (1u << 9), 0u) << "frames 0.." << hit_frame - 1;
    run_frames(1);
    EXPECT_EQ(i_stat & (1u << 9), 1u << 9) << "the fetch on frame " << hit_frame;
    SpuEvent ev;
    spu_event_get(&ev, 1);
    EXPECT_EQ(ev.kind, SPU_EVENT_IRQ) << "an idle voice records no block events, only the interrupt";
    EXPECT_EQ(ev.addr, 0x1040u);
}

TEST_F(SpuVoices, AVoiceKeyedOnAgainAfterWalkingSilentBlocksPlaysAsAFreshOne)
{
    // A stopped voice's blocks are walked but not decoded, which is sound only while a key-on starts a
    // voice afresh: this is the case that would hear a history left over from the walk.
    write(kCtrl, kCtrlEnable);
    write(kMainL, kFullGain);
    write(kMainR, kFullGain);
    // A predicting block looping on itself, and a run of other predicting blocks ending in a stop.
    upload(kData, adpcm_block(0x37, 0x07, nibbles(11)));
    for (u32 b = 0; b < 6; b++)
        upload(kData + 0x100 + 16 * b, adpcm_block(0x26, b == 5 ? 0x01 : 0, nibbles(20 + b)));
    write(voice_reg(0, kVolL), kFullGain);
    write(voice_reg(0, kVolR), kFullGain);
    write(voice_reg(0, kPitch), 0x1000);
    write(voice_reg(0, kAdsrLo), 0x000F);
    write(voice_reg(0, kAdsrHi), kAdsrHold);
    auto play_looping_block = [&] {
        write(voice_reg(0, kStart), kData / 8);
        spu_output_flush();
        key_on(0);
        run_frames(3 * 28);
        return pop_all();
    };
    const std::vector<s16> fresh = play_looping_block();

    // Play the other blocks to their stop, then let the stopped voice walk on past them for a while.
    write(voice_reg(0, kStart), (kData + 0x100) / 8);
    key_on(0);
    run_frames(7 * 28);
    EXPECT_EQ(read(voice_reg(0, kEnv)), 0) << "the stop block ended the voice";
    EXPECT_EQ(read(kEndxLo) & 1, 1) << "its walk still reached a loop-end block";
    run_frames(10 * 28);

    EXPECT_EQ(play_looping_block(), fresh) << "the key-on took nothing over from the walk";
}

TEST_F(SpuVoices, AStoppedVoiceWalksAChunkAtOnceAsItsFramesWouldWalkIt)
{
    // A loop of three blocks (start, plain, end with repeat) and a lone end without repeat after it; then,
    // past blocks with no flags, two blocks that loop on themselves (with repeat, and an end without it).
    write(kCtrl, kCtrlEnable);
    upload(kData, flat_block(0, 1, 0x04));
    upload(kData + 16, flat_block(0, 1, 0x00));
    upload(kData + 32, flat_block(0, 1, 0x03));
    upload(kData + 48, flat_block(0, 1, 0x01));
    upload(kData + 0x800, flat_block(0, 1, 0x07));
    upload(kData + 0x810, flat_block(0, 1, 0x05));
    struct Case {
        u16 pitch;
        u32 start, phase, frames;
    };
    const Case cases[] = {
        {0x1000, kData, 0, 2048},
        {0x1000, kData, 0, 29},
        {0x0001, kData, 0xFFF, 700},
        {0x0FFF, kData + 16, 0x800, 1999},
        {0x1001, kData + 48, 0, 333},
        {0x3FFF, kData, 0x3FFE, 2048},
        {0, kData, 0, 10},
        {0x3FFF, kData + 64, 0x123, 2048},  // on through blocks with no flags
        {0x1000, kData + 64, 0, 5 * 28},    // up to a change due on the frame after the last
        {0x3FFF, kData + 0x800, 0, 2048},   // a block that loops on itself
        {0x1000, kData + 0x810, 0x10, 2048},
        {0x0FFF, 0x7FF00, 0x800, 2048},     // and over the top of sound RAM
        {0x2345, kData + 48, 0x30000, 97},  // a counter past the block's end, as only a crafted state holds
    };
    const u32 v = 2;
    for (const Case& c : cases) {
        auto start = [&] {
            SpuVoice& voice = g_spu.voices[v];
            voice = SpuVoice{};
            voice.cur_addr = c.start;
            voice.repeat_addr = kData + 16;
            voice.sample_idx = 28;
            voice.phase = c.phase;
            g_spu.endx_latch = 0;
            g_spu.spu_regs[v * 8 + SPU_VOICE_LOOP] = 0;
            g_spu.spu_regs[v * 8 + SPU_VOICE_PITCH] = c.pitch;
        };
        auto seen = [&] {
            const SpuVoice& voice = g_spu.voices[v];
            return std::vector<u32>{voice.cur_addr,
                                    voice.repeat_addr,
                                    voice.flags,
                                    static_cast<u32>(voice.sample_idx),
                                    voice.phase,
                                    g_spu.endx_latch,
                                    g_spu.spu_regs[v * 8 + SPU_VOICE_LOOP],
                                    voice.env_phase,
                                    static_cast<u32>(voice.env),
                                    static_cast<u32>(voice.env_counter)};
        };
        start();
        for (u32 i = 0; i < c.frames; i++)
            spu_voice_step(v);
        const std::vector<u32> stepped = seen();
        start();
        spu_voice_walk(v, c.frames);
        EXPECT_EQ(seen(), stepped) << "pitch 0x" << std::hex << c.pitch << ", phase 0x" << c.phase << std::dec << ", "
                                   << c.frames << " frames";
    }
}

TEST_F(SpuVoices, VolumeSweepsStepByTheRateRule)
{
    struct Case {
        const char* rule;
        u16 fixed_before;  // written first (bit 15 clear) to set the level
        u16 sweep;
        u32 frames;
        s16 level;
    } cases[] = {
        {"linear increase rate 0: +7 << 11 a frame", 0, 0x8000, 2, 2 * 7 * 2048},
        {"linear increase clamps at 0x7FFF", 0, 0x8000, 3, 0x7FFF},
        {"linear decrease rate 32 from 0x6000: -64 a frame", 0x3000, 0xA000 | 32, 10, 0x6000 - 640},
        {"exponential decrease rate 32 from 0x6000", 0x3000, 0xE000 | 32, 10,
         static_cast<s16>(exp_decay_after(0x6000, -64, 10))},
        {"negative phase: the magnitude rises from 0 and the level is negative", 0x3000, 0x9000, 1, -7 * 2048},
        {"linear increase rate 52: +7 every 4th frame", 0, 0x8000 | 52, 9, 14},
    };
    for (const Case& c : cases) {
        SetUp();
        write(kCtrl, kCtrlEnable);
        write(kMainL, c.fixed_before);
        write(kMainL, c.sweep);
        run_frames(c.frames);
        EXPECT_EQ(static_cast<s16>(read(kMainL)), c.level) << c.rule;
        EXPECT_EQ(static_cast<s16>(read(kCurMainL)), c.level) << c.rule;
    }

    // Voice sweeps move only in frames in which a voice is in use.
    SetUp();
    write(kCtrl, kCtrlEnable);
    write(voice_reg(9, kVolR), 0x8000);
    run_frames(5);
    EXPECT_EQ(read(0x1F801E00 + 4 * 9 + 2), 0) << "no voice in use: the voice sweeps stand still";
    write(voice_reg(2, kPitch), 0x1000);
    run_frames(2);
    EXPECT_EQ(read(0x1F801E00 + 4 * 9 + 2), 2 * 7 * 2048);
    EXPECT_EQ(read(voice_reg(9, kVolR)), 2 * 7 * 2048);
}

TEST_F(SpuVoices, NoiseVoicePlaysTheGenerator)
{
    // Noise shift 14, step 0: the timer loses 4 a frame and gains 8 when it goes negative, so the
    // generator moves every second frame, starting with the first.
    write(kCtrl, kCtrlEnable | (14 << 10));
    write(kMainL, kFullGain);
    write(kMainR, kFullGain);
    write(kNonLo, 1u << 3);
    write(voice_reg(3, kVolL), kFullGain);
    write(voice_reg(3, kVolR), kFullGain);
    write(voice_reg(3, kStart), kData / 8);
    write(voice_reg(3, kAdsrLo), 0x00FF);  // decay shift 15: the level stays at 0x7FFF
    write(voice_reg(3, kAdsrHi), kAdsrHold);
    key_on(3);
    spu_output_flush();
    run_frames(64);
    std::vector<s16> out = pop_all();

    u32 lfsr = 0;
    int timer = 0;
    for (int f = 0; f < 64; f++) {
        int env = f < 3 ? f * (7 << 11) : 0x7FFF;
        int o = clamp16((static_cast<s16>(lfsr) * env) >> 15);
        ASSERT_EQ(out[2 * f], mul15(0x7FFE, clamp16(mul15(0x7FFE, o)))) << "frame " << f;
        timer -= 4;
        if (timer < 0) {
            u32 fb = 1 ^ ((lfsr >> 15) & 1) ^ ((lfsr >> 12) & 1) ^ ((lfsr >> 11) & 1) ^ ((lfsr >> 10) & 1);
            lfsr = ((lfsr << 1) | fb) & 0xFFFF;
            timer += 0x20000 >> 14;
        }
    }
    EXPECT_NE(lfsr, 0u);
}

}  // namespace KV_TEST_FILE
}  // namespace spu_test
