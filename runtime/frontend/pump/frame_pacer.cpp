#include "frontend/pump/frame_pacer.h"

#include <cmath>

#include "core/host_services.h"
#include "platform/clock.h"

namespace {

u64 host_now() { return platform_monotonic_ns(); }
void host_sleep(u32 ms) { psx_host_sleep_ms(ms); }
const FramePacerClock s_host_clock = {host_now, 1000000000ull, host_sleep};

constexpr u64 kBehindPeriods = 12;
// The longest period in ticks: twelve of them must still fit beside any deadline the counter reaches.
constexpr double kMaxPeriodTicks = 0x1p59;

}  // namespace

const FramePacerClock* frame_pacer_host_clock() { return &s_host_clock; }

u64 frame_pacing_sleep_ms(u64 now, u64 deadline, u64 frequency, u64 cap)
{
    if (now >= deadline || frequency == 0)
        return 0;
    u64 left = deadline - now;
    if (left > cap)
        left = cap;
    u64 ms = left * 1000 / frequency;
    return ms < 2 ? 0 : ms - 1;
}

void frame_pacer_wait(FramePacer* pacer, double period_ms) { frame_pacer_wait_on(pacer, period_ms, &s_host_clock); }

void frame_pacer_wait_on(FramePacer* pacer, double period_ms, const FramePacerClock* clock)
{
    if (!pacer || !clock)
        return;
    // A display that reports no rate gives a NaN or infinite period, and an absurd one does not fit the
    // counter: neither can be converted to ticks, so neither is paced.
    const double ticks = period_ms / 1000.0 * static_cast<double>(clock->frequency);
    if (!std::isfinite(period_ms) || !(period_ms > 0.0) || !(ticks < kMaxPeriodTicks))
        return;
    const u64 period = static_cast<u64>(ticks);
    u64 now = clock->now();
    if (pacer->deadline == 0 || (now >= pacer->deadline && now - pacer->deadline >= kBehindPeriods * period)) {
        pacer->deadline = now + period;
        return;
    }
    if (now < pacer->deadline) {
        while (now < pacer->deadline) {
            u64 ms = frame_pacing_sleep_ms(now, pacer->deadline, clock->frequency, period);
            if (ms == 0)
                break;
            clock->sleep_ms(static_cast<u32>(ms));
            now = clock->now();
        }
        while (clock->now() < pacer->deadline) {
        }
    }
    pacer->deadline += period;
}
