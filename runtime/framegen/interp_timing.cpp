/*
 * Keeps the state of one flip tracker and one present schedule and passes each call on to the
 * frame_schedule routines with it. The VBlank calls touch only the tracker; begin, next, due,
 * consume and end share the schedule, so begin has to come before the others have an interval to
 * work on.
 */
#include "framegen/interp_timing.h"

#include "framegen/frame_schedule.h"

namespace {

FrameInterpolationSchedule s_schedule;
FrameFlipTracker s_flips = {0, 1, 0};

}  // namespace

void interp_timing_reset()
{
    frame_interpolation_schedule_reset(&s_schedule);
    frame_flip_tracker_reset(&s_flips);
}

u32 interp_timing_vblank(int new_frame, double* lo, double* hi)
{
    return frame_flip_tracker_vblank(&s_flips, new_frame, lo, hi);
}

u32 interp_timing_vblanks_per_flip() { return s_flips.vblanks_per_flip; }

int interp_timing_begin(u64 now, u64 frequency, double source_hz, double target_hz, double lo, double hi)
{
    return frame_interpolation_schedule_begin_phase(&s_schedule, now, frequency, source_hz, target_hz, lo, hi);
}

int interp_timing_next(u64 now, u64* due, float* weight)
{
    return frame_interpolation_schedule_next(&s_schedule, now, due, weight);
}

u64 interp_timing_end() { return frame_interpolation_schedule_end(&s_schedule); }

int interp_timing_due(u64 now, double limit, u64* due)
{
    return frame_interpolation_schedule_due(&s_schedule, now, limit, due);
}

void interp_timing_consume() { frame_interpolation_schedule_consume(&s_schedule); }

int interp_timing_schedule(double* next_present, double* period, double* interval_end)
{
    // Written as negated comparisons so that a NaN is refused too; the outputs are left untouched
    // on 0.
    if (!(s_schedule.present_period > 0) || !(s_schedule.interval_end > 0))
        return 0;
    *next_present = s_schedule.next_present;
    *period = s_schedule.present_period;
    *interval_end = s_schedule.interval_end;
    return 1;
}
