// The frame pacer: holds the host pump to a fixed frame period on the monotonic clock. It sleeps to an
// absolute time a fraction of a millisecond before the deadline, then spins on the counter to the deadline
// itself: the sleep's usual wake-up delay falls inside that stretch, so a frame ends on its deadline rather
// than a scheduler tick late, and the spin costs only that stretch of each period. A sleep that wakes
// later than the stretch widens it (to at most two milliseconds) for the periods after, and it narrows
// again while the wakes are on time: a busy machine keeps the deadlines, a quiet one spins little.
#pragma once

#include "psx_types.h"

// The next deadline in clock ticks (0 = not started) and the stretch before it left to the spin, in ticks
// (0 = the shortest). The caller owns it.
struct FramePacer {
    u64 deadline;
    u64 spin = 0;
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

// How long before a deadline the pacer's sleep ends and its spin begins, in microseconds: at the least,
// and at the most after late wakes.
constexpr u64 kFramePacingSpinMicros = 200;
constexpr u64 kFramePacingSpinMaxMicros = 2000;

// Waits for the pacer's deadline and sets the next one, one period (milliseconds) on. A pacer 12 periods
// or more behind restarts from now; one less far behind does not wait and catches up period by period.
void frame_pacer_wait(FramePacer* pacer, double period_ms);
void frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock);

// The tick to sleep until at `now` for `deadline` with `spin` ticks left to the spin: 0 (no sleep, spin)
// when the deadline has passed or at most the spin's stretch is left; otherwise the spin's stretch before
// the deadline, or before now + cap when the deadline lies further off.
u64 frame_pacing_wake_tick(u64 now, u64 deadline, u64 spin, u64 cap);
// The spin's stretch in ticks of a clock of `frequency` for `micros` microseconds, at least one tick.
u64 frame_pacing_spin_ticks(u64 frequency, u64 micros);
