#include "framegen/video_telemetry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/clock.h"

namespace {

constexpr u32 kIntervals = 4096;
constexpr int kReadAttempts = 3;

// One presenting thread writes; readers copy under the sequence counters and retry a few times rather
// than wait, so a present never blocks on a reader. Every word is atomic so a torn read is only ever
// a discarded attempt. The writer stores the words with release order after marking the counter odd,
// and readers load them with acquire order before reading the counter again: that keeps the words
// between the two counter reads without a fence, which the thread sanitizer cannot follow.
std::atomic<u32> s_generation{0};  // odd while the geometry is written, 0 before the first
std::atomic<i32> s_fields[8];
std::atomic<u64> s_presents{0};
std::atomic<u64> s_errors{0};
std::atomic<u32> s_status_available{0};
std::atomic<u8> s_have_last_present{0};
std::atomic<u64> s_last_present_us{0};
std::atomic<u32> s_intervals[kIntervals];
std::atomic<u64> s_cadence_count{0};    // intervals written since the last reset
std::atomic<u64> s_cadence_version{0};  // odd while the intervals are updated
std::atomic<u8> s_cadence_reset{0};

// The intervals a reader copied, in one fixed array so that reading allocates nothing.
struct Taken {
    u32 v[kIntervals];
    u32 n;
};

// Copies the newest intervals within the window; false when the attempt saw a write.
bool copy_intervals(int window_ms, Taken* t)
{
    t->n = 0;
    const u64 version = s_cadence_version.load(std::memory_order_acquire);
    if (version & 1)
        return false;
    if (!s_cadence_reset.load(std::memory_order_acquire)) {
        const u64 count = s_cadence_count.load(std::memory_order_acquire);
        const u64 kept = std::min<u64>(count, kIntervals);
        const u64 limit = window_ms >= 1 ? static_cast<u64>(window_ms) * 1000 : 0;
        u64 sum = 0;
        for (u64 i = 0; i < kept; ++i) {
            const u32 us = s_intervals[(count - 1 - i) % kIntervals].load(std::memory_order_acquire);
            if (limit && sum + us > limit)
                break;
            sum += us;
            t->v[t->n++] = us;
        }
    }
    return s_cadence_version.load(std::memory_order_relaxed) == version;
}

}  // namespace

void psx_video_telemetry_compose(i32 path, i32 scale, i32 first_w, i32 first_h, i32 output_w, i32 output_h,
                                 i32 second_w, i32 second_h)
{
    const i32 values[8] = {path, scale, first_w, first_h, output_w, output_h, second_w, second_h};
    const u32 g = s_generation.load(std::memory_order_relaxed);
    s_generation.store(g + 1, std::memory_order_relaxed);
    for (int i = 0; i < 8; ++i)
        s_fields[i].store(values[i], std::memory_order_release);
    // Skip 0 on wrapping: 0 means "never published".
    s_generation.store(g + 2 == 0 ? 2 : g + 2, std::memory_order_release);
}

void psx_video_telemetry_present_at(bool ok, u64 now)
{
    s_status_available.store(1, std::memory_order_relaxed);
    if (!ok) {
        s_errors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    s_presents.fetch_add(1, std::memory_order_relaxed);
    const u64 version = s_cadence_version.load(std::memory_order_relaxed);
    s_cadence_version.store(version + 1, std::memory_order_relaxed);
    if (s_cadence_reset.exchange(0, std::memory_order_acq_rel)) {
        s_cadence_count.store(0, std::memory_order_release);
    } else {
        const u64 last = s_last_present_us.load(std::memory_order_relaxed);
        if (s_have_last_present.load(std::memory_order_relaxed) && last < now) {
            const u64 us = now - last;
            const u64 count = s_cadence_count.load(std::memory_order_relaxed);
            s_intervals[count % kIntervals].store(us > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(us),
                                                  std::memory_order_release);
            s_cadence_count.store(count + 1, std::memory_order_release);
        }
    }
    s_last_present_us.store(now, std::memory_order_relaxed);
    s_have_last_present.store(1, std::memory_order_relaxed);
    s_cadence_version.store(version + 2, std::memory_order_release);
}

bool psx_video_telemetry_present(bool swap_result)
{
    psx_video_telemetry_present_at(swap_result, platform_monotonic_ns() / 1000);
    return swap_result;
}

void psx_video_telemetry_cadence(int window_ms, int reset_after, VideoCadence* out)
{
    if (!out)
        return;
    *out = VideoCadence{};
    static thread_local Taken t;
    bool read = false;
    for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt)
        read = copy_intervals(window_ms, &t);
    if (reset_after)
        s_cadence_reset.store(1, std::memory_order_relaxed);
    if (!read)
        return;
    out->valid = 1;
    if (t.n == 0)
        return;
    const u32 n = t.n;
    std::sort(t.v, t.v + n);
    u64 sum = 0;
    for (u32 i = 0; i < n; ++i)
        sum += t.v[i];
    out->swaps = n;
    out->mean_us = static_cast<u32>(sum / n);
    out->p50_us = t.v[n / 2];
    out->p95_us = t.v[95ull * (n - 1) / 100];
    out->p99_us = t.v[99ull * (n - 1) / 100];
    out->max_us = t.v[n - 1];
    for (u32 i = 0; i < n; ++i)
        if (2ull * t.v[i] > 3ull * out->p50_us)
            ++out->hitches;
    out->span_ms = static_cast<double>(sum) / 1000.0;
    out->fps = sum ? static_cast<double>(n) * 1e6 / static_cast<double>(sum) : 0.0;
}

int psx_video_telemetry_cadence_json(int window_ms, int reset_after, char* buffer, size_t size)
{
    VideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset_after, &c);
    return std::snprintf(buffer, size,
                         "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
                         "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
                         "\"hitches\":%u",
                         c.valid ? "true" : "false", c.swaps, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us, c.p99_us,
                         c.max_us, c.hitches);
}

void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out)
{
    if (!out)
        return;
    *out = VideoTelemetrySnapshot{};
    out->presents = s_presents.load(std::memory_order_relaxed);
    out->errors = s_errors.load(std::memory_order_relaxed);
    out->status_available = s_status_available.load(std::memory_order_relaxed);
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const u32 g = s_generation.load(std::memory_order_acquire);
        if (g == 0 || (g & 1))
            continue;
        i32 f[8];
        for (int i = 0; i < 8; ++i)
            f[i] = s_fields[i].load(std::memory_order_acquire);
        if (s_generation.load(std::memory_order_relaxed) != g)
            continue;
        out->geometry_valid = 1;
        out->path = f[0];
        out->scale = f[1];
        out->first_w = f[2];
        out->first_h = f[3];
        out->output_w = f[4];
        out->output_h = f[5];
        out->second_w = f[6];
        out->second_h = f[7];
        return;
    }
}
