/*
 * Checks the guest clock divisor and the two gates that can hold it at 1:1. The configured divisor
 * is kept apart from the effective one, which falls back to 1 while a gate is closed. All of this
 * state is global to the process, so the fixture resets it on both sides of each case.
 */
#include <gtest/gtest.h>

#include "core/clock_scale.h"

namespace {

u32 s_ram_word = 0;
// Ignores address and width, so one variable feeds every condition.
u32 read_cell(u32, u32) { return s_ram_word; }

// Every case starts from an ungated 1:1 clock without RAM conditions.
struct ClockScale : testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        psx_guest_cycle_scale_set_gated(0);
        psx_guest_cycle_scale_gate_open(0);
        psx_guest_cycle_scale_ram_gate_clear();
        psx_guest_cycle_scale_set_ram_reader(nullptr);
        psx_guest_cycle_scale_set(1);
    }
};

}  // namespace

TEST_F(ClockScale, DivisorSetsTheChargePerCycle)
{
    psx_guest_cycle_scale_set(3);
    EXPECT_EQ(psx_guest_cycle_scale(), 3u);
    // The reciprocal is 65536 / divisor, rounded down: 65536 / 3 = 21845 = 0x5555.
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x5555u);
    psx_guest_cycle_scale_set(100);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 64u) << "above 64 counts as 64";
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x400u);
    psx_guest_cycle_scale_set(0);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "0 counts as 1";
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
}

TEST_F(ClockScale, AClosedModGateHoldsTheClockAt1To1)
{
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_set(4);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    psx_guest_cycle_scale_gate_open(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
}

TEST_F(ClockScale, RamConditionsAreCheckedAtVBlank)
{
    psx_guest_cycle_scale_set_ram_reader(read_cell);
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001000, 4, 0xFF, 0x1234), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "a new condition drops to 1:1 at once";
    // The mask applies to both sides: 0x5534 & 0xFF and 0x1234 & 0xFF are both 0x34.
    s_ram_word = 0x5534;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 2u) << "the value is compared under the mask";
    s_ram_word = 0;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);

    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001001, 2, 0xFFFF, 0), 0) << "unaligned";
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x1F800000, 4, 0xFFFF, 0), 0) << "the scratchpad is not main RAM";
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001000, 3, 0xFFFF, 0), 0) << "width 3";
    // Starts at 1 because the condition accepted above holds a slot, while the three refused ones
    // took none.
    for (int i = 1; i < 8; i++)
        EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80002000, 1, 0xFF, 0), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80002000, 1, 0xFF, 0), 0) << "at most eight";
}
