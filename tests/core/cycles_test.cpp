#include <gtest/gtest.h>

#include "core/cycles.h"
#include "devices/timers.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

class Cycles : public testing::Test {
protected:
    void SetUp() override { test_machine_boot(&cpu, dir); }
    TempDir dir;
    CPUState cpu;
};

// Counter 2 on the system clock: an interrupt at its target, which it then resets to 0.
void arm_counter2(u32 target)
{
    timers_write(0x1F801128, target);
    timers_write(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6));  // reset at target, IRQ at target, repeat
}

TEST_F(Cycles, DeviceEventsLandOnTheirExactCycle)
{
    i_mask = 0x40;
    arm_counter2(100);
    psx_advance_cycles(99);
    EXPECT_EQ(i_stat & 0x40, 0u) << "one cycle before the target";
    psx_advance_cycles(1);
    EXPECT_EQ(i_stat & 0x40, 0x40u);
    EXPECT_EQ(g_timer_irq_fired[2], 1u);
}

TEST_F(Cycles, OneCommitCrossingSeveralEventsStepsEventByEvent)
{
    arm_counter2(10);
    u64 fired = g_timer_irq_fired[2];
    psx_advance_cycles(35);
    EXPECT_EQ(g_timer_irq_fired[2] - fired, 3u) << "targets at 10, 20 and 30";
    u16 value = 0;
    timers_get_debug(2, &value, nullptr, nullptr, nullptr);
    EXPECT_EQ(value, 5u);
}

TEST_F(Cycles, DeadlineIsTheNearestEventCappedAt16384)
{
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle - psx_cycle_count, 0x4000u) << "no event near: the cap";
    arm_counter2(300);
    EXPECT_EQ(psx_devices_recompute_deadline(), 300u);
}

TEST_F(Cycles, MmioSyncOfSyncedDevicesOnlyRecomputesTheDeadline)
{
    psx_devices_service_to_now();
    arm_counter2(50);
    u64 count = psx_cycle_count;
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_cycle_count, count);
    EXPECT_EQ(psx_next_service_cycle, count + 50);
}

TEST_F(Cycles, RegisterWriteThatSchedulesAnEventMovesTheDeadline)
{
    psx_devices_service_to_now();  // nothing near: the deadline is 0x4000 cycles away
    i_mask = 0x40;
    cpu.write32(0x1F801128, 100);
    cpu.write32(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6));
    for (int i = 0; i < 99; i++)
        psx_cyc_charge(1);
    EXPECT_EQ(i_stat & 0x40, 0u);
    psx_cyc_charge(1);
    EXPECT_EQ(i_stat & 0x40, 0x40u) << "the timer's target is reached on its cycle, not at the old deadline";
}

TEST_F(Cycles, FrozenWindowStopsDevicesAndCallsTheOverrunOnce)
{
    static int s_overruns;
    s_overruns = 0;
    arm_counter2(100);
    u64 fired = g_timer_irq_fired[2];
    PsxCycleWindowSave save;
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 0x5000, [](u64) { s_overruns++; }), 1);
    EXPECT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 0) << "windows do not nest";
    u64 start = psx_cycle_count;
    for (int i = 0; i < 8; i++)
        psx_advance_cycles(0x1000);
    EXPECT_EQ(g_timer_irq_fired[2], fired) << "devices do not advance while time is frozen";
    EXPECT_EQ(s_overruns, 1) << "the overrun runs at the first deadline past the limit, once";
    EXPECT_EQ(psx_cycle_count - start, 0x8000u);
    psx_cycle_freeze_end(&save);
    EXPECT_EQ(psx_cycle_count, start) << "the pass's cycles are given back";
    psx_advance_cycles(100);
    EXPECT_EQ(g_timer_irq_fired[2], fired + 1);
}

TEST_F(Cycles, UnchargedWindowKeepsCyclesOnlyAfterItThawed)
{
    PsxCycleWindowSave save;
    u64 start = psx_cycle_count;
    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 0), 1);
    psx_advance_cycles(500);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 500u);
    EXPECT_EQ(psx_cycle_uncharged_end(&save), 1);
    EXPECT_EQ(psx_cycle_count, start) << "an uncharged window costs no guest time";

    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 0x100), 1);
    for (int i = 0; i < 5; i++)
        psx_advance_cycles(0x4000);
    EXPECT_EQ(psx_cycle_uncharged_end(&save), 0) << "it overran its limit";
    EXPECT_GT(psx_cycle_count, start) << "after the thaw the cycles are real";
}

TEST_F(Cycles, ConservativeSteppingAdvancesOneCycleAtATime)
{
    arm_counter2(7);
    g_event_step_conservative = 1;
    u64 fired = g_timer_irq_fired[2];
    psx_cyc_charge(20);
    g_event_step_conservative = 0;
    EXPECT_EQ(g_timer_irq_fired[2] - fired, 2u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
}

}  // namespace
