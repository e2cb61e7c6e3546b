// The preload pool: decoding a pack's replacement images on a few threads before the game draws, under
// one byte cap that the whole run shares. Each pack lists its work under its own lock, calls
// psx_texpreload::run with a step for one item, and commits the results under its lock again.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "psx_types.h"

extern "C" {

// The result of a pack's preload; both pack kinds fill it.
struct TexturePreloadStats {
    i32 total;          // entries considered (not ambiguous)
    i32 loaded;         // of these, pinned after the call, earlier calls' included
    i32 over_cap;       // refused because the byte cap was reached
    i32 failed;         // total - over_cap - loaded
    i32 worker_errors;  // steps that raised an exception
    i32 reserved;       // 0
    u64 bytes;          // pixel bytes of every pinned image
};
}

namespace psx_texpreload {

enum : u8 { ITEM_UNTOUCHED = 0, ITEM_LOADED = 1, ITEM_FAILED = 2, ITEM_OVER_CAP = 3 };

// The bytes a whole run may decode. A reservation is taken with compare-and-swap, so the sum of the
// images that keep theirs never exceeds the cap, whichever thread reserves first.
struct Budget {
    u64 cap = 0;
    std::atomic<u64> reserved{0};
};

bool reserve(Budget& budget, u64 bytes);
void give_back(Budget& budget, u64 bytes);

// Joins every thread of the run that is still joinable, also when starting one of them threw.
struct Joiner {
    std::vector<std::thread>& threads;
    ~Joiner()
    {
        for (std::thread& t : threads)
            if (t.joinable())
                t.join();
    }
};

// Workers: min(hardware, threads) with 0 taken as 1, the caller being one of them; no thread is started
// for a single item.
u32 worker_count(u32 hardware, u32 threads, u64 count);

// Runs `step(i)` once for each item index below `count`, claimed one at a time from a shared counter by
// the workers, and returns the number of steps that threw. Returns only when every worker has ended; a
// refused thread start leaves through the exception after the started ones have finished the items.
template <typename Step>
u64 run_on(u32 hardware, u64 count, u32 threads, Step step)
{
    std::atomic<u64> next{0};
    std::atomic<u64> worker_errors{0};
    auto worker = [&] {
        for (u64 i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                step(i);
            } catch (...) {
                worker_errors.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> started;
    {
        Joiner joiner{started};
        const u32 workers = worker_count(hardware, threads, count);
        started.reserve(workers);
        for (u32 i = 1; i < workers; i++)
            started.emplace_back(worker);
        worker();
    }
    return worker_errors.load();
}

template <typename Step>
u64 run(u64 count, u32 threads, Step step)
{
    return run_on(std::thread::hardware_concurrency(), count, threads, step);
}

}  // namespace psx_texpreload
