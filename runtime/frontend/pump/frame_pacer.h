// The frame pacer: holds the host pump to a fixed frame period on the monotonic clock. It sleeps to each
// deadline as an absolute time and never spins: a wake a little after the deadline ends that frame late,
// but the next deadline is still one period after the last, so the schedule keeps its phase and the
// frames keep their rate, and the time between frames costs no CPU.
#pragma once

#include "psx_types.h"

// The next deadline in clock ticks (0 = not started). The caller owns it.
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

// Waits for the pacer's deadline and sets the next one, one period (milliseconds) on. A pacer 12 periods
// or more behind restarts from now; one less far behind does not wait and catches up period by period.
void frame_pacer_wait(FramePacer* pacer, double period_ms);
void frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock);

// The tick to sleep until at `now` for `deadline`: 0 (no sleep) when the deadline has come; otherwise the
// deadline, or now + cap when it lies further off.
u64 frame_pacing_wake_tick(u64 now, u64 deadline, u64 cap);
