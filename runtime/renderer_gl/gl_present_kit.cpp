// The present kit: slots, their queue and the present thread.
#include "renderer_gl/gl_present_kit.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/thread_priority.h"

namespace {

// Sizes the arrays and the ring. A slot is queued at most once at a time, so the queue cannot
// overflow.
constexpr int kPtSlots = 4;

struct PtState {
    PtConfig cfg{};
    std::mutex lock;
    std::condition_variable cv;  // every change wakes all: work, free slots, start-up, drain
    std::thread thread;
    i32 running = 0, stop = 0, started = 0, start_ok = 0;
    i32 state[kPtSlots] = {};
    // A payload travels from pt_submit to the present callback. The result travels back, waiting
    // in its slot until pt_submit makes that slot current again.
    u64 payload[kPtSlots] = {}, result[kPtSlots] = {};
    i32 fifo[kPtSlots] = {};
    i32 fifo_head = 0, fifo_count = 0;
    i32 current = 0;
    PtStats stats{};
};

PtState P;

void present_main()
{
    // A thread that waits for vertical sync is raised where the system lets it; elsewhere it simply runs
    // at the normal priority.
    platform_thread_raise_priority();
    const int ok = P.cfg.ctx(P.cfg.user, 1) ? 1 : 0;
    std::unique_lock<std::mutex> g(P.lock);
    // Set even when the bind failed, so pt_start wakes either way and reads start_ok for the
    // outcome.
    P.started = 1;
    P.start_ok = ok;
    P.cv.notify_all();
    if (!ok)
        return;
    for (;;) {
        // Stop is honoured once the queue is empty, which is how pt_stop gets all queued slots
        // presented first.
        while (!P.fifo_count && !P.stop)
            P.cv.wait(g);
        if (!P.fifo_count)
            break;
        const int slot = P.fifo[P.fifo_head];
        P.fifo_head = (P.fifo_head + 1) % kPtSlots;
        --P.fifo_count;
        P.state[slot] = PT_PRESENTING;
        const u64 payload = P.payload[slot];
        P.payload[slot] = 0;
        // The swap may block for a long time, so the lock is released and the renderer can go on
        // submitting. PT_PRESENTING keeps pt_submit from picking this slot meanwhile.
        g.unlock();
        const u64 t0 = platform_monotonic_ns();
        const u64 result = P.cfg.present(P.cfg.user, slot, payload);
        const u64 spent = platform_monotonic_ns() - t0;
        g.lock();
        ++P.stats.presents;
        P.stats.swap_ns_total += spent;
        if (spent > P.stats.swap_ns_max)
            P.stats.swap_ns_max = spent;
        // Stored under the same lock as the state, so a submitter that finds the slot free also
        // finds its result.
        P.result[slot] = result;
        P.state[slot] = PT_FREE;
        P.cv.notify_all();
    }
    // Results nobody collected are dropped while the context is still bound. The lock is held
    // here, so dispose must not call back into functions of the kit that take it.
    for (int i = 0; i < P.cfg.slots; ++i) {
        if (P.result[i] && P.cfg.dispose)
            P.cfg.dispose(P.cfg.user, P.result[i]);
        P.result[i] = 0;
    }
    g.unlock();
    P.cfg.ctx(P.cfg.user, 0);
}

}  // namespace

int pt_start(const PtConfig* cfg)
{
    if (!cfg || P.running || !cfg->ctx || !cfg->present || cfg->slots < 2 || cfg->slots > kPtSlots)
        return 0;
    {
        std::lock_guard<std::mutex> g(P.lock);
        P.cfg = *cfg;
        P.fifo_head = P.fifo_count = 0;
        P.current = 0;
        for (int i = 0; i < kPtSlots; ++i) {
            // Slot 0 is current from the start, so the renderer can draw before its first submit.
            P.state[i] = i == 0 ? PT_DRAWING : PT_FREE;
            P.payload[i] = P.result[i] = 0;
        }
        P.stats = PtStats{};
        P.stats.slots = cfg->slots;
        P.stop = P.started = P.start_ok = 0;
    }
    try {
        P.thread = std::thread(present_main);
    } catch (const std::system_error&) {
        return 0;
    }
    std::unique_lock<std::mutex> g(P.lock);
    while (!P.started)
        P.cv.wait(g);
    if (P.start_ok) {
        P.running = 1;
        return 1;
    }
    // Joining leaves P.thread empty; assigning a new thread to one still joinable would end the
    // program in a later pt_start.
    g.unlock();
    P.thread.join();
    return 0;
}

int pt_submit(u64 payload, u64* out_result, u64* out_wait_ns)
{
    if (out_result)
        *out_result = 0;
    if (out_wait_ns)
        *out_wait_ns = 0;
    if (!P.running)
        return -1;
    std::unique_lock<std::mutex> g(P.lock);
    const int cur = P.current;
    P.payload[cur] = payload;
    P.state[cur] = PT_QUEUED;
    const int before = P.fifo_count;
    // The tail is head plus count, wrapped: head 3 with 2 queued gives 5 % 4 = 1.
    P.fifo[(P.fifo_head + P.fifo_count) % kPtSlots] = cur;
    ++P.fifo_count;
    ++P.stats.submits;
    if (before >= P.stats.queued_high)
        P.stats.queued_high = before + 1;
    P.cv.notify_all();
    int found = -1;
    u64 t0 = 0;
    for (;;) {
        // The search begins after the submitted slot and tries that slot last. With 3 slots and
        // cur = 2 the order is 0, 1, 2.
        for (int i = 1; i <= P.cfg.slots && found < 0; ++i) {
            const int s = (cur + i) % P.cfg.slots;
            if (P.state[s] == PT_FREE)
                found = s;
        }
        if (found >= 0)
            break;
        // A zero t0 means no wait yet, so one submit counts as one wait however often it wakes.
        if (!t0) {
            ++P.stats.waits;
            t0 = platform_monotonic_ns();
        }
        P.cv.wait(g);
    }
    if (t0) {
        const u64 waited = platform_monotonic_ns() - t0;
        P.stats.wait_ns += waited;
        if (out_wait_ns)
            *out_wait_ns = waited;
    }
    P.current = found;
    P.state[found] = PT_DRAWING;
    const u64 result = P.result[found];
    P.result[found] = 0;
    // Released before dispose, so that callback does not hold up the present thread.
    g.unlock();
    if (out_result)
        *out_result = result;
    else if (result && P.cfg.dispose)
        P.cfg.dispose(P.cfg.user, result);
    return found;
}

void pt_drain()
{
    if (!P.running)
        return;
    std::unique_lock<std::mutex> g(P.lock);
    // The queue alone is not enough: a slot leaves it before its swap begins, so PT_PRESENTING is
    // checked too. The slot being drawn does not count as busy.
    auto busy = [] {
        if (P.fifo_count)
            return true;
        for (int i = 0; i < P.cfg.slots; ++i)
            if (P.state[i] == PT_PRESENTING)
                return true;
        return false;
    };
    while (busy())
        P.cv.wait(g);
}

void pt_stop()
{
    if (!P.running)
        return;
    {
        std::lock_guard<std::mutex> g(P.lock);
        // Set under the lock, so the present thread cannot miss it between its test and its wait.
        P.stop = 1;
        P.cv.notify_all();
    }
    // Waits without the lock, which the thread needs to finish its queue and drop leftover
    // results.
    P.thread.join();
    P.running = 0;
}

int pt_running() { return P.running; }

int pt_current()
{
    if (!P.running)
        return -1;
    std::lock_guard<std::mutex> g(P.lock);
    return P.current;
}

// Also works after pt_stop: the totals stay until the next pt_start clears them.
void pt_get_stats(PtStats* out)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> g(P.lock);
    *out = P.stats;
}
