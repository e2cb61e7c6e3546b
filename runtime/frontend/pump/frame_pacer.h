// The frame pacer: holds the host pump to a fixed frame period on the monotonic clock. It sleeps to an
// absolute time a fraction of a millisecond before the deadline, then spins on the counter to the deadline
// itself: the sleep's usual wake-up delay falls inside that fraction, so a frame ends on its deadline rather
// than a scheduler tick late, and the spin costs only that fraction of each period.
#pragma once

#include "psx_types.h"

// The next deadline in clock ticks; 0 = not started. The caller owns it.
struct FramePacer {
    u64 deadline;
};

// The clock the pacer reads and sleeps on: the counter, its ticks per second and a sleep until the counter
// reads a given tick (it may wake a little after it).
struct FramePacerClock {
    u64 (*now)();
    u64 frequency;
    void (*sleep_until)(u64 tick);
};
// The monotonic clock (nanoseconds) and the host's sleep until a time of it.
const FramePacerClock* frame_pacer_host_clock();

// How long before a deadline the pacer's sleep ends and its spin begins, in microseconds.
constexpr u64 kFramePacingSpinMicros = 500;

// Waits for the pacer's deadline and sets the next one, one period (milliseconds) on. A pacer 12 periods
// or more behind restarts from now; one less far behind does not wait and catches up period by period.
void frame_pacer_wait(FramePacer* pacer, double period_ms);
void frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock);

// The tick to sleep until at `now` for `deadline`: 0 (no sleep, spin) when the deadline has passed, the
// frequency is 0 or at most the spin's stretch is left; otherwise the spin's stretch before the deadline,
// or before now + cap when the deadline lies further off.
u64 frame_pacing_wake_tick(u64 now, u64 deadline, u64 frequency, u64 cap);
