// The GL side of planning in-between passes: what the last source interval's presents left spare, the
// present schedule of the next one, the room for images and the measured cost per pass, turned into the
// plan of render_pass_plan.h. Emulation thread only.
#include <cstdlib>

#include "core/env.h"
#include "core/frame_count.h"
#include "core/service_framegen.h"
#include "framegen/render_pass_plan.h"
#include "gpu/renderer_passes.h"
#include "renderer_gl/gl_dynres.h"
#include "renderer_gl/gl_interp_present.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_render_pass.h"
#include "renderer_gl/gl_surfaces.h"

namespace {

// An interval's total with the value of the interval before.
struct Accumulator {
    // now collects during the current interval; roll moves it to previous, which is what a plan
    // reads, and starts now at 0.
    u64 now, previous;
    void roll()
    {
        previous = now;
        now = 0;
    }
};

// What planning keeps from one call to the next. idle and present are filled from the
// interpolator's running totals at each plan, pass by gl_renderer_pass_note_cost between plans.
struct PassPlanState {
    RenderPassCostTracker tracker = {};
    int tracker_w = 0, tracker_h = 0;  // the capture size the measurements belong to
    Accumulator idle = {}, present = {}, pass = {};
    u64 seen_intervals = 0, seen_idle = 0, seen_present = 0;  // the interpolator's running totals at the last plan
    u64 textures_at_begin = 0;
    u64 remeasures = 0;
    int budget_percent = -1;  // until PSX_RENDER_PASS_BUDGET is read
    RenderPassPlanDiag diag = {};
};

PassPlanState s_plan;

// The growth of a running total since it was last seen; a total that went back started over.
u64 take_growth(u64 total, u64* seen)
{
    // With 500 seen, a total of 620 gives 120; a total of 40 must have restarted and gives 40,
    // where a plain unsigned subtraction would wrap to a huge number.
    const u64 growth = total >= *seen ? total - *seen : total;
    *seen = total;
    return growth;
}

double to_ms(double ticks, u64 frequency) { return frequency ? ticks * 1000.0 / static_cast<double>(frequency) : 0; }

}  // namespace

// Plans the passes for a window of `intervals` source intervals that starts `offset` intervals
// after the current one ends. Returns how many entries of phases were written; 0 also stands for
// every case in which no plan can be made.
u32 gl_renderer_pass_plan(u32 intervals, u32 offset, u32* phases, u32 capacity, u32* wanted_out)
{
    u32 wanted = 0;
    if (wanted_out)
        *wanted_out = 0;
    u64 interval_total = 0, idle_total = 0, present_total = 0;
    double source_hz = 0, present_ema = 0;
    interp_interval_counts(&interval_total, &idle_total, &source_hz);
    interp_present_costs(&present_total, &present_ema);
    // The totals are taken and rolled before any early return, so that a refused call still uses
    // up its growth and the next plan doesn't see several intervals as one.
    s_plan.idle.now += take_growth(idle_total, &s_plan.seen_idle);
    s_plan.present.now += take_growth(present_total, &s_plan.seen_present);
    s_plan.idle.roll();
    s_plan.present.roll();
    s_plan.pass.roll();
    const u64 passed = take_growth(interval_total, &s_plan.seen_intervals);

    const auto& timing = g_core_service_framegen;
    double anchor = 0, period = 0, interval_end = 0;
    const u64 frequency = gl_renderer_perf_frequency();
    // passed == 0 means no source interval was presented since the last call, so there are no
    // fresh figures to plan from. The source rate and the frequency are checked because both are
    // divided by below.
    if (capacity == 0 || !phases || !gl_renderer_pass_ready() || passed == 0 || !timing.interp_timing_schedule ||
        !timing.interp_timing_schedule(&anchor, &period, &interval_end) || !(source_hz > 0) || frequency == 0)
        return 0;

    if (s_plan.budget_percent < 0)
        s_plan.budget_percent = render_pass_budget_percent(psx_env_value("PSX_RENDER_PASS_BUDGET"));
    InterpPairShape shape = {};
    interp_pair_shape(&shape);
    const u32 maximum = gl_pass_plan_maximum(capacity, shape.w, shape.h);
    if (maximum == 0)
        return 0;

    // In counter ticks: a 10 MHz counter and a 50 Hz source give 200,000. An offset of 1 with 2
    // intervals then starts the window 200,000 ticks after interval_end and makes it 400,000 long.
    const double interval = static_cast<double>(frequency) / source_hz;
    // Costs measured at another capture size say nothing about this one; the cost is then passed
    // as 0, meaning unknown.
    const bool tracker_fits = s_plan.tracker_w == shape.w && s_plan.tracker_h == shape.h;
    const double idle = static_cast<double>(s_plan.idle.previous),
                 present = static_cast<double>(s_plan.present.previous),
                 prior = static_cast<double>(s_plan.pass.previous);
    // Waiting and presenting together, less a reserve of two average presents. Idle 90,000,
    // present 30,000 and an average of 20,000 leave 80,000 ticks; the floor of 0 keeps a busy
    // interval from giving a negative spare.
    const double spare = std::fmax(0.0, idle + present - 2 * present_ema);
    RenderPassPlanRequest plan = {};
    plan.anchor = anchor;
    plan.period = period;
    plan.window_start = offset * interval + interval_end;
    plan.window_length = intervals * interval;
    plan.cost = tracker_fits ? render_pass_cost_estimate(&s_plan.tracker) : 0;
    plan.budget = render_pass_budget(spare, prior, plan.window_length, s_plan.budget_percent / 100.0);
    plan.maximum = maximum;
    int count = render_pass_plan_phases(&plan, phases, &wanted);
    // A re-measurement plans as with an unknown cost: at most one pass, so that its cost is its own.
    if (wanted > 0 && tracker_fits && render_pass_cost_note_plan(&s_plan.tracker)) {
        s_plan.remeasures++;
        plan.cost = 0;
        // Replaces the first plan's phases, count and wanted, so the diagnostics below describe
        // this second plan, with a cost of 0.
        count = render_pass_plan_phases(&plan, phases, &wanted);
    }
    if (wanted_out)
        *wanted_out = wanted;

    // Reached only by a completed plan; after an early return the figures of the last one stay.
    RenderPassPlanDiag& d = s_plan.diag;
    d.plans++;
    d.frame = frame_count_read();
    d.idle_ms = to_ms(idle, frequency);
    d.present_ms = to_ms(present, frequency);
    d.prior_pass_ms = to_ms(prior, frequency);
    d.present_reserve_ms = to_ms(2 * present_ema, frequency);
    d.spare_ms = to_ms(spare, frequency);
    d.frame_ms = to_ms(plan.window_length, frequency);
    d.cost_ms = to_ms(plan.cost, frequency);
    d.budget_ms = to_ms(plan.budget, frequency);
    d.wanted = wanted;
    d.planned = static_cast<u32>(count);
    // Counts plans that wanted passes but got none because the budget was used up, apart from
    // those refused for other reasons.
    if (wanted > 0 && count == 0 && plan.budget <= 0)
        d.zero_credit_refusals++;
    return static_cast<u32>(count);
}

// Must run before the pass whose cost is noted: gl_renderer_pass_note_cost compares the count to
// tell whether textures were made meanwhile.
void gl_pass_cost_mark_begin() { s_plan.textures_at_begin = gl_textures_made(); }

void gl_renderer_pass_note_cost(u64 ticks)
{
    InterpPairShape shape = {};
    interp_pair_shape(&shape);
    // A new capture size drops the old measurements before the first cost at that size is added,
    // so the estimate never mixes two sizes.
    if (shape.w != s_plan.tracker_w || shape.h != s_plan.tracker_h) {
        s_plan.tracker = RenderPassCostTracker{};
        s_plan.tracker_w = shape.w;
        s_plan.tracker_h = shape.h;
    }
    render_pass_cost_add(&s_plan.tracker, static_cast<double>(ticks), gl_textures_made() != s_plan.textures_at_begin);
    // Becomes the prior pass cost of the next plan, once that plan rolls it.
    s_plan.pass.now += ticks;
    gl_dyn_ledger_add(GL_LEDGER_PASSES, ticks);
}

void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out)
{
    if (out)
        *out = s_plan.diag;
}

// Both outputs must be given. The cost is rounded to the nearest microsecond: 12,345 ticks at 10
// MHz are 1234.5 and give 1235. It is 0 when the measurements belong to another capture size.
void gl_pass_plan_cost_counters(u64* cost_us, u64* rewarms)
{
    InterpPairShape shape = {};
    interp_pair_shape(&shape);
    const u64 frequency = gl_renderer_perf_frequency();
    const double ticks =
        shape.w == s_plan.tracker_w && shape.h == s_plan.tracker_h ? render_pass_cost_estimate(&s_plan.tracker) : 0;
    *cost_us = frequency && ticks > 0 ? static_cast<u64>(ticks * 1e6 / static_cast<double>(frequency) + 0.5) : 0;
    *rewarms = s_plan.remeasures;
}

void gl_pass_plan_reset()
{
    // The budget share is a setting and not a measurement, so it outlives the reset and the
    // environment is not read again.
    const int percent = s_plan.budget_percent;
    s_plan = PassPlanState{};
    s_plan.budget_percent = percent;
}
