#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frontend/pump/frame_pacer.h"

namespace {

// A clock in microseconds that moves only when the pacer reads it or sleeps: every read advances it by
// one tick (so a spin ends), and a sleep overshoots by `oversleep_us`, as a busy scheduler would.
struct FakeClock {
    static u64 now_us;
    static u64 oversleep_us;
    static std::vector<u32> sleeps;
    static u64 now() { return ++now_us; }
    static void sleep(u32 ms)
    {
        sleeps.push_back(ms);
        now_us += static_cast<u64>(ms) * 1000 + oversleep_us;
    }
    static void reset(u64 start)
    {
        now_us = start;
        oversleep_us = 0;
        sleeps.clear();
    }
};
u64 FakeClock::now_us = 0;
u64 FakeClock::oversleep_us = 0;
std::vector<u32> FakeClock::sleeps;

const FramePacerClock kClock = {FakeClock::now, 1000000, FakeClock::sleep};
constexpr double kNtscMs = 1000.0 / 59.94;
constexpr u64 kNtscTicks = 16683;  // the period truncated to whole microseconds

TEST(FramePacer, HoldsTheFramePeriodOver120FramesWhateverTheFrameCost)
{
    // Frames cost 3 to 12 ms of emulation; sleeps overshoot by 700 us. Each wait must end on or just past
    // its deadline, and the deadlines must advance by exactly one period, so 120 frames take 120 periods.
    FakeClock::reset(1000000);
    FakeClock::oversleep_us = 700;
    FramePacer pacer{0};
    frame_pacer_wait_on(&pacer, kNtscMs, &kClock);  // the first call only starts the schedule
    const u64 start = pacer.deadline - kNtscTicks;
    for (int frame = 0; frame < 120; ++frame) {
        FakeClock::now_us += 3000 + static_cast<u64>(frame % 10) * 1000;  // the frame's own work
        const u64 deadline = pacer.deadline;
        frame_pacer_wait_on(&pacer, kNtscMs, &kClock);
        EXPECT_GE(FakeClock::now_us, deadline) << "frame " << frame << " ended before its deadline";
        EXPECT_LE(FakeClock::now_us, deadline + 3) << "frame " << frame << " overslept its deadline";
        EXPECT_EQ(pacer.deadline, deadline + kNtscTicks) << "frame " << frame;
    }
    const double mean_ms = static_cast<double>(FakeClock::now_us - start) / 1000.0 / 120.0;
    EXPECT_NEAR(mean_ms, kNtscMs, 0.01);
}

TEST(FramePacer, SleepsInWholeMillisecondsLessOneThenSpins)
{
    FakeClock::reset(1000000);
    FramePacer pacer{0};
    frame_pacer_wait_on(&pacer, 20.0, &kClock);
    FakeClock::now_us += 5000;  // 15 ms left
    frame_pacer_wait_on(&pacer, 20.0, &kClock);
    ASSERT_FALSE(FakeClock::sleeps.empty());
    EXPECT_EQ(FakeClock::sleeps[0], 13u) << "just under 15 ms left: 14 whole ms, less one";
    for (u32 ms : FakeClock::sleeps)
        EXPECT_GE(ms, 1u);
}

TEST(FramePacer, FallingFarBehindRestartsFromNowAndAShorterLagCatchesUp)
{
    FakeClock::reset(1000000);
    FramePacer pacer{0};
    frame_pacer_wait_on(&pacer, 10.0, &kClock);
    const u64 deadline = pacer.deadline;

    FakeClock::now_us = deadline + 11 * 10000;  // 11 periods late: no wait, the schedule keeps its phase
    frame_pacer_wait_on(&pacer, 10.0, &kClock);
    EXPECT_EQ(pacer.deadline, deadline + 10000);
    EXPECT_TRUE(FakeClock::sleeps.empty());

    FakeClock::now_us = pacer.deadline + 13 * 10000;  // 13 periods late: start again from now
    const u64 before = FakeClock::now_us;
    frame_pacer_wait_on(&pacer, 10.0, &kClock);
    EXPECT_EQ(pacer.deadline, before + 1 + 10000);
}

TEST(FramePacer, NoPeriodMeansNoPacing)
{
    // A display that reports no rate gives the pump a NaN or infinite period; an absurd one does not fit
    // the counter. None of them can be converted to ticks, so the pacer returns at once and starts nothing,
    // and a running schedule keeps its deadline.
    const double periods[] = {
        0.0,   -1.0, std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        1e300, 1e18};
    for (double period : periods) {
        FakeClock::reset(5000);
        FramePacer pacer{0};
        frame_pacer_wait_on(&pacer, period, &kClock);
        EXPECT_EQ(pacer.deadline, 0u) << period;
        pacer.deadline = 9000;
        frame_pacer_wait_on(&pacer, period, &kClock);
        EXPECT_EQ(pacer.deadline, 9000u) << period;
        EXPECT_EQ(FakeClock::now_us, 5000u) << period << ": the clock was not even read";
        EXPECT_TRUE(FakeClock::sleeps.empty()) << period;
    }
    // A long but convertible period still paces: a minute.
    FakeClock::reset(5000);
    FramePacer pacer{0};
    frame_pacer_wait_on(&pacer, 60000.0, &kClock);
    EXPECT_EQ(pacer.deadline, 5001u + 60000000u);
}

TEST(FramePacer, SleepLengthRule)
{
    struct Case {
        u64 now, deadline, frequency, cap, ms;
    } cases[] = {
        {100, 100, 1000, 50, 0},  // at the deadline
        {200, 100, 1000, 50, 0},  // past it
        {0, 100, 0, 50, 0},       // no frequency
        {0, 1, 1000, 50, 0},      // 1 ms left: below 2, spin
        {0, 2, 1000, 50, 1},      // 2 ms: sleep 1
        {0, 30, 1000, 10, 9},     // capped at the period
        {0, 16683, 1000000, 16683, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.frequency, c.cap), c.ms)
            << c.now << " -> " << c.deadline << " at " << c.frequency;
}

}  // namespace
