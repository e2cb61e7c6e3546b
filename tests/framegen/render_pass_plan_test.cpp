// Planning of in-between passes: the presents that fall inside the window want a pass each, presents at
// its very start show the real frame, fewer passes than presents are spread over them, the budget and the
// measured cost cap them, and the cost tracker measures afresh less often while costs stay put. Then the
// selection of the two images around a present and the slot the next generation is written to.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framegen/render_pass_generation.h"
#include "framegen/render_pass_plan.h"

namespace KV_TEST_FILE {

// The phase of a present `t` ticks into a window of 100.
u32 phase_of(double t) { return render_pass_phase_q16(t / 100); }

TEST(RenderPassPlan, PresentsInsideTheWindowGetPhasesWithinTheBudget)
{
    const struct {
        const char* rule;
        RenderPassPlanRequest plan;
        std::vector<u32> phases;
        u32 wanted;
    } cases[] = {
        {"the present in the first 1/64 shows the real frame", {1, 49, 0, 100, 0, -1, 16}, {32768, 64881}, 2},
        {"a present exactly at the window end is not a candidate", {50, 50, 0, 100, 0, -1, 16}, {32768}, 1},
        {"an anchor before the window moves to the first present after its start",
         {-70, 50, 0, 100, 0, -1, 16},
         {phase_of(30), phase_of(80)},
         2},
        {"an anchor on the window start moves one period on", {0, 25, 0, 100, 0, -1, 16}, {16384, 32768, 49152}, 3},
        {"no present before the window end", {150, 49, 0, 100, 0, -1, 16}, {}, 0},
        {"five presents and a maximum of two: spread, indices 1 and 3",
         {26, 16, 0, 100, 0, -1, 2},
         {phase_of(42), phase_of(74)},
         5},
        {"a budget of 10 with a cost of 4 allows two", {26, 16, 0, 100, 4, 10, 16}, {phase_of(42), phase_of(74)}, 5},
        {"an unknown cost allows one", {26, 16, 0, 100, 0, 10, 16}, {phase_of(58)}, 5},
        {"no budget allows none", {26, 16, 0, 100, 0, 0, 16}, {}, 5},
        {"a budget below one pass allows none", {26, 16, 0, 100, 4, 3, 16}, {}, 5},
        {"an unlimited budget ignores the cost",
         {10, 16, 0, 100, 40, -1, 16},
         {phase_of(10), phase_of(26), phase_of(42), phase_of(58), phase_of(74), phase_of(90)},
         6},
        {"no period", {10, 0, 0, 100, 0, -1, 16}, {}, 0},
        {"no window", {10, 16, 0, 0, 0, -1, 16}, {}, 0},
        {"a maximum of 0", {10, 16, 0, 100, 0, -1, 0}, {}, 0},
    };
    for (const auto& c : cases) {
        u32 phases[kRenderPassPlanMax] = {};
        u32 wanted = 99;
        const int n = render_pass_plan_phases(&c.plan, phases, &wanted);
        EXPECT_EQ(std::vector<u32>(phases, phases + n), c.phases) << c.rule;
        EXPECT_EQ(wanted, c.wanted) << c.rule;
    }
    u32 phases[kRenderPassPlanMax], wanted = 0;
    const RenderPassPlanRequest plan = {1, 49, 0, 100, 0, -1, 16};
    EXPECT_EQ(render_pass_plan_phases(nullptr, phases, &wanted), 0);
    EXPECT_EQ(render_pass_plan_phases(&plan, nullptr, &wanted), 0);
}

TEST(RenderPassPlan, TheBudgetIsTheLeftoverTimeAtTheChosenShare)
{
    EXPECT_DOUBLE_EQ(render_pass_budget(6, 4, 100, 0.8), 8);
    EXPECT_DOUBLE_EQ(render_pass_budget(-6, 4, 100, 0.8), 3.2);     // negative spare counts as none
    EXPECT_DOUBLE_EQ(render_pass_budget(600, 400, 100, 0.8), 100);  // never more than the window
    EXPECT_DOUBLE_EQ(render_pass_budget(6, 4, 100, 2), 10);         // at most the whole
    EXPECT_DOUBLE_EQ(render_pass_budget(6, 4, 0, 0.8), 0);
    EXPECT_DOUBLE_EQ(render_pass_budget(6, 4, 100, 0), 0);
    const struct {
        const char* text;
        int percent;
    } shares[] = {{nullptr, 80}, {"", 80}, {"4", 80}, {"5", 5}, {"100", 100}, {"101", 80}, {"50%", 80}, {"x", 80}};
    for (const auto& s : shares)
        EXPECT_EQ(render_pass_budget_percent(s.text), s.percent) << (s.text ? s.text : "(none)");
}

TEST(RenderPassPlan, TheCostIsTheMedianOfThreeThenAnAverage)
{
    RenderPassCostTracker t = {};
    render_pass_cost_add(&t, 10, 0);
    render_pass_cost_add(&t, 30, 0);
    EXPECT_EQ(render_pass_cost_estimate(&t), 0) << "unknown before three samples";
    render_pass_cost_add(&t, 20, 0);
    EXPECT_EQ(render_pass_cost_estimate(&t), 20);
    render_pass_cost_add(&t, -1, 0);
    render_pass_cost_add(&t, std::nan(""), 0);
    EXPECT_EQ(render_pass_cost_estimate(&t), 20) << "no measurements";
    for (int i = 0; i < 8; ++i)
        render_pass_cost_add(&t, 1000, 1);
    EXPECT_EQ(render_pass_cost_estimate(&t), 20) << "eight suspect samples in a row are skipped";
    render_pass_cost_add(&t, 100, 1);
    EXPECT_EQ(render_pass_cost_estimate(&t), 40) << "the ninth is taken: 0.75 x 20 + 0.25 x 100";
    EXPECT_EQ(t.skipped, 0u);
}

TEST(RenderPassPlan, ReMeasurementsComeHalfAsOftenWhileTheCostStaysPut)
{
    RenderPassCostTracker t = {};
    const auto measure = [&](double ticks) {
        for (int i = 0; i < 3; ++i)
            render_pass_cost_add(&t, ticks, 0);
    };
    const auto plans_until_remeasure = [&]() {
        for (int plans = 1; plans <= 2000; ++plans)
            if (render_pass_cost_note_plan(&t))
                return plans;
        return 0;
    };
    EXPECT_EQ(render_pass_cost_note_plan(&t), 0) << "no plan counts before a cost is known";
    measure(100);
    const struct {
        double cost;
        int next;
    } steps[] = {{100, 60}, {100, 120}, {90, 240}, {100, 480}, {100, 960}, {100, 960}, {70, 30}, {70, 60}};
    ASSERT_EQ(plans_until_remeasure(), 30);
    EXPECT_EQ(render_pass_cost_estimate(&t), 0) << "a re-measurement drops the samples";
    for (const auto& s : steps) {
        const double reference = t.reference;
        measure(s.cost);
        EXPECT_EQ(t.reference, 0) << "the reference is cleared at the third sample";
        EXPECT_EQ(plans_until_remeasure(), s.next) << s.cost << " against " << reference;
    }
}

TEST(RenderPassSelect, ThePresentFallsBetweenTwoImagesOrSnapsToOne)
{
    const u32 phases[] = {16384, 49152};
    const struct {
        double position;
        int lo, hi;
        float fraction;
    } cases[] = {
        {0.5, 0, 1, 0.5f},
        {0.1, 0, 0, 0},               // before the first
        {0.25, 0, 0, 0},              // on the first
        {0.25 + 0.5 / 256, 0, 0, 0},  // within 1/256 after it
        {0.75 - 0.5 / 256, 1, 1, 0},  // within 1/256 before the next
        {0.9, 1, 1, 0},               // past the last
        {0.375, 0, 1, 0.25f},
    };
    for (const auto& c : cases) {
        int lo = -1, hi = -1;
        float f = -1;
        ASSERT_EQ(render_pass_select(phases, 2, c.position, &lo, &hi, &f), 1) << c.position;
        EXPECT_EQ(lo, c.lo) << c.position;
        EXPECT_EQ(hi, c.hi) << c.position;
        EXPECT_FLOAT_EQ(f, c.fraction) << c.position;
    }
    int lo, hi;
    float f;
    EXPECT_EQ(render_pass_select(phases, 2, 5, &lo, &hi, &f), 1) << "plain selection takes any position";
    EXPECT_EQ(render_pass_gen_select(phases, 2, 5, &lo, &hi, &f), 0) << "beyond four intervals";
    EXPECT_EQ(render_pass_gen_select(phases, 0, 0.5, &lo, &hi, &f), 0);
    EXPECT_EQ(render_pass_gen_select(nullptr, 2, 0.5, &lo, &hi, &f), 0);
    ASSERT_EQ(render_pass_gen_select_mode(phases, 2, 0.5, 1, &lo, &hi, &f), 1);
    EXPECT_EQ(hi, lo) << "hold shows the earlier image alone";
    EXPECT_EQ(f, 0);
}

TEST(RenderPassGeneration, TheNextGenerationTakesAFreeSlotElseTheOldestButTheShownOne)
{
    const u64 orders[4] = {5, 2, 9, 7};
    const struct {
        int current;
        u32 valid;
        int count, slot;
    } cases[] = {
        {0, 0x0, 3, 1},                    // the first free one that is not shown
        {-1, 0x0, 3, 0},                   // nothing shown
        {2, 0x3, 3, 1},                    // all taken but the shown one: the oldest of 0 and 1
        {1, 0x7, 3, 0},                    // all taken: the oldest of 0 and 2
        {0, 0x7, 3, 1},                    // all taken, 0 shown: the oldest of 1 and 2
        {0, 0x0, 0, -1}, {0, 0x1, 1, -1},  // the only slot is shown
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_pass_generation_write(c.current, c.valid, orders, c.count), c.slot)
            << c.current << " " << c.valid;
}

}  // namespace KV_TEST_FILE
