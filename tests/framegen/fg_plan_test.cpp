/*
 * Tests the arithmetic that fits generated frames between two real ones, and the planning step
 * built on it. The helper tests pass in their own structs and times, so they need neither setup
 * nor a real clock. The planning tests work on two kinds of state: an FgPlanState zeroed by the
 * test, and module-wide values such as rates, counters and the published estimate, which the
 * fixture resets. A planning test sets the rates, fills FgPresentInputs, calls fg_plan_present and
 * then reads the result, the state and the counters. Names ending in _ns hold nanoseconds; the
 * breaker, ceiling, estimator and pace note work in seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framegen/fg_plan.h"

namespace {

// The reset before a test makes its counts absolute, so it can expect 4 refusals rather than 4
// more than before. The reset after it keeps its rates and method from reaching whatever runs
// next.
struct FgPlan : ::testing::Test {
    void SetUp() override { fg_plan_reset(); }
    void TearDown() override { fg_plan_reset(); }
    FgPlanCounters counters()
    {
        FgPlanCounters c{};
        fg_plan_counters(&c);
        return c;
    }
};

constexpr u64 kSec = 1000000000ull;

}  // namespace

TEST(FgPlanHelpers, SlotsCountTheRefreshesOneRealFrameSpans)
{
    // Period times refresh is rounded up with a small tolerance: 144 / 60 = 2.4 gives 3 slots, but
    // 60 / 59.94 = 1.001 stays at 1. One second at 100 Hz would be 100 slots and is capped at 64.
    // A zero or negative input gives 0.
    struct Case {
        double period, refresh;
        int slots;
    } cases[] = {
        {1.0 / 60, 60, 1},    {1.0 / 30, 60, 2}, {1.0 / 60, 144, 3}, {1.0, 100, 64},
        {1.0 / 59.94, 60, 1}, {0, 60, 0},        {1.0 / 60, 0, 0},   {-1, 60, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fg_slots(c.period, c.refresh), c.slots) << c.period << " s at " << c.refresh << " Hz";
    // The result can exceed the display's own rate, because it follows the rounded-up slot count:
    // 3 slots x 60 frames a second = 180. Without a period the refresh rate is returned unchanged.
    EXPECT_DOUBLE_EQ(fg_plan_hz(1.0 / 60, 144), 180.0) << "three slots spread over one real frame";
    EXPECT_DOUBLE_EQ(fg_plan_hz(0, 144), 144.0);
}

TEST(FgPlanHelpers, ThePlanFitsGeneratedFramesIntoTheSlotsAndTheBudget)
{
    // S is the slot count and L = S - 1, since one slot belongs to the real frame. K is how many
    // generated frames the time pays for: 0.85 / 30 s = 28.3 ms, less 10 ms already used, leaves
    // 18.3 ms, and at 2 ms each that is 9. The plan is the smallest of L, K and the ceiling in the
    // last argument.
    EXPECT_EQ(fg_plan(1.0 / 30, 60, 0.010, 0.002, 0.85, 15), 1) << "S 2, L 1, K 9: the slots bound it";
    EXPECT_EQ(fg_plan(1.0 / 10, 60, 0.010, 0.002, 0.85, 15), 5) << "S 6, L 5: the slots bound it";
    EXPECT_EQ(fg_plan(1.0 / 10, 60, 0.010, 0.002, 0.85, 3), 3) << "the ceiling bounds it";
    // The budget of 85 ms less 75 ms used leaves 10 ms. At 4 ms a frame that is 2.5, rounded down
    // because a third frame would overrun.
    EXPECT_EQ(fg_plan(1.0 / 10, 60, 0.075, 0.004, 0.85, 15), 2) << "A 0.01 s, K 2: the cost bounds it";
    EXPECT_EQ(fg_plan(1.0 / 60, 60, 0.0, 0.001, 0.85, 15), 0) << "one slot: nothing between";
    // 30 ms used against a budget of 28.3 ms leaves a negative rest, which must give 0 and not a
    // negative count.
    EXPECT_EQ(fg_plan(1.0 / 30, 60, 0.03, 0.001, 0.85, 15), 0) << "no time left";
    EXPECT_EQ(fg_plan(1.0 / 30, 0, 0, 0.001, 0.85, 15), 0);
    EXPECT_EQ(fg_plan(1.0 / 30, 60, 0, 0.001, 0.85, 0), 0);
    // Without a known cost one probe frame is planned when a third of the budget is free.
    const double budget = 0.1 * 0.85;
    // The edge lies at 56.67 ms used out of 85 ms. One microsecond to either side keeps
    // floating-point rounding from deciding the case.
    EXPECT_EQ(fg_plan(0.1, 60, budget * 2 / 3 - 1e-6, 0, 0.85, 15), 1);
    EXPECT_EQ(fg_plan(0.1, 60, budget * 2 / 3 + 1e-6, 0, 0.85, 15), 0);
}

TEST(FgPlanHelpers, StepDueAndPhase)
{
    // With n generated frames the period is split into n + 1 steps: (1/30) / 4 = 1/120 s, and 0.03
    // / 3 = 10 ms. With none the step is the whole period.
    EXPECT_DOUBLE_EQ(fg_step_s(1.0 / 30, 120, 3), 1.0 / 120);
    EXPECT_DOUBLE_EQ(fg_step_s(0.03, 0, 2), 0.01);
    EXPECT_DOUBLE_EQ(fg_step_s(0.03, 0, 0), 0.03);
    EXPECT_DOUBLE_EQ(fg_step_s(-1, 0, 2), 0.0);

    // Half a step is 4 ms. A due time less than that late advances from itself, so small delays do
    // not add up to drift: due at now - 3999999 gives now + 4000001. A restart counts from now
    // instead.
    const u64 now = 10 * kSec, step = 8000000;
    struct Case {
        u64 due, want;
        const char* why;
    } cases[] = {
        {0, now + step, "no due time: restart"},
        {now - step / 2, now + step, "exactly half a step late: restart (the test is strict)"},
        {now - step / 2 + 1, now - step / 2 + 1 + step, "less than half a step late: keep the cadence"},
        {now, now + step, "due now: keep the cadence"},
        {now + 1, now + step, "a due time in the future: restart"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fg_next_due(c.due, now, step), c.want) << c.why;

    // The phase is the first two values added and divided by the third: (484 + 500) / 1000 =
    // 0.984. From 0.985 on it becomes 0, and a zero divisor also gives 0.
    EXPECT_DOUBLE_EQ(fg_clock_phase(485, 500, 1000), 0.0) << "exactly 0.985 is no further frame";
    EXPECT_DOUBLE_EQ(fg_clock_phase(484, 500, 1000), 0.984);
    EXPECT_DOUBLE_EQ(fg_clock_phase(10, 20, 0), 0.0);
}

TEST(FgPlanHelpers, TheBreakerBacksOffDoublingWithinItsWindowAndRefusingOnlyCounts)
{
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8.0, 2.0);
    // An open breaker lets generation through and a tripped one refuses until its reopen time.
    // Before any trip it is open at any time, even a hugely negative one.
    EXPECT_EQ(fg_breaker_open(&b, -1e20), 1);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 0.0, "guest late"), 0.5);
    EXPECT_EQ(fg_breaker_open(&b, 0.49), 0);
    EXPECT_EQ(fg_breaker_open(&b, 0.5), 1);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 1.0, "guest late"), 1.0) << "within 2 s of the end at 0.5 s";
    // A trip while refusing is counted and its reason kept, but the wait is neither extended nor
    // doubled. Otherwise a burst of notes about one problem would drive the backoff to its
    // maximum. The value returned here is a point in time, not a duration.
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 1.5, "queue backed up"), 2.0) << "refusing: the reopen time";
    EXPECT_EQ(b.trips, 3);
    EXPECT_STREQ(b.reason, "queue backed up");
    EXPECT_DOUBLE_EQ(b.backoff_s, 1.0);
    EXPECT_DOUBLE_EQ(b.reopen_s, 2.0);
    // Each trip at the moment the breaker reopens doubles the backoff up to the maximum.
    double t = 2.0;
    // The trips fall at 2, 4, 8 and 16 s and t ends at 24. The last one would double 8 to 16 and
    // shows the maximum holding.
    for (double want : {2.0, 4.0, 8.0, 8.0}) {
        EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, t, "guest late"), want) << t;
        t += want;
    }
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, t + 2.5, "guest late"), 0.5) << "after a quiet window: the base";
}

TEST(FgPlanHelpers, TheCeilingFallsBelowTheTrippedCountAndClimbsBackEveryPeriod)
{
    FgCeiling c;
    fg_ceiling_init(&c, 15, 2.0);
    EXPECT_EQ(fg_ceiling_get(&c, 100.0), 15);
    fg_ceiling_trip(&c, 4, 0.0);
    // A trip with 4 frames lowers the ceiling to 3. One frame is regained per 2 s, so 1.9 s is too
    // early and 2.0 s gives 4.
    EXPECT_EQ(fg_ceiling_get(&c, 1.9), 3);
    EXPECT_EQ(fg_ceiling_get(&c, 2.0), 4);
    EXPECT_EQ(fg_ceiling_get(&c, 4.0), 5);
    // One call makes up for all the time passed: 96 s since the last step are worth 48 frames,
    // limited to the starting 15.
    EXPECT_EQ(fg_ceiling_get(&c, 100.0), 15) << "back to the start, no further";
    for (int n : {1, 2}) {
        FgCeiling d;
        fg_ceiling_init(&d, 15, 2.0);
        fg_ceiling_trip(&d, n, 0.0);
        EXPECT_EQ(d.current, 1) << "a trip with " << n << " frames leaves one";
    }
    fg_ceiling_trip(&c, 20, 200.0);
    EXPECT_EQ(c.current, 15) << "a count above the ceiling lowers nothing";
    EXPECT_DOUBLE_EQ(c.last_step_s, 200.0) << "but restarts the recovery";
    fg_ceiling_trip(&c, 0, 300.0);
    EXPECT_DOUBLE_EQ(c.last_step_s, 200.0) << "no frames, no trip";
}

TEST(FgPlanHelpers, TheEstimatorSkipsColdSamplesClampsOutliersAndProbes)
{
    FgCostEstimator e;
    fg_cost_init(&e, 2.0, 16.0);
    // The larger request wins, so three samples are dropped. If one of the 50 ms samples below got
    // in, the estimate would start fifty times too high.
    fg_cost_cold(&e, 3);
    fg_cost_cold(&e, 2);  // never lowers the count
    for (int i = 0; i < 3; i++)
        fg_cost_add(&e, 0.050, 0.010);
    EXPECT_EQ(e.estimate_s, 0.0);
    EXPECT_EQ(e.cold_skipped, 3);
    fg_cost_add(&e, 0.001, 0.010);
    EXPECT_EQ(e.accepted, 1);
    EXPECT_DOUBLE_EQ(e.estimate_s, 0.001) << "the fourth sample is the first accepted";
    fg_cost_add(&e, 0.0, 0.010);
    fg_cost_add(&e, -1.0, 0.010);
    EXPECT_EQ(e.accepted, 1) << "no sample below or at 0";

    // With the clamp on, a sample counts as at most four times the estimate, so 10 ms enters as 4
    // ms. A single hitch can then raise the estimate by no more than 60 percent.
    e.clamp = 1;
    fg_cost_add(&e, 0.010, 0.020);
    EXPECT_NEAR(e.estimate_s, 0.0016, 1e-12) << "0.2 x 4 ms + 0.8 x 1 ms";
    e.clamp = 0;
    fg_cost_add(&e, 0.0116, 0.020);
    EXPECT_NEAR(e.estimate_s, 0.0036, 1e-12) << "unclamped: 0.2 x 11.6 ms + 0.8 x 1.6 ms";

    // Over a budget of 1 ms for a probe interval, a probe starts: the estimate plans as unknown once.
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&e, 10.0, 0.001), e.estimate_s);
    // The estimate of 3.6 ms is over the 1 ms budget from 10.0 s on, and the probe waits 2 s from
    // there. The 0 returned at 12.0 means an unknown cost, for which fg_plan allows one frame.
    // Without it no frame would fit, no sample would arrive and the estimate could never come
    // down.
    EXPECT_DOUBLE_EQ(e.over_since_s, 10.0);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&e, 11.9, 0.001), e.estimate_s);
    EXPECT_EQ(fg_cost_estimate(&e, 12.0, 0.001), 0.0);
    EXPECT_EQ(e.probes, 1);
    EXPECT_EQ(e.probe_pending, 1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&e, 13.0, 0.001), 0.0036) << "the probe is running";
    // Blending would give 0.2 x 3 + 0.8 x 3.6 = 3.48 ms; replacing lets one probe correct an
    // outdated estimate at once.
    fg_cost_add(&e, 0.003, 0.001);
    EXPECT_DOUBLE_EQ(e.estimate_s, 0.003) << "the probe's sample replaces the estimate";
    EXPECT_DOUBLE_EQ(e.probe_interval_s, 4.0) << "still over budget: the next probe waits twice as long";
    // Back to blending: 0.2 x 0.5 + 0.8 x 3 = 2.5 ms, under the 10 ms budget, so the over-budget
    // time is cleared to -1.
    fg_cost_add(&e, 0.0005, 0.010);
    EXPECT_DOUBLE_EQ(e.over_since_s, -1.0) << "within the budget";
    FgCostEstimator none;
    fg_cost_init(&none, 2.0, 16.0);
    EXPECT_EQ(fg_cost_estimate(&none, 0.0, 0.01), 0.0);
}

TEST(FgPlanHelpers, ThePaceNoteFlagsAGuestFrameLaterThanExpectedPlusTheSlack)
{
    FgPace p{};
    const double period = 1.0 / 60, slack = 2.0 / 60;
    EXPECT_EQ(fg_pace_note(&p, 1.0, 0.0, slack), 0) << "no period";
    EXPECT_EQ(fg_pace_note(&p, 1.0, period, slack), 0) << "the first call arms";
    EXPECT_EQ(fg_pace_note(&p, 1.0 + period, period, slack), 0);
    // The call before left the expected time at 1 + 2 periods, so this frame is three late against
    // a slack of two. The expectation then restarts from the arrival, so one delay is not flagged
    // again on the next frame.
    EXPECT_EQ(fg_pace_note(&p, 1.0 + 5 * period, period, slack), 1) << "three periods late";
    EXPECT_DOUBLE_EQ(p.expected_s, 1.0 + 6 * period);
    EXPECT_EQ(fg_pace_note(&p, 1.0 + 3 * period, period, slack), 0) << "far early restarts from now";
    EXPECT_DOUBLE_EQ(p.expected_s, 1.0 + 4 * period);
}

TEST_F(FgPlan, EachUnplannedPresentCountsExactlyOneReasonFirstMatchWins)
{
    fg_set_rates(120.0, 60.0);
    FgPlanState st{};
    const u64 now = 100 * kSec;
    fg_trip_at(&st, "guest late", now * 1e-9);  // the breaker refuses for 0.5 s
    FgPresentInputs in{};
    in.frames_fit = 1;
    in.now_ns = now;
    in.behind = 1;
    // Breaker, stale and held all apply to the first present. The test removes them one by one,
    // which shows the order in which they are checked.
    in.hold_until_ns = now + 2 * kSec;
    FgPlanResult r = fg_plan_present(&st, &in);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.reason, FG_NO_PLAN_BREAKER);
    in.now_ns = now + kSec;  // the breaker is open again
    r = fg_plan_present(&st, &in);
    EXPECT_EQ(r.reason, FG_NO_PLAN_STALE) << fg_no_plan_name(r.reason);
    in.behind = 0;
    r = fg_plan_present(&st, &in);
    EXPECT_EQ(r.reason, FG_NO_PLAN_HELD) << fg_no_plan_name(r.reason);
    in.hold_until_ns = 0;
    // 20 ms are used against a budget of 0.85 / 60 s = 14.2 ms.
    fg_note_real_frame(0.02, 0.0);  // a real frame longer than the period: no room
    r = fg_plan_present(&st, &in);
    EXPECT_EQ(r.reason, FG_NO_PLAN_ROOM) << fg_no_plan_name(r.reason);
    const FgPlanCounters c = counters();
    EXPECT_EQ(c.not_planned, 4u);
    EXPECT_EQ(c.no_plan_breaker, 1u);
    EXPECT_EQ(c.no_plan_stale, 1u);
    EXPECT_EQ(c.no_plan_held, 1u);
    EXPECT_EQ(c.no_plan_room, 1u);
    EXPECT_EQ(c.last_planned, 0);
    EXPECT_STREQ(fg_no_plan_name(FG_NO_PLAN_ROOM), "room");

    in.frames_fit = 0;
    r = fg_plan_present(&st, &in);
    EXPECT_EQ(r.reason, FG_NO_PLAN_NONE) << "frames unfit for generation are not a planning refusal";
    EXPECT_EQ(counters().not_planned, 4u);
}

TEST_F(FgPlan, APlanSetsTheSequenceAndItsScheduleAndForcingFillsTheSlots)
{
    fg_set_rates(120.0, 60.0);
    FgPlanState st{};
    FgPresentInputs in{};
    in.frames_fit = 1;
    in.now_ns = 50 * kSec;
    FgPlanResult r = fg_plan_present(&st, &in);
    EXPECT_EQ(r.slots, 2);
    EXPECT_EQ(r.count, 1) << "no cost known yet: the one-frame probe";
    EXPECT_EQ(st.seq_pending, 1);
    EXPECT_EQ(st.seq_shown, 1);
    EXPECT_EQ(st.step_ns, kSec / 120);
    EXPECT_EQ(st.flip_period_ns, kSec / 60);
    EXPECT_EQ(st.due_ns, in.now_ns) << "a due time before the present moves to it";
    EXPECT_EQ(counters().last_planned, 1);
    EXPECT_NEAR(fg_budget(), 0.85 / 60, 1e-12);

    // 1/240 s is half of the 1/120 s step, so the running cadence survives the new plan.
    st.due_ns = in.now_ns + kSec / 240;  // within one step after the present: kept
    fg_plan_present(&st, &in);
    EXPECT_EQ(st.due_ns, in.now_ns + kSec / 240);

    fg_set_rates(240.0, 60.0);
    // 240 / 60 gives four slots. Forcing overrides both the hold set on the next line and the
    // one-frame limit for an unknown cost.
    in.forced = 1;
    in.hold_until_ns = in.now_ns + kSec;
    r = fg_plan_present(&st, &in);
    EXPECT_EQ(r.count, 3) << "forced: every slot but the real frame's";
    fg_set_rates(60.0, 30.0);
    EXPECT_EQ(fg_plan_present(&st, &in).count, 1) << "forced with two slots";
}

TEST_F(FgPlan, LateNotesAndBackpressureTripOnlyAfterRecentGeneration)
{
    fg_set_rates(120.0, 60.0);
    FgPlanState st{};
    FgPresentInputs in{};
    // frames_fit stays 0 in this test: late, waiting and behind notes are judged even on a present
    // that plans nothing.
    in.now_ns = 10 * kSec;
    in.late = 1;
    fg_plan_present(&st, &in);
    EXPECT_EQ(counters().ignored_late, 1u) << "nothing generated lately";
    st.last_generated_ns = in.now_ns - kSec / 10;
    st.last_gen_cpu_ms = 5.0;
    fg_plan_present(&st, &in);
    EXPECT_EQ(counters().trips_late, 1u);
    EXPECT_EQ(st.breaker.trips, 1);
    // The method change sets the breaker up again, so the trip above is missing from the count of
    // 1 expected at the end.
    fg_set_method(1);
    st.last_gen_cpu_ms = 1.0;
    in.now_ns += kSec;
    st.last_generated_ns = in.now_ns - kSec / 10;
    fg_plan_present(&st, &in);
    EXPECT_EQ(counters().ignored_late, 2u) << "a cheap reprojected frame is not to blame";

    in.late = 0;
    // The limit for the wait is a quarter of the guest period, 0.25 / 60 s = 4.17 ms, exceeded
    // here by 0.1 ms.
    in.ring_wait_s = 0.25 / 60 + 1e-4;
    fg_plan_present(&st, &in);
    EXPECT_EQ(counters().trips_backed_up, 1u);
    st.last_generated_ns = 0;
    fg_plan_present(&st, &in);
    in.ring_wait_s = 1e-4;
    st.last_generated_ns = in.now_ns - 1;
    fg_plan_present(&st, &in);
    EXPECT_EQ(counters().ignored_backpressure, 2u) << "a long wait without generation, a short one with it";

    in.ring_wait_s = 0;
    in.behind = 1;
    st.seq_pending = 1;
    st.seq_count = 6;
    st.ceiling.current = 15;
    fg_plan_present(&st, &in);
    EXPECT_EQ(counters().trips_behind, 1u);
    EXPECT_EQ(st.ceiling.current, 5) << "below the frames being shown";
    EXPECT_EQ(st.breaker.trips, 1) << "a behind trip leaves the breaker alone";
}

TEST_F(FgPlan, AMethodChangeSetsUpTheBreakerWithTheOtherSetBeforeItIsUsed)
{
    FgPlanState st{};
    fg_set_method(0);
    EXPECT_DOUBLE_EQ(fg_trip_at(&st, "guest late", 0.0), 0.5) << "redraw backs off from 0.5 s";
    fg_set_method(1);
    // The old breaker would still refuse until 0.5 s and return that time. Getting 0.1 proves the
    // new setup ran before the trip.
    EXPECT_DOUBLE_EQ(fg_trip_at(&st, "guest late", 0.1), 0.1) << "reprojection from 0.1 s, afresh";
    EXPECT_EQ(st.breaker.trips, 1);
    EXPECT_DOUBLE_EQ(st.breaker.max_s, 1.0);
    FgPresentInputs in{};
    in.now_ns = kSec;
    fg_set_method(0);
    fg_plan_present(&st, &in);
    EXPECT_DOUBLE_EQ(st.breaker.base_s, 0.5) << "the planning step sets it up too";
    EXPECT_EQ(st.breaker.trips, 0);
    // The module's counters run on across method changes, while the breaker's own count starts
    // again.
    const FgPlanCounters c = counters();
    EXPECT_EQ(c.trips_late, 2u);
    fg_trip_at(&st, "queue backed up", 2.0);
    EXPECT_EQ(counters().trips_backed_up, 1u);
}

TEST_F(FgPlan, TimerQueriesFeedTheEstimateAndTheCostTotals)
{
    fg_set_rates(120.0, 60.0);
    FgPlanState st{};
    // Each sample is CPU time, then GPU time, in nanoseconds. The larger ones, 2 ms and 3 ms, feed
    // both the estimate and the total of 5 ms; the last_gen fields keep the last sample only.
    const FgCostSample samples[] = {{2000000, 1000000}, {500000, 3000000}};
    FgPresentInputs in{};
    in.now_ns = kSec;
    in.costs = samples;
    in.cost_count = 2;
    fg_plan_present(&st, &in);
    EXPECT_NEAR(st.cost.estimate_s, 0.2 * 0.003 + 0.8 * 0.002, 1e-12) << "the larger of CPU and GPU time";
    EXPECT_DOUBLE_EQ(fg_published_estimate(), st.cost.estimate_s);
    EXPECT_DOUBLE_EQ(st.last_gen_gpu_ms, 3.0);
    EXPECT_DOUBLE_EQ(st.last_gen_cpu_ms, 0.5);
    u64 ns = 0, n = 0;
    fg_cost_totals(&ns, &n);
    EXPECT_EQ(ns, 5000000u);
    EXPECT_EQ(n, 2u);
}

TEST_F(FgPlan, SharedValuesKeepTheirBoundsAndTheLateFlagIsTakenOnce)
{
    EXPECT_DOUBLE_EQ(fg_guest_hz(), 59.94);
    fg_set_rates(144.0, 0.5);
    EXPECT_DOUBLE_EQ(fg_guest_hz(), 59.94) << "a rate not above 1 is not stored";
    EXPECT_DOUBLE_EQ(fg_refresh_hz(), 144.0);
    fg_set_flip_vblanks(9);
    EXPECT_EQ(fg_flip_vblanks(), 4);
    fg_set_flip_vblanks(0);
    EXPECT_EQ(fg_flip_vblanks(), 1);
    fg_note_swap(0.002);
    fg_note_swap(0.012);
    EXPECT_NEAR(counters().swap_s, 0.003, 1e-12) << "the first sample as it is, then 0.1 of each";

    fg_pace_frame_boundary(1.0);
    // The first boundary makes the next one expected a period later, so this one arrives three
    // periods late. Reading the flag clears it.
    fg_pace_frame_boundary(1.0 + 4.0 / 59.94);
    EXPECT_EQ(fg_take_late(), 1);
    EXPECT_EQ(fg_take_late(), 0);

    fg_hold(123, "render pass");
    EXPECT_EQ(fg_hold_until_ns(), 123u);
    FgPlanState st{};
    FgPresentInputs in{};
    fg_plan_present(&st, &in);
    EXPECT_STREQ(counters().last_hold, "render pass");
    EXPECT_EQ(fg_take_hold_reason(), nullptr) << "taken by the present";
}

TEST_F(FgPlan, TheCostTotalsReadWhileTheRenderThreadAddsAreNeverTorn)
{
    // The front end reads the totals while the render thread adds to them: every pair read must be one
    // the writer left, so the nanoseconds are always exactly 1000 a measurement.
    std::atomic<bool> done{false};
    std::atomic<u64> torn{0}, reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            u64 ns = 0, n = 0;
            fg_cost_totals(&ns, &n);
            // Also true for 0 and 0 before the first sample. If the two totals were published
            // separately, a read between the writes would break the ratio.
            if (ns != n * 1000)
                torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    FgPlanState st{};
    const FgCostSample sample{1000, 0};
    FgPresentInputs in{};
    in.costs = &sample;
    in.cost_count = 1;
    for (int i = 0; i < 20000; i++) {
        in.now_ns = (i + 1) * 1000000ull;
        fg_plan_present(&st, &in);
    }
    done = true;
    // The reader must have finished before torn is checked, or its last comparison could be
    // missed.
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    u64 ns = 0, n = 0;
    fg_cost_totals(&ns, &n);
    EXPECT_EQ(n, 20000u);
    EXPECT_EQ(ns, 20000u * 1000u);
}
