/*
 * Tests two independent pieces of frame pacing: the schedule that spreads presents over a source
 * interval, and the tracker that learns how many VBlanks a game keeps each frame on screen. A
 * schedule is begun once per source frame; next then hands out due times and blend weights until
 * the interval is used up, while due and consume do the same job in two steps. Successive
 * intervals chain through chain_end, so begin depends on what the previous call left in the
 * struct. The tracker is called once per VBlank and returns the part of the way between two frames
 * that this VBlank covers, as lo and hi. Time is passed in as ticks, so no test waits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framegen/frame_schedule.h"

namespace {

// 1.2 MHz: a 60 Hz source interval is 20000 ticks and a 240 Hz present period 5000, both exact.
constexpr u64 kFreq = 1200000;
constexpr u64 kSource = 20000, kPresent = 5000;

struct Present {
    u64 due;
    float weight;
};

// Takes presents until the schedule refuses. With on_time set, the clock moves to one present
// period after each due time, which is when the next present falls due, so no present is late and
// none is skipped.
std::vector<Present> drain(FrameInterpolationSchedule* s, u64 now_per_present_start, bool on_time)
{
    std::vector<Present> out;
    u64 due = 0;
    float weight = 0;
    u64 now = now_per_present_start;
    while (frame_interpolation_schedule_next(s, now, &due, &weight)) {
        out.push_back({due, weight});
        if (on_time)
            now = due + kPresent;
    }
    return out;
}

}  // namespace

TEST(FrameInterpolationSchedule, SixtyToTwoFortySpreadsFourPresentsAndChainsTheNextInterval)
{
    FrameInterpolationSchedule s{};
    const u64 t0 = 1000000;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, t0, kFreq, 60.0, 240.0), 1);
    std::vector<Present> first = drain(&s, t0 + kPresent, true);
    ASSERT_EQ(first.size(), 4u);
    const float weights[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(first[i].due, t0 + kPresent * (i + 1)) << i;
        EXPECT_FLOAT_EQ(first[i].weight, weights[i]) << i;
    }
    EXPECT_EQ(frame_interpolation_schedule_end(&s), t0 + kSource);

    // The next interval begins at the end of the last one; its first present falls one period after it.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, t0 + kSource + 3, kFreq, 60.0, 240.0), 1);
    EXPECT_DOUBLE_EQ(s.interval_start, static_cast<double>(t0 + kSource));
    std::vector<Present> second = drain(&s, t0 + kSource + kPresent, true);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0].due, t0 + kSource + kPresent);
    EXPECT_FLOAT_EQ(second[0].weight, 0.25f);
    EXPECT_EQ(second[3].due, t0 + 2 * kSource);
}

TEST(FrameInterpolationSchedule, APauseOfMoreThanFourIntervalsRestartsAtNow)
{
    FrameInterpolationSchedule s{};
    const u64 t0 = 1000000;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, t0, kFreq, 60.0, 240.0), 1);
    drain(&s, t0 + kPresent, true);
    // Four intervals after the chain's end still continue it; one tick more restarts.
    FrameInterpolationSchedule kept = s;
    ASSERT_EQ(frame_interpolation_schedule_begin(&kept, t0 + kSource + 4 * kSource, kFreq, 60.0, 240.0), 1);
    EXPECT_DOUBLE_EQ(kept.interval_start, static_cast<double>(t0 + kSource));
    const u64 later = t0 + kSource + 4 * kSource + 1;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, later, kFreq, 60.0, 240.0), 1);
    EXPECT_DOUBLE_EQ(s.interval_start, static_cast<double>(later));
    EXPECT_DOUBLE_EQ(s.next_present, static_cast<double>(later + kPresent));
}

TEST(FrameInterpolationSchedule, ALateCallerGetsTheInterpolatedWeightOfNowAndAChainCatchesUp)
{
    FrameInterpolationSchedule s{};
    const u64 t0 = 1000000;
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, t0, kFreq, 60.0, 240.0, 0.5, 1.0), 1);
    u64 due = 0;
    float w = 0;
    // Called 7500 ticks late for the first present: it is shown now, at its fraction of the interval.
    ASSERT_EQ(frame_interpolation_schedule_next(&s, t0 + 12500, &due, &w), 1);
    EXPECT_EQ(due, t0 + 12500);
    // 12500 of 20000 ticks is 0.625 of the interval, so the weight is 0.5 + 0.5 x 0.625 = 0.8125.
    // The weight follows the moved due time and not the slot first planned.
    EXPECT_FLOAT_EQ(w, 0.5f + 0.5f * 0.625f) << "the weight runs from lo to hi";
    // Past the interval's end a present is lowered to the end.
    ASSERT_EQ(frame_interpolation_schedule_next(&s, t0 + 30000, &due, &w), 1);
    EXPECT_EQ(due, t0 + kSource);
    EXPECT_FLOAT_EQ(w, 1.0f);
    // A chained interval begun well into itself moves its next present to the last step not after now.
    FrameInterpolationSchedule c{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&c, t0, kFreq, 60.0, 240.0), 1);
    // The chain starts at t0 + 20000 with its first present at t0 + 25000. Now is t0 + 40100, so
    // three whole steps are skipped to reach t0 + 40000, leaving one present instead of a burst of
    // old ones.
    ASSERT_EQ(frame_interpolation_schedule_begin(&c, t0 + 2 * kSource + 100, kFreq, 60.0, 240.0), 1);
    EXPECT_DOUBLE_EQ(c.next_present, static_cast<double>(t0 + 2 * kSource));
}

TEST(FrameInterpolationSchedule, InvalidRatesClearTheSchedule)
{
    struct Case {
        u64 frequency;
        double source, target;
        const char* why;
    } cases[] = {
        {0, 60, 240, "no frequency"},
        {kFreq, 0.5, 240, "source below 1"},
        {kFreq, std::nan(""), 240, "source not finite"},
        {kFreq, 60, std::numeric_limits<double>::infinity(), "target not finite"},
        {kFreq, 60, 1001, "target above 1000"},
        {kFreq, 120, 60, "source above the target"},
        {kFreq, 60, -1, "negative target"},
        {500, 60, 600, "a present period under one tick"},
    };
    for (const Case& c : cases) {
        // A valid interval is begun first, so the zeros checked below must come from the failed
        // begin. With chain_end at 0, a later begin has no old chain to continue.
        FrameInterpolationSchedule s{};
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, kFreq, 60, 240), 1);
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, 2000, c.frequency, c.source, c.target), 0) << c.why;
        EXPECT_EQ(s.present_period, 0.0) << c.why;
        EXPECT_EQ(s.chain_end, 0.0) << c.why;
        u64 due = 7;
        EXPECT_EQ(frame_interpolation_schedule_next(&s, 3000, &due, nullptr), 0) << c.why;
        EXPECT_EQ(frame_interpolation_schedule_due(&s, 3000, 1e18, &due), 0) << c.why;
        EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u) << c.why;
    }
    // A null schedule is refused by begin and ignored by reset.
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, 0, kFreq, 60, 240), 0);
    frame_interpolation_schedule_reset(nullptr);
}

TEST(FrameInterpolationSchedule, TheDueCheckSkipsPassedPresentsWithinItsLimitAndConsumesNothing)
{
    FrameInterpolationSchedule s{};
    const u64 t0 = 1000000;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, t0, kFreq, 60.0, 240.0), 1);
    u64 due = 0;
    EXPECT_EQ(frame_interpolation_schedule_due(&s, t0 + kPresent - 1, 1e18, &due), 0) << "not yet";
    ASSERT_EQ(frame_interpolation_schedule_due(&s, t0 + kPresent, 1e18, &due), 1);
    EXPECT_EQ(due, t0 + kPresent);
    ASSERT_EQ(frame_interpolation_schedule_due(&s, t0 + kPresent, 1e18, &due), 1) << "still due: not consumed";
    // Checking and consuming are separate so that a caller can ask repeatedly and move on only
    // once it has presented. The next present is now t0 + 10000.
    frame_interpolation_schedule_consume(&s);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, t0 + kPresent, 1e18, &due), 0);
    // Far behind: the check moves to the last present at most now and at most the limit.
    ASSERT_EQ(frame_interpolation_schedule_due(&s, t0 + 19000, static_cast<double>(t0 + 16000), &due), 1);
    EXPECT_EQ(due, t0 + 15000);
    // The check above moved the next present to t0 + 15000 for good. Had it stayed at 10000, this
    // limit of 14000 would have let it through.
    EXPECT_EQ(frame_interpolation_schedule_due(&s, t0 + 19000, static_cast<double>(t0 + 14000), &due), 0)
        << "a limit before the next present holds it back whatever the time";
}

TEST(FrameFlipTracker, AGameFlippingEveryTwoVblanksGetsHalfTheWayPerVblank)
{
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    EXPECT_EQ(t.vblanks_per_flip, 1u);
    double lo = -1, hi = -1;
    // The first flip only starts counting; the second, two VBlanks later, sets two VBlanks per flip.
    frame_flip_tracker_vblank(&t, 1, &lo, &hi);
    EXPECT_EQ(t.flips, 1u);
    EXPECT_EQ(t.vblanks_per_flip, 1u);
    frame_flip_tracker_vblank(&t, 0, &lo, &hi);
    // The return value is the number of VBlanks since the flip, 0 on the flip itself. With two
    // VBlanks per flip each covers half: index 0 gives 0 to 0.5 and index 1 gives 0.5 to 1.
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 1, &lo, &hi), 0u);
    EXPECT_EQ(t.vblanks_per_flip, 2u);
    EXPECT_EQ(t.flips, 2u);
    EXPECT_DOUBLE_EQ(lo, 0.0);
    EXPECT_DOUBLE_EQ(hi, 0.5);
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, &lo, &hi), 1u);
    EXPECT_DOUBLE_EQ(lo, 0.5);
    EXPECT_DOUBLE_EQ(hi, 1.0);
    // A VBlank beyond the flip period is clamped to the end.
    frame_flip_tracker_vblank(&t, 0, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 1.0);
    EXPECT_DOUBLE_EQ(hi, 1.0);
}

TEST(FrameFlipTracker, AFlipPeriodAboveFourCountsAsFourAndTheCountersSaturate)
{
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    double lo, hi;
    frame_flip_tracker_vblank(&t, 1, &lo, &hi);
    // Six VBlanks without a flip and then the flip make seven. Limited to four, the first VBlank
    // covers a quarter.
    for (int i = 0; i < 6; i++)
        frame_flip_tracker_vblank(&t, 0, &lo, &hi);
    frame_flip_tracker_vblank(&t, 1, &lo, &hi);
    EXPECT_EQ(t.vblanks_per_flip, 4u) << "seven VBlanks on screen count as four";
    EXPECT_DOUBLE_EQ(hi, 0.25);

    // Both counters stop at their largest value. Wrapping to 0 would make a frame held for very
    // long look newly flipped.
    t.since_flip = 65535;
    frame_flip_tracker_vblank(&t, 0, &lo, &hi);
    EXPECT_EQ(t.since_flip, 65535u);
    t.flips = 0xFFFFFFFFu;
    frame_flip_tracker_vblank(&t, 1, &lo, &hi);
    EXPECT_EQ(t.flips, 0xFFFFFFFFu);
    // One VBlank or more after the flip, a period of one is already over, so lo is 1. Dividing by
    // the stored 0 would give no usable range.
    t.vblanks_per_flip = 0;  // a zero reads as one
    frame_flip_tracker_vblank(&t, 0, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 1.0);

    // Without a tracker the outputs are still written, as the whole way from 0 to 1.
    EXPECT_EQ(frame_flip_tracker_vblank(nullptr, 1, &lo, &hi), 0u);
    EXPECT_DOUBLE_EQ(lo, 0.0);
    EXPECT_DOUBLE_EQ(hi, 1.0);
}

TEST(FrameFlipTracker, ANewFrameIsAChangeAMissingSourceAHintOrAMovedDisplay)
{
    // The first row is the only one with nothing new: no flag set and the display still at 0,240.
    // Each other row changes exactly one input from it, so each condition is shown to be enough
    // alone.
    struct Case {
        int changed, no_source, hint;
        u32 x, y, last_x, last_y;
        int want;
    } cases[] = {
        {0, 0, 0, 0, 240, 0, 240, 0}, {1, 0, 0, 0, 240, 0, 240, 1},   {0, 1, 0, 0, 240, 0, 240, 1},
        {0, 0, 1, 0, 240, 0, 240, 1}, {0, 0, 0, 320, 240, 0, 240, 1}, {0, 0, 0, 0, 0, 0, 240, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_flip_is_new_frame(c.changed, c.no_source, c.hint, c.x, c.y, c.last_x, c.last_y), c.want)
            << c.changed << c.no_source << c.hint << " " << c.x << "," << c.y;
}
