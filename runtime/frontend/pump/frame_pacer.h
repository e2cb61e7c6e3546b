// The frame pacer: holds the host pump to a fixed frame period on the monotonic clock. It sleeps in whole
// milliseconds while the deadline is far, then spins on the counter to the deadline itself, so a frame
// ends on its deadline rather than up to a scheduler tick late.
#pragma once

#include "psx_types.h"

// The next deadline in clock ticks; 0 = not started. The caller owns it.
struct FramePacer {
    u64 deadline;
};

// The clock the pacer reads and sleeps on: the counter, its ticks per second and a millisecond sleep.
struct FramePacerClock {
    u64 (*now)();
    u64 frequency;
    void (*sleep_ms)(u32 ms);
};
// The monotonic clock (nanoseconds) and the host's millisecond sleep.
const FramePacerClock* frame_pacer_host_clock();

// Waits for the pacer's deadline and sets the next one, one period (milliseconds) on. A pacer 12 periods
// or more behind restarts from now; one less far behind does not wait and catches up period by period.
void frame_pacer_wait(FramePacer* pacer, double period_ms);
void frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock);

// The millisecond sleep to take at `now` for `deadline`: 0 when the deadline has passed or the frequency
// is 0; otherwise min(deadline - now, cap) in whole milliseconds, less one, and 0 below 2 ms.
u64 frame_pacing_sleep_ms(u64 now, u64 deadline, u64 frequency, u64 cap);
