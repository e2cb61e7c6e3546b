#include "mods/mod_counters.h"

#include <cstring>
#include <mutex>

#include "mods/mod_activation.h"

namespace {

struct ModCounter {
    const char* name;
    u64 total;
    u64 last_vblank;  // g_mod_vblanks at the latest addition: shows which counters are still moving
};

// Guest-driven paths and plug-ins add on the emulation thread, but the launcher's commit thread counts
// too ("startup.disc_hash"), and the debug server's listing may read at any time: one lock serves all.
std::mutex s_counters_lock;
ModCounter g_mod_counters[kModCounterCapacity];
u64 g_mod_counter_count = 0;
u64 g_mod_counter_overflow = 0;

}  // namespace

void psx_mod_counter_add(const char* name, u32 amount)
{
    if (!name || !name[0])
        return;
    const std::lock_guard<std::mutex> lock(s_counters_lock);
    for (u64 i = 0; i < g_mod_counter_count; ++i) {
        ModCounter& c = g_mod_counters[i];
        if (c.name == name || std::strcmp(c.name, name) == 0) {
            c.total += amount;
            c.last_vblank = g_mod_vblanks;
            return;
        }
    }
    if (g_mod_counter_count >= kModCounterCapacity) {
        g_mod_counter_overflow += amount;
        return;
    }
    g_mod_counters[g_mod_counter_count++] = {name, amount, g_mod_vblanks};
}

int psx_mod_counters_snapshot(const char** names, u64* totals, u64* last_vblanks, int capacity, u64* overflow)
{
    const std::lock_guard<std::mutex> lock(s_counters_lock);
    const int count = static_cast<int>(g_mod_counter_count);
    for (int i = 0; i < count && i < capacity; ++i) {
        if (names)
            names[i] = g_mod_counters[i].name;
        if (totals)
            totals[i] = g_mod_counters[i].total;
        if (last_vblanks)
            last_vblanks[i] = g_mod_counters[i].last_vblank;
    }
    if (overflow)
        *overflow = g_mod_counter_overflow;
    return count;
}
