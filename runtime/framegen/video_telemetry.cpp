#include "framegen/video_telemetry.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace {

constexpr u32 kIntervals = 4096;

// The presenter (the present or render thread while they run) notes while the emulation thread reads.
std::mutex s_lock;
u32 s_intervals_us[kIntervals];
u64 s_interval_count = 0;  // intervals ever noted
u64 s_last_present_ns = 0;

}  // namespace

bool psx_video_telemetry_present(bool swap_result)
{
    const u64 now = platform_monotonic_ns();
    std::lock_guard<std::mutex> g(s_lock);
    if (s_last_present_ns != 0 && now >= s_last_present_ns) {
        const u64 us = (now - s_last_present_ns) / 1000;
        s_intervals_us[s_interval_count % kIntervals] = us > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(us);
        ++s_interval_count;
    }
    s_last_present_ns = now;
    return swap_result;
}

void psx_video_telemetry_cadence(int window_ms, int reset, PsxPresentCadence* out)
{
    PsxPresentCadence c{};
    std::vector<u32> taken;
    u64 sum = 0;
    {
        std::lock_guard<std::mutex> g(s_lock);
        const u64 kept = s_interval_count < kIntervals ? s_interval_count : kIntervals;
        for (u64 i = 0; i < kept; ++i) {
            const u32 us = s_intervals_us[(s_interval_count - 1 - i) % kIntervals];
            if (window_ms >= 1 && sum + us > static_cast<u64>(window_ms) * 1000)
                break;
            sum += us;
            taken.push_back(us);
        }
        if (reset) {
            s_interval_count = 0;
            s_last_present_ns = 0;
        }
    }
    c.valid = 1;
    c.presents = static_cast<u32>(taken.size());
    c.fps = sum ? static_cast<double>(taken.size()) * 1e6 / static_cast<double>(sum) : 0.0;
    if (!taken.empty()) {
        std::sort(taken.begin(), taken.end());
        const u32 median = taken[taken.size() / 2];
        for (u32 us : taken)
            if (3ull * median < 2ull * us)
                ++c.hitches;
        c.max_interval_us = taken.back();
    }
    if (out)
        *out = c;
}
