// The audio trace's taps and event ring, and the SPU's debug records.
#include <gtest/gtest.h>

#include <vector>

#include "spu/audio_trace.h"
#include "spu/spu_debug.h"
#include "spu/spu_state.h"
#include "spu_fixture.h"

namespace {

// A frame is a left and right pair and counts once, whichever side passes the limit. The four
// frames here are (-32768, 0), (256, -256), (0, 0) and (257, 0): three are nonzero, and only the
// first and last are above 256, so two are audible.
TEST(AudioTrace, MagnitudesCountAsNonzeroAudibleAndPeakAtTheirLimits)
{
    audio_trace_init();
    // -32768 is the largest magnitude there is; exactly 256 is heard as nothing.
    const s16 frames[] = {-32768, 0, 256, -256, 0, 0, 257, 0};
    audio_trace_pcm(1, frames, 4);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.frames[1], 4u);
    EXPECT_EQ(st.nonzero[1], 3u);
    EXPECT_EQ(st.audible[1], 2u);
    // The peak is a magnitude, and 32768 does not fit a signed 16-bit value, so it has to be
    // widened before the sign is dropped.
    EXPECT_EQ(st.peak[1], 32768);
    EXPECT_EQ(st.frames[0], 0u) << "each tap counts alone";

    audio_trace_pcm(4, frames, 4);
    audio_trace_pcm(1, nullptr, 4);
    audio_trace_pcm(1, frames, 0);
    EXPECT_EQ(audio_trace_tap_total(1), 4u) << "a bad tap, no frames or no count is ignored";
    EXPECT_EQ(audio_trace_tap_total(9), 0u);

    // Silence counts as frames and nothing else, as zeros would.
    audio_trace_silence(1, 5);
    audio_trace_silence(4, 5);
    // A negative count adds nothing, so the total below is the 4 frames from before plus 5 silent
    // ones.
    audio_trace_silence(1, -1);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.frames[1], 9u);
    EXPECT_EQ(st.nonzero[1], 3u);
    EXPECT_EQ(st.audible[1], 2u);
    EXPECT_EQ(st.peak[1], 32768);
}

TEST(AudioTrace, EveryPlaceInALongRunCountsAlike)
{
    // The scan takes frames four at once and the rest one by one: each limit, on either side and at every
    // place of a run that has both parts, counts as it does alone.
    const s16 limits[][2] = {{-32768, 0}, {0, -32768}, {257, 0}, {0, -257}, {256, -256}, {1, 0}, {0, 0}};
    const u64 nonzero[] = {1, 1, 1, 1, 1, 1, 0}, audible[] = {1, 1, 1, 1, 0, 0, 0};
    const i32 peak[] = {32768, 32768, 257, 257, 256, 1, 0};
    for (u32 k = 0; k < 7; ++k)
        for (u32 at = 0; at < 11; ++at) {
            // Eleven frames are two groups of four and three left over: places 0 to 7 fall in the
            // groups, 8 to 10 in the remainder.
            std::vector<s16> frames(22, 0);
            frames[2 * at] = limits[k][0];
            frames[2 * at + 1] = limits[k][1];
            // Counts and peak build up across calls, so each placement needs a fresh start for its
            // expected values to hold.
            audio_trace_init();
            audio_trace_pcm(2, frames.data(), 11);
            AudioTraceStats st;
            audio_trace_get_stats(&st);
            EXPECT_EQ(st.nonzero[2], nonzero[k]) << "limit " << k << " at frame " << at;
            EXPECT_EQ(st.audible[2], audible[k]) << "limit " << k << " at frame " << at;
            EXPECT_EQ(st.peak[2], peak[k]) << "limit " << k << " at frame " << at;
        }
}

TEST(AudioTrace, EventsComeBackOldestFirstAndTheRingKeepsTheNewest)
{
    audio_trace_init();
    audio_trace_note_frame(7);
    for (u32 i = 0; i < 3; ++i)
        audio_trace_event(AUDIO_EVENT_REG, 0x1F801C00 + 2 * i, i);
    // Sized for the whole ring, because the second read below returns that many events.
    std::vector<AudioTraceEvent> out(AUDIO_TRACE_EVENTS);
    ASSERT_EQ(audio_trace_events_get(out.data(), 10), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].seq, i);
        EXPECT_EQ(out[i].b, i);
        EXPECT_EQ(out[i].frame, 7u) << "events carry the noted frame";
    }
    EXPECT_STREQ(audio_trace_event_kind_text(out[0].kind), "REG");
    EXPECT_STREQ(audio_trace_event_kind_text(99), "?");

    // Starting at 3 keeps i equal to the event's sequence number, so the last one written is
    // 599,999.
    for (u32 i = 3; i < 600000; ++i)
        audio_trace_event(AUDIO_EVENT_DMA, i, 0);
    EXPECT_EQ(audio_trace_events_total(), 600000u);
    // The count asked for is larger than the buffer; the result is limited to what the ring holds,
    // which is exactly the buffer's size.
    ASSERT_EQ(audio_trace_events_get(out.data(), 600000), AUDIO_TRACE_EVENTS);
    EXPECT_EQ(out[0].seq, 600000u - AUDIO_TRACE_EVENTS) << "the oldest events were overwritten";
    EXPECT_EQ(out[AUDIO_TRACE_EVENTS - 1].seq, 599999u);
}

TEST(AudioTrace, PumpStatisticsFollowTheirEventsAndInitKeepsTheRates)
{
    audio_trace_init();
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.queue_lowater, 0u) << "no low mark before the first RENDER";
    // The second value of a RENDER event is the queue level: 40, 12 and 25 leave a high mark of 40
    // and a low mark of 12.
    audio_trace_event(AUDIO_EVENT_RENDER, 800, 40);
    audio_trace_event(AUDIO_EVENT_RENDER, 800, 12);
    audio_trace_event(AUDIO_EVENT_RENDER, 800, 25);
    audio_trace_event(AUDIO_EVENT_SKIP, 9000, 0);
    audio_trace_event(AUDIO_EVENT_UNDERRUN, 2, 1);
    audio_trace_event(AUDIO_EVENT_MUTE, 0, 2);
    audio_trace_event(AUDIO_EVENT_UNMUTE, 1764, 2);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.pump_calls, 3u);
    EXPECT_EQ(st.queue_hiwater, 40u);
    EXPECT_EQ(st.queue_lowater, 12u);
    EXPECT_EQ(st.pump_skips, 1u);
    EXPECT_EQ(st.underruns, 1u);
    EXPECT_EQ(st.mute_events, 1u);
    EXPECT_EQ(st.unmute_events, 1u);
    EXPECT_EQ(st.events_total, 7u);

    audio_trace_set_tap_rate(2, 48000);
    audio_trace_set_tap_rate(2, 0);
    audio_trace_set_tap_rate(5, 22050);
    audio_trace_init();
    EXPECT_EQ(audio_trace_tap_rate(2), 48000) << "a rate of 0 is ignored, and init keeps the rates";
    // Tap 5 does not exist, so the 22,050 set above is dropped and the query answers with 44,100.
    EXPECT_EQ(audio_trace_tap_rate(5), 44100);
    // Since init leaves rates alone, tap 2 must be put back by hand or later tests in this process
    // would see 48,000.
    audio_trace_set_tap_rate(2, 44100);
}

class SpuDebug : public spu_test::SpuFixture {};

TEST_F(SpuDebug, RecordsShowRegistersLatchesAndOneGuestVoice)
{
    using namespace spu_test;
    // The block starts, ends and repeats its own loop, so voice 5 is still active when the records
    // are read.
    upload(0x1000, flat_block(0, 3, SPU_BLOCK_LOOP_START | SPU_BLOCK_LOOP_END | SPU_BLOCK_REPEAT));
    write(kCtrl, kCtrlEnable | kCtrlReverb);
    write(kMainL, 0x3000);
    write(kMainR, 0x8000 | 0x10);  // sweep mode
    // Addresses are written in units of 8 bytes: 0x0200 here reads back as byte address 0x1000 in
    // the global state.
    write(kIrqAddr, 0x0200);
    // Bit 15 selects a sweep. Only the left side of voice 5 has it, so its bit shows in the left
    // mask and not in the right.
    write(voice_reg(5, kVolL), 0x8000 | 0x20);
    write(voice_reg(5, kVolR), 0x1234);
    write(voice_reg(5, kPitch), 0x1000);
    write(voice_reg(5, kStart), 0x1000 / 8);
    write(voice_reg(5, kAdsrLo), 0x00FF);
    key_on(5);
    run_frames(10);

    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.ctrl, kCtrlEnable | kCtrlReverb);
    EXPECT_EQ(info.active_mask, 1u << 5);
    EXPECT_EQ(info.main_l, 0x3000) << "a fixed volume shows as its register (twice, halved)";
    EXPECT_EQ(info.key_on_count, 1u);
    EXPECT_GE(info.render_frames, 10u);

    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.main_r, 0x8010);
    EXPECT_EQ(g.irq_addr, 0x1000u);
    EXPECT_EQ(g.reverb_on, 1);
    EXPECT_EQ(g.active_mask, 1u << 5);
    EXPECT_EQ(g.sweep_l_mask, 1u << 5);
    EXPECT_EQ(g.sweep_r_mask, 0u);
    // Main left is fixed and main right sweeps, which sets bit 1 alone.
    EXPECT_EQ(g.main_sweep, 2u);

    SpuVoiceState v;
    spu_get_voice_state(5, &v);
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.vol_r, 0x1234);
    // A fixed volume's current level is twice its register: 0x1234 becomes 0x2468.
    EXPECT_EQ(v.vol_cur_r, 0x2468);
    EXPECT_EQ(v.start, 0x1000 / 8);

    // Starting from a copy of the live voice shows that the call clears the record instead of
    // leaving it untouched.
    SpuVoiceState none = v;
    spu_get_voice_state(30, &none);
    EXPECT_EQ(none.active, 0) << "a voice past the guest's 24 is all zero";
    EXPECT_EQ(none.vol_r, 0);
    EXPECT_EQ(none.vol_cur_r, 0);
    EXPECT_EQ(none.start, 0);
    EXPECT_EQ(none.cur_addr, 0u);
    // Null records must be tolerated; getting past these calls is the whole check.
    spu_debug_info(nullptr);
    spu_get_global_state(nullptr);
    spu_get_voice_state(0, nullptr);
}

}  // namespace
