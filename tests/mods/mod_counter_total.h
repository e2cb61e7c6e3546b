// The total of a named mod counter now, as the debug server's listing shows it.
#pragma once

#include <string>
#include <vector>

#include "mods/mod_counters.h"

// 0 when no counter has the name.
inline u64 mod_counter_total(const std::string& name)
{
    std::vector<const char*> names(kModCounterCapacity);
    std::vector<u64> totals(kModCounterCapacity);
    const int n = psx_mod_counters_snapshot(names.data(), totals.data(), nullptr, kModCounterCapacity, nullptr);
    for (int i = 0; i < n && i < kModCounterCapacity; ++i)
        if (name == names[i])
            return totals[i];
    return 0;
}
