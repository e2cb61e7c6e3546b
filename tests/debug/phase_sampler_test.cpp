// The phase sampler's counting, sample by sample as its thread takes them: which phase a sample counts
// for, a one-second bucket's reset when its slot comes round again, and the hit tables' probing, repeats
// and drops.
#include "debug/phase_sampler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/interrupt_state.h"
#include "execution/dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_interp_status.h"

namespace {

PhaseBucket bucket_of(u64 second)
{
    PhaseBucket b{};
    EXPECT_TRUE(phase_sampler_bucket(static_cast<int>(second % kPhaseBuckets), &b));
    return b;
}

u64 hot_count(PhaseHotKind kind, u32 address)
{
    const PhaseHotTable& t = phase_sampler_hot(kind);
    for (int i = 0; i < kPhaseHotSlots; ++i)
        if (t.addr[i].load() == address)
            return t.cnt[i].load();
    return 0;
}

TEST(PhaseSampler, EachSampleCountsForThePhaseTheEmulationThreadIsIn)
{
    const struct {
        const char* rule;
        u32 phase;
        u8 exception;
        u32 PhaseBucket::*counter;  // null: only the total
    } cases[] = {
        {"interpreting RAM code", 1, 0, &PhaseBucket::interp},
        {"native overlay code", 2, 0, &PhaseBucket::native},
        {"statically compiled code", 3, 0, &PhaseBucket::statik},
        {"GPU work", 4, 0, &PhaseBucket::gpu},
        {"no phase counts nothing more", 0, 0, nullptr},
        {"exception handling is counted beside the phase", 3, 1, &PhaseBucket::statik},
    };
    const u64 second = 7001;
    const u32 saved_phase = g_exec_phase;
    for (const auto& c : cases) {
        const PhaseBucket before = bucket_of(second);
        PhaseTotals totals_before{};
        phase_sampler_totals(&totals_before);
        g_exec_phase = c.phase;
        in_exception = c.exception;
        g_psx_last_fn_entry = 0x80050000;
        g_dirty_ram_dispatch_pc = 0x80060000;
        const u64 static_hits = hot_count(PHASE_HOT_STATIC, 0x80050000);
        const u64 interp_hits = hot_count(PHASE_HOT_INTERP, 0x80060000);
        phase_sampler_sample(second);
        const PhaseBucket after = bucket_of(second);
        EXPECT_EQ(after.second, second);
        EXPECT_EQ(after.total, before.total + 1) << c.rule;
        for (u32 PhaseBucket::*counter :
             {&PhaseBucket::interp, &PhaseBucket::native, &PhaseBucket::statik, &PhaseBucket::gpu})
            EXPECT_EQ(after.*counter, before.*counter + (counter == c.counter ? 1u : 0u)) << c.rule;
        EXPECT_EQ(after.exc, before.exc + c.exception) << c.rule;
        PhaseTotals totals{};
        phase_sampler_totals(&totals);
        EXPECT_EQ(totals.samples, totals_before.samples + 1);
        EXPECT_EQ(totals.interp, totals_before.interp + (c.phase == 1 ? 1 : 0)) << c.rule;
        EXPECT_EQ(totals.statik, totals_before.statik + (c.phase == 3 ? 1 : 0)) << c.rule;
        EXPECT_EQ(hot_count(PHASE_HOT_STATIC, 0x80050000), static_hits + (c.phase == 3 ? 1 : 0))
            << c.rule << ": compiled code by the function last entered";
        EXPECT_EQ(hot_count(PHASE_HOT_INTERP, 0x80060000), interp_hits + (c.phase == 1 ? 1 : 0))
            << c.rule << ": interpreted code by the interpreter's last dispatch";
    }
    g_exec_phase = saved_phase;
    in_exception = 0;
    g_psx_last_fn_entry = 0;
    g_dirty_ram_dispatch_pc = 0;
}

TEST(PhaseSampler, ABucketIsResetWhenItsSlotComesRoundAgain)
{
    const u32 saved_phase = g_exec_phase;
    g_exec_phase = 1;
    for (int i = 0; i < 3; ++i)
        phase_sampler_sample(9000);
    phase_sampler_sample(9001);
    EXPECT_EQ(bucket_of(9000).total, 3u);
    EXPECT_EQ(bucket_of(9000).interp, 3u);
    g_exec_phase = 4;
    phase_sampler_sample(9000 + kPhaseBuckets);  // 64 seconds on: the same slot
    const PhaseBucket reused = bucket_of(9000);
    EXPECT_EQ(reused.second, 9000u + kPhaseBuckets);
    EXPECT_EQ(reused.total, 1u) << "the old second's counts are gone";
    EXPECT_EQ(reused.interp, 0u);
    EXPECT_EQ(reused.gpu, 1u);
    EXPECT_EQ(bucket_of(9001).total, 1u) << "the neighbour keeps its own second";
    PhaseBucket none{};
    EXPECT_FALSE(phase_sampler_bucket(kPhaseBuckets, &none));
    EXPECT_FALSE(phase_sampler_bucket(-1, &none));
    g_exec_phase = saved_phase;
}

// Addresses whose hash starts at the same slot: (address >> 2) * 2481 is the same modulo 4,096 when
// address >> 2 is, 2,481 being odd.
u32 colliding(u32 j) { return 4u + 16384u * j; }

TEST(PhaseSampler, TheHitTableProbesSixteenSlotsAndCountsWhatFindsNoRoom)
{
    auto table = std::make_unique<PhaseHotTable>();
    auto add = [&](u32 address) { phot_add_to(table->addr, table->cnt, &table->drops, address); };
    auto count_of = [&](u32 address) -> u64 {
        for (int i = 0; i < kPhaseHotSlots; ++i)
            if (table->addr[i].load() == address)
                return table->cnt[i].load();
        return 0;
    };
    add(0);
    EXPECT_EQ(count_of(0), 0u);
    EXPECT_EQ(table->drops.load(), 0u) << "address 0 is no address";
    for (u32 j = 0; j < 16; ++j)
        add(colliding(j));
    EXPECT_EQ(table->drops.load(), 0u) << "16 colliding addresses fill their run of 16 slots";
    add(colliding(16));
    EXPECT_EQ(table->drops.load(), 1u) << "the 17th finds no room";
    EXPECT_EQ(count_of(colliding(16)), 0u);
    add(colliding(3));
    add(colliding(15));
    EXPECT_EQ(count_of(colliding(3)), 2u) << "a repeat raises the count of its slot";
    EXPECT_EQ(count_of(colliding(15)), 2u) << "also at the end of the run";
    EXPECT_EQ(table->drops.load(), 1u);
    // An address whose run starts one slot later reaches the one empty slot past the full run.
    u32 next_run = 0;
    for (u32 k = 1; !next_run; ++k)
        if (((k * 2481u) & (kPhaseHotSlots - 1)) == ((1u * 2481u) & (kPhaseHotSlots - 1)) + 1)
            next_run = k << 2;
    add(next_run);
    EXPECT_EQ(count_of(next_run), 1u);
    EXPECT_EQ(table->drops.load(), 1u);
}

TEST(PhaseSampler, TheTopOfAHitTableIsMostCountedFirst)
{
    const u32 saved_phase = g_exec_phase;
    g_exec_phase = 2;  // native code: the overlay loader reports no function here, so nothing is counted
    phase_sampler_sample(9500);
    g_exec_phase = 1;
    const struct {
        u32 address;
        int samples;
    } runs[] = {{0x80070010, 3}, {0x80070020, 9}, {0x80070030, 5}};
    for (const auto& r : runs) {
        g_dirty_ram_dispatch_pc = r.address;
        for (int i = 0; i < r.samples; ++i)
            phase_sampler_sample(9500);
    }
    std::vector<PhaseHotEntry> top(kPhaseHotSlots);
    const int n = phase_sampler_hot_top(PHASE_HOT_INTERP, top.data(), kPhaseHotSlots);
    std::vector<u32> order;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            EXPECT_GE(top[i - 1].count, top[i].count) << "most counted first";
        }
        if ((top[i].address & 0xFFFFFF00) == 0x80070000)
            order.push_back(top[i].address);
    }
    EXPECT_EQ(order, (std::vector<u32>{0x80070020, 0x80070030, 0x80070010}));
    PhaseHotEntry two[2];
    ASSERT_EQ(phase_sampler_hot_top(PHASE_HOT_INTERP, two, 2), 2);
    EXPECT_GE(two[0].count, 9u);
    EXPECT_EQ(phase_sampler_hot_top(PHASE_HOT_NATIVE, two, 2), 0) << "no native function was running";
    g_exec_phase = saved_phase;
    g_dirty_ram_dispatch_pc = 0;
}

}  // namespace
