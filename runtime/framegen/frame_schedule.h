// The interpolation schedule and the flip tracker: when to present between two guest frames, and how much
// of the next frame each present shows. Both work in ticks of the caller's counter (now and its frequency
// come in as arguments), so they are pure and a test drives them with a fake clock.
#pragma once

#include "psx_types.h"

// The presents of one source interval, spread at the target rate; all 0 = empty.
struct FrameInterpolationSchedule {
    double chain_end;     // end of the last interval; the next one continues from here
    double next_present;  // time of the next present
    double interval_start;
    double interval_end;
    double present_period;  // frequency / target rate
    double lo;              // blend weight at the interval start
    double hi;              // blend weight at the interval end
};

// How many VBlanks a guest frame stays on screen.
struct FrameFlipTracker {
    u32 since_flip;        // VBlanks since the last flip, saturating at 65535
    u32 vblanks_per_flip;  // 1 to 4
    u32 flips;             // flips seen, saturating
};

// Clears the schedule (none is allowed).
void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
// Begins the next source interval with weights 0 to 1.
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, u64 now, u64 frequency, double source_hz,
                                       double target_hz);
// Begins the next source interval, continuing the chain when `now` lies close enough to its end and
// restarting at `now` otherwise; the weights run from lo to hi across it. 1 begun; 0 for invalid rates or
// a frequency of 0, with the schedule cleared.
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, u64 now, u64 frequency, double source_hz,
                                             double target_hz, double lo, double hi);
// 1 with the next present of the interval (its due tick and blend weight), consumed; 0 when the interval
// has no present left.
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, u64 now, u64* due, float* weight);
// 1 when a present is due at both `now` and `limit`, with its due tick; nothing is consumed. Presents that
// both have passed by whole periods are skipped.
int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, u64 now, double limit, u64* due);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s);
// The interval's end rounded to the nearest tick; 0 when there is none.
u64 frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

// 0 VBlanks since the flip, 1 VBlank per flip, no flips (none is allowed).
void frame_flip_tracker_reset(FrameFlipTracker* t);
// 1 when the VBlank shows a new guest frame: the picture changed, there is no source, the caller hints
// so, or the display start moved.
int frame_flip_is_new_frame(int changed, int no_source, int hint, u32 x, u32 y, u32 last_x, u32 last_y);
// Advances one VBlank and gives it its share [lo, hi] of the way between two guest frames; returns the
// VBlanks since the flip before the advance. Without a tracker the share is all of it and the result 0.
u32 frame_flip_tracker_vblank(FrameFlipTracker* t, int new_frame, double* lo, double* hi);
