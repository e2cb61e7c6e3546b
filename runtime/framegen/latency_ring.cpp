/*
 * Stamps the moments of host frames into a ring of atomic slots and turns them into JSON for
 * readers on other threads. latency_ring_frame_begin takes the next slot and stamps its input;
 * later marks go to whichever frame is newest at that moment, so they have to come before the next
 * frame begins. Readers copy a slot through read_frame, which drops a frame whose slot has been
 * reused. Two mutexes guard the backend name and the summary's samples; stamping takes no lock.
 */
#include "framegen/latency_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"

namespace {

constexpr u64 kFrames = 4096;
// The stamps are nanoseconds of the monotonic clock, the same clock the high-resolution performance
// counter reads on this platform.
constexpr double kUsPerTick = 1e-3;

// A stamp of 0 means the moment has not been reached. `frame` names the owner of the stamps; ~0
// means none yet, or a slot being refilled.
struct LatencyRingEntry {
    std::atomic<u64> input{0};
    std::atomic<u64> paced{0};
    std::atomic<u64> swap_begin{0};
    std::atomic<u64> swap_end{0};
    std::atomic<u64> frame{~0ull};  // the frame the slot holds
};

std::atomic<u64> s_head{0};  // frames begun: the next frame's number
LatencyRingEntry s_ring[kFrames];
std::atomic<int> s_present_mode{0};
// The name is short text set at start-up; a mutex keeps a reader from seeing half of a new one.
std::mutex s_backend_lock;
char s_backend[16] = "?";
// The summary's samples; readers share it under the lock.
std::mutex s_scratch_lock;
double s_scratch[kFrames];

u64 ring_now() { return platform_monotonic_ns(); }

// Index 0 is the input and 1 to 3 are the LatencyMark values; read_frame and the statistics table
// rely on this numbering. Any other index gives null.
std::atomic<u64>* stamp_of(LatencyRingEntry& e, int which)
{
    switch (which) {
    case 0:
        return &e.input;
    case LATENCY_MARK_PACED:
        return &e.paced;
    case LATENCY_MARK_SWAP_BEGIN:
        return &e.swap_begin;
    case LATENCY_MARK_SWAP_END:
        return &e.swap_end;
    default:
        return nullptr;
    }
}

// Stamps `which` on the newest frame, if there is one.
void stamp_newest(int which)
{
    const u64 head = s_head.load(std::memory_order_acquire);
    if (head == 0)
        return;
    // s_head counts the frames begun, so the newest is head - 1: with a head of 5000 that is frame
    // 4999, in slot 903.
    std::atomic<u64>* s = stamp_of(s_ring[(head - 1) % kFrames], which);
    if (s)
        s->store(ring_now(), std::memory_order_release);
}

struct Stamps {
    u64 v[4];
};

// The stamps of `frame` while its slot still holds it.
bool read_frame(u64 frame, Stamps* out)
{
    LatencyRingEntry& e = s_ring[frame % kFrames];
    if (e.frame.load(std::memory_order_acquire) != frame)
        return false;
    for (int i = 0; i < 4; ++i)
        out->v[i] = stamp_of(e, i)->load(std::memory_order_acquire);
    // Checked again after the copy, because the slot may have been taken over meanwhile: frame
    // 904's slot goes to frame 5000.
    return e.frame.load(std::memory_order_acquire) == frame;
}

// Appends one statistic; `first`/`second` are the stamp indices (0..3) or -1 for the previous frame's
// input.
int append_statistic(char* buffer, size_t size, size_t at, const char* name, u64 from, u64 to, int first, int second)
{
    // The caller holds s_scratch_lock. Frames without a usable pair of stamps are skipped, not
    // counted as zero, so `n` can be smaller than the window; its limit keeps the samples inside
    // s_scratch.
    u32 n = 0;
    for (u64 f = from; f < to && n < kFrames; ++f) {
        Stamps s;
        if (!read_frame(f, &s))
            continue;
        u64 a = 0;
        if (first < 0) {
            Stamps prev;
            if (f == 0 || !read_frame(f - 1, &prev))
                continue;
            a = prev.v[0];
        } else {
            a = s.v[first];
        }
        const u64 b = s.v[second];
        // An end before its start would wrap the unsigned difference. A late input restamp can
        // cause one by moving the input past a mark already made.
        if (a == 0 || b == 0 || b < a)
            continue;
        s_scratch[n++] = static_cast<double>(b - a) * kUsPerTick;
    }
    double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
    if (n) {
        std::sort(s_scratch, s_scratch + n);
        double sum = 0;
        for (u32 i = 0; i < n; ++i)
            sum += s_scratch[i];
        mean = sum / n;
        lo = s_scratch[0];
        hi = s_scratch[n - 1];
        // Percentiles are picked by index from the sorted samples: with n = 240, p50 is sample 120
        // and p95 is sample 228.
        p50 = s_scratch[static_cast<u32>(0.5 * n)];
        p95 = s_scratch[std::min<u32>(static_cast<u32>(0.95 * n), n - 1)];
    }
    // Once `at` passes the end, the size handed on is 0: nothing is written, but the length still
    // counts. Without samples every figure is 0.
    return std::snprintf(buffer ? buffer + std::min(at, size) : nullptr, at < size ? size - at : 0,
                         "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,"
                         "\"n\":%d}",
                         name, mean, lo, hi, p50, p95, static_cast<int>(n));
}

// snprintf at offset `at`, counting the full length even past the end of the buffer.
int append_text(char* buffer, size_t size, size_t at, const char* text)
{
    return std::snprintf(buffer ? buffer + std::min(at, size) : nullptr, at < size ? size - at : 0, "%s", text);
}

}  // namespace

u64 latency_ring_frame_begin()
{
    const u64 head = s_head.load(std::memory_order_relaxed);
    LatencyRingEntry& e = s_ring[head % kFrames];
    // Mark the slot as in change first so a reader of the frame it held stops trusting it.
    e.frame.store(~0ull, std::memory_order_release);
    // Cleared so that the new frame does not show the marks of the frame 4,096 before it.
    e.paced.store(0, std::memory_order_relaxed);
    e.swap_begin.store(0, std::memory_order_relaxed);
    e.swap_end.store(0, std::memory_order_relaxed);
    const u64 now = ring_now();
    e.input.store(now, std::memory_order_relaxed);
    e.frame.store(head, std::memory_order_release);
    // The head moves last, so that whoever sees the new count finds the slot already filled.
    s_head.store(head + 1, std::memory_order_release);
    return now;
}

void latency_ring_mark(int mark)
{
    if (mark >= LATENCY_MARK_PACED && mark <= LATENCY_MARK_SWAP_END)
        stamp_newest(mark);
}

void latency_ring_restamp_input() { stamp_newest(0); }

void latency_ring_set_backend(const char* name)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> g(s_backend_lock);
    std::snprintf(s_backend, sizeof s_backend, "%.15s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode.store(mode, std::memory_order_relaxed); }

int latency_ring_summary_json(char* buffer, size_t size, int window)
{
    if (buffer && size)
        buffer[0] = '\0';
    const u64 head = s_head.load(std::memory_order_acquire);
    const u64 frames = window > 0 ? static_cast<u64>(window) : 240;
    // A window longer than the ring is accepted; read_frame turns away the frames already
    // overwritten.
    const u64 from = head > frames ? head - frames : 0;
    char backend[16];
    {
        // Copied out so that the lock is not held during the formatting.
        std::lock_guard<std::mutex> g(s_backend_lock);
        std::memcpy(backend, s_backend, sizeof backend);
    }
    size_t at = 0;
    at += static_cast<size_t>(std::snprintf(buffer, size, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,",
                                            backend, s_present_mode.load(std::memory_order_relaxed),
                                            static_cast<unsigned long long>(head)));
    struct Statistic {
        const char* name;
        int first, second;
    };
    // Each row gives the start and end stamps; -1 starts at the previous frame's input, so
    // frame_period runs from input to input.
    static const Statistic kStatistics[] = {
        {"frame_period", -1, 0},
        {"input_to_swap", 0, LATENCY_MARK_SWAP_BEGIN},
        {"swap_block", LATENCY_MARK_SWAP_BEGIN, LATENCY_MARK_SWAP_END},
        {"input_to_paced", 0, LATENCY_MARK_PACED},
    };
    std::lock_guard<std::mutex> g(s_scratch_lock);
    for (size_t i = 0; i < std::size(kStatistics); ++i) {
        if (i)
            at += static_cast<size_t>(append_text(buffer, size, at, ","));
        const Statistic& s = kStatistics[i];
        at += static_cast<size_t>(append_statistic(buffer, size, at, s.name, from, head, s.first, s.second));
    }
    at += static_cast<size_t>(append_text(buffer, size, at, "}"));
    return static_cast<int>(at);
}

int latency_ring_dump_json(char* buffer, size_t size, int count)
{
    // The smallest result, an empty array, takes two brackets and a terminator.
    if (!buffer || size < 3)
        return 0;
    const u64 head = s_head.load(std::memory_order_acquire);
    const u64 want = count > 0 ? static_cast<u64>(count) : 120;
    const u64 from = head > want ? head - want : 0;
    const u64 end = from + std::min(head, want);
    // Room for the closing bracket stays reserved throughout.
    size_t at = 0;
    buffer[at++] = '[';
    u64 base = 0;
    bool first = true;
    for (u64 f = from; f < end; ++f) {
        Stamps s;
        if (!read_frame(f, &s))
            continue;
        if (first)
            base = s.v[0];
        double us[4];
        // Missing stamps show as -1. With a base of 1,000,000 ns, a stamp of 3,500,000 ns gives
        // 2500.0.
        for (int i = 0; i < 4; ++i)
            us[i] = s.v[i] ? (static_cast<double>(s.v[i]) - static_cast<double>(base)) * kUsPerTick : -1.0;
        char item[192];
        const int n = std::snprintf(item, sizeof item,
                                    "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,"
                                    "\"swap_end\":%.1f}",
                                    first ? "" : ",", static_cast<unsigned long long>(f), us[0], us[1], us[2], us[3]);
        // An entry is written whole or not at all, so a short buffer still yields a complete
        // array, holding the oldest of the frames asked for.
        if (n < 0 || static_cast<size_t>(n) >= sizeof item || at + static_cast<size_t>(n) + 1 >= size)
            break;
        std::memcpy(buffer + at, item, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        first = false;
        if (size - at < 128)
            break;
    }
    buffer[at++] = ']';
    buffer[at] = '\0';
    return static_cast<int>(at);
}
