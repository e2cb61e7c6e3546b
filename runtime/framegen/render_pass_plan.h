// Planning of in-between render passes: at which phases of the next source interval (the time between
// two game frames) passes run so that each display present falling inside it gets a real image, how many
// the spare frame time and the measured cost per pass allow, and the cost tracker itself. Inline and
// pure: the OpenGL renderer plans with them without linking frame generation, and tests drive them with
// plain numbers. Times are performance-counter ticks.
#pragma once

#include <cmath>
#include <cstdlib>

#include "framegen/render_pass_cost.h"
#include "psx_types.h"

constexpr int kRenderPassPlanMax = 16;         // phases one plan outputs
constexpr int kRenderPassPlanCandidates = 64;  // presents one window walk looks at

// What one plan is made from.
struct RenderPassPlanRequest {
    double anchor;        // the next present due
    double period;        // the present period
    double window_start;  // the end of the current source interval plus the offset asked for
    double window_length;
    double cost;    // per pass; 0 when unknown
    double budget;  // negative: unlimited
    u32 maximum;
};

// The 16.16 phase of a present in the window: 1..65535.
inline u32 render_pass_phase_q16(double phase)
{
    const double q = std::floor(phase * 65536.0 + 0.5);
    return q < 1 ? 1u : q > 65535 ? 65535u : static_cast<u32>(q);
}

// Writes the phases of the presents that fall inside the window, ascending, spread evenly over them when
// fewer may run; returns how many were written and reports in `wanted` how many presents wanted one.
// Presents in the first 1/64 of the window show the real frame and want none.
inline int render_pass_plan_phases(const RenderPassPlanRequest* plan, u32* phases, u32* wanted)
{
    if (wanted)
        *wanted = 0;
    if (!plan || !phases || !wanted || plan->maximum == 0 || !std::isfinite(plan->window_length) ||
        plan->window_length <= 0 || !std::isfinite(plan->period) || plan->period <= 0 || !std::isfinite(plan->anchor) ||
        !std::isfinite(plan->window_start))
        return 0;
    const double start = plan->window_start, length = plan->window_length, end = start + length;
    double t = plan->anchor;
    if (t <= start)
        t += (std::floor((start - t) / plan->period) + 1) * plan->period;
    if (!(t < end))
        return 0;
    double found[kRenderPassPlanCandidates];
    int i = 0;
    for (; t < end && i < kRenderPassPlanCandidates; t += plan->period) {
        const double phase = (t - start) / length;
        if (phase >= 1)
            break;
        if (phase < 1.0 / 64)
            continue;
        found[i++] = phase;
    }
    if (i == 0)
        return 0;
    *wanted = static_cast<u32>(i);
    int n = i;
    if (n > static_cast<int>(plan->maximum))
        n = static_cast<int>(plan->maximum);
    if (n > kRenderPassPlanMax)
        n = kRenderPassPlanMax;
    if (plan->budget >= 0) {
        if (plan->cost > 0) {
            const double affordable = std::floor(plan->budget / plan->cost);
            if (affordable < n)
                n = affordable > 0 ? static_cast<int>(affordable) : 0;
        } else {
            n = plan->budget > 0 ? (n < 1 ? n : 1) : 0;
        }
    }
    if (n <= 0)
        return 0;
    if (n == i) {
        for (int k = 0; k < i; ++k)
            phases[k] = render_pass_phase_q16(found[k]);
        return i;
    }
    int out = 0, previous = -1;
    for (int k = 0; k < n; ++k) {
        int index = static_cast<int>(std::floor((k + 0.5) * i / n));
        if (index > i - 1)
            index = i - 1;
        if (index == previous)
            continue;
        previous = index;
        phases[out++] = render_pass_phase_q16(found[index]);
    }
    return out;
}

// The time passes may use in the next window: what presents and the previous passes left over, at the
// given fraction, never more than the window. 0 without a window or fraction.
inline double render_pass_budget(double spare, double prior, double window, double fraction)
{
    if (!(window > 0) || !(fraction > 0))
        return 0;
    const double used = ((spare > 0 ? spare : 0) + (prior > 0 ? prior : 0)) * (fraction < 1 ? fraction : 1);
    return used < window ? used : window;
}

// The share of the spare time passes may take, from PSX_RENDER_PASS_BUDGET's text: a whole percent of 5 to
// 100, otherwise (or without the variable) 80.
inline int render_pass_budget_percent(const char* text)
{
    if (!text || !*text)
        return 80;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return *end == 0 && v >= 5 && v <= 100 ? static_cast<int>(v) : 80;
}

// The cost per pass: the median of three measurements, then an average of the later ones. Every so many
// plans it measures afresh; while the fresh costs do not fall below 3/4 of the previous one it does so
// half as often (every 30 plans at first, at most every 960).
struct RenderPassCostTracker {
    double estimate;
    double samples[3];
    u32 count;         // samples held, 0..3
    u32 skipped;       // suspect samples skipped in a row, 0..8
    u32 plans;         // since the last measurement
    u32 interval;      // in plans; 0 means 30
    double reference;  // the estimate when a re-measurement began; 0 when none
};

constexpr u32 kRenderPassRemeasurePlans = 30;

// A pass took `ticks`. A suspect sample (GL textures were made during the pass, so it paid for more than
// drawing) is skipped, at most eight in a row.
inline void render_pass_cost_add(RenderPassCostTracker* t, double ticks, int suspect)
{
    if (!t || !std::isfinite(ticks) || ticks < 0)
        return;
    if (suspect && t->skipped < 8) {
        t->skipped++;
        return;
    }
    t->skipped = 0;
    t->plans = 0;
    if (t->count < 3) {
        t->samples[t->count++] = ticks;
        if (t->count < 3)
            return;
        const double a = t->samples[0], b = t->samples[1], c = t->samples[2];
        t->estimate = std::fmax(std::fmin(a, b), std::fmin(std::fmax(a, b), c));
        if (t->reference > 0) {
            if (t->estimate <= 0.75 * t->reference)
                t->interval = 0;
            else
                t->interval =
                    t->interval == 0 ? 2 * kRenderPassRemeasurePlans : (t->interval < 480 ? t->interval : 480) * 2;
            t->reference = 0;
        }
        return;
    }
    t->estimate = render_pass_ema(t->estimate, ticks);
}

// The estimate once three measurements exist, else 0 (unknown).
inline double render_pass_cost_estimate(const RenderPassCostTracker* t) { return t && t->count >= 3 ? t->estimate : 0; }

// A plan was made with the estimate; 1 when it is time to measure afresh (the samples are dropped).
inline int render_pass_cost_note_plan(RenderPassCostTracker* t)
{
    if (!t || t->count < 3)
        return 0;
    t->plans++;
    if (t->plans < (t->interval ? t->interval : kRenderPassRemeasurePlans))
        return 0;
    t->reference = t->estimate;
    t->count = 0;
    t->skipped = 0;
    t->plans = 0;
    return 1;
}
