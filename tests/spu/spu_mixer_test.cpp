#include "spu_fixture.h"

#include "core/diag_rings.h"
#include "spu/spu_mixer.h"
#include "spu/spu_state.h"

namespace spu_test {
namespace {

using SpuMixer = SpuFixture;

constexpr u32 kGuestSecond = 33868800;

SpuMixStats stats()
{
    SpuMixStats s;
    spu_get_mix_stats(&s);
    return s;
}

// CD frames whose left sample counts up from `first` and whose right sample is its negative.
std::vector<s16> counting_cd_frames(u32 count, u32 first = 0)
{
    std::vector<s16> f(2 * static_cast<size_t>(count));
    for (u32 i = 0; i < count; i++) {
        f[2 * i] = static_cast<s16>((first + i) & 0x7FFF);
        f[2 * i + 1] = static_cast<s16>(-static_cast<s16>((first + i) & 0x7FFF));
    }
    return f;
}

TEST_F(SpuMixer, OutputRingAdvancesAt44100FramesPerSecondOfGuestTime)
{
    write(kCtrl, kCtrlEnable);
    spu_output_flush();
    psx_advance_cycles(767);
    read(kStatus);
    EXPECT_EQ(spu_output_available(), 0u) << "767 cycles owe no frame";
    psx_advance_cycles(1);
    read(kStatus);
    EXPECT_EQ(spu_output_available(), 1u) << "the 768th cycle completes one";

    // What is not a whole frame stays owed.
    psx_advance_cycles(1000);
    read(kStatus);
    EXPECT_EQ(spu_output_available(), 2u);
    psx_advance_cycles(535);
    read(kStatus);
    EXPECT_EQ(spu_output_available(), 2u);
    psx_advance_cycles(1);
    read(kStatus);
    EXPECT_EQ(spu_output_available(), 3u) << "1000 + 536 cycles are two frames";

    // One second of guest time renders 44,100 frames; the ring keeps the newest 16,384 of them.
    spu_output_flush();
    u64 before = stats().render_frames, drops = spu_output_overflow_drops();
    psx_advance_cycles(kGuestSecond);
    read(kStatus);
    EXPECT_EQ(stats().render_frames - before, 44100u);
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops() - drops, 44100u - 16384u);
}

TEST_F(SpuMixer, FullOutputRingLosesItsOldestFrame)
{
    // Each output frame carries its CD frame's number, so the survivors can be told apart.
    write(kCtrl, kCtrlEnable | kCtrlCd);
    write(kCdL, 0x7FFF);
    write(kMainL, 0x3FFF);
    std::vector<s16> cd = counting_cd_frames(16385, 100);
    spu_cd_audio_push(cd.data(), 16385);
    spu_output_flush();
    run_frames(16384);
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops(), 0u);
    run_frames(1);
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops(), 1u) << "the 16,385th frame pushed the oldest out";
    s16 first[2];
    spu_output_pop(first, 1);
    EXPECT_EQ(first[0], mul15(0x7FFE, mul15(0x7FFF, 101))) << "the oldest frame left is CD frame 101";

    spu_output_drop(16000);
    EXPECT_EQ(spu_output_available(), 383u);
    spu_output_drop(1000);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(spu_output_pop(first, 1), 0u);
}

TEST_F(SpuMixer, OutputGateStopsQueueingButTheSpuStillRuns)
{
    static int s_gate_calls;
    s_gate_calls = 0;
    spu_set_output_gate([]() {
        s_gate_calls++;
        spu_read(kStatus);  // touching the SPU from inside a render must not recurse
        return 1;
    });
    write(kIrqAddr, 0x0200 / 8);
    write(kTransferAddr, 0x7FFF0 / 8);
    write(kMbase, 0xF000);
    write(kCtrl, kCtrlEnable | kCtrlIrq);
    u64 before = stats().render_frames;
    run_frames(300);
    EXPECT_EQ(stats().render_frames - before, 300u) << "frames are rendered";
    EXPECT_EQ(spu_output_available(), 0u) << "but none is queued";
    EXPECT_EQ(s_gate_calls, 1) << "the gate is asked once per catch-up";
    EXPECT_EQ(i_stat & (1u << 9), 1u << 9) << "the capture buffers still hit the IRQ address";
    EXPECT_EQ(read(kStatus) & 0x800, 0x800) << "and the capture position moved into the upper half";

    spu_set_output_gate([]() { return 0; });
    run_frames(3);
    EXPECT_EQ(spu_output_available(), 3u);
}

TEST_F(SpuMixer, CdPushKeepsTheNewestFramesOfAFullRing)
{
    std::vector<s16> cd = counting_cd_frames(400000);
    spu_cd_audio_push(cd.data(), 400000);
    EXPECT_EQ(stats().cd_frame_count, 352800u);
    EXPECT_EQ(stats().cd_overflow_frames, 47200u);
    EXPECT_EQ(stats().cd_push_frames, 352800u);

    write(kCtrl, kCtrlEnable);
    run_frames(1);
    EXPECT_EQ(ram16(0x000), 47200 & 0x7FFF) << "the first frame played is pushed frame 47,200 (left capture)";
    EXPECT_EQ(static_cast<s16>(ram16(0x400)), -(47200 & 0x7FFF)) << "right capture";

    // A push that does not fit pushes the oldest queued frames out.
    std::vector<s16> more = counting_cd_frames(11, 9000);
    spu_cd_audio_push(more.data(), 11);
    EXPECT_EQ(stats().cd_frame_count, 352800u);
    EXPECT_EQ(stats().cd_overflow_frames, 47200u + 10u);
    run_frames(1);
    EXPECT_EQ(ram16(0x002), (47200 + 11) & 0x7FFF) << "frames 47,201 to 47,210 were given up";

    spu_cd_audio_push(nullptr, 5);
    spu_cd_audio_push(more.data(), 0);
    EXPECT_EQ(stats().cd_frame_count, 352800u - 1);
    spu_cd_audio_reset();
    EXPECT_EQ(stats().cd_frame_count, 0u);
    EXPECT_EQ(stats().cd_overflow_frames, 0u);
    EXPECT_EQ(stats().cd_push_frames, 0u);
}

TEST_F(SpuMixer, CdAudioIsHeardWithBit0AndReachesTheReverbOnlyWithBit2)
{
    struct Case {
        const char* rule;
        u16 ctrl;
        bool heard, reverb;
    } cases[] = {
        {"bit 0 clear: consumed and captured, not heard", kCtrlEnable | kCtrlReverb, false, false},
        {"bit 0 alone: heard, no reverb", kCtrlEnable | kCtrlReverb | kCtrlCd, true, false},
        {"bit 2 alone: neither", kCtrlEnable | kCtrlReverb | kCtrlCdReverb, false, false},
        {"bits 0 and 2: heard and into the reverb", kCtrlEnable | kCtrlReverb | kCtrlCd | kCtrlCdReverb, true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        // Reverb: a work area at 0x78000 whose same-side reflection takes the whole input.
        write(kMbase, 0xF000);
        write(0x1F801DFC, 0x7FFF);  // vLIN
        write(0x1F801DC4, 0x7FFF);  // vIIR
        write(0x1F801DD4, 0x0100);  // mLSAME
        write(kCdL, 0x7FFF);
        write(kCdR, 0x7FFF);
        write(kMainL, 0x3FFF);
        write(kMainR, 0x3FFF);
        write(kCtrl, c.ctrl);
        std::vector<s16> cd(2 * 20, 0x4000);
        spu_cd_audio_push(cd.data(), 20);
        spu_output_flush();
        run_frames(10);
        std::vector<s16> out = pop_all();
        int want = c.heard ? mul15(0x7FFE, mul15(0x7FFF, 0x4000)) : 0;
        EXPECT_EQ(out[2 * 9], want) << c.rule;
        EXPECT_EQ(stats().cd_frame_count, 10u) << c.rule << ": the ring is consumed either way";
        EXPECT_EQ(ram16(0x000), 0x4000) << c.rule << ": the capture buffer holds the raw CD sample";
        bool wet = false;
        for (u32 a = 0x78000; a < 0x80000 && !wet; a += 2)
            wet = ram16(a) != 0;
        EXPECT_EQ(wet, c.reverb) << c.rule;
    }
}

TEST_F(SpuMixer, EmptyCdRingFeedsSilenceAndCountsUnderflowOnceAudioHasArrived)
{
    write(kCtrl, kCtrlEnable | kCtrlCd);
    run_frames(10);
    EXPECT_EQ(stats().cd_underflow_frames, 0u) << "nothing ever pushed: no underflow";
    std::vector<s16> cd = counting_cd_frames(4, 1);
    spu_cd_audio_push(cd.data(), 4);
    run_frames(10);
    EXPECT_EQ(stats().cd_underflow_frames, 6u);
    write(kCtrl, kCtrlEnable);
    run_frames(10);
    EXPECT_EQ(stats().cd_underflow_frames, 6u) << "not counted while CD audio is off";
}

TEST_F(SpuMixer, DisabledSpuRendersSilenceAndLeavesTheCdRingToFill)
{
    std::vector<s16> cd = counting_cd_frames(SPU_CD_RING_FRAMES, 1);
    spu_cd_audio_push(cd.data(), SPU_CD_RING_FRAMES);
    write(kCdL, 0x7FFF);
    write(kMainL, 0x3FFF);
    write(kCtrl, kCtrlCd);  // CD enabled, SPU off
    spu_output_flush();
    run_frames(100);
    std::vector<s16> out = pop_all();
    ASSERT_EQ(out.size(), 200u);
    for (s16 s : out)
        ASSERT_EQ(s, 0);
    EXPECT_EQ(stats().cd_frame_count, SPU_CD_RING_FRAMES) << "nothing consumes the ring";
    EXPECT_EQ(ram16(0), 0) << "no capture writes";
    std::vector<s16> more = counting_cd_frames(5);
    spu_cd_audio_push(more.data(), 5);
    EXPECT_EQ(stats().cd_overflow_frames, 5u);
}

TEST_F(SpuMixer, ClockThatGoesBackStartsAgainFromThere)
{
    write(kCtrl, kCtrlEnable);
    run_frames(200);
    spu_output_flush();
    psx_cycle_count -= 100000;  // as a state load sets the counter
    read(kStatus);
    EXPECT_EQ(spu_output_available(), 0u);
    run_frames(2);
    EXPECT_EQ(spu_output_available(), 2u);
}

// A counter moved far ahead at once (a forged state whose counter comes after its sound) restarts the
// count there, where rendering everything owed would take minutes; ten seconds are still rendered.
TEST_F(SpuMixer, ClockThatJumpsFarAheadStartsAgainFromThere)
{
    write(kCtrl, kCtrlEnable);
    run_frames(2);
    spu_output_flush();
    const u64 before = stats().render_frames;
    psx_cycle_count += 3600ull * kGuestSecond + 100;
    read(kStatus);
    EXPECT_EQ(stats().render_frames, before) << "an hour is not rendered";
    EXPECT_EQ(psx_get_cycle_count() - spu_mixer_clock(), 100u) << "the part of a frame stays owed";
    run_frames(2);
    EXPECT_EQ(spu_output_available(), 2u);

    psx_cycle_count += 10ull * kGuestSecond - 100;
    read(kStatus);
    EXPECT_EQ(stats().render_frames - before, 10u * 44100 + 2) << "ten seconds are";
}

// A room of the tests' own for the reverb block at 0x1F801DC0, its 32 registers in order, every tap
// within the first 0x5800 bytes of a 64 KiB work area at 0x70000.
constexpr u16 kRoom[32] = {
    0x0020, 0x0010, 0x5000, 0x4000, 0x3000, 0x2000, 0x1000, 0x6000, 0x4000, 0x3000, 0x0400,
    0x0500, 0x03F0, 0x04E0, 0x03C0, 0x04C0, 0x0380, 0x0480, 0x0600, 0x0700, 0x0350, 0x0450,
    0x0300, 0x0420, 0x0680, 0x0780, 0x0800, 0x0900, 0x0A00, 0x0B00, 0x6000, 0x5800,
};
constexpr u32 kWorkArea = 0x70000;

// What one run leaves to compare: every output sample, the steps after which the IRQ was raised, the
// events, sound RAM, the registers and where each voice stands.
struct Rendered {
    std::vector<s16> out;
    std::vector<u32> irq_steps;
    std::vector<std::array<u32, 3>> events;
    std::vector<u8> ram;
    std::vector<u32> state;
    u64 stretch_frames = 0;
};

TEST_F(SpuMixer, StretchesOverArraysGiveTheFrameLoopsSoundAndInterrupts)
{
    // The reverb writes its work area and is heard; only reads it; neither (writes off, output volumes 0);
    // or writes it unheard.
    enum Reverb { kWrites, kReadsOnly, kSilent, kUnheard };
    // Which voices play: all of them (two loops, one sending to the reverb and one with a sweeping volume,
    // a one-shot, a noise voice and three that walk sound RAM stopped, two of them through the capture
    // buffers, one with a sweeping volume); the reverb-sending loop alone, so that nothing ends a stretch
    // early; that loop and a voice that plays the capture buffers as the mixer writes them; that loop and,
    // from the seventh catch-up on, one voice that plays and one that walks a block of a capture buffer
    // that loops on itself until the mixer writes over it; or none, only the three stopped voices walking.
    enum Voices { kAll, kLoop, kCapturePlayer, kCaptureLoop, kWalkers };
    struct Case {
        const char* what;
        Reverb reverb;
        u32 base;  // of the work area
        Voices voices;
        bool irq;
        u32 irq_address;
        bool raised;
    };
    // The last of the reverb's taps sits 0x5800 bytes into the work area; 4,600 bytes on, it reaches this
    // address in frame 4,600, late in a stretch of the catch-ups below.
    const u32 ahead = kWorkArea + 0x5800 + 4600;
    const Case cases[] = {
        {"IRQ off", kWrites, kWorkArea, kAll, false, 0, false},
        {"IRQ ahead of the reverb", kWrites, kWorkArea, kLoop, true, ahead, true},
        {"IRQ ahead of the reverb, all voices", kWrites, kWorkArea, kAll, true, ahead, true},
        {"IRQ ahead of the reverb, writes off", kReadsOnly, kWorkArea, kLoop, true, ahead, true},
        {"IRQ at the reverb's taps", kWrites, kWorkArea, kLoop, true, kWorkArea + 0x2400, true},
        {"IRQ in voice 1's capture buffer", kWrites, kWorkArea, kAll, true, 0x800 + 0x100, true},
        {"IRQ in a looping voice's data", kSilent, kWorkArea, kAll, true, 0x2010, true},
        {"IRQ where a stopped voice loops", kWrites, kWorkArea, kAll, true, kWorkArea, true},
        {"IRQ where nothing reads", kWrites, kWorkArea, kAll, true, 0x40000, false},
        {"IRQ where nothing reads, writes off", kReadsOnly, kWorkArea, kAll, true, 0x40000, false},
        {"IRQ where nothing reads, reverb silent", kSilent, kWorkArea, kAll, true, 0x40000, false},
        {"reverb written and not heard", kUnheard, kWorkArea, kAll, false, 0, false},
        {"a voice plays the capture buffers", kWrites, kWorkArea, kCapturePlayer, false, 0, false},
        {"voices loop on a block of a capture buffer", kWrites, kWorkArea, kCaptureLoop, false, 0, false},
        {"a work area over the capture buffers", kWrites, 0, kAll, false, 0, false},
        {"only stopped voices", kWrites, kWorkArea, kWalkers, false, 0, false},
    };
    // Catch-ups of every size, from one frame to more than a chunk.
    const u32 steps[] = {1, 2, 5, 17, 64, 255, 700, 2048, 2049, 3000, 3, 1, 128, 999, 7, 1500};
    constexpr u32 kRounds = 2;

    const bool histories = debug_histories_on();
    auto run = [&](const Case& c, bool frame_loop) {
        SetUp();
        debug_histories_set(true);
        spu_event_reset();
        spu_mixer_set_frame_loop_only(frame_loop);
        // A loop of three blocks, a one-shot of two, and a pattern over the reverb's work area.
        std::array<u8, 28> nib{};
        for (u32 b = 0; b < 5; b++) {
            for (u32 i = 0; i < 28; i++)
                nib[i] = static_cast<u8>((i * (b + 3) + b) & 0xF);
            const u8 flags[5] = {0x04, 0x00, 0x03, 0x00, 0x01};
            upload(b < 3 ? 0x2000 + 16 * b : 0x2100 + 16 * (b - 3),
                   adpcm_block(static_cast<u8>(0x14 + b), flags[b], nib));
        }
        std::vector<u8> area(0x10000);
        for (size_t i = 0; i < area.size(); i++)
            area[i] = static_cast<u8>(i * 7 + (i >> 9));
        upload(kWorkArea, area.data(), area.size());

        write(kMbase, static_cast<u16>(c.base / 8));
        // At the bottom of sound RAM the room shrinks to an eighth, its taps over the capture buffers.
        for (u32 r = 0; r < 32; r++) {
            const bool address = r < 2 || (r >= 10 && r < 30);
            write(0x1F801DC0 + 2 * r, c.base == 0 && address ? kRoom[r] / 8 : kRoom[r]);
        }
        const bool heard = c.reverb != kSilent && c.reverb != kUnheard;
        write(kVlout, heard ? 0x3000 : 0);
        write(kVrout, heard ? 0xD000 : 0);
        write(kMainL, 0x3FFF);
        write(kMainR, 0x8020);  // sweeping up
        write(kCdL, 0x2000);
        write(kCdR, 0x1800);
        // Bit 8 clear in every CD sample: the capture buffers' blocks hold no loop end, so a voice that plays
        // them goes on through them.
        std::vector<s16> cd(2 * 30000);
        for (size_t i = 0; i < cd.size(); i++)
            cd[i] = static_cast<s16>((i * 37) & 0xFEFF);
        // Frame 0x80 writes a self-looping block's flags (0x07) at 0x100 of the CD-left buffer; frame 0x280
        // writes over them with none.
        cd[2 * 0x80] = 0x0700;
        cd[2 * 0x280] = 0;
        spu_cd_audio_push(cd.data(), 30000);

        struct Voice {
            u32 v, start;
            u16 pitch, vol_l, vol_r;
        };
        const Voice voices[] = {{0, 0x2000, 0x1000, 0x3000, 0x2000},  {1, 0x2000, 0x0C00, 0x8030, 0x1000},
                                {3, 0x2100, 0x1800, 0x2000, 0x2000},  {5, 0x2000, 0x1000, 0x0400, 0x0300},
                                {6, 0, 0x1000, 0x0800, 0x0800},       {8, 0x7FF00, 0x3FFF, 0x8040, 0x1000},
                                {10, c.base, 0x3000, 0x1000, 0x1000}, {9, 0, 0x2000, 0, 0}};
        u16 key_on = 0;
        for (const Voice& v : voices) {
            const bool walker = v.v >= 8;
            const bool plays = c.voices == kAll                                ? v.v != 6
                               : c.voices == kLoop || c.voices == kCaptureLoop ? v.v == 0
                               : c.voices == kWalkers                          ? walker
                                                                               : v.v == 0 || v.v == 6;
            if (!plays)
                continue;
            key_on |= v.v == 9 ? 0 : static_cast<u16>(1u << v.v);
            write(voice_reg(v.v, kStart), static_cast<u16>(v.start / 8));
            write(voice_reg(v.v, kPitch), v.pitch);
            write(voice_reg(v.v, kVolL), v.vol_l);
            write(voice_reg(v.v, kVolR), v.vol_r);
            write(voice_reg(v.v, kAdsrLo), 0x0F00);
            write(voice_reg(v.v, kAdsrHi), 0x0000);
        }
        write(kEonLo, 1u << 0 | 1u << 6);
        write(kNonLo, 1u << 5);
        write(kKonLo, key_on);
        // Voices 8 and 10 stop at once and walk on from where they started (8 across the top of sound RAM
        // into the capture buffers, 10 through the work area); 9 was never keyed on and walks from 0.
        write(kKoffLo, 1u << 8 | 1u << 10);
        write(kIrqAddr, static_cast<u16>(c.irq_address / 8));
        const u16 ctrl =
            kCtrlEnable | kCtrlCd | kCtrlCdReverb | (c.reverb == kWrites || c.reverb == kUnheard ? kCtrlReverb : 0);
        write(kCtrl, ctrl | (c.irq ? kCtrlIrq : 0));
        i_stat = 0;
        spu_output_flush();

        Rendered r;
        u32 step = 0;
        for (u32 round = 0; round < kRounds; round++) {
            for (u32 frames : steps) {
                if (c.voices == kCaptureLoop && step == 6) {
                    // Voice 7 plays the block that loops on itself and 11 walks it stopped, until the CD
                    // input writes over it (frame 640, in the catch-up that starts here at 344).
                    for (u32 v : {7u, 11u}) {
                        write(voice_reg(v, kStart), 0x100 / 8);
                        write(voice_reg(v, kPitch), 0x1000);
                        write(voice_reg(v, kVolL), 0x1000);
                        write(voice_reg(v, kAdsrLo), 0x0F00);
                    }
                    write(kKonLo, 1u << 7 | 1u << 11);
                    write(kKoffLo, 1u << 11);
                }
                run_frames(frames);
                std::vector<s16> out = pop_all();
                r.out.insert(r.out.end(), out.begin(), out.end());
                if (i_stat & (1u << 9)) {
                    // Acknowledged and armed again, as a driver does, so the next pass raises it again.
                    r.irq_steps.push_back(step);
                    i_stat = 0;
                    write(kCtrl, ctrl);
                    write(kCtrl, ctrl | kCtrlIrq);
                }
                step++;
            }
        }
        std::vector<SpuEvent> events(spu_event_total());
        events.resize(spu_event_get(events.data(), static_cast<u32>(events.size())));
        for (const SpuEvent& e : events)
            r.events.push_back({e.kind, e.v, e.addr});
        r.ram.resize(SPU_RAM_BYTES);
        spu_ram_peek(0, r.ram.data(), SPU_RAM_BYTES);
        r.state.assign(g_spu.spu_regs, g_spu.spu_regs + 256);
        for (u32 i = 0; i < SPU_ALL_VOICES; i++) {
            const SpuVoice& v = g_spu.voices[i];
            const SpuSweep* sweep = g_spu.sweep_voice_env[i];
            r.state.insert(r.state.end(), {static_cast<u32>(v.active), v.cur_addr, v.repeat_addr, v.flags,
                                           static_cast<u32>(v.sample_idx), v.phase, static_cast<u32>(v.env),
                                           static_cast<u32>(sweep[0].level), static_cast<u32>(sweep[0].counter),
                                           static_cast<u32>(sweep[1].level)});
        }
        r.state.insert(r.state.end(),
                       {g_spu.endx_latch, g_spu.capture_pos, g_spu.noise_lfsr, g_spu.rev_cur, g_spu.rev_phase,
                        static_cast<u32>(g_spu.rev_in_hold_l), static_cast<u32>(g_spu.rev_in_hold_r),
                        static_cast<u32>(g_spu.rev_out_l), static_cast<u32>(g_spu.rev_out_r)});
        r.stretch_frames = spu_mixer_stretch_frames();
        spu_mixer_set_frame_loop_only(false);
        debug_histories_set(histories);
        return r;
    };

    for (const Case& c : cases) {
        const Rendered frames = run(c, true);
        const Rendered arrays = run(c, false);
        EXPECT_EQ(frames.stretch_frames, 0u) << c.what;
        EXPECT_GT(arrays.stretch_frames, 0u) << c.what << ": some stretches rendered over arrays";
        EXPECT_EQ(arrays.irq_steps, frames.irq_steps) << c.what;
        EXPECT_EQ(frames.irq_steps.empty(), !c.raised) << c.what;
        EXPECT_TRUE(arrays.out == frames.out) << c.what << ": the sound";
        EXPECT_TRUE(arrays.events == frames.events) << c.what << ": the events";
        EXPECT_TRUE(arrays.ram == frames.ram) << c.what << ": sound RAM";
        EXPECT_TRUE(arrays.state == frames.state) << c.what << ": the registers and the voices";
    }
}

}  // namespace
}  // namespace spu_test
