/*
 * Picks an integer level from per-frame timing samples with two feedback controllers, one stepping
 * on load and late frames, the other on render cost per frame and queue backpressure. Each sums
 * samples into a window, and closing the window yields a load that leads to a step down, a step up
 * or no change. Both predict the load of another level from a learned share of the cost that grows
 * with the level squared, then compare the prediction with what a step achieved. Steps that fail
 * or relapse block further steps for growing times. All state lives in the caller's struct, which
 * must be initialised first, and time comes in as an argument.
 */
#include "framegen/dynres_controller.h"

#include <algorithm>

namespace {

// Far enough in the past that any elapsed-time test against it passes; forget_up_block also
// compares with it to see that no up step is on record.
constexpr double kNever = -1e9;
// Sums of frame times can land a hair below their limit through rounding; without this slack a
// window or credit would need one more sample.
constexpr double kEps = 1e-9;
// Levels index the per-level arrays directly, so those need kMaxLevel + 1 entries.
constexpr int kMaxLevel = 32;
constexpr double kLearnMinLoad = 0.05;  // a step from an idle load teaches nothing about the share
constexpr double kStepCostGain = 0.3;
// Kept as named constants because rt_close_window compares the reason by pointer, not by text.
constexpr const char* kGuestBound = "guest-bound (no step)";
constexpr const char* kOverAtFloor = "over budget at the floor";

int clamp_level(int level, int floor, int ceiling) { return std::clamp(level, floor, ceiling); }

// Only the share c of the load scales with the area, the rest is fixed. With c 0.8 and load 1.0,
// going from level 4 to 3 gives an area of 9/16 and a load of 0.5625 * 0.8 + 0.2 = 0.65.
double predict(double c, double load, int from, int to)
{
    if (from <= 0 || to <= 0)
        return load;
    const double area = static_cast<double>(to) * to / (static_cast<double>(from) * from);
    return load * (area * c + (1.0 - c));
}

// c moves towards the share the step measured: the load change against the area change.
double learn_share(double c, double rate, double before, double after, int from, int to)
{
    // Equal levels would make the area change zero and the division below meaningless. The negated
    // comparison also turns away a NaN load.
    if (!(before > kLearnMinLoad) || from == to || from <= 0 || to <= 0)
        return c;
    const double area = static_cast<double>(to) * to / (static_cast<double>(from) * from);
    // Inverts predict: 1.0 falling to 0.65 from level 4 to 3 is -0.35 / -0.4375 = 0.8. A load that
    // moved the wrong way comes out negative and is clamped to 0.1, so one noisy step cannot push
    // the model out of range.
    const double s = std::clamp((after / before - 1.0) / (area - 1.0), 0.1, 0.95);
    return c + rate * (s - c);
}

// The per-level up blocks and the down-step penalty, shared by both controllers.
struct Blocks {
    // Pointers into the controller's own arrays, indexed by level; nothing is owned here.
    double* step_up_s;
    double* up_blocked_until_s;
    double* up_block_s;
};

// A step down out of `level` soon after stepping up into it blocks the level for its up-block time, which
// then doubles; returns 1 for such a relapse.
int note_leaving(Blocks b, int level, double now, double relapse_window, double block_max)
{
    int relapse = 0;
    // With a first block of 10 s and a maximum of 60 s, repeated relapses block the level for 10,
    // 20, 40 and then 60 s.
    if (now - b.step_up_s[level] < relapse_window) {
        b.up_blocked_until_s[level] = now + b.up_block_s[level];
        b.up_block_s[level] = std::min(b.up_block_s[level] * 2.0, block_max);
        relapse = 1;
    }
    // Cleared whether or not it was a relapse, so one up step is judged once and a later arrival
    // from above does not count as one.
    b.step_up_s[level] = kNever;
    return relapse;
}

// A level that has been held for forget_after since the step up into it has proved itself, and its
// block time returns to the first value.
void forget_up_block(Blocks b, int level, double now, double forget_after, double first)
{
    if (b.step_up_s[level] > kNever && now - b.step_up_s[level] >= forget_after) {
        b.up_block_s[level] = first;
        b.step_up_s[level] = kNever;
    }
}

// Blocks down steps; a penalty soon after the last one is the doubled one, else the first again.
void apply_penalty(double* blocked_until, double* penalty, double* last, double now, double first, double max,
                   double memory)
{
    // `last` is the start of the previous penalty, not its end. With a first penalty of 10 s, the
    // next one within `memory` lasts 20 s, and one after a longer quiet time 10 s again.
    const double p = now - *last > memory ? first : *penalty;
    *blocked_until = now + p;
    *penalty = std::min(p * 2.0, max);
    *last = now;
}

double blocked_s(const double* until, int level, double now)
{
    // A null array or a level outside the arrays reads as not blocked.
    if (!until || level < 0 || level > kMaxLevel)
        return 0.0;
    return std::max(until[level] - now, 0.0);
}

// What the two controllers' set-ups share: the bounds, the share, "never" for every time, the first
// penalty and the first up-block time of every level.
template <class Controller>
void init_common(Controller* c, int floor, int ceiling, int start, double share, double penalty, double up_block)
{
    // The ceiling is bounded first and the floor cut to it, so floor <= ceiling holds for any
    // input, as std::clamp requires. A floor of 10 with a ceiling of 6 makes both 6.
    c->ceiling = std::clamp(ceiling, 1, kMaxLevel);
    c->floor = std::min(std::max(floor, 1), c->ceiling);
    c->level = clamp_level(start, c->floor, c->ceiling);
    c->c = share;
    c->last_change_s = c->last_down_s = c->last_penalty_s = kNever;
    c->penalty_s = penalty;
    for (int l = 0; l < kDynLevels; l++) {
        c->step_up_s[l] = kNever;
        c->up_block_s[l] = up_block;
    }
    c->reason = "start";
}

// Forces a level (clamped), or releases the force for a level of 0 or less; returns 1 when it forced.
template <class Controller>
int force_common(Controller* c, int level)
{
    // Releasing keeps the current level; the controller carries on from there.
    if (level <= 0) {
        c->forced = 0;
        c->reason = "force released";
        return 0;
    }
    // The floor is at least 1, so a forced level is never 0 and `forced` can serve as the flag the
    // sample functions test.
    c->forced = clamp_level(level, c->floor, c->ceiling);
    c->level = c->forced;
    c->reason = "forced";
    return 1;
}

template <class Controller>
void extend_hold(Controller* c, double now, double seconds)
{
    // A hold can only be lengthened: a shorter one does not cut a running one, and negative
    // seconds count as 0.
    c->hold_until_s = std::max(c->hold_until_s, now + std::max(seconds, 0.0));
}

// ---- the scale controller ----

void res_reason(DynresController* c, const char* text, double now)
{
    c->reason = text;
    c->reason_s = now;
}

void res_discard_window(DynresController* c)
{
    // Only a window that had begun counts as discarded, so repeated skipped samples do not inflate
    // the number.
    if (c->win_samples > 0)
        c->windows_discarded++;
    c->win_budget = c->win_busy = c->win_interval = 0.0;
    c->win_samples = c->win_late = 0;
}

// What a hold and a force share: no window, no evaluation, no history to step on.
void res_settle(DynresController* c)
{
    res_discard_window(c);
    c->eval_pending = 0;
    // A negative load marks that there is no previous window, so the busy-for-two-windows test
    // cannot pass on the next one.
    c->prev_load = -1.0;
    c->credit_s = 0.0;
    c->up_armed = 0;
}

void res_begin_eval(DynresController* c, int from, int to, int down, double before)
{
    c->eval_pending = 1;
    c->eval_from = from;
    c->eval_to = to;
    c->eval_windows = 0;
    c->eval_down = down;
    c->eval_load_before = before;
    // Stored now because c may have been learned anew by the time the step is judged.
    c->eval_predicted = predict(c->c, before, from, to);
}

void res_after_change(DynresController* c, int level, int up, double now)
{
    c->level = level;
    c->last_change_s = now;
    c->last_change_up = up;
    c->credit_s = 0.0;
    c->up_armed = 0;
    // Both windows of a two-window busy verdict must be measured at the new level.
    c->prev_load = -1.0;
}

// Does not check the ceiling; dynres_sample does so before calling. The load before the step is
// that of the last closed window.
int res_step_up(DynresController* c, double now)
{
    const int from = c->level, to = from + 1;
    res_begin_eval(c, from, to, 0, c->load);
    res_after_change(c, to, 1, now);
    c->step_up_s[to] = now;
    c->ups++;
    res_reason(c, "headroom", now);
    return c->level;
}

int res_step_down(DynresController* c, double now, double load, const char* why)
{
    const DynresParams& p = c->params;
    const int from = c->level;
    int to = c->floor;
    // Takes the highest lower level whose predicted load meets the target, or the floor if none
    // does. With c 0.8, load 1.2 at level 4 and a target of 0.7, level 3 predicts 0.78 and level 2
    // predicts 0.48, so it drops two levels.
    for (int l = from - 1; l >= c->floor; l--) {
        if (predict(c->c, load, from, l) <= p.down_target_load) {
            to = l;
            break;
        }
    }
    const Blocks b{c->step_up_s, c->up_blocked_until_s, c->up_block_s};
    c->relapses += note_leaving(b, from, now, p.relapse_window_s, p.up_block_max_s);
    res_begin_eval(c, from, to, 1, load);
    res_after_change(c, to, 0, now);
    c->last_down_s = now;
    c->downs++;
    res_reason(c, why, now);
    return c->level;
}

int res_close_window(DynresController* c, double now)
{
    const DynresParams& p = c->params;
    const double budget = c->win_budget;
    const double load = c->win_busy / c->win_budget;
    const u32 late = c->win_late;
    c->load = load;
    c->samples_per_s = c->win_interval > 0.0 ? c->win_samples / c->win_interval : 0.0;
    c->late = late;
    c->closed = 1;
    c->windows++;
    // Emptied before the decisions, so every early return below leaves a fresh window.
    c->win_budget = c->win_busy = c->win_interval = 0.0;
    c->win_samples = c->win_late = 0;

    // The first window after a step is not judged, since a step up can happen mid-window and leave
    // samples of the old level in it.
    if (c->eval_pending && ++c->eval_windows >= 2) {
        c->eval_pending = 0;
        const double predicted_drop = c->eval_load_before - c->eval_predicted;
        const double drop = c->eval_load_before - load;
        // With a load of 1.0 before, 0.65 predicted and an effective share of 0.5, the load must
        // fall by at least 0.175. A failed step schedules a return to the old level and teaches
        // the share nothing.
        if (c->eval_down && predicted_drop > 0.0 && drop < predicted_drop * p.effective_share) {
            apply_penalty(&c->down_blocked_until_s, &c->penalty_s, &c->last_penalty_s, now, p.penalty_first_s,
                          p.penalty_max_s, p.penalty_memory_s);
            c->undo_level = c->eval_from;
            c->undo_s = now + p.undo_delay_s;
            res_reason(c, "down step did not lower the load (not resolution-bound)", now);
        } else {
            c->c = learn_share(c->c, p.learn_rate, c->eval_load_before, load, c->eval_from, c->eval_to);
        }
    }
    if (c->undo_level != 0 && now >= c->undo_s) {
        const int target = clamp_level(c->undo_level, c->floor, c->ceiling);
        c->undo_level = 0;
        if (target != c->level) {
            c->undos++;
            // Counted as an upward change, so the longer or shorter settle time for ups applies,
            // but no evaluation starts and no up step is recorded for the relapse check.
            res_after_change(c, target, 1, now);
            res_reason(c, "undo", now);
            return c->level;
        }
    }
    forget_up_block(Blocks{c->step_up_s, c->up_blocked_until_s, c->up_block_s}, c->level, now, p.up_block_forget_s,
                    p.up_block_first_s);
    const double prev = c->prev_load;
    c->prev_load = load;
    // While a step is being judged or an undo is waiting, no new step may start, or its effect
    // would mix with the first.
    if (c->eval_pending || c->undo_level != 0)
        return c->level;

    // Late frames make one busy window enough; without them two very busy windows in a row are
    // needed.
    const bool busy_late = load >= p.busy_load && late >= static_cast<u32>(p.busy_late);
    const bool busy_twice = load > p.very_busy_load && prev > p.very_busy_load;
    if (busy_late || busy_twice) {
        c->credit_s = 0.0;
        c->up_armed = 0;
        // Enough late frames override the minimum interval between down steps, but not the penalty
        // block.
        if (c->level > c->floor && now >= c->down_blocked_until_s &&
            (now - c->last_down_s >= p.down_min_interval_s || late >= static_cast<u32>(p.down_early_late)))
            return res_step_down(
                c, now, load, late < static_cast<u32>(p.busy_late) ? "busy for two windows" : "busy with late frames");
        return c->level;
    }
    if (c->level < c->ceiling) {
        // Credit is the budget time of consecutive windows without a late frame in which the next
        // level was predicted to fit; one bad window clears it.
        if (late > 0)
            c->credit_s = 0.0;
        else if (predict(c->c, load, c->level, c->level + 1) <= p.up_max_load)
            c->credit_s += budget;
        else
            c->credit_s = 0.0;
        const double settle = c->last_change_up ? p.up_after_up_s : p.up_after_down_s;
        // Only arms the step. dynres_sample takes it at a frame with enough idle time to pay for
        // the change.
        c->up_armed = c->credit_s >= p.up_credit_s - kEps && now - c->last_change_s >= settle &&
                              now >= c->up_blocked_until_s[c->level + 1]
                          ? 1
                          : 0;
    } else {
        c->credit_s = 0.0;
        c->up_armed = 0;
    }
    return c->level;
}

// ---- the render-thread controller ----

void rt_reason(DynrtController* c, const char* text, double now)
{
    c->reason = text;
    c->reason_s = now;
}

void rt_discard_window(DynrtController* c)
{
    if (c->win_samples > 0)
        c->held_windows++;
    c->win_budget = c->win_interval = c->win_busy = c->win_backpressure = c->win_gen = 0.0;
    c->win_samples = c->win_frames = 0;
}

// Leaves the strike and the armed descent as they are; only measurements and the pending
// evaluation go.
void rt_settle(DynrtController* c)
{
    rt_discard_window(c);
    c->over_streak = 0;
    c->credit_s = 0.0;
    c->eval_pending = 0;
}

// The caller must pass a level within the bounds. Runs at the close of a window, so the next
// window holds only samples of the new level.
int rt_step(DynrtController* c, double now, int to, int down, double load, double bp, const char* why)
{
    const DynrtParams& p = c->params;
    const int from = c->level;
    c->eval_pending = 1;
    c->eval_from = from;
    c->eval_to = to;
    c->eval_windows = 0;
    c->eval_down = down;
    c->eval_load_before = load;
    c->eval_bp_before = bp;
    c->eval_predicted = predict(c->c, load, from, to);
    if (down) {
        const Blocks b{c->step_up_s, c->up_blocked_until_s, c->up_block_s};
        c->relapses += note_leaving(b, from, now, p.relapse_window_s, p.up_block_max_s);
        c->last_down_s = now;
        c->downs++;
    } else {
        c->step_up_s[to] = now;
        c->ups++;
    }
    c->level = to;
    c->last_change_s = now;
    c->over_streak = 0;
    c->credit_s = 0.0;
    rt_reason(c, why, now);
    return c->level;
}

int rt_close_window(DynrtController* c, double now)
{
    const DynrtParams& p = c->params;
    const double B = c->win_budget, I = c->win_interval, R = c->win_busy, P = c->win_backpressure, G = c->win_gen;
    const double n = c->win_samples, f = c->win_frames;
    c->win_budget = c->win_interval = c->win_busy = c->win_backpressure = c->win_gen = 0.0;
    c->win_samples = c->win_frames = 0;
    c->windows++;
    // With too few rendered frames the cost per frame means little, so streak, credit and
    // evaluation are dropped. The test for less than one frame also guards the divisions by f.
    if (f < 1.0 || f < p.thin_share * n) {
        c->thin_windows++;
        c->over_streak = 0;
        c->credit_s = 0.0;
        c->eval_pending = 0;
        return c->level;
    }
    const double mean_budget = B / n;
    // Cost per rendered frame against the mean budget per sample, as the two counts can differ.
    // With 30 samples, 15 frames, 0.15 s busy and 0.5 s budget, 10 ms against 16.7 ms is 0.6.
    const double load = (R / f) / mean_budget;
    const double bp = I > 0.0 ? P / I : 0.0;
    c->load = load;
    c->load_no_gen = ((R - G) / f) / mean_budget;
    c->bp_share = bp;
    c->samples_per_s = I > 0.0 ? n / I : 0.0;
    c->closed = 1;

    // A deadline of 0 means the descent clock has not started; it starts at the first window with
    // enough frames after arming.
    if (c->descent_armed && c->descent_deadline_s == 0.0)
        c->descent_deadline_s = now + p.descent_s;
    else if (c->descent_armed && now > c->descent_deadline_s)
        c->descent_armed = 0;

    // The queue is clear and intervals run long, yet rendering fills little of them: the delay
    // lies elsewhere, and a lower level would not help.
    c->guest_bound =
        bp < p.bp_clear && I / n > mean_budget * p.guest_interval_factor && R / f < (I / n) * p.guest_busy_share;
    if (c->guest_bound)
        c->guest_bound_windows++;

    bool decide = true;
    if (c->eval_pending) {
        if (++c->eval_windows < 2) {
            decide = false;
        } else {
            c->eval_pending = 0;
            c->c = learn_share(c->c, p.learn_rate, c->eval_load_before, load, c->eval_from, c->eval_to);
            const double predicted_drop = c->eval_load_before - c->eval_predicted;
            // A full queue that emptied proves the down step worked, even if the cost per frame
            // hardly moved.
            const bool queue_cleared = c->eval_bp_before >= p.bp_full && bp < p.bp_clear;
            if (c->eval_down && predicted_drop > 0.0 &&
                c->eval_load_before - load < predicted_drop * p.effective_share && !queue_cleared) {
                c->descent_armed = 0;
                if (c->strike) {
                    c->strike = 0;
                    apply_penalty(&c->down_blocked_until_s, &c->penalty_s, &c->last_penalty_s, now, p.penalty_first_s,
                                  p.penalty_max_s, p.penalty_memory_s);
                    // Returns to the level before the first failed step: 6 to 5 and then 5 to 4
                    // gives max(6, 5) = 6.
                    const int back = clamp_level(std::max(c->strike_level, c->eval_from), c->floor, c->ceiling);
                    if (back != c->level) {
                        c->undos++;
                        c->level = back;
                        c->last_change_s = now;
                    }
                    c->over_streak = 0;
                    c->credit_s = 0.0;
                    rt_reason(c, "two down steps did not lower the cost: undone, down steps blocked", now);
                    return c->level;
                }
                // The first failure is only remembered; this window may still decide on a step
                // below.
                c->strike = 1;
                c->strike_level = c->eval_from;
                c->strike_s = now;
                rt_reason(c, "down step removed less than predicted (one strike)", now);
            } else if (c->eval_down) {
                c->strike = 0;
            }
        }
    }
    if (c->strike && now - c->strike_s > p.strike_memory_s)
        c->strike = 0;
    forget_up_block(Blocks{c->step_up_s, c->up_blocked_until_s, c->up_block_s}, c->level, now, p.up_block_forget_s,
                    p.up_block_first_s);
    if (!decide)
        return c->level;

    c->over = !c->guest_bound && (bp >= p.bp_full || load >= 1.0 - p.headroom);
    if (c->over) {
        c->over_streak++;
        c->credit_s = 0.0;
        const bool urgent = bp >= p.bp_full || load >= p.urgent_load;
        if (c->level <= c->floor) {
            if (c->reason != kOverAtFloor)  // noted once, not at every window it lasts
                rt_reason(c, kOverAtFloor, now);
            return c->level;
        }
        // Urgency skips the wait for several windows over budget, but not the penalty block.
        if (now < c->down_blocked_until_s || (!urgent && c->over_streak < p.over_windows))
            return c->level;
        const char* why = urgent ? "render cost over the interval" : "render cost over budget";
        if (bp >= p.bp_full)
            why = "queue full (render thread behind)";
        int to = c->level - 1;
        if (c->descent_armed) {
            c->descent_used = 1;
            // A full queue alone moves one level; the longer jump needs a high load or a lasting
            // overrun, and is taken only if it goes further down.
            if (load >= p.urgent_load || c->over_streak >= p.over_windows) {
                const int fast = dynrt_descent_target(c, load, c->level);
                if (fast < to) {
                    to = fast;
                    c->fast_descents++;
                    why = "fast descent (predicted from area)";
                }
            }
        }
        return rt_step(c, now, to, 1, load, bp, why);
    }
    c->over_streak = 0;
    // The first window within budget after a descent step ends the fast descent.
    if (c->descent_used) {
        c->descent_armed = 0;
        c->descent_used = 0;
    }
    if (c->guest_bound && c->reason != kGuestBound)  // noted once, not at every window it lasts
        rt_reason(c, kGuestBound, now);
    if (c->level >= c->ceiling) {
        c->credit_s = 0.0;
        return c->level;
    }
    // Any queue pressure at or above the clear mark resets the credit, as does a next level
    // predicted not to fit.
    if (bp < p.bp_clear && predict(c->c, load, c->level, c->level + 1) <= p.up_max_load)
        c->credit_s += B;
    else
        c->credit_s = 0.0;
    if (c->credit_s >= p.up_credit_s - kEps && now - c->last_change_s >= p.up_after_change_s &&
        now >= c->up_blocked_until_s[c->level + 1]) {
        c->descent_armed = 0;
        return rt_step(c, now, c->level + 1, 0, load, bp, "headroom");
    }
    return c->level;
}

}  // namespace

void dynres_default_params(DynresParams* out)
{
    if (out)
        *out = kDynresDefaults;
}

const char* dynres_init(DynresController* c, const DynresParams* params, int floor, int ceiling, int start_level)
{
    // Copied before the controller is reset, so `params` may point at the controller's own
    // parameters.
    const DynresParams p = params ? *params : kDynresDefaults;
    *c = DynresController{};
    c->params = p;
    init_common(c, floor, ceiling, start_level, p.scaled_share, p.penalty_first_s, p.up_block_first_s);
    c->prev_load = -1.0;
    c->step_cost_s = p.step_cost_s;
    return c->reason;
}

int dynres_sample(DynresController* c, double now_s, const DynresSample* s)
{
    if (c->forced || !s || !(s->budget_s > 0.0))
        return c->level;
    const DynresParams& p = c->params;
    // Drops the partial window but, unlike dynres_hold, keeps credit, the armed step and a pending
    // evaluation.
    if (s->skip || now_s < c->hold_until_s) {
        res_discard_window(c);
        return c->level;
    }
    if (s->interval_s > s->budget_s * p.gap_factor) {
        dynres_hold(c, now_s, p.gap_hold_s);
        res_reason(c, "gap", now_s);
        return c->level;
    }
    const double busy = std::max(s->busy_s, 0.0);
    // Budget 16.7 ms and busy 12 ms leave 4.7 ms: a step costing 4 ms goes ahead, one costing 5 ms
    // waits for a lighter frame. The triggering sample joins no window.
    if (c->up_armed && s->budget_s - busy >= c->step_cost_s && c->level < c->ceiling)
        return res_step_up(c, now_s);
    c->win_budget += s->budget_s;
    c->win_busy += busy;
    c->win_interval += std::max(s->interval_s, 0.0);
    c->win_samples++;
    if (s->interval_s > s->budget_s * p.late_factor)
        c->win_late++;
    if (c->win_budget >= p.window_s - kEps)
        return res_close_window(c, now_s);
    return c->level;
}

void dynres_hold(DynresController* c, double now_s, double seconds)
{
    extend_hold(c, now_s, seconds);
    res_settle(c);
}

int dynres_force(DynresController* c, int level)
{
    // A pending undo would otherwise change the level after the force is released. A plain hold
    // leaves it pending.
    if (force_common(c, level))
        c->undo_level = 0;
    res_settle(c);
    return c->level;
}

void dynres_note_step_cost(DynresController* c, double seconds)
{
    // A running average: 4 ms with a new measurement of 6 ms becomes 4.6 ms.
    if (seconds > 0.0)
        c->step_cost_s += kStepCostGain * (seconds - c->step_cost_s);
}

double dynres_predict(const DynresController* c, double load, int from, int to)
{
    return predict(c->c, load, from, to);
}

double dynres_up_blocked_s(const double* up_blocked_until_s, int level, double now_s)
{
    return blocked_s(up_blocked_until_s, level, now_s);
}

void dynrt_default_params(DynrtParams* out)
{
    if (out)
        *out = kDynrtDefaults;
}

const char* dynrt_init(DynrtController* c, const DynrtParams* params, int floor, int ceiling, int start_level)
{
    const DynrtParams p = params ? *params : kDynrtDefaults;
    *c = DynrtController{};
    c->params = p;
    init_common(c, floor, ceiling, start_level, p.scaled_share, p.penalty_first_s, p.up_block_first_s);
    c->descent_armed = p.descent_s > 0.0 ? 1 : 0;
    return c->reason;
}

int dynrt_sample(DynrtController* c, double now_s, const DynrtSample* s)
{
    if (c->forced || !s || !(s->budget_s > 0.0))
        return c->level;
    const DynrtParams& p = c->params;
    if (s->skip || now_s < c->hold_until_s) {
        rt_discard_window(c);
        return c->level;
    }
    // Time spent waiting on a full queue is taken off first, so a render thread that is behind is
    // not mistaken for a gap. Streak, credit and evaluation survive, unlike in dynrt_hold.
    if (s->interval_s - std::max(s->backpressure_s, 0.0) > s->budget_s * p.gap_factor) {
        extend_hold(c, now_s, p.gap_hold_s);
        rt_discard_window(c);
        rt_reason(c, "gap", now_s);
        return c->level;
    }
    c->win_budget += s->budget_s;
    c->win_interval += std::max(s->interval_s, 0.0);
    c->win_samples++;
    // A sample without a frame still adds its budget and count, which is how thin windows are
    // recognised. A negative busy time is left out together with its frames.
    if (s->frames > 0 && s->busy_s >= 0.0) {
        c->win_frames += static_cast<u32>(s->frames);
        c->win_busy += s->busy_s;
        // Capped at the busy time, so the load without it cannot turn negative.
        c->win_gen += std::min(s->busy_s, std::max(s->gen_s, 0.0));
    }
    if (s->backpressure_s > 0.0)
        c->win_backpressure += s->backpressure_s;
    if (c->win_budget >= p.window_s - kEps)
        return rt_close_window(c, now_s);
    return c->level;
}

void dynrt_hold(DynrtController* c, double now_s, double seconds)
{
    extend_hold(c, now_s, seconds);
    rt_settle(c);
}

int dynrt_force(DynrtController* c, int level)
{
    if (force_common(c, level))
        c->strike = 0;
    rt_settle(c);
    return c->level;
}

void dynrt_arm_descent(DynrtController* c)
{
    if (c->params.descent_s > 0.0) {
        c->descent_armed = 1;
        // Restarts the time limit, even for a descent already running.
        c->descent_deadline_s = 0.0;
    }
}

double dynrt_predict(const DynrtController* c, double load, int from, int to) { return predict(c->c, load, from, to); }

int dynrt_descent_target(const DynrtController* c, double load, int level)
{
    if (c->floor >= level)
        return level;
    const double l2 = static_cast<double>(level) * level;
    // Scales the whole load by area and ignores the learned share, so it expects more from a step
    // than predict does. Level 8 at load 1.6 with a target of 0.8: 7 gives 1.225, 6 gives 0.9, 5
    // gives 0.625, so 5 is returned.
    for (int l = level - 1; l > c->floor; l--)
        if (static_cast<double>(l) * l * load / l2 <= c->params.descent_target_load)
            return l;
    // The floor is the answer even if its load would still miss the target.
    return c->floor;
}

double dynrt_up_blocked_s(const double* up_blocked_until_s, int level, double now_s)
{
    return blocked_s(up_blocked_until_s, level, now_s);
}
