// The render ring: records in a byte ring replayed by one render thread, frame-end markers that bound
// the producer's lead, and the hand-over of the GL context for direct calls.
#include "renderer_gl/gl_rt_ring.h"
#include "gpu/renderer_pacing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/service_framegen.h"
#include "platform/clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr u64 kMinRing = 1u << 20;
constexpr u64 kWakeBytes = 128 * 1024;
constexpr u64 kWakeRecords = 256;
constexpr int kPolls = 4096;

struct RtState {
    u8* ring = nullptr;
    u64 size = 0, mask = 0;
    i32 limit = 1;
    RtConfig cfg{};
    u64 next_tick = 0;  // render thread only
    std::atomic<u64> write{0}, read{0};
    std::atomic<u64> produced{0}, consumed{0};
    std::atomic<i32> sleeping{0}, producer_waiting{0}, running{0};
    std::mutex lock;
    std::condition_variable work, done;
    std::atomic<i32> park_req{0}, stop_req{0}, parked{0};
    u64 open_pos = 0, open_size = 0;
    i32 open = 0;
    u64 wake_bytes = 0, wake_records = 0;
    u32 seq = 0;
    std::atomic<i32> held{0};
    // Statistics: the producer's are plain, the render thread's and the shared ones atomic.
    u64 records = 0, bytes = 0, acquires = 0, releases = 0, oversize = 0, frame_waits = 0, space_waits = 0;
    u64 acquire_wait_ns = 0, high_water = 0;
    // Read by the render thread too (frame generation weighs the producer's waits at every present).
    std::atomic<u64> frame_wait_ns{0}, space_wait_ns{0};
    std::atomic<u64> busy_ns{0}, idle_ns{0}, backpressure{0};
    RtAcquireEvent log[kRtAcquireLog] = {};
    u64 log_count = 0;
    std::thread thread;
};

RtState R;
thread_local int t_render = 0;
std::atomic<u64 (*)()> s_clock{nullptr};  // a test's clock, or null for the monotonic one
std::atomic<u32> s_stall_ms{10000};

// Wakes the render thread when it sleeps; the flag is set under the lock before it looks at the ring
// for the last time, so a wake under the lock is never lost.
// A hint to the processor between polls of the write position; no system call.
inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void wake_render()
{
    if (R.sleeping.load()) {
        std::lock_guard<std::mutex> g(R.lock);
        R.work.notify_all();
    }
}

void zero_since_wake() { R.wake_bytes = R.wake_records = 0; }

// The producer's wait on the done signal until `ready` holds. No time-out: a wait that lasts past the
// stall limit prints one line naming what it waits for, then goes on waiting.
template <class Ready>
void producer_wait(const char* what, Ready ready)
{
    std::unique_lock<std::mutex> g(R.lock);
    R.producer_waiting.store(1);
    const u64 t0 = platform_monotonic_ns();
    bool reported = false;
    while (!ready()) {
        R.done.wait_for(g, std::chrono::milliseconds(50));
        if (!reported && !ready()) {
            const u64 waited_ms = (platform_monotonic_ns() - t0) / 1000000;
            if (waited_ms >= s_stall_ms.load()) {
                std::printf("kivrel: render thread stalled: the emulation thread has waited %llu ms for %s\n",
                            static_cast<unsigned long long>(waited_ms), what);
                std::fflush(stdout);
                reported = true;
            }
        }
    }
    R.producer_waiting.store(0);
}

bool fits(u64 need) { return need - R.read.load() <= R.size; }

// Waits until a record ending at `need` fits: the common part of a record's and a marker's space wait.
void wait_space(u64 need)
{
    if (fits(need))
        return;
    zero_since_wake();
    wake_render();
    producer_wait("ring space", [need] { return fits(need); });
}

void write_header(u64 offset, u32 size, u16 op, u16 flags, u32 payload, u32 seq)
{
    RtCommandHeader h = {size, op, flags, payload, seq};
    std::memcpy(R.ring + offset, &h, sizeof h);
}

void add_busy(u64 t0) { R.busy_ns.fetch_add(rt_now_ns() - t0); }

void run_tick()
{
    if (!R.cfg.tick || !R.next_tick)
        return;
    const u64 now = rt_now_ns();
    if (now < R.next_tick)
        return;
    R.next_tick = 0;
    const u64 next = R.cfg.tick(R.cfg.user, now);
    if (next && (!R.next_tick || next < R.next_tick))
        R.next_tick = next;
    add_busy(now);
}

// Replays the record at `*local`, then publishes the new read position.
void replay_one(u64* local)
{
    const u64 t0 = rt_now_ns();
    const auto* h = reinterpret_cast<const RtCommandHeader*>(R.ring + (*local & R.mask));
    const u32 size = h->size;
    if (h->op != 0)
        R.cfg.exec(R.cfg.user, h, h + 1);
    else if (h->flags & kRtFrameEndFlag)
        R.consumed.fetch_add(1);
    *local += size;
    R.read.exchange(*local);
    add_busy(t0);
    if (R.producer_waiting.load()) {
        std::lock_guard<std::mutex> g(R.lock);
        R.done.notify_all();
    }
}

void render_main()
{
    t_render = 1;
    core_service_gpu_timeline_set_replay_thread(1);
    R.cfg.ctx(R.cfg.user, 1);
    bool holds = true;
    u64 local = R.read.load();
    for (;;) {
        run_tick();
        if (R.write.load() != local) {
            replay_one(&local);
            continue;
        }
        bool arrived = false;
        for (int i = 0; i < kPolls && !arrived; ++i) {
            arrived = R.write.load() != local;
            if (!arrived)
                cpu_relax();
        }
        if (arrived)
            continue;

        const u64 t0 = rt_now_ns();
        std::unique_lock<std::mutex> g(R.lock);
        R.sleeping.store(1);
        while (R.write.load() == local && !R.stop_req.load() && !R.park_req.load()) {
            if (!R.next_tick) {
                R.work.wait(g);
                continue;
            }
            const u64 now = rt_now_ns();
            if (now >= R.next_tick)
                break;
            // A test's clock moves on its own: it is read again every millisecond.
            const u64 ms = s_clock.load() ? 1 : (R.next_tick - now + 999999) / 1000000;
            R.work.wait_for(g, std::chrono::milliseconds(ms < 1 ? 1 : ms));
        }
        R.sleeping.store(0);
        if (R.park_req.load() && R.write.load() == local) {
            g.unlock();
            R.cfg.ctx(R.cfg.user, 0);
            holds = false;
            g.lock();
            R.parked.store(1);
            R.done.notify_all();
            while (R.park_req.load() && !R.stop_req.load())
                R.work.wait(g);
            R.parked.store(0);
            // Stopped while parked, the context stays with the caller that holds it, and nothing is
            // replayed without it.
            if (R.stop_req.load())
                break;
            g.unlock();
            R.cfg.ctx(R.cfg.user, 1);
            holds = true;
            g.lock();
        }
        if (R.stop_req.load() && R.write.load() == local)
            break;
        g.unlock();
        R.idle_ns.fetch_add(rt_now_ns() - t0);
    }
    if (holds)
        R.cfg.ctx(R.cfg.user, 0);
    core_service_gpu_timeline_set_replay_thread(0);
    t_render = 0;
}

void reset_state()
{
    R.limit = 1;
    R.cfg = RtConfig{};
    R.next_tick = 0;
    R.write.store(0), R.read.store(0), R.produced.store(0), R.consumed.store(0);
    R.sleeping.store(0), R.producer_waiting.store(0), R.running.store(0);
    R.park_req.store(0), R.stop_req.store(0), R.parked.store(0);
    R.open_pos = R.open_size = 0, R.open = 0;
    R.wake_bytes = R.wake_records = 0;
    R.seq = 0;
    R.held.store(0);
    R.records = R.bytes = R.acquires = R.releases = R.oversize = R.frame_waits = R.space_waits = 0;
    R.frame_wait_ns.store(0), R.space_wait_ns.store(0);
    R.acquire_wait_ns = R.high_water = 0;
    R.busy_ns.store(0), R.idle_ns.store(0), R.backpressure.store(0);
    for (RtAcquireEvent& e : R.log)
        e = RtAcquireEvent{};
    R.log_count = 0;
}

}  // namespace

int rt_start(const RtConfig* cfg)
{
    if (!cfg || R.running.load() || !cfg->exec || !cfg->ctx || cfg->ring_bytes < kMinRing ||
        (cfg->ring_bytes & (cfg->ring_bytes - 1)))
        return 0;
    u8* ring = static_cast<u8*>(std::aligned_alloc(64, cfg->ring_bytes));
    if (!ring)
        return 0;
    reset_state();
    R.ring = ring;
    R.size = cfg->ring_bytes;
    R.mask = R.size - 1;
    R.limit = cfg->frames_ahead >= 2 ? cfg->frames_ahead : 1;
    R.cfg = *cfg;
    R.cfg.ctx(R.cfg.user, 0);
    R.running.store(1);
    try {
        R.thread = std::thread(render_main);
    } catch (const std::system_error&) {
        R.running.store(0);
        R.cfg.ctx(R.cfg.user, 1);
        std::free(R.ring);
        R.ring = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop()
{
    if (!R.running.load())
        return;
    const bool was_held = R.held.load() != 0;
    if (!was_held)
        rt_drain();
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.park_req.store(0);
        R.stop_req.store(1);
        R.work.notify_all();
    }
    R.thread.join();
    R.running.store(0);
    R.held.store(0);
    if (!was_held)
        R.cfg.ctx(R.cfg.user, 1);
    std::free(R.ring);
    R.ring = nullptr;
}

void* rt_cmd_begin(u16 op, u16 flags, u32 payload)
{
    if (op == 0 || !R.running.load() || R.open)
        return nullptr;
    const u64 size = (static_cast<u64>(payload) + 31) & ~u64{15};
    if (size > R.size / 2) {
        ++R.oversize;
        return nullptr;
    }
    const u64 write = R.write.load();
    u64 offset = write & R.mask;
    const u64 pad = offset + size > R.size ? R.size - offset : 0;
    const u64 need = write + pad + size;
    if (!fits(need)) {
        const u64 t0 = rt_now_ns();
        ++R.space_waits;
        wait_space(need);
        R.space_wait_ns += rt_now_ns() - t0;
        R.backpressure.fetch_add(1);
    }
    if (pad) {
        write_header(offset, static_cast<u32>(pad), 0, 0, 0, 0);
        offset = 0;
    }
    write_header(offset, static_cast<u32>(size), op, flags, payload, R.seq++);
    R.open_pos = write + pad;
    R.open_size = size;
    R.open = 1;
    return R.ring + offset + sizeof(RtCommandHeader);
}

void rt_cmd_commit()
{
    if (!R.open)
        return;
    R.open = 0;
    const u64 write = R.open_pos + R.open_size;
    R.write.exchange(write);
    ++R.records;
    R.bytes += R.open_size;
    const u64 used = write - R.read.load();
    if (used > R.high_water)
        R.high_water = used;
    R.wake_bytes += R.open_size;
    R.wake_records += 1;
    if (R.wake_bytes >= kWakeBytes || R.wake_records >= kWakeRecords) {
        zero_since_wake();
        wake_render();
    }
}

void rt_frame_end()
{
    if (!R.running.load())
        return;
    R.produced.fetch_add(1);
    if (R.held.load()) {
        R.consumed.fetch_add(1);
        return;
    }
    const u64 write = R.write.load();
    wait_space(write + 16);
    write_header(write & R.mask, 16, 0, kRtFrameEndFlag, 0, R.seq++);
    R.write.exchange(write + 16);
    zero_since_wake();
    wake_render();
    auto within = [] { return R.produced.load() - R.consumed.load() <= static_cast<u64>(R.limit); };
    if (within())
        return;
    const u64 t0 = rt_now_ns();
    ++R.frame_waits;
    if (!within()) {
        zero_since_wake();
        wake_render();
        producer_wait("the frames-ahead limit", within);
    }
    R.frame_wait_ns += rt_now_ns() - t0;
    R.backpressure.fetch_add(1);
}

void rt_drain()
{
    if (!R.running.load() || R.held.load() || R.read.load() == R.write.load())
        return;
    const u64 target = R.write.load();
    zero_since_wake();
    wake_render();
    producer_wait("the queue to drain", [target] { return R.read.load() == target; });
}

void rt_acquire(const char* name)
{
    if (!R.running.load() || R.held.load())
        return;
    const u64 t0 = rt_now_ns();
    rt_drain();
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.park_req.store(1);
        R.work.notify_all();
    }
    if (!R.parked.load()) {
        zero_since_wake();
        wake_render();
        producer_wait("the render thread to park", [] { return R.parked.load() != 0; });
    }
    R.cfg.ctx(R.cfg.user, 1);
    R.held.store(1);
    ++R.acquires;
    const u64 waited = rt_now_ns() - t0;
    R.acquire_wait_ns += waited;
    R.log[R.log_count % kRtAcquireLog] = {R.produced.load(), waited, name ? name : "?"};
    ++R.log_count;
}

void rt_release()
{
    if (!R.running.load() || !R.held.load())
        return;
    R.cfg.ctx(R.cfg.user, 0);
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.park_req.store(0);
        R.work.notify_all();
    }
    R.held.store(0);
    ++R.releases;
}

s64 rt_frames_ahead()
{
    const s64 n = static_cast<s64>(R.produced.load() - R.consumed.load()) - 1;
    return n > 0 ? n : 0;
}

void rt_get_stats(RtStats* out)
{
    if (!out)
        return;
    *out = RtStats{};
    out->records = R.records, out->bytes = R.bytes;
    out->frames_produced = R.produced.load(), out->frames_consumed = R.consumed.load();
    out->acquires = R.acquires, out->releases = R.releases, out->oversize = R.oversize;
    out->frame_waits = R.frame_waits, out->space_waits = R.space_waits;
    out->frame_wait_ns = R.frame_wait_ns, out->space_wait_ns = R.space_wait_ns;
    out->acquire_wait_ns = R.acquire_wait_ns;
    out->render_busy_ns = R.busy_ns.load(), out->render_idle_ns = R.idle_ns.load();
    out->ring_high_water = R.high_water;
    out->frames_ahead_limit = R.limit;
    out->running = R.running.load();
    out->held = R.held.load();
}

int rt_acquire_events(RtAcquireEvent* out, int max)
{
    if (!out || max <= 0 || !R.log_count)
        return 0;
    int n = 0;
    for (u64 k = 0; k < R.log_count && k < kRtAcquireLog && n < max; ++k, ++n)
        out[n] = R.log[(R.log_count - 1 - k) % kRtAcquireLog];
    return n;
}

void rt_tick_at(u64 due_ns)
{
    if (!t_render || !due_ns)
        return;
    if (!R.next_tick || due_ns < R.next_tick)
        R.next_tick = due_ns;
}

int rt_running() { return R.running.load(); }
int rt_on_render_thread() { return t_render; }
int rt_held() { return R.held.load(); }
u64 rt_render_idle_ns() { return R.idle_ns.load(); }
u64 rt_backpressure_events() { return R.backpressure.load(); }
u64 rt_producer_wait_ns() { return R.frame_wait_ns.load() + R.space_wait_ns.load(); }
u64 rt_now_ns()
{
    u64 (*clock)() = s_clock.load();
    return clock ? clock() : platform_monotonic_ns();
}
void rt_set_clock(u64 (*now_ns)()) { s_clock.store(now_ns); }
void rt_set_stall_report_ms(u32 ms) { s_stall_ms.store(ms); }
