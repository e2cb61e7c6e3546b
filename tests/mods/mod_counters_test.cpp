// The mods' named counters: one record per name text (the same text at another address is the same
// counter), first-use order, and additions past the 128th name going to the overflow sum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_counters.h"

namespace {

// The total of the counter named `name` now, 0 when it has none.
u64 total_of(const std::string& name)
{
    std::vector<const char*> names(kModCounterCapacity);
    std::vector<u64> totals(kModCounterCapacity);
    const int n = psx_mod_counters_snapshot(names.data(), totals.data(), kModCounterCapacity, nullptr);
    for (int i = 0; i < n && i < kModCounterCapacity; ++i)
        if (name == names[i])
            return totals[i];
    return 0;
}

TEST(ModCounters, OneRecordPerNameAndTheOverflowPastTheTable)
{
    static char copy[] = "test.counter.a";
    psx_mod_counter_add("test.counter.a", 2);
    psx_mod_counter_add(copy, 3);
    psx_mod_counter_add(nullptr, 5);
    psx_mod_counter_add("", 5);
    EXPECT_EQ(total_of("test.counter.a"), 5u) << "the same text names one counter";

    // Fill the table with names of their own (kept for the process, as the table requires).
    static std::vector<std::string> kept;
    int used = psx_mod_counters_snapshot(nullptr, nullptr, 0, nullptr);
    kept.reserve(kModCounterCapacity);
    for (int i = used; i < kModCounterCapacity; ++i) {
        kept.push_back("test.fill." + std::to_string(i));
        psx_mod_counter_add(kept.back().c_str(), 1);
    }
    EXPECT_EQ(psx_mod_counters_snapshot(nullptr, nullptr, 0, nullptr), kModCounterCapacity);
    u64 overflow = 0;
    psx_mod_counters_snapshot(nullptr, nullptr, 0, &overflow);
    psx_mod_counter_add("test.counter.past", 7);
    u64 after = 0;
    EXPECT_EQ(psx_mod_counters_snapshot(nullptr, nullptr, 0, &after), kModCounterCapacity);
    EXPECT_EQ(after, overflow + 7) << "a new name with the table full adds to the overflow";
    EXPECT_EQ(total_of("test.counter.past"), 0u);
    psx_mod_counter_add("test.counter.a", 1);
    EXPECT_EQ(total_of("test.counter.a"), 6u) << "a name in the table still counts";
}

}  // namespace
