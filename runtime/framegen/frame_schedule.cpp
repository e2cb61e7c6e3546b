/*
 * Lays presents at the target rate over one source interval after another, and measures how long
 * guest frames stay on screen. Beginning an interval places it after the last one and sets the
 * blend range; the presents are then taken either by next, or by due followed by consume. Both
 * ways move the same next_present cursor, which carries on across intervals so the spacing stays
 * even. The flip tracker is separate state: once per VBlank it yields a lo and hi share in the
 * form that begin_phase accepts.
 */
#include "framegen/frame_schedule.h"

#include <cmath>

namespace {

constexpr double kMaxRateHz = 1000.0;
constexpr u32 kMaxSinceFlip = 65535;
constexpr u32 kMaxVblanksPerFlip = 4;

double clamp01(double v)
{
    // The negated test also sends NaN to 0.
    if (!(v > 0.0))
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

u64 round_tick(double t) { return t > 0.0 ? static_cast<u64>(std::llround(t)) : 0; }

}  // namespace

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s)
{
    if (s)
        *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, u64 now, u64 frequency, double source_hz,
                                       double target_hz)
{
    return frame_interpolation_schedule_begin_phase(s, now, frequency, source_hz, target_hz, 0.0, 1.0);
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, u64 now, u64 frequency, double source_hz,
                                             double target_hz, double lo, double hi)
{
    if (!s)
        return 0;
    const double f = static_cast<double>(frequency);
    // Both periods must be at least one tick long, and the source may not outrun the target. The
    // finite checks also reject NaN.
    const bool valid = frequency != 0 && std::isfinite(source_hz) && source_hz >= 1.0 && std::isfinite(target_hz) &&
                       target_hz <= kMaxRateHz && source_hz <= kMaxRateHz && source_hz <= target_hz &&
                       f / source_hz >= 1.0 && f / target_hz >= 1.0;
    if (!valid) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double t = static_cast<double>(now);
    const double source = f / source_hz, period = f / target_hz;
    // A chain_end of 0 means a fresh schedule. A chain ending more than one interval ahead, or
    // more than four behind, is dropped. Otherwise next_present is kept, so the present grid runs
    // on through the new interval.
    if (!(s->chain_end > 0.0) || s->chain_end > t + source || t > s->chain_end + 4.0 * source) {
        s->interval_start = t;
        s->interval_end = t + source;
        s->next_present = t + period;
    } else {
        s->interval_start = s->chain_end;
        s->interval_end = s->chain_end + source;
    }
    s->chain_end = s->interval_end;
    s->present_period = period;
    s->lo = clamp01(lo);
    // Keeps hi from falling below lo, so weights cannot run backwards.
    s->hi = std::fmax(s->lo, clamp01(hi));
    // Drops presents that are late by whole periods but keeps the latest one: with a period of 10,
    // a cursor at 100 and now at 135, it moves to 130.
    if (t >= s->next_present + period)
        s->next_present += std::floor((t - s->next_present) / period) * period;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, u64 now, u64* due, float* weight)
{
    // The half tick lets a present at the interval's end through despite rounding in the repeated
    // additions.
    if (!s || !(s->present_period > 0.0) || s->next_present > s->interval_end + 0.5)
        return 0;
    double t = s->next_present;
    // Advances from the planned time, not from now, so a late call does not shift later presents.
    s->next_present += s->present_period;
    const double n = static_cast<double>(now);
    if (n > t)
        t = n;
    if (t > s->interval_end)
        t = s->interval_end;
    const double span = s->interval_end - s->interval_start;
    // For an interval from 1000 to 2000, a present at 1500 gives 0.5; with lo 0 and hi 0.5 the
    // weight is 0.25.
    const double fraction = span > 0.0 ? clamp01((t - s->interval_start) / span) : 1.0;
    if (due)
        *due = round_tick(t);
    if (weight)
        *weight = static_cast<float>(s->lo + (s->hi - s->lo) * fraction);
    return 1;
}

int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, u64 now, double limit, u64* due)
{
    if (!s || !(s->present_period > 0.0) || !(s->next_present > 0.0))
        return 0;
    const double reach = std::fmin(static_cast<double>(now), limit);
    if (reach >= s->next_present + s->present_period)
        s->next_present += std::floor((reach - s->next_present) / s->present_period) * s->present_period;
    if (!(reach >= s->next_present))
        return 0;
    if (due)
        *due = round_tick(s->next_present);
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s)
{
    if (s && s->present_period > 0.0)
        s->next_present += s->present_period;
}

u64 frame_interpolation_schedule_end(const FrameInterpolationSchedule* s)
{
    return s ? round_tick(s->interval_end) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker* t)
{
    if (t)
        *t = FrameFlipTracker{0, 1, 0};
}

int frame_flip_is_new_frame(int changed, int no_source, int hint, u32 x, u32 y, u32 last_x, u32 last_y)
{
    return changed || no_source || hint || x != last_x || y != last_y ? 1 : 0;
}

u32 frame_flip_tracker_vblank(FrameFlipTracker* t, int new_frame, double* lo, double* hi)
{
    double a = 0.0, b = 1.0;
    u32 before = 0;
    if (t) {
        if (new_frame) {
            // The first flip has no earlier one to measure from, so the current rate stays.
            if (t->flips != 0) {
                const u32 n = t->since_flip ? t->since_flip : 1;
                t->vblanks_per_flip = n < kMaxVblanksPerFlip ? n : kMaxVblanksPerFlip;
                if (t->flips != 0xFFFFFFFFu)
                    t->flips++;
            } else {
                t->flips = 1;
            }
            t->since_flip = 0;
        }
        const double p = t->vblanks_per_flip ? static_cast<double>(t->vblanks_per_flip) : 1.0;
        before = t->since_flip;
        // At 2 VBlanks per flip the shares are 0 to 0.5, then 0.5 to 1. A frame held longer stays
        // at 1 to 1.
        a = clamp01(before / p);
        b = clamp01((before + 1) / p);
        if (t->since_flip < kMaxSinceFlip)
            t->since_flip++;
    }
    if (lo)
        *lo = a;
    if (hi)
        *hi = b;
    return before;
}
