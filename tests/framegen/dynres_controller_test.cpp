/*
 * Feeds made-up frame timings to two controllers that choose a resolution level, and checks the
 * level, the reason and the counters they report. ResFeed and RtFeed each own a controller and a
 * simulated clock: every sample first moves the clock on by its interval and is then handed over
 * with that time. Loads are given as a share of a 60 Hz frame's budget. Most decisions fall when a
 * window closes, so the tests mostly advance by whole windows, and the state left by one window
 * decides what the next one does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framegen/dynres_controller.h"

namespace {

constexpr double kBudget = 1.0 / 60;

// The scale controller's feed: windows of 30 VBlanks.
struct ResFeed {
    DynresController c;
    // Simulated seconds; nothing here sleeps. Starting at 100 puts time stamps that are still zero
    // well in the past.
    double now = 100.0;

    // The level comes first here but last in `dynres_init`. A null `p` selects the default
    // parameters.
    explicit ResFeed(int level, int floor = 1, int ceiling = 4, const DynresParams* p = nullptr)
    {
        dynres_init(&c, p, floor, ceiling, level);
    }
    int sample(double load, bool late = false, double interval_factor = 1.0)
    {
        // A late sample lasts 1.2 budgets, 20 ms, whatever factor was passed. The busy time below
        // is scaled by the budget, not by this interval, so lateness does not change the load.
        const double interval = kBudget * (late ? 1.2 : interval_factor);
        now += interval;
        const DynresSample s{kBudget, interval, load * kBudget, 0};
        return dynres_sample(&c, now, &s);
    }
    // Samples until the open window closes (at most a window's worth), the first `late` of them late.
    int window(double load, int late = 0)
    {
        int level = c.level;
        const u64 closed = c.windows;
        // 30 samples of 1/60 s make the 0.5 s window, and the 31st covers a rounded sum that falls
        // just short. While the controller ignores samples no window closes, and this limit ends
        // the loop.
        for (int i = 0; i < 31 && c.windows == closed; i++)
            level = sample(load, i < late);
        return level;
    }
    // Windows at a light load until the level rises; false when it never does within `limit` windows.
    bool climb(int limit = 400)
    {
        // The default limit of 400 windows is 200 s, enough to outlast the longest block on a step
        // up, 160 s, and to earn the credit after it.
        const int from = c.level;
        for (int i = 0; i < limit && c.level == from; i++)
            window(0.3);
        return c.level > from;
    }
};

// The render-thread controller's feed: windows of 15 VBlanks, fed until one closes.
struct RtFeed {
    DynrtController c;
    double now = 100.0;

    explicit RtFeed(int level, int floor = 1, int ceiling = 4, const DynrtParams* p = nullptr)
    {
        dynrt_init(&c, p, floor, ceiling, level);
    }
    // `load` is the render cost per frame over the budget; `bp` the share of the interval spent waiting
    // for queue room.
    int window(double load, double bp = 0.0, int frames_every = 1, double interval_factor = 1.0)
    {
        int level = c.level;
        const u64 closed = c.windows;
        // 15 samples of 1/60 s fill 0.25 s, with one spare for rounding.
        for (int i = 0; i < 16 && c.windows == closed; i++) {
            const double interval = kBudget * interval_factor;
            now += interval;
            // A VBlank without a frame carries no render cost. With `frames_every` 3, frames fall
            // at 0, 3, 6, 9 and 12, so 5 of 15; with 2 it is 8 of 15.
            const int frames = i % frames_every == 0 ? 1 : 0;
            const DynrtSample s{kBudget, interval, frames, load * kBudget * frames, bp * interval, 0, 0.0};
            level = dynrt_sample(&c, now, &s);
        }
        return level;
    }
};

}  // namespace

TEST(DynresController, SetUpClampsTheBoundsAndStartsFromTheDefaults)
{
    DynresParams p;
    dynres_default_params(&p);
    EXPECT_EQ(p.window_s, 0.5);
    EXPECT_EQ(p.busy_late, 2);
    EXPECT_EQ(p.penalty_max_s, 480.0);
    EXPECT_EQ(p.step_cost_s, 0.004);
    DynresController c;
    // A floor of 0 is raised to 1, the ceiling of 40 cut to 32, and the level of 50 is then held
    // to that ceiling.
    EXPECT_STREQ(dynres_init(&c, nullptr, 0, 40, 50), "start");
    EXPECT_EQ(c.floor, 1);
    EXPECT_EQ(c.ceiling, 32);
    EXPECT_EQ(c.level, 32);
    EXPECT_EQ(c.c, 0.6);
    // -1 marks that there is no earlier load to compare with; a hold puts it back.
    EXPECT_EQ(c.prev_load, -1.0);
    EXPECT_EQ(c.up_block_s[7], 10.0);
    // The floor of 9 gives way to the ceiling of 4, and the level of 1 is then raised to the only
    // value left.
    dynres_init(&c, nullptr, 9, 4, 1);
    EXPECT_EQ(c.floor, 4) << "the floor is at most the ceiling";
    EXPECT_EQ(c.level, 4);

    // 0.004 + 0.3 x (0.014 - 0.004) = 0.007. The zero that follows is not taken as a measurement
    // and leaves the cost as it was.
    dynres_note_step_cost(&c, 0.014);
    EXPECT_NEAR(c.step_cost_s, 0.007, 1e-12) << "0.3 of the way to the measured cost";
    dynres_note_step_cost(&c, 0.0);
    EXPECT_NEAR(c.step_cost_s, 0.007, 1e-12);

    // From level 4 to 3 the area shrinks to 9/16. A share of 0.6 follows the area and 0.4 stays,
    // which gives 0.95 x 0.7375 = 0.70. A starting level of 0 has no ratio, so the load comes back
    // unchanged.
    EXPECT_NEAR(dynres_predict(&c, 0.95, 4, 3), 0.95 * (9.0 / 16 * 0.6 + 0.4), 1e-12);
    EXPECT_EQ(dynres_predict(&c, 0.5, 0, 3), 0.5);
    double until[kDynLevels] = {};
    until[5] = 112.0;
    EXPECT_EQ(dynres_up_blocked_s(until, 5, 100.0), 12.0);
    EXPECT_EQ(dynres_up_blocked_s(until, 5, 120.0), 0.0);
    // Levels outside the table, and a missing table, count as not blocked.
    EXPECT_EQ(dynres_up_blocked_s(until, 33, 0.0), 0.0);
    EXPECT_EQ(dynres_up_blocked_s(until, -1, 0.0), 0.0);
    EXPECT_EQ(dynres_up_blocked_s(nullptr, 5, 0.0), 0.0);
}

TEST(DynresController, AGapHoldsOneSecondAndDropsTheWindow)
{
    ResFeed f(4);
    for (int i = 0; i < 10; i++)
        f.sample(0.95, true);
    // An interval of 4.5 budgets, 75 ms, is a break and not a slow frame. The ten samples already
    // gathered are thrown away with it, which counts as one discarded window.
    f.sample(0.95, false, 4.5);
    EXPECT_STREQ(f.c.reason, "gap");
    EXPECT_EQ(f.c.windows_discarded, 1u);
    EXPECT_EQ(f.c.win_samples, 0u);
    EXPECT_NEAR(f.c.hold_until_s, f.now + 1.0, 1e-12);
    const double until = f.c.hold_until_s;
    while (f.now < until - kBudget)
        f.sample(0.95, true);
    EXPECT_EQ(f.c.win_samples, 0u) << "held samples do not count";
    f.window(0.95, 30);
    f.window(0.95, 30);
    EXPECT_EQ(f.c.level, 3) << "after the hold the load counts again";
}

TEST(DynresController, BusyWindowsStepDownWithLateFramesAtOnceAndOtherwiseAfterTwo)
{
    ResFeed all(4);
    EXPECT_EQ(all.window(0.95, 30), 3) << "0.95 x (9/16 x 0.6 + 0.4) = 0.70 is within 0.8 at level 3";
    EXPECT_STREQ(all.c.reason, "busy with late frames");
    EXPECT_EQ(all.c.downs, 1u);

    ResFeed one(4);
    // With a single late sample the first busy window is only counted, and it takes a second one
    // in a row to step down.
    EXPECT_EQ(one.window(0.95, 1), 4) << "one late sample is not enough";
    EXPECT_EQ(one.window(0.95, 1), 3) << "a second window above 0.92";
    EXPECT_STREQ(one.c.reason, "busy for two windows");

    // At level 4 the prediction is 1.6 x (16/64 x 0.6 + 0.4) = 0.88, still above 0.8. Level 3
    // gives 1.6 x (9/64 x 0.6 + 0.4) = 0.775, so five levels are dropped in one step.
    ResFeed deep(8, 1, 8);
    EXPECT_EQ(deep.window(1.6, 30), 3) << "the highest level whose predicted load is within 0.8: 0.775 at 3";
    ResFeed busy_but_not_enough(4);
    busy_but_not_enough.window(0.91, 1);
    EXPECT_EQ(busy_but_not_enough.window(0.91, 1), 4) << "0.91 is below the two-window threshold";
}

TEST(DynresController, HeadroomStepsUpAtTheFirstFrameWithRoomForTheChange)
{
    ResFeed f(3);
    int windows = 0;
    // The limit of 20 windows only keeps the loop from running on if the step never comes.
    while (f.c.level == 3 && windows < 20) {
        f.window(0.3);
        windows++;
    }
    EXPECT_EQ(f.c.level, 4);
    EXPECT_STREQ(f.c.reason, "headroom");
    EXPECT_EQ(windows, 7) << "six windows of credit (3 s), then the next frame with room steps";
    EXPECT_EQ(f.c.ups, 1u);
    EXPECT_EQ(f.c.eval_pending, 1);

    // A frame without room for the cost of a change waits.
    ResFeed tight(3);
    // Six windows of 0.5 s earn the 3 s of credit. They arm the step but do not take it; that is
    // left to a single later sample, so the two below decide.
    for (int i = 0; i < 6; i++)
        tight.window(0.3);
    ASSERT_EQ(tight.c.up_armed, 1);
    tight.sample(0.8);
    EXPECT_EQ(tight.c.level, 3) << "budget - busy is 3.3 ms, under the 4 ms a change costs";
    // A load of 0.3 leaves 11.7 ms of the budget, more than the 4 ms needed.
    tight.sample(0.3);
    EXPECT_EQ(tight.c.level, 4);
}

TEST(DynresController, ARelapseBlocksTheLevelForDoublingTimes)
{
    ResFeed f(3);
    // The block starts at 10 s, doubles with every relapse and stops growing at 160 s, which is
    // why the last two are equal.
    for (double want : {10.0, 20.0, 40.0, 80.0, 160.0, 160.0}) {
        ASSERT_TRUE(f.climb()) << "up to 4 before the block of " << want;
        ASSERT_EQ(f.c.level, 4);
        f.window(0.3);
        f.window(0.3);  // the step's evaluation
        ASSERT_EQ(f.window(0.95, 30), 3);
        EXPECT_NEAR(dynres_up_blocked_s(f.c.up_blocked_until_s, 4, f.now), want, 1e-9);
        // The load drops after the step down, so that step is judged to have worked. A load that
        // stayed high would have it undone, as in the next test.
        f.window(0.3);
        f.window(0.3);
    }
    EXPECT_EQ(f.c.relapses, 6u);
}

TEST(DynresController, AnIneffectiveStepDownIsUndoneAndBlocksDownStepsDoubling)
{
    ResFeed f(4);
    ASSERT_EQ(f.window(0.95, 30), 3);
    // The load stays at 0.95 although 0.70 was predicted for level 3, so resolution is not what
    // holds the frames up.
    f.window(0.95);
    f.window(0.95);  // the second window ends the evaluation: no drop at all
    EXPECT_STREQ(f.c.reason, "down step did not lower the load (not resolution-bound)");
    const double evaluated = f.now;
    EXPECT_NEAR(f.c.down_blocked_until_s - evaluated, 30.0, 1e-9);
    EXPECT_EQ(f.c.level, 3) << "the undo waits its second";
    while (f.c.level == 3)
        f.window(0.95);
    EXPECT_EQ(f.c.level, 4);
    EXPECT_STREQ(f.c.reason, "undo");
    EXPECT_GE(f.now, evaluated + 1.0);
    // One window earlier would still have been inside the second of waiting.
    EXPECT_LT(f.now - 0.5, evaluated + 1.0) << "at the first window one second after";
    EXPECT_EQ(f.c.undos, 1u);

    // The load stays; each further ineffective step doubles the block while the last lies within 300 s.
    std::vector<double> penalties = {30.0};
    while (penalties.size() < 6) {
        const u64 undos = f.c.undos;
        const double before = f.c.last_penalty_s;
        // Each round waits out the current block, steps down again, is found ineffective and is
        // undone. 4000 windows are about 2000 s, well beyond the longest block of 480 s.
        for (int i = 0; i < 4000 && f.c.undos == undos; i++)
            f.window(0.95, 30);
        ASSERT_GT(f.c.undos, undos);
        (void)before;
        // Measured from the time the penalty was given, so the second that passes before the undo
        // does not count.
        penalties.push_back(f.c.down_blocked_until_s - f.c.last_penalty_s);
    }
    // A block of 240 s still ends within the 300 s of memory and doubles to 480. After 480 s the
    // last penalty is too old, and the next starts from 30 again.
    const double want[] = {30, 60, 120, 240, 480, 30};
    for (size_t i = 0; i < penalties.size(); i++)
        EXPECT_NEAR(penalties[i], want[i], 1e-9) << i << ": a gap of 480 s forgets the earlier penalties";
}

TEST(DynresController, AForcedLevelIgnoresSamplesUntilReleased)
{
    ResFeed f(4);
    EXPECT_EQ(dynres_force(&f.c, 9), 4) << "clamped to the ceiling";
    EXPECT_EQ(dynres_force(&f.c, 2), 2);
    EXPECT_STREQ(f.c.reason, "forced");
    // Forced, the controller opens no window at all, so each call runs to its sample limit and the
    // window count stays 0.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(f.window(1.5, 30), 2);
    EXPECT_EQ(f.c.windows, 0u);
    // Releasing keeps the forced level as the starting point; it does not go back to the 4 from
    // before.
    EXPECT_EQ(dynres_force(&f.c, 0), 2);
    EXPECT_STREQ(f.c.reason, "force released");
    // Even level 1 is predicted at 1.5 x (4/16 x 0.4 / 0.4 x 0.6 + 0.4) = 0.825, over the 0.8
    // aimed for, but it is the floor and so is taken.
    f.window(1.5, 30);
    EXPECT_EQ(f.c.level, 1) << "released, the samples count again";
}

TEST(DynresController, AHoldDropsTheWindowAndTheEvaluation)
{
    ResFeed f(4);
    // The step down leaves an evaluation waiting, and the five samples after it open a new window,
    // so the hold has both to drop.
    f.window(0.95, 30);
    ASSERT_EQ(f.c.eval_pending, 1);
    for (int i = 0; i < 5; i++)
        f.sample(0.5);
    dynres_hold(&f.c, f.now, 2.0);
    EXPECT_EQ(f.c.eval_pending, 0);
    EXPECT_EQ(f.c.win_samples, 0u);
    EXPECT_EQ(f.c.windows_discarded, 1u);
    EXPECT_EQ(f.c.prev_load, -1.0);
    // This hold would end before the one already running, so the later end is kept.
    dynres_hold(&f.c, f.now, -5.0);
    EXPECT_NEAR(f.c.hold_until_s, f.now + 2.0, 1e-12) << "a hold never shortens";
    EXPECT_EQ(f.c.windows_discarded, 1u) << "an empty window is not counted";
}

TEST(DynresController, TheScaledShareLearnsFromEachEvaluatedStep)
{
    ResFeed f(4);
    f.window(0.95, 30);  // to 3: predicted 0.70
    f.window(0.56);
    f.window(0.56);  // a drop to 0.56 of 0.95: s = (0.56/0.95 - 1) / (9/16 - 1) = 0.94
    const double s = (0.56 / 0.95 - 1.0) / (9.0 / 16.0 - 1.0);
    // 0.6 moves 0.3 of the way towards 0.94, to about 0.70.
    EXPECT_NEAR(f.c.c, 0.6 + 0.3 * (s - 0.6), 1e-9);
}

TEST(DynrtController, TheDefaultsAndTheDescentTarget)
{
    DynrtParams p;
    dynrt_default_params(&p);
    EXPECT_EQ(p.window_s, 0.25);
    EXPECT_EQ(p.over_windows, 2);
    EXPECT_EQ(p.descent_target_load, 0.78);
    DynrtController c;
    EXPECT_STREQ(dynrt_init(&c, nullptr, 1, 8, 8), "start");
    EXPECT_EQ(c.descent_armed, 1) << "armed from the start";
    EXPECT_EQ(c.c, 0.8);
    // The wanted levels match level x sqrt(0.78 / load), rounded down: 4 x sqrt(0.78 / 1.6) = 2.79
    // gives 2, and 8 x sqrt(0.78 / 100) = 0.71 is raised to the floor of 1. A load of 0.5 would
    // allow 4.99, but the result stays at least one below the current level where the floor
    // permits.
    struct Case {
        double load;
        int level, want;
    } cases[] = {
        {1.6, 4, 2}, {1.0, 4, 3}, {0.5, 4, 3}, {8.0, 8, 2}, {100.0, 8, 1}, {1.0, 1, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(dynrt_descent_target(&c, k.load, k.level), k.want) << k.load << " at " << k.level;
    dynrt_init(&c, nullptr, 5, 8, 8);
    EXPECT_EQ(dynrt_descent_target(&c, 100.0, 8), 5) << "never below the floor";
    EXPECT_EQ(dynrt_descent_target(&c, 100.0, 5), 5) << "the level itself at the floor";
    EXPECT_NEAR(dynrt_predict(&c, 1.0, 4, 2), 0.25 * 0.8 + 0.2, 1e-12);
    // A length of 0 turns the fast descent off, both at set-up and for a later request to arm it.
    p.descent_s = 0;
    dynrt_init(&c, &p, 1, 8, 8);
    EXPECT_EQ(c.descent_armed, 0);
    dynrt_arm_descent(&c);
    EXPECT_EQ(c.descent_armed, 0) << "a descent of no length is never armed";
}

TEST(DynrtController, AThinWindowDecidesNothing)
{
    RtFeed f(4);
    EXPECT_EQ(f.window(1.5, 0.0, 3), 4) << "frames in a third of the VBlanks";
    EXPECT_EQ(f.c.thin_windows, 1u);
    EXPECT_EQ(f.c.over_streak, 0);
    // The descent is still armed from the start, so one window over budget is enough: 4 x
    // sqrt(0.78 / 1.5) = 2.88, level 2.
    EXPECT_EQ(f.window(1.5, 0.0, 2), 2) << "every other VBlank is half: not thin";
}

TEST(DynrtController, BackpressureAloneIsOverBudget)
{
    RtFeed f(4);
    DynrtParams p = kDynrtDefaults;
    // The render load of 0.2 is light, so only the time spent waiting for queue room can cause
    // this step.
    EXPECT_EQ(f.window(0.2, p.bp_full), 3);
    EXPECT_STREQ(f.c.reason, "queue full (render thread behind)");
    RtFeed under(4);
    EXPECT_EQ(under.window(0.2, 0.049), 4);
    EXPECT_EQ(under.c.over, 0);
}

TEST(DynrtController, OverBudgetAtTheFloorIsNotedOnce)
{
    RtFeed f(1);
    f.window(1.5);
    EXPECT_STREQ(f.c.reason, "over budget at the floor");
    // The time of the last decision. If the second window wrote its reason again, this would move
    // on with the clock.
    const double noted = f.c.reason_s;
    f.window(1.5);
    EXPECT_EQ(f.c.reason_s, noted) << "the same state, no new decision";
    EXPECT_EQ(f.c.level, 1);
    EXPECT_EQ(f.c.downs, 0u);
}

TEST(DynrtController, ArmedDescentStepsDownByAreaInOneGo)
{
    struct Case {
        const char* name;
        double descent_s;
        int want;
        const char* reason;
    } cases[] = {
        {"armed", 6.0, 2, "fast descent (predicted from area)"},
        {"never armed", 0.0, 3, "render cost over the interval"},
    };
    // The same load of 1.6 drops two levels at once when armed and a single level when the length
    // is 0, where the arming call has no effect.
    for (const Case& k : cases) {
        DynrtParams p = kDynrtDefaults;
        p.descent_s = k.descent_s;
        RtFeed f(4, 1, 4, &p);
        dynrt_arm_descent(&f.c);  // as after a state load
        EXPECT_EQ(f.window(1.6), k.want) << k.name;
        EXPECT_STREQ(f.c.reason, k.reason) << k.name;
        EXPECT_EQ(f.c.fast_descents, k.want == 2 ? 1u : 0u) << k.name;
    }
    // An armed descent lapses after its length.
    RtFeed f(4);
    f.window(0.5);
    // With the window before the loop this makes 27 windows, 6.75 s, at a load that never asks for
    // a step down.
    for (int i = 0; i < 26; i++)
        f.window(0.5);
    EXPECT_EQ(f.c.descent_armed, 0);
}

TEST(DynrtController, TwoIneffectiveDownStepsAreUndoneAndBlockDownSteps)
{
    RtFeed f(4);
    f.window(0.9);
    EXPECT_EQ(f.window(0.9), 3) << "two windows over budget";
    EXPECT_STREQ(f.c.reason, "render cost over budget");
    f.window(0.9);  // counts only
    f.window(0.9);  // the evaluation: nothing removed
    EXPECT_STREQ(f.c.reason, "down step removed less than predicted (one strike)");
    EXPECT_EQ(f.c.strike, 1);
    // The load is still over budget, so a second step follows while the strike stands.
    f.window(0.9);
    EXPECT_EQ(f.c.level, 2);
    f.window(0.9);
    const int level = f.window(0.9);
    EXPECT_EQ(level, 4) << "back to the level before the first";
    EXPECT_STREQ(f.c.reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_NEAR(f.c.down_blocked_until_s - f.now, 20.0, 1e-9);
    EXPECT_EQ(f.c.undos, 1u);
    const double blocked = f.c.down_blocked_until_s;
    // Only windows that end inside the block are checked here; the one that crosses its end is fed
    // after the loop.
    while (f.now + 0.25 < blocked)
        ASSERT_EQ(f.window(0.9), 4) << "blocked for 20 s, at " << blocked - f.now << " s left";
    f.window(0.9);
    f.window(0.9);
    EXPECT_EQ(f.c.level, 3) << "after the block";
}

TEST(DynrtController, AStrikeExpiresAndAnEffectiveStepClearsIt)
{
    RtFeed f(4);
    f.window(0.9);
    f.window(0.9);
    f.window(0.9);
    f.window(0.9);
    ASSERT_EQ(f.c.strike, 1);
    // Nine windows of 0.25 s are 2.25 s, just past the life of a strike.
    for (int i = 0; i < 9; i++)
        f.window(0.5);
    EXPECT_EQ(f.c.strike, 0) << "older than 2 s";
}

TEST(DynrtController, ASlowGuestWithSomeBackpressureNeitherStepsDownNorEarnsCredit)
{
    RtFeed f(3);
    // Frames arrive 1.2 budgets apart at a light load. 40 such windows last over 10 s, far beyond
    // the 3 s that would earn a step up, yet the slight queue wait keeps the credit at zero.
    for (int i = 0; i < 40; i++)
        f.window(0.3, 0.02, 1, 1.2);
    EXPECT_EQ(f.c.level, 3);
    EXPECT_EQ(f.c.credit_s, 0.0);
    EXPECT_EQ(f.c.guest_bound, 0) << "backpressure of 0.02 is not guest-bound";
    EXPECT_EQ(f.c.downs + f.c.ups, 0u);

    RtFeed g(3);
    // The same slow pace without any queue wait means the render thread is not what delays the
    // frames, so credit is earned.
    g.window(0.3, 0.0, 1, 1.2);
    EXPECT_EQ(g.c.guest_bound, 1);
    EXPECT_STREQ(g.c.reason, "guest-bound (no step)");
    EXPECT_EQ(g.c.guest_bound_windows, 1u);
    EXPECT_GT(g.c.credit_s, 0.0);
    g.window(1.0, 0.0, 1, 1.2);
    EXPECT_EQ(g.c.guest_bound, 1);
    EXPECT_EQ(g.c.over, 0) << "a guest-bound window is never over budget, whatever its load";
    EXPECT_EQ(g.c.level, 3);
}

TEST(DynrtController, HeadroomStepsUpAfterThreeSecondsOfCredit)
{
    RtFeed f(3);
    int windows = 0;
    while (f.c.level == 3 && windows < 40) {
        f.window(0.3);
        windows++;
    }
    EXPECT_EQ(f.c.level, 4);
    // This controller steps as the twelfth window closes; it does not wait for a frame with room
    // as the scale controller does.
    EXPECT_EQ(windows, 12) << "twelve windows of 0.25 s";
    EXPECT_STREQ(f.c.reason, "headroom");
    EXPECT_EQ(f.c.descent_armed, 0);
}

TEST(DynrtController, GapsHoldsAndForces)
{
    RtFeed f(4);
    DynrtSample gap{kBudget, kBudget * 5, 1, kBudget, 0.0, 0, 0.0};
    dynrt_sample(&f.c, f.now, &gap);
    EXPECT_STREQ(f.c.reason, "gap");
    EXPECT_NEAR(f.c.hold_until_s, f.now + 1.0, 1e-12);
    // Two of the five budgets were spent waiting for the queue, and the three left are not long
    // enough for a gap. The clock is first moved past the hold of one second, or the sample would
    // not count.
    gap.backpressure_s = kBudget * 2;  // waiting for the queue is no gap
    f.now += 2.0;
    dynrt_sample(&f.c, f.now, &gap);
    EXPECT_EQ(f.c.win_samples, 1u);
    dynrt_hold(&f.c, f.now, 1.0);
    EXPECT_EQ(f.c.win_samples, 0u);
    EXPECT_EQ(f.c.held_windows, 1u);
    EXPECT_EQ(dynrt_force(&f.c, 1), 1);
    EXPECT_STREQ(f.c.reason, "forced");
    // The hold of one second has run out by now, so it is the force alone that keeps the samples
    // from counting.
    f.now += 5.0;
    EXPECT_EQ(f.window(0.1), 1);
    EXPECT_EQ(dynrt_force(&f.c, -1), 1);
    EXPECT_STREQ(f.c.reason, "force released");
    double until[kDynLevels] = {};
    until[2] = 3.0;
    EXPECT_EQ(dynrt_up_blocked_s(until, 2, 1.0), 2.0);
    EXPECT_EQ(dynrt_up_blocked_s(until, 40, 1.0), 0.0);
}
