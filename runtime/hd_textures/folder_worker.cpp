// A folder-format pack's worker thread: started by the first decode request, below normal priority so
// that decoding never takes time from the emulation, and joined when the pack goes.
#include "hd_textures/folder_pack_record.h"
#include "platform/thread_priority.h"

namespace folder_pack {

void worker_main(Worker& w)
{
    platform_thread_lower_priority();
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&] { return w.stop || !w.decode_queue.empty(); });
        if (w.stop)
            return;
        w.busy = true;
        decode_next(w, lock);
        w.busy = false;
    }
}

void start_worker(Worker& w)
{
    if (!w.thread.joinable())
        w.thread = std::thread([&w] { worker_main(w); });
}

Worker::~Worker()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

}  // namespace folder_pack
