#include "mods/mod_counters.h"

#include <cstring>
#include <mutex>

namespace {

struct ModCounter {
    const char* name;
    u64 total;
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
            return;
        }
    }
    if (g_mod_counter_count >= kModCounterCapacity) {
        g_mod_counter_overflow += amount;
        return;
    }
    g_mod_counters[g_mod_counter_count++] = {name, amount};
}

int psx_mod_counters_snapshot(const char** names, u64* totals, int capacity, u64* overflow)
{
    const std::lock_guard<std::mutex> lock(s_counters_lock);
    const int count = static_cast<int>(g_mod_counter_count);
    for (int i = 0; i < count && i < capacity; ++i) {
        if (names)
            names[i] = g_mod_counters[i].name;
        if (totals)
            totals[i] = g_mod_counters[i].total;
    }
    if (overflow)
        *overflow = g_mod_counter_overflow;
    return count;
}
