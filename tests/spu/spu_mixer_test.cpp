#include "spu_fixture.h"

#include "spu/spu_mixer.h"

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

}  // namespace
}  // namespace spu_test
