// Session calls made on a thread other than the one that owns the session. The session has no lock, and
// only the thread that feeds the render thread can park it, so such a call waits in a queue until the
// owner (the emulation thread, through the host pump) runs it, and its caller waits for the result.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "hd_textures/hd_session.h"

namespace {

struct QueuedCall {
    const std::function<void()>* call;
    bool done;
};

std::mutex s_call_mutex;
std::condition_variable s_call_done;
std::deque<QueuedCall*> s_calls;
std::thread::id s_call_owner;  // guarded by s_call_mutex; none until the first run
std::atomic<u32> s_calls_waiting{0};

void run_waiting_calls()
{
    for (;;) {
        QueuedCall* item = nullptr;
        {
            std::lock_guard<std::mutex> lock(s_call_mutex);
            if (s_calls.empty())
                return;
            item = s_calls.front();
            s_calls.pop_front();
        }
        (*item->call)();
        {
            std::lock_guard<std::mutex> lock(s_call_mutex);
            item->done = true;
            s_calls_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        s_call_done.notify_all();
    }
}

}  // namespace

bool hd_session_forward(const std::function<void()>& call)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(s_call_mutex);
    // Before any thread owns the session (start-up, tests without a pump) every caller runs its own call.
    if (s_call_owner == std::thread::id() || s_call_owner == self)
        return false;
    QueuedCall item = {&call, false};
    s_calls.push_back(&item);
    s_calls_waiting.fetch_add(1, std::memory_order_relaxed);
    s_call_done.wait(lock, [&item] { return item.done; });
    return true;
}

u32 hd_session_queued_calls() { return s_calls_waiting.load(std::memory_order_relaxed); }

extern "C" {

void gpu_hd_textures_run_queued_calls()
{
    {
        std::lock_guard<std::mutex> lock(s_call_mutex);
        s_call_owner = std::this_thread::get_id();
    }
    if (s_calls_waiting.load(std::memory_order_relaxed))
        run_waiting_calls();
}

void gpu_hd_textures_end_queued_calls()
{
    {
        std::lock_guard<std::mutex> lock(s_call_mutex);
        s_call_owner = std::thread::id();
    }
    // What was queued before the owner let go still runs here; later callers run their own calls.
    run_waiting_calls();
}
}
