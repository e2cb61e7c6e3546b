// The mods' named counters: one record per name text (the same text at another address is the same
// counter), first-use order, and additions past the 128th name going to the overflow sum. The table is
// the program's own for its whole run: each test runs in a fresh process.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mod_counter_total.h"
#include "mods/mod_activation.h"
#include "mods/mod_counters.h"
#include "mods/mod_gpu_hooks.h"
#include "support/child_run.h"

namespace {

// The listing shows when each counter last moved, in VBlanks: a counter stamped at its first addition
// keeps that stamp until it is added to again, whatever the other counters do.
TEST(ModCounters, EachRecordKeepsTheVBlankOfItsLastAddition)
{
    if (!test_in_fresh_process())
        return;
    auto stamp_of = [](const char* name) {
        const char* names[kModCounterCapacity];
        u64 stamps[kModCounterCapacity];
        const int n = psx_mod_counters_snapshot(names, nullptr, stamps, kModCounterCapacity, nullptr);
        for (int i = 0; i < n && i < kModCounterCapacity; ++i)
            if (std::string(names[i]) == name)
                return stamps[i];
        return ~u64{0};
    };
    mod_runtime_on_vblank();
    const u64 first = g_mod_vblanks;
    psx_mod_counter_add("test.stamp.kept", 1);
    psx_mod_counter_add("test.stamp.moved", 1);
    mod_runtime_on_vblank();
    mod_runtime_on_vblank();
    psx_mod_counter_add("test.stamp.moved", 1);
    EXPECT_EQ(stamp_of("test.stamp.kept"), first);
    EXPECT_EQ(stamp_of("test.stamp.moved"), first + 2);
}

TEST(ModCounters, OneRecordPerNameAndTheOverflowPastTheTable)
{
    if (!test_in_fresh_process())
        return;
    static char copy[] = "test.counter.a";
    psx_mod_counter_add("test.counter.a", 2);
    psx_mod_counter_add(copy, 3);
    psx_mod_counter_add(nullptr, 5);
    psx_mod_counter_add("", 5);
    EXPECT_EQ(mod_counter_total("test.counter.a"), 5u) << "the same text names one counter";

    // Fill the table with names of their own (kept for the process, as the table requires).
    static std::vector<std::string> kept;
    int used = psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, nullptr);
    kept.reserve(kModCounterCapacity);
    for (int i = used; i < kModCounterCapacity; ++i) {
        kept.push_back("test.fill." + std::to_string(i));
        psx_mod_counter_add(kept.back().c_str(), 1);
    }
    EXPECT_EQ(psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, nullptr), kModCounterCapacity);
    u64 overflow = 0;
    psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow);
    psx_mod_counter_add("test.counter.past", 7);
    u64 after = 0;
    EXPECT_EQ(psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &after), kModCounterCapacity);
    EXPECT_EQ(after, overflow + 7) << "a new name with the table full adds to the overflow";
    EXPECT_EQ(mod_counter_total("test.counter.past"), 0u);
    psx_mod_counter_add("test.counter.a", 1);
    EXPECT_EQ(mod_counter_total("test.counter.a"), 6u) << "a name in the table still counts";
}

TEST(ModCounters, AdditionsFromTwoThreadsAreAllKept)
{
    if (!test_in_fresh_process())
        return;
    // The launcher's commit thread counts while the emulation thread does.
    const u64 before = mod_counter_total("test.counter.threads");
    auto add_many = [] {
        for (int i = 0; i < 20000; ++i)
            psx_mod_counter_add("test.counter.threads", 1);
    };
    std::thread other(add_many);
    add_many();
    other.join();
    EXPECT_EQ(mod_counter_total("test.counter.threads"), before + 40000);
}

}  // namespace
