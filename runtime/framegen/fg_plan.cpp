/*
 * Turns timing measurements into a decision made at each real present: how many generated frames
 * to show before the next one, and on what schedule. Rates, averages, holds and the late flag
 * arrive through the atomics from several threads, and fg_plan_present reads them on the render
 * thread. There it first applies trips, then feeds measured costs to the estimator, and last lets
 * fg_plan count the frames that fit, limited by breaker, hold and ceiling. Breaker, estimator and
 * ceiling live in one FgPlanState without locks, are set up on first use by the ensure functions,
 * and take the time as an argument.
 */
#include "framegen/fg_plan.h"

#include <atomic>
#include <cmath>

#include "platform/clock.h"

namespace {

// So far in the past that every real clock value lies after it: a breaker starting with this
// reopen time lets generation run at once.
constexpr double kFgNever = -1e30;
constexpr double kDefaultGuestHz = 59.94;
constexpr double kSlotTolerance = 0.985;  // a refresh counts as spanned 1.5 % short of its full length
constexpr int kMaxSlots = 64;
constexpr double kBudgetFraction = 0.85;
// Late and behind signals, and long ring waits, are blamed on generation only when a generated
// frame was shown within this last half second.
constexpr u64 kRecentGenerationNs = 500000000;
constexpr double kLateIgnoredBelowMs = 3.0;  // a reprojected frame this cheap cannot have made the guest late

// The breaker's two parameter sets: redraw is costly and backs off long, reprojection briefly.
struct BreakerSet {
    double base_s, max_s, window_s;
};
// Repeated trips back off 0.5, 1, 2, 4, then 8 s here, and 0.1, 0.2, 0.4, 0.8, then 1 s for
// reprojection.
constexpr BreakerSet kBreakerRedraw = {0.5, 8.0, 2.0};
constexpr BreakerSet kBreakerReprojection = {0.1, 1.0, 1.0};
constexpr double kProbeBase = 2.0, kProbeMax = 16.0;
constexpr int kCeilingStart = 15;
constexpr double kCeilingPeriod = 2.0;

// Shared with the front end and the emulation thread.
std::atomic<double> s_fg_refresh_hz{0.0};
std::atomic<double> s_fg_guest_hz{kDefaultGuestHz};
std::atomic<i32> s_fg_flip_vb{1};
std::atomic<i32> s_fg_method{0};
std::atomic<double> s_real_cpu_s{-1.0}, s_real_gpu_s{-1.0}, s_swap_s{-1.0};  // -1 = no sample yet
std::atomic<double> s_budget_s{0.0};
std::atomic<u64> s_hold_until_ns{0};
std::atomic<const char*> s_hold_reason{nullptr};
std::atomic<const char*> s_last_hold{""};
std::atomic<i32> s_late{0};
std::atomic<double> s_estimate_s{0.0};
std::atomic<u64> s_not_planned{0}, s_no_plan_breaker{0}, s_no_plan_stale{0}, s_no_plan_held{0}, s_no_plan_room{0};
std::atomic<u64> s_ignored_late{0}, s_ignored_backpressure{0};
std::atomic<u64> s_trips_late{0}, s_trips_backed_up{0}, s_trips_behind{0};
std::atomic<i32> s_last_planned{0}, s_last_slots{0};
// The cost totals change under a sequence counter: odd while the render thread writes them.
std::atomic<u64> s_cost_seq{0}, s_cost_ns{0}, s_cost_measurements{0};

FgPace s_pace{};          // emulation thread
FgPlanState s_planner{};  // render thread

// The first sample replaces the negative start value whole; later ones weigh a tenth. Load and
// store are separate steps, so two threads writing the same average at once could lose a sample.
double ema(std::atomic<double>& avg, double sample)
{
    const double old = avg.load(std::memory_order_relaxed);
    const double v = old < 0.0 ? sample : 0.1 * sample + 0.9 * old;
    avg.store(v, std::memory_order_relaxed);
    return v;
}

// Turns the -1 of an average without samples into 0, so that it adds nothing when costs are
// summed.
double avg_value(const std::atomic<double>& avg)
{
    const double v = avg.load(std::memory_order_relaxed);
    return v > 0.0 ? v : 0.0;
}

void count(std::atomic<u64>& c) { c.fetch_add(1, std::memory_order_relaxed); }

// Storing method + 1 lets a zeroed state count as not set up. A change of method starts a fresh
// breaker, which also drops a backoff still running.
void ensure_breaker(FgPlanState* st)
{
    const int method = fg_method();
    if (st->breaker_method == method + 1)
        return;
    const BreakerSet& set = method ? kBreakerReprojection : kBreakerRedraw;
    fg_breaker_init(&st->breaker, set.base_s, set.max_s, set.window_s);
    st->breaker_method = method + 1;
}

void ensure_cost(FgPlanState* st)
{
    if (!st->cost_ready) {
        fg_cost_init(&st->cost, kProbeBase, kProbeMax);
        st->cost_ready = 1;
    }
    // Refreshed at every call because the method can change while the estimator and its estimate
    // live on.
    st->cost.clamp = fg_method() ? 1 : 0;
}

void ensure_ceiling(FgPlanState* st)
{
    if (!st->ceiling_ready) {
        fg_ceiling_init(&st->ceiling, kCeilingStart, kCeilingPeriod);
        st->ceiling_ready = 1;
    }
}

// The count a trip lowers the ceiling below: the frames of the sequence on screen, else the last plan.
int tripped_count(const FgPlanState* st)
{
    return st->seq_pending ? st->seq_count : s_last_planned.load(std::memory_order_relaxed);
}

void publish_estimate(double e) { s_estimate_s.exchange(e); }

}  // namespace

// Finds the smallest number of refreshes that spans the period within the tolerance. At 59.94 Hz
// guest and 120 Hz refresh, q is 0.4995: two refreshes reach 0.999 and count as full, where an
// exact test would ask for a third. The negated comparisons also turn away NaN.
int fg_slots(double period_s, double refresh_hz)
{
    if (!(period_s > 0.0) || !(refresh_hz > 0.0))
        return 0;
    const double q = 1.0 / (period_s * refresh_hz);
    for (int n = 1; n < kMaxSlots; n++)
        if (n * q >= kSlotTolerance)
            return n;
    return kMaxSlots;
}

// The refresh rate rounded to a whole multiple of the guest rate, so that fg_plan gets the same
// slot count back: 2 slots at 59.94 Hz give 119.88.
double fg_plan_hz(double period_s, double refresh_hz)
{
    if (!(period_s > 0.0) || !(refresh_hz > 0.0))
        return refresh_hz;
    return fg_slots(period_s, refresh_hz) / period_s;
}

// One slot belongs to the real frame; the rest are limited by max_count and by the time left. With
// a 16.67 ms period, 240 Hz, fraction 0.85, real cost 4 ms and generated cost 4 ms: 4 slots allow
// 3 frames, 14.17 - 4 = 10.17 ms remain, and 2 fit.
int fg_plan(double period_s, double rate_hz, double real_cost_s, double gen_cost_s, double fraction, int max_count)
{
    if (!(rate_hz > 0.0) || !(period_s > 0.0) || max_count <= 0)
        return 0;
    const double slots = std::floor(rate_hz * period_s + 0.5);
    if (!(slots >= 2.0))
        return 0;
    // Capped while still a double, since converting a value beyond the range of int is undefined.
    const int s = slots > 1e6 ? 1000000 : static_cast<int>(slots);
    const int limit = s - 1 < max_count ? s - 1 : max_count;
    const double budget = period_s * fraction;
    const double left = budget - std::fmax(real_cost_s, 0.0);
    if (!(left > 0.0))
        return 0;
    // Without a known cost, one frame is tried so that it can be measured, but only if a third of
    // the budget is still free.
    if (!(gen_cost_s > 0.0))
        return left >= budget / 3.0 ? 1 : 0;
    const double k = std::floor(left / gen_cost_s);
    // Compared before the cast, so a tiny generated cost cannot push the quotient out of the range
    // of int.
    if (k >= limit)
        return limit;
    return k > 0.0 ? static_cast<int>(k) : 0;
}

// With the refresh unknown, the period is split evenly: one generated frame in 33.3 ms gives steps
// of 16.7 ms.
double fg_step_s(double period_s, double refresh_hz, int count)
{
    if (refresh_hz > 0.0)
        return 1.0 / refresh_hz;
    if (period_s > 0.0 && count > 0)
        return period_s / (count + 1);
    return std::fmax(period_s, 0.0);
}

// A frame less than half a step late keeps the old grid, so small delays do not add up; otherwise
// the grid restarts from now. With due 100 and step 10, now 104 gives 110, but now 106 gives 116.
// Testing due_ns <= now_ns first keeps the unsigned subtraction from wrapping.
u64 fg_next_due(u64 due_ns, u64 now_ns, u64 step_ns)
{
    if (due_ns != 0 && due_ns <= now_ns && now_ns - due_ns < step_ns / 2)
        return due_ns + step_ns;
    return now_ns + step_ns;
}

// Where in the guest period a frame shown one step from now falls. With step 4 and period 16, 0
// elapsed gives 0.25, while 12 elapsed reaches 1.0 and yields 0: the frame would land on the next
// real one.
double fg_clock_phase(u64 since_real_ns, u64 step_ns, u64 period_ns)
{
    if (period_ns == 0)
        return 0.0;
    const double x =
        (static_cast<double>(since_real_ns) + static_cast<double>(step_ns)) / static_cast<double>(period_ns);
    return x < kSlotTolerance ? x : 0.0;
}

void fg_breaker_init(FgBreaker* b, double base_s, double max_s, double window_s)
{
    *b = FgBreaker{};
    b->base_s = base_s;
    b->max_s = max_s;
    b->window_s = window_s;
    b->reopen_s = kFgNever;
    b->backoff_end_s = kFgNever;
    b->reason = "";
}

double fg_breaker_trip(FgBreaker* b, double now_s, const char* reason)
{
    b->trips++;
    b->reason = reason ? reason : "";
    // A trip during a backoff is counted and its reason kept, but it does not lengthen the wait.
    if (b->reopen_s > now_s)
        return b->reopen_s;
    // Redraw example: a trip at 10 s reopens at 10.5; another at 12 s is within 2 s of that, so
    // the backoff doubles to 1 s and ends at 13. A trip at 20 s starts again from 0.5.
    if (b->backoff_s > 0.0 && now_s - b->backoff_end_s <= b->window_s)
        b->backoff_s = std::fmin(b->backoff_s * 2.0, b->max_s);
    else
        b->backoff_s = b->base_s;
    b->reopen_s = b->backoff_end_s = now_s + b->backoff_s;
    return b->backoff_s;
}

// Open means here that generation may run, not that it is cut off.
int fg_breaker_open(const FgBreaker* b, double now_s) { return now_s >= b->reopen_s ? 1 : 0; }

void fg_cost_init(FgCostEstimator* e, double probe_base_s, double probe_max_s)
{
    *e = FgCostEstimator{};
    e->probe_interval_s = e->probe_base_s = probe_base_s;
    e->probe_max_s = probe_max_s;
    e->over_since_s = -1.0;
}

void fg_cost_cold(FgCostEstimator* e, int n)
{
    // Requests do not add up: asking for 3 and then 2 leaves 3 to skip.
    if (e->cold_left < n)
        e->cold_left = n;
}

void fg_cost_add(FgCostEstimator* e, double sample_s, double budget_s)
{
    if (!(sample_s > 0.0))
        return;
    // Skipped samples leave a pending probe untouched, so the probe is answered by the first
    // sample that is accepted.
    if (e->cold_left > 0) {
        e->cold_left--;
        e->cold_skipped++;
        return;
    }
    e->accepted++;
    // A probe's sample replaces the estimate instead of being smoothed in, since the old value may
    // be long outdated. If it is still over budget, the wait before the next probe doubles, 2 to 4
    // to 8 to 16 s; otherwise it returns to the base.
    if (e->probe_pending) {
        e->estimate_s = sample_s;
        e->probe_pending = 0;
        if (budget_s > 0.0 && sample_s > budget_s)
            e->probe_interval_s = std::fmin(e->probe_interval_s * 2.0, e->probe_max_s);
        else
            e->probe_interval_s = e->probe_base_s;
    } else if (e->estimate_s > 0.0) {
        // One spike moves the estimate only so far: with 2 ms estimated, a 20 ms sample counts as
        // 8 and gives 3.2 ms, not 5.6.
        const double s = e->clamp && sample_s > 4.0 * e->estimate_s ? 4.0 * e->estimate_s : sample_s;
        e->estimate_s = 0.2 * s + 0.8 * e->estimate_s;
    } else {
        e->estimate_s = sample_s;
    }
    if (!(budget_s > 0.0) || e->estimate_s <= budget_s)
        e->over_since_s = -1.0;
}

// Changes the state as well as reading it. An estimate over budget normally plans no frames, so no
// new samples would arrive to lower it; after probe_interval_s over budget, returning 0 makes
// fg_plan try a single frame.
double fg_cost_estimate(FgCostEstimator* e, double now_s, double budget_s)
{
    if (!(e->estimate_s > 0.0))
        return 0.0;
    if (e->probe_pending) {
        // While the probe waits for its sample the old estimate stands, so no further trial frames
        // are started. A probe left unanswered for the whole interval is given up and the wait
        // over budget begins anew.
        if (now_s - e->probe_start_s < e->probe_interval_s)
            return e->estimate_s;
        e->probe_pending = 0;
        e->over_since_s = now_s;
    }
    if (budget_s > 0.0 && e->estimate_s > budget_s) {
        if (e->over_since_s < 0.0) {
            e->over_since_s = now_s;
            return e->estimate_s;
        }
        if (now_s - e->over_since_s >= e->probe_interval_s) {
            e->over_since_s = e->probe_start_s = now_s;
            e->probe_pending = 1;
            e->probes++;
            return 0.0;
        }
        return e->estimate_s;
    }
    e->over_since_s = -1.0;
    return e->estimate_s;
}

void fg_ceiling_init(FgCeiling* c, int start, double period_s)
{
    c->current = c->start = start;
    c->last_step_s = kFgNever;
    c->period_s = period_s;
}

// Drops to one below the count that tripped, but not under 1: a trip at 4 frames leaves 3, a trip
// at 1 or 2 leaves 1. A count above the ceiling leaves it unchanged, yet still restarts the
// climb's timer.
void fg_ceiling_trip(FgCeiling* c, int tripped_count, double now_s)
{
    if (tripped_count <= 0)
        return;
    const int m = tripped_count <= 2 ? 2 : tripped_count;
    if (m <= c->current)
        c->current = m - 1;
    c->last_step_s = now_s;
}

int fg_ceiling_get(FgCeiling* c, double now_s)
{
    // Climbs one step per full period and keeps the remainder: from 3 at time 10 with a period of
    // 2, a call at 15 gives 5 and sets the last step to 14.
    while (c->current < c->start && now_s - c->last_step_s >= c->period_s) {
        c->current++;
        c->last_step_s = c->last_step_s <= kFgNever ? now_s : c->last_step_s + c->period_s;
    }
    return c->current;
}

// The first call only sets the expectation. Frames within the slack advance it by one period from
// the old expectation, not from now, so a guest that runs steadily slow builds up delay until it
// counts as late.
int fg_pace_note(FgPace* p, double now_s, double period_s, double slack_s)
{
    if (!(period_s > 0.0))
        return 0;
    if (!p->armed) {
        p->armed = 1;
        p->expected_s = now_s + period_s;
        return 0;
    }
    if (now_s > p->expected_s + slack_s) {
        // Restarting from now reports a single long stall once instead of at each following frame.
        p->expected_s = now_s + period_s;
        return 1;
    }
    // A frame more than a period early means the old expectation no longer fits, so it is set
    // again from now.
    p->expected_s = now_s < p->expected_s - period_s ? now_s + period_s : p->expected_s + period_s;
    return 0;
}

const char* fg_no_plan_name(FgNoPlan reason)
{
    switch (reason) {
    case FG_NO_PLAN_BREAKER:
        return "breaker";
    case FG_NO_PLAN_STALE:
        return "stale";
    case FG_NO_PLAN_HELD:
        return "held";
    case FG_NO_PLAN_ROOM:
        return "room";
    case FG_NO_PLAN_NONE:
        break;
    }
    return "";
}

double fg_trip_at(FgPlanState* st, const char* reason, double now_s)
{
    // Comes before the trip because a change of method resets the breaker, which would wipe out a
    // trip already noted.
    ensure_breaker(st);
    count(reason && reason[0] == 'g' ? s_trips_late : s_trips_backed_up);
    const double r = fg_breaker_trip(&st->breaker, now_s, reason);
    ensure_ceiling(st);
    fg_ceiling_trip(&st->ceiling, tripped_count(st), now_s);
    return r;
}

double fg_trip(const char* reason) { return fg_trip_at(&s_planner, reason, platform_monotonic_ns() * 1e-9); }

FgPlanState* fg_plan_state() { return &s_planner; }

void fg_sequence_end(FgPlanState* st) { st->seq_pending = 0; }

// Leaves the breaker alone, so later presents may still generate, only with fewer frames.
void fg_trip_behind_at(FgPlanState* st, double now_s)
{
    count(s_trips_behind);
    ensure_ceiling(st);
    fg_ceiling_trip(&st->ceiling, tripped_count(st), now_s);
}

void fg_cost_cold_at(FgPlanState* st, int samples)
{
    ensure_cost(st);
    fg_cost_cold(&st->cost, samples);
}

FgPlanResult fg_plan_present(FgPlanState* st, const FgPresentInputs* in)
{
    FgPlanResult r{};
    const u64 now_ns = in->now_ns;
    const double now = static_cast<double>(now_ns) * 1e-9;
    const bool recent = st->last_generated_ns != 0 && now_ns >= st->last_generated_ns &&
                        now_ns - st->last_generated_ns < kRecentGenerationNs;
    const double guest_hz = fg_guest_hz();
    const int flip_vb = fg_flip_vblanks();

    if (in->late) {
        // Lateness with no recent generated frame, or with cheap reprojection, is counted but
        // trips nothing.
        if (!recent || (fg_method() && st->last_gen_cpu_ms < kLateIgnoredBelowMs))
            count(s_ignored_late);
        else
            fg_trip_at(st, "guest late", now);
    }
    if (const char* hold = fg_take_hold_reason())
        s_last_hold.store(hold);
    // The limit is a quarter of the flip period, about 8.3 ms for 2 vblanks at 59.94 Hz; shorter
    // waits are merely counted.
    if (in->ring_wait_s > flip_vb * 0.25 / guest_hz) {
        if (recent)
            fg_trip_at(st, "queue backed up", now);
        else
            count(s_ignored_backpressure);
    } else if (in->ring_wait_s > 0.0) {
        count(s_ignored_backpressure);
    }
    if (in->behind && recent)
        fg_trip_behind_at(st, now);
    // Needed even when nothing tripped, so that a changed method takes effect before the breaker
    // is asked below.
    ensure_breaker(st);

    const double period = flip_vb / guest_hz;
    const double refresh = fg_refresh_hz();
    r.slots = fg_slots(period, refresh);
    s_last_slots.store(r.slots, std::memory_order_relaxed);
    const double swap = avg_value(s_swap_s);
    const double real_cost = flip_vb * avg_value(s_real_cpu_s) + swap;
    // The highest estimate that still lets fg_plan fit one frame: swap is taken off a second time
    // because a generated frame needs a swap of its own.
    const double budget = kBudgetFraction * period - real_cost - swap;
    s_budget_s.store(budget, std::memory_order_relaxed);

    ensure_cost(st);
    // Runs before the frames_fit test, so finished measurements count even when this present
    // cannot generate.
    for (int i = 0; i < in->cost_count && in->costs; i++) {
        const FgCostSample& q = in->costs[i];
        // The slower of the two sides sets the cost.
        const u64 ns = q.cpu_ns > q.gpu_ns ? q.cpu_ns : q.gpu_ns;
        fg_cost_add(&st->cost, static_cast<double>(ns) * 1e-9, budget);
        publish_estimate(st->cost.estimate_s);
        s_cost_seq.fetch_add(1);
        s_cost_measurements.fetch_add(1);
        s_cost_ns.fetch_add(ns);
        s_cost_seq.fetch_add(1);
        st->last_gen_gpu_ms = static_cast<double>(q.gpu_ns) * 1e-6;
        st->last_gen_cpu_ms = static_cast<double>(q.cpu_ns) * 1e-6;
    }

    // Leaves with no reason and no counter raised; the last planned count stays as it was.
    if (!in->frames_fit)
        return r;
    const bool held = now_ns < in->hold_until_ns;
    const bool open = fg_breaker_open(&st->breaker, now) != 0;
    int n = 0;
    // Forcing passes over hold, breaker, cost and ceiling, and fills the slots but one: 4 slots
    // give 3 frames, and fewer than 3 slots still give 1.
    if (in->forced) {
        n = r.slots < 3 ? 1 : r.slots - 1;
    } else if (!held && !in->behind && open) {
        const double g = fg_cost_estimate(&st->cost, now, budget);
        publish_estimate(g);
        const double rate = fg_plan_hz(period, refresh);
        // An unknown cost must stay 0, without the swap, or fg_plan would take the swap alone for
        // the full cost.
        const double gen_cost = g > 0.0 ? g + swap : 0.0;
        ensure_ceiling(st);
        const int ceiling = fg_ceiling_get(&st->ceiling, now);
        n = fg_plan(period, rate, real_cost, gen_cost, kBudgetFraction, ceiling);
    }
    if (n < 1) {
        count(s_not_planned);
        // When several causes apply, the first in this order is reported: breaker, stale, held,
        // room.
        if (!open) {
            r.reason = FG_NO_PLAN_BREAKER;
            count(s_no_plan_breaker);
        } else if (in->behind) {
            r.reason = FG_NO_PLAN_STALE;
            count(s_no_plan_stale);
        } else if (held) {
            r.reason = FG_NO_PLAN_HELD;
            count(s_no_plan_held);
        } else {
            r.reason = FG_NO_PLAN_ROOM;
            count(s_no_plan_room);
        }
        s_last_planned.store(0, std::memory_order_relaxed);
        return r;
    }
    r.count = n;
    s_last_planned.store(n, std::memory_order_relaxed);
    st->seq_pending = 1;
    st->seq_count = n;
    st->seq_shown = 1;
    st->flip_period_ns = static_cast<u64>(period * 1e9);
    st->step_ns = static_cast<u64>(fg_step_s(period, refresh, n) * 1e9);
    // A due time at most one step ahead is kept, so the rhythm carries on across real frames;
    // anything else starts at now. It needs step_ns from the line before.
    if (st->due_ns < now_ns || st->due_ns - now_ns > st->step_ns)
        st->due_ns = now_ns;
    return r;
}

void fg_set_rates(double refresh_hz, double guest_hz)
{
    s_fg_refresh_hz.store(refresh_hz, std::memory_order_relaxed);
    if (guest_hz > 1.0)
        s_fg_guest_hz.store(guest_hz, std::memory_order_relaxed);
}

double fg_refresh_hz() { return s_fg_refresh_hz.load(std::memory_order_relaxed); }

double fg_guest_hz()
{
    const double hz = s_fg_guest_hz.load(std::memory_order_relaxed);
    return hz > 1.0 ? hz : kDefaultGuestHz;
}

void fg_set_flip_vblanks(int vblanks) { s_fg_flip_vb.store(vblanks < 1 ? 1 : vblanks > 4 ? 4 : vblanks); }
int fg_flip_vblanks() { return s_fg_flip_vb.load(std::memory_order_relaxed); }
void fg_set_method(int reprojection) { s_fg_method.store(reprojection ? 1 : 0); }
int fg_method() { return s_fg_method.load(std::memory_order_relaxed); }

void fg_note_real_frame(double cpu_s, double gpu_s)
{
    ema(s_real_cpu_s, cpu_s);
    if (gpu_s >= 0.0)
        ema(s_real_gpu_s, gpu_s);
}

void fg_note_swap(double seconds) { ema(s_swap_s, seconds); }

// Each call replaces the previous hold, even one that would have lasted longer.
void fg_hold(u64 until_ns, const char* reason)
{
    s_hold_until_ns.store(until_ns);
    s_hold_reason.store(reason);
}

u64 fg_hold_until_ns() { return s_hold_until_ns.load(); }
const char* fg_take_hold_reason() { return s_hold_reason.exchange(nullptr); }
// Several late frames between two calls merge into one.
int fg_take_late() { return s_late.exchange(0); }

// With two periods of slack, a frame following an on-time one is late after more than three
// periods, about 50 ms at 59.94 Hz.
void fg_pace_frame_boundary(double now_s)
{
    const double hz = fg_guest_hz();
    if (fg_pace_note(&s_pace, now_s, 1.0 / hz, 2.0 / hz))
        s_late.store(1);
}

double fg_published_estimate() { return s_estimate_s.load(); }
double fg_budget() { return s_budget_s.load(std::memory_order_relaxed); }

// Repeats the reads until the counter is even and unchanged, so time and count belong to the same
// samples. Either pointer may be null.
void fg_cost_totals(u64* ns, u64* measurements)
{
    u64 a, b, seq;
    // Sequentially consistent throughout: the reads of the totals stay between the two reads of the
    // counter, which a fence would otherwise have to ensure (and the thread sanitizer cannot follow one).
    do {
        seq = s_cost_seq.load();
        a = s_cost_ns.load();
        b = s_cost_measurements.load();
    } while ((seq & 1) != 0 || s_cost_seq.load() != seq);
    if (ns)
        *ns = a;
    if (measurements)
        *measurements = b;
}

// Values are read one by one while other threads may write, so they need not match each other;
// only the two cost totals do.
void fg_plan_counters(FgPlanCounters* out)
{
    const auto v = [](const std::atomic<u64>& c) { return c.load(std::memory_order_relaxed); };
    out->not_planned = v(s_not_planned);
    out->no_plan_breaker = v(s_no_plan_breaker);
    out->no_plan_stale = v(s_no_plan_stale);
    out->no_plan_held = v(s_no_plan_held);
    out->no_plan_room = v(s_no_plan_room);
    out->ignored_late = v(s_ignored_late);
    out->ignored_backpressure = v(s_ignored_backpressure);
    out->trips_late = v(s_trips_late);
    out->trips_backed_up = v(s_trips_backed_up);
    out->trips_behind = v(s_trips_behind);
    out->last_planned = s_last_planned.load(std::memory_order_relaxed);
    out->last_slots = s_last_slots.load(std::memory_order_relaxed);
    out->real_cpu_s = avg_value(s_real_cpu_s);
    out->real_gpu_s = avg_value(s_real_gpu_s);
    out->swap_s = avg_value(s_swap_s);
    out->last_hold = s_last_hold.load();
    out->refresh_hz = fg_refresh_hz();
    out->guest_hz = fg_guest_hz();
    out->estimate_s = fg_published_estimate();
    out->hold_until_ns = fg_hold_until_ns();
    out->flip_vblanks = fg_flip_vblanks();
    fg_cost_totals(&out->cost_ns, &out->cost_measurements);
}

void fg_plan_reset()
{
    s_fg_refresh_hz.store(0.0);
    s_fg_guest_hz.store(kDefaultGuestHz);
    s_fg_flip_vb.store(1);
    s_fg_method.store(0);
    s_real_cpu_s.store(-1.0);
    s_real_gpu_s.store(-1.0);
    s_swap_s.store(-1.0);
    s_budget_s.store(0.0);
    s_hold_until_ns.store(0);
    s_hold_reason.store(nullptr);
    s_last_hold.store("");
    s_late.store(0);
    s_estimate_s.store(0.0);
    for (std::atomic<u64>* c : {&s_not_planned, &s_no_plan_breaker, &s_no_plan_stale, &s_no_plan_held, &s_no_plan_room,
                                &s_ignored_late, &s_ignored_backpressure, &s_trips_late, &s_trips_backed_up,
                                &s_trips_behind, &s_cost_ns, &s_cost_measurements})
        c->store(0);
    s_last_planned.store(0);
    s_last_slots.store(0);
    // Plain structs without synchronization: the emulation and render threads must not be using
    // them during a reset. A zeroed planner makes the ensure functions set everything up again.
    s_pace = FgPace{};
    s_planner = FgPlanState{};
}
