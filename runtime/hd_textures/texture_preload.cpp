/*
 * Counts bytes against a shared cap without a lock, and picks how many workers a run uses.
 */
#include "hd_textures/texture_preload.h"

#include <algorithm>

namespace psx_texpreload {

bool reserve(Budget& budget, u64 bytes)
{
    // Refusing this first keeps cap - bytes below from wrapping.
    if (bytes > budget.cap)
        return false;
    u64 now = budget.reserved.load();
    do {
        if (now > budget.cap - bytes)
            return false;
    } while (!budget.reserved.compare_exchange_weak(now, now + bytes));
    return true;
}

void give_back(Budget& budget, u64 bytes) { budget.reserved.fetch_sub(bytes); }

u32 worker_count(u32 hardware, u32 threads, u64 count)
{
    const u32 h = hardware ? hardware : 1;
    const u32 t = std::min(h, threads ? threads : 1u);
    if (t <= 1 || count <= 1)
        return 1;
    // Hardware 8, threads 4 and 3 items give 3 workers.
    return static_cast<u32>(std::min<u64>(t, count));
}

}  // namespace psx_texpreload
