#include "frontend/pump/frame_pacer.h"

#include <cmath>

#include "platform/clock.h"

namespace {

u64 host_now() { return platform_monotonic_ns(); }
void host_sleep_until(u64 tick) { platform_sleep_until_ns(tick); }
const FramePacerClock s_host_clock = {host_now, 1000000000ull, host_sleep_until};

constexpr u64 kBehindPeriods = 12;
// The longest period in ticks: twelve of them must still fit beside any deadline the counter reaches.
constexpr double kMaxPeriodTicks = 0x1p59;

}  // namespace

const FramePacerClock* frame_pacer_host_clock() { return &s_host_clock; }

u64 frame_pacing_wake_tick(u64 now, u64 deadline, u64 cap)
{
    if (now >= deadline)
        return 0;
    return deadline - now < cap ? deadline : now + cap;
}

void frame_pacer_wait(FramePacer* pacer, double period_ms) { frame_pacer_wait_on(pacer, period_ms, &s_host_clock); }

void frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock)
{
    if (!pacer || !clock)
        return;
    // A display that reports no rate gives a NaN or infinite period, and an absurd one does not fit the
    // counter: neither can be converted to ticks, so neither is paced, nor is a period shorter than a tick.
    const double ticks = period_ms / 1000.0 * static_cast<double>(clock->frequency);
    if (!std::isfinite(period_ms) || !(period_ms > 0.0) || !(ticks >= 1.0 && ticks < kMaxPeriodTicks))
        return;
    const u64 period = static_cast<u64>(ticks);
    u64 now = clock->now();
    if (pacer->deadline == 0 || (now >= pacer->deadline && now - pacer->deadline >= kBehindPeriods * period)) {
        pacer->deadline = now + period;
        return;
    }
    // A sleep is at most one period long, so a deadline left far ahead by a longer period before is
    // reached in steps, each on the counter read after the last.
    while (const u64 wake = frame_pacing_wake_tick(now, pacer->deadline, period)) {
        clock->sleep_until(wake);
        now = clock->now();
    }
    pacer->deadline += period;
}
