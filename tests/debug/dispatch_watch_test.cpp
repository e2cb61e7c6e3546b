// The two watches on dispatches into RAM code, fed as the RAM-code loop feeds them (an address at a guest
// cycle): the cycle watch's point hits and anchor-to-end regions, its repeats and hit limit, and the
// one-shot dirty-RAM break with what it captures.
#include <gtest/gtest.h>

#include <vector>

#include "core/frame_count.h"
#include "core/service_debug.h"
#include "debug/overrides.h"
#include "psx_cpu.h"
#include "psx_cycles.h"

namespace {

struct Dispatch {
    u32 address;
    u64 cycle;
};

void feed(const std::vector<Dispatch>& dispatches)
{
    for (const Dispatch& d : dispatches) {
        psx_cycle_count = d.cycle;
        debug_server_dirty_break_maybe_pause(d.address, nullptr);
    }
}

std::vector<u64> hit_cycles()
{
    std::vector<u64> out;
    CycleWatchHit h{};
    for (u32 i = 0; cycle_watch_hit(i, &h); ++i) {
        EXPECT_EQ(h.index, i);
        out.push_back(h.cycles);
    }
    return out;
}

TEST(DispatchWatch, TheCycleWatchRecordsWhatItsAnchorAndEndSay)
{
    const struct {
        const char* rule;
        u32 anchor, end, limit;
        std::vector<Dispatch> dispatches;
        std::vector<u64> want;  // the hits' cycles
        int armed_after;
    } cases[] = {
        {"without an end, each pass of the anchor is a hit at its cycle (any segment of the address)",
         0x80010000,
         0,
         16,
         {{0x80010000, 100}, {0x80010004, 150}, {0x00010000, 300}},
         {100, 300},
         1},
        {"with anchor = end, the first dispatch opens the region and the next closes it",
         0x80010000,
         0x80010000,
         16,
         {{0x80010000, 1000}, {0x80010000, 1750}, {0x80010000, 2000}, {0x80010000, 2100}},
         {750, 100},
         1},
        {"an anchor-to-end region counts the cycles between them; other addresses do nothing",
         0x80010000,
         0x80020000,
         16,
         {{0x80020000, 10}, {0x80010000, 40}, {0x80015000, 60}, {0x80020000, 90}},
         {50},
         1},
        {"two calls for the same address at the same cycle count once",
         0x80010000,
         0,
         16,
         {{0x80010000, 500}, {0x80010000, 500}, {0xA0010000, 500}, {0x80010000, 501}},
         {500, 501},
         1},
        {"a repeat ends the region only at a later cycle",
         0x80010000,
         0x80010000,
         16,
         {{0x80010000, 500}, {0x80010000, 500}, {0x80010000, 800}},
         {300},
         1},
        {"hits stop at the limit, which disarms the watch",
         0x80010000,
         0,
         2,
         {{0x80010000, 1}, {0x80010000, 2}, {0x80010000, 3}, {0x80010000, 4}},
         {1, 2},
         0},
        {"a region watch disarms at its limit too",
         0x80010000,
         0x80010008,
         1,
         {{0x80010000, 10}, {0x80010008, 25}, {0x80010000, 30}, {0x80010008, 99}},
         {15},
         0},
    };
    for (const auto& c : cases) {
        cycle_watch_arm(c.anchor, c.end, c.limit);
        EXPECT_EQ(g_debug_dispatch_watch, 1) << c.rule << ": the RAM-code loop is told to report dispatches";
        feed(c.dispatches);
        EXPECT_EQ(hit_cycles(), c.want) << c.rule;
        CycleWatchStatus w{};
        cycle_watch_status(&w);
        EXPECT_EQ(w.armed, c.armed_after) << c.rule;
        EXPECT_EQ(g_debug_dispatch_watch, c.armed_after) << c.rule << ": the flag follows the watch";
        CycleWatchHit h{};
        if (!c.want.empty()) {
            ASSERT_TRUE(cycle_watch_hit(0, &h));
            EXPECT_EQ(h.phys, (c.end ? c.end : c.anchor) & 0x1FFFFFFF) << c.rule;
        }
    }
    cycle_watch_disarm();
    EXPECT_EQ(g_debug_dispatch_watch, 0);
}

TEST(DispatchWatch, ALimitIsKeptWithinOneToTheRing)
{
    const struct {
        u32 asked, kept;
    } cases[] = {{0, 1}, {1, 1}, {16, 16}, {1024, 1024}, {5000, 1024}};
    for (const auto& c : cases) {
        cycle_watch_arm(0x80010000, 0, c.asked);
        CycleWatchStatus w{};
        cycle_watch_status(&w);
        EXPECT_EQ(w.max_hits, c.kept) << c.asked;
    }
    cycle_watch_arm(0x80010000, 0, 5000);
    for (u64 i = 0; i < 2000; ++i)
        feed({{0x80010000, 10 + i}});
    EXPECT_EQ(hit_cycles().size(), static_cast<size_t>(kCycleWatchRing)) << "never past the ring";
    cycle_watch_disarm();
}

TEST(DispatchWatch, TheDirtyBreakFiresOnceOnTheLowBoundNotTheHighAndCapturesTheCaller)
{
    CPUState cpu{};
    cpu.gpr[31] = 0x80011111;
    cpu.gpr[4] = 4;
    cpu.gpr[5] = 5;
    cpu.gpr[6] = 6;
    cpu.gpr[7] = 7;
    cpu.gpr[29] = 0x801FFF00;
    const struct {
        const char* rule;
        u32 address;
        bool with_cpu;
        int fires;
    } cases[] = {
        {"the high bound is outside the range", 0x80030000, true, 0},
        {"below the low bound", 0x8001FFFC, true, 0},
        {"the low bound itself fires", 0x80020000, true, 1},
        {"inside the range, with no CPU record: registers read 0", 0x80024000, false, 1},
    };
    for (const auto& c : cases) {
        debug_server_dirty_break_arm(0x80020000, 0x80030000);
        frame_count_set(77);
        DirtyBreakStatus before{};
        debug_server_dirty_break_status(&before);
        EXPECT_EQ(debug_server_dirty_break_maybe_pause(c.address, c.with_cpu ? &cpu : nullptr), c.fires) << c.rule;
        DirtyBreakStatus after{};
        debug_server_dirty_break_status(&after);
        EXPECT_EQ(after.hits, before.hits + static_cast<u64>(c.fires)) << c.rule;
        EXPECT_EQ(after.active, c.fires ? 0 : 1) << c.rule << ": it disarms when it fires";
        if (c.fires) {
            EXPECT_EQ(after.target, c.address);
            EXPECT_EQ(after.ra, c.with_cpu ? 0x80011111u : 0u) << c.rule;
            EXPECT_EQ(after.a0 + after.a1 + after.a2 + after.a3, c.with_cpu ? 22u : 0u) << c.rule;
            EXPECT_EQ(after.sp, c.with_cpu ? 0x801FFF00u : 0u) << c.rule;
            EXPECT_EQ(after.frame, 77u);
            EXPECT_EQ(debug_server_dirty_break_maybe_pause(c.address, &cpu), 0) << c.rule << ": one shot";
        }
    }
    debug_server_dirty_break_disarm();
    EXPECT_EQ(g_debug_dispatch_watch, 0) << "neither watch is armed: the loop tests the flag alone";
    frame_count_set(0);
}

TEST(DispatchWatch, BothWatchesSeeTheSameDispatch)
{
    cycle_watch_arm(0x80020000, 0, 4);
    debug_server_dirty_break_arm(0x80020000, 0x80020004);
    psx_cycle_count = 4242;
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020000, nullptr), 1);
    EXPECT_EQ(hit_cycles(), std::vector<u64>{4242});
    EXPECT_EQ(g_debug_dispatch_watch, 1) << "the cycle watch still wants dispatches after the break fired";
    cycle_watch_disarm();
    EXPECT_EQ(g_debug_dispatch_watch, 0);
    psx_cycle_count = 0;
}

}  // namespace
