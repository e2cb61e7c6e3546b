#include <gtest/gtest.h>

#include <cstring>

#include "core/cycles.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

class CycleHelpers : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        g_psx_load_delay = 1;
        // A far deadline, so charges batch the way they do in the middle of a frame.
        psx_next_service_cycle = 1000000;
    }
    void TearDown() override { g_psx_load_delay = -1; }
    u64 now() { return psx_get_cycle_count(); }
    TempDir dir;
    CPUState cpu;
};

constexpr u32 kT0 = 8, kT1 = 9, kT2 = 10, kA0 = 4;

TEST_F(CycleHelpers, RamLoadsCostTheirLatencyAndGiveCredit)
{
    psx_store_le32(ram + 0x100, 0x11111111);
    psx_store_le32(ram + 0x104, 0x22222222);

    u64 t = now();
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000100, kT0, 1u << kA0), 0x11111111u);
    EXPECT_EQ(now() - t, 1u + 7u) << "a load after a non-load: its own cycle and 7";
    t = now();
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000104, kT1, 1u << kA0), 0x22222222u);
    EXPECT_EQ(now() - t, 1u + 5u) << "right after a load: 1 and 5";

    // The second load's credit: the delay slot does not use it, then it pays for untouched instructions.
    t = now();
    psx_cyc_step(&cpu, 1u << kT2);  // delay slot
    EXPECT_EQ(now() - t, 1u);
    for (int i = 0; i < 5; i++)
        psx_cyc_step(&cpu, 1u << kT2);
    EXPECT_EQ(now() - t, 1u) << "five instructions ran on the load's credit";
    psx_cyc_step(&cpu, 1u << kT2);
    EXPECT_EQ(now() - t, 2u) << "credit exhausted";
}

TEST_F(CycleHelpers, TouchingTheLoadedRegisterCancelsTheCredit)
{
    psx_cyc_load_word(&cpu, 0x80000100, kT0, 1u << kA0);
    psx_cyc_step(&cpu, 0);  // delay slot
    u64 t = now();
    // One instruction after the delay slot: the credit step comes before the touch, so it is still free.
    psx_cyc_step(&cpu, 1u << kT0);
    EXPECT_EQ(now() - t, 0u);
    psx_cyc_step(&cpu, 0);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(now() - t, 2u) << "after the touch every instruction pays";
}

TEST_F(CycleHelpers, LoadIntoThePendingDestinationCommitsIntoSlotZero)
{
    psx_cyc_load_word(&cpu, 0x80000100, kT0, 0);
    EXPECT_EQ(cpu.load_pending_reg, kT0);
    psx_cyc_load_word(&cpu, 0x80000104, kT0, 0);
    EXPECT_EQ(cpu.load_last, 0) << "same destination: the pending credit goes to slot 0";
    EXPECT_EQ(cpu.load_pending_reg, kT0);
    EXPECT_EQ(cpu.load_countdown[kT0], 0);
}

TEST_F(CycleHelpers, LoadDelayOffMakesRamLoadsFree)
{
    g_psx_load_delay = 0;
    psx_store_le32(ram + 0x200, 0xABCD);
    u64 t = now();
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000200, kT0, 0), 0xABCDu);
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0x80000200, kT0, 0), 0xABCD);
    EXPECT_EQ(now() - t, 0u);
    EXPECT_EQ(cpu.load_pending_reg, PSX_LOAD_REG_NONE);
}

TEST_F(CycleHelpers, SlowPathChargesTheSameForRamAndWaitStatesElsewhere)
{
    // Bytes always go the slow way; for main RAM the charge equals the fast path's.
    u64 t = now();
    psx_cyc_load_byte(&cpu, 0x80000100, kT0, 0);
    EXPECT_EQ(now() - t, 1u + 7u);

    struct Case {
        const char* what;
        u32 address;
        int size;
        u32 wait;
    } cases[] = {
        {"CD-ROM byte", 0x1F801800, 1, 6}, {"SPU halfword", 0x1F801C00, 2, 16}, {"SPU word", 0x1F801C00, 4, 36},
        {"timer word", 0x1F801100, 4, 1},  {"BIOS word", 0xBFC00000, 4, 0},
    };
    for (const Case& c : cases) {
        // A quiet scoreboard: no credit outstanding and the previous instruction issued no load.
        std::memset(cpu.load_countdown, 0, sizeof cpu.load_countdown);
        cpu.load_source = 0;
        cpu.load_last = PSX_LOAD_REG_NONE;
        cpu.load_pending_reg = PSX_LOAD_REG_NONE;
        t = now();
        if (c.size == 1)
            psx_cyc_load_byte(&cpu, c.address, kT0, 0);
        else if (c.size == 2)
            psx_cyc_load_half(&cpu, c.address, kT0, 0);
        else
            psx_cyc_load_word(&cpu, c.address, kT0, 0);
        EXPECT_EQ(now() - t, 1u + 2u + c.wait + 2u) << c.what;
    }
}

TEST_F(CycleHelpers, BatchDefersInsideGeneratedCodeAndFlushCommits)
{
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 200; i++)
        psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 200u) << "nested: the batch grows without limit checks";
    u64 committed = psx_cycle_count;
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, committed + 200);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    g_psx_cyc_bb_defer = 0;

    // Outside generated code the batch is committed once it reaches its limit (64 at most).
    committed = psx_cycle_count;
    for (int i = 0; i < 64; i++)
        psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, committed + 64);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(CycleHelpers, PassedDeadlineCommitsEveryChargeAndServices)
{
    psx_next_service_cycle = psx_cycle_count;  // reached
    u64 committed = psx_cycle_count;
    psx_cyc_charge(3);
    EXPECT_EQ(psx_cycle_count, committed + 3) << "limit 1: the charge commits at once";
    EXPECT_GT(psx_next_service_cycle, psx_cycle_count) << "the service set a new deadline";
}

TEST_F(CycleHelpers, ChargesDuringDeviceServiceGoStraightToTheCounter)
{
    psx_in_device_service = 1;
    psx_next_service_cycle = 0;
    u64 committed = psx_cycle_count;
    psx_cyc_charge(9);
    EXPECT_EQ(psx_cycle_count, committed + 9);
    EXPECT_EQ(psx_next_service_cycle, 0u) << "no re-entry into the device service";
    psx_in_device_service = 0;
}

TEST_F(CycleHelpers, BatchOverflowCommitsBothParts)
{
    g_psx_cyc_bb_defer = 1;
    g_psx_cyc_batch = 0xFFFFFFF0u;
    u64 committed = psx_cycle_count;
    psx_cyc_charge(0x20);
    EXPECT_EQ(psx_cycle_count, committed + 0xFFFFFFF0ull + 0x20);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(CycleHelpers, UnalignedLoadsAndStores)
{
    psx_store_le32(ram + 0x300, 0x44332211);
    const u32 old = 0xAABBCCDD;
    struct Case {
        u32 k, lwl, lwr, swl, swr;
    } cases[] = {
        {0, 0x11BBCCDD, 0x44332211, 0x443322AA, 0xAABBCCDD},
        {1, 0x2211CCDD, 0xAA443322, 0x4433AABB, 0xBBCCDD11},
        {2, 0x332211DD, 0xAABB4433, 0x44AABBCC, 0xCCDD2211},
        {3, 0x44332211, 0xAABBCC44, 0xAABBCCDD, 0xDD332211},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_lwl(&cpu, 0x80000300 + c.k, old, kT0, 0), c.lwl) << c.k;
        EXPECT_EQ(psx_lwr(&cpu, 0x80000300 + c.k, old, kT0, 0), c.lwr) << c.k;
        psx_store_le32(ram + 0x300, 0x44332211);
        psx_swl(&cpu, 0x80000300 + c.k, old);
        EXPECT_EQ(psx_load_le32(ram + 0x300), c.swl) << c.k;
        psx_store_le32(ram + 0x300, 0x44332211);
        psx_swr(&cpu, 0x80000300 + c.k, old);
        EXPECT_EQ(psx_load_le32(ram + 0x300), c.swr) << c.k;
        psx_store_le32(ram + 0x300, 0x44332211);
    }
}

// A misaligned fast load at the very top of 8 MiB of RAM must stay inside the host buffer.
TEST_F(CycleHelpers, MisalignedFastLoadsAtTheTopOfRamStayInside)
{
    test_machine_boot(&cpu, dir, true);
    psx_next_service_cycle = 1000000;
    ram[PSX_RAM_BUFFER_SIZE - 1] = 0x5A;
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x807FFFFF, kT0, 0), 0x5Au) << "the guard bytes after RAM read as 0";
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0x807FFFFF, kT0, 0), 0x5A);
    EXPECT_EQ(psx_cyc_lwc2_read(&cpu, 0x807FFFFE), psx_read_word(0x807FFFFE)) << "LWC2 near the end uses the bus";
}

}  // namespace
