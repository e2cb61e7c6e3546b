#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frontend/pump/frame_pacer.h"

namespace {

// A clock in microseconds that moves only when the pacer reads it or sleeps: every read advances it by
// one tick (so a pacer that spun would show in the clock), except the first after a sleep, which wakes
// `oversleep_us` after the time asked for, as a busy scheduler would. `sleeps` holds how far ahead of the
// clock each sleep aimed.
struct FakeClock {
    static u64 now_us;
    static u64 oversleep_us;
    static bool woke;
    static std::vector<u64> sleeps;
    static u64 now()
    {
        if (woke) {
            woke = false;
            return now_us;
        }
        return ++now_us;
    }
    static void sleep_until(u64 tick)
    {
        sleeps.push_back(tick > now_us ? tick - now_us : 0);
        if (tick > now_us)
            now_us = tick;
        now_us += oversleep_us;
        woke = true;
    }
    static void reset(u64 start)
    {
        now_us = start;
        oversleep_us = 0;
        woke = false;
        sleeps.clear();
    }
};
u64 FakeClock::now_us = 0;
u64 FakeClock::oversleep_us = 0;
bool FakeClock::woke = false;
std::vector<u64> FakeClock::sleeps;

const FramePacerClock kClock = {FakeClock::now, 1000000, FakeClock::sleep_until};
constexpr double kNtscMs = 1000.0 / 59.94;
constexpr u64 kNtscTicks = 16683;  // the period truncated to whole microseconds

TEST(FramePacer, HoldsTheFramePeriodOver120FramesWhateverTheFrameCost)
{
    // Frames cost 3 to 12 ms of emulation. A sleep that wakes on time ends the wait on its deadline; one
    // that wakes late ends it that much late, and the schedule keeps its phase all the same: the deadlines
    // advance by exactly one period, so 120 frames take 120 periods.
    const u64 oversleeps[] = {0, 300, 2500};
    for (u64 oversleep : oversleeps) {
        FakeClock::reset(1000000);
        FakeClock::oversleep_us = oversleep;
        FramePacer pacer{0};
        frame_pacer_wait_on(&pacer, kNtscMs, &kClock);  // the first call only starts the schedule
        const u64 start = pacer.deadline - kNtscTicks;
        for (int frame = 0; frame < 120; ++frame) {
            FakeClock::now_us += 3000 + static_cast<u64>(frame % 10) * 1000;  // the frame's own work
            const u64 deadline = pacer.deadline;
            frame_pacer_wait_on(&pacer, kNtscMs, &kClock);
            EXPECT_GE(FakeClock::now_us, deadline) << oversleep << ": frame " << frame << " ended early";
            EXPECT_LE(FakeClock::now_us, deadline + oversleep) << oversleep << ": frame " << frame << " overslept";
            EXPECT_EQ(pacer.deadline, deadline + kNtscTicks) << oversleep << ": frame " << frame;
        }
        const double mean_ms = static_cast<double>(FakeClock::now_us - start) / 1000.0 / 120.0;
        EXPECT_NEAR(mean_ms, kNtscMs, 0.03) << oversleep;
    }
}

TEST(FramePacer, SleepsToTheDeadlineAndNeverSpins)
{
    // The clock is read once before the sleep and once after it: a wait that spun would read it again
    // and again until the deadline.
    FakeClock::reset(1000000);
    FramePacer pacer{0};
    frame_pacer_wait_on(&pacer, 20.0, &kClock);
    const u64 deadline = pacer.deadline;
    FakeClock::now_us += 5000;  // 15 ms left
    const u64 before = FakeClock::now_us;
    frame_pacer_wait_on(&pacer, 20.0, &kClock);
    ASSERT_EQ(FakeClock::sleeps.size(), 1u) << "one sleep to an absolute time";
    EXPECT_EQ(FakeClock::sleeps[0], deadline - before - 1) << "to the deadline itself";
    EXPECT_EQ(FakeClock::now_us, deadline) << "and no read of the clock after the wake";

    // A deadline further off than one period (the period just got shorter) is slept to a period at a time.
    FakeClock::reset(1000000);
    pacer.deadline = 1000000 + 25000;
    frame_pacer_wait_on(&pacer, 10.0, &kClock);
    ASSERT_EQ(FakeClock::sleeps.size(), 3u);
    EXPECT_EQ(FakeClock::sleeps[0], 10000u);
    EXPECT_EQ(FakeClock::sleeps[1], 10000u);
    EXPECT_EQ(FakeClock::now_us, 1025000u);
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

TEST(FramePacer, WakeTickRule)
{
    struct Case {
        u64 now, deadline, cap, wake;
    } cases[] = {
        {100, 100, 50, 0},                  // at the deadline
        {200, 100, 50, 0},                  // past it
        {0, 1, 20000, 1},                   // one tick left: sleep that tick
        {1000, 17683, 16683, 17683},        // a period left: wake at the deadline
        {0, 30000, 10000, 10000},           // capped at the period
        {0, 16683350, 16683350, 16683350},  // the host's nanoseconds
        {5, 16683355, 16683350, 16683355},  // a period exactly
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_pacing_wake_tick(c.now, c.deadline, c.cap), c.wake) << c.now << " -> " << c.deadline;
}

}  // namespace
