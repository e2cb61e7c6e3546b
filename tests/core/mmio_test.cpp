/*
 * Drives the CPU's read and write callbacks at I/O addresses and checks the outcome from the other
 * side, in the register globals or through each device's own read function. Most cases concern
 * narrow accesses, where the rule for the untouched part of the word differs from device to
 * device. The access, open-bus and acknowledge counters run on across tests, so they are compared
 * as differences from a value taken beforehand.
 */
#include <gtest/gtest.h>

#include "core/mmio.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "support/machine.h"

namespace {

class Mmio : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        // Lets the interrupt code update this CPU's Cause register when the status or mask
        // changes.
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    }
    // The CPU is a member of the fixture, so the global pointer must be dropped before it is
    // destroyed.
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }
    TempDir dir;
    CPUState cpu;
};

TEST_F(Mmio, PlainRegistersMergeNarrowWritesIntoTheirLane)
{
    cpu.write32(0x1F801000, 0x1F000000);
    // The halfword at offset 2 replaces bits 16-31, giving 0xABCD0000; the byte at offset 1 then
    // replaces bits 8-15, giving 0xABCD7700.
    cpu.write16(0x1F801002, 0xABCD);
    cpu.write8(0x1F801001, 0x77);
    EXPECT_EQ(mem_ctrl[0], 0xABCD7700u);
    EXPECT_EQ(cpu.read8(0x1F801003), 0xAB);
    EXPECT_EQ(cpu.read16(0x1F801002), 0xABCD);

    cpu.write32(0x1F801060, 0x00000B88);
    cpu.write8(0x1F801061, 0x0C);
    EXPECT_EQ(ram_size_reg, 0x00000C88u);
    EXPECT_EQ(cpu.read16(0x1F801060), 0x0C88);
}

TEST_F(Mmio, InterruptStatusIsAcknowledgedByZeroBits)
{
    u64 acks = g_vblank_ack_count;
    i_stat = 0x7FF;
    cpu.write32(0x1F801070, 0xFFFFFFFE);
    EXPECT_EQ(i_stat, 0x7FEu) << "a 32-bit write of 0xFFFFFFFE clears only VBlank";
    EXPECT_EQ(g_vblank_ack_count, acks + 1);

    cpu.write16(0x1F801072, 0x0000);
    EXPECT_EQ(i_stat, 0x7FEu) << "the upper lane holds no request bits";
    // Bits outside the written byte act as ones: 0xFE & 0xF7 is 0xF6 in the low byte, and bits
    // 8-10 stay set.
    cpu.write8(0x1F801070, 0xF7);
    EXPECT_EQ(i_stat, 0x7F6u);
    cpu.write8(0x1F801071, 0x00);
    EXPECT_EQ(i_stat, 0x0F6u) << "bits 8-10 live in the second byte";
    // No write after the first put a zero into bit 0, so the VBlank count has not moved again.
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
}

TEST_F(Mmio, InterruptMaskKeepsElevenBitsTracesAndDrivesCause)
{
    u32 count = 0, next = 0;
    memory_get_imask_trace(&next, &count);
    u32 first = count;

    // One request is pending before the mask opens, so the mask write alone has to raise the Cause
    // bit.
    i_stat = 0x004;
    cpu.write32(0x1F801074, 0xFFFFFFFF);
    EXPECT_EQ(i_mask, 0x7FFu);
    EXPECT_TRUE(cpu.cop0[PSX_COP0_CAUSE] & (1u << 10)) << "I_STAT & I_MASK pending raises IP2";

    cpu.write16(0x1F801076, 0x0000);
    EXPECT_EQ(i_mask, 0x7FFu) << "the upper lane lies above the mask bits";
    const ImaskTraceRecord* ring = memory_get_imask_trace(&next, &count);
    EXPECT_EQ(count, first + 2) << "the ignored write is still traced";
    // next is the slot to be filled next, so the newest record lies one before it; adding the ring
    // size first keeps the unsigned index from wrapping below zero when next is 0.
    EXPECT_EQ(ring[(next + IMASK_TRACE_SIZE - 1) % IMASK_TRACE_SIZE].width_bits, 16);

    u64 cleared = memory_get_imask_bit7_clear_count();
    // Only the low byte is cleared, 0x7FF to 0x700. Bit 7 goes from 1 to 0, which is counted, and
    // request 0x004 is no longer enabled, so the Cause bit drops.
    cpu.write8(0x1F801074, 0x00);
    EXPECT_EQ(i_mask, 0x700u);
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), cleared + 1);
    EXPECT_FALSE(cpu.cop0[PSX_COP0_CAUSE] & (1u << 10));
    EXPECT_EQ(cpu.read16(0x1F801074), 0x700);
}

TEST_F(Mmio, DeviceRoutingAndLaneRules)
{
    // DMA takes narrow writes as a masked word write, and gives narrow reads from its word (DPCR
    // starts at 0x07654321).
    dma_init();
    // From 0x07654321 the halfword gives 0xABCD4321, and the byte 0x12 at offset 1 then gives
    // 0xABCD1221.
    cpu.write16(0x1F8010F2, 0xABCD);
    EXPECT_EQ(dma_read(0x1F8010F0) >> 16, 0xABCDu);
    cpu.write8(0x1F8010F1, 0x12);
    EXPECT_EQ(dma_read(0x1F8010F0), 0xABCD1221u);
    EXPECT_EQ(cpu.read8(0x1F8010F3), 0xAB);
    EXPECT_EQ(cpu.read16(0x1F8010F2), 0xABCD);

    // A byte write to a timer merges into the value read back from the timer.
    timers_write(0x1F801108, 0x1234);
    cpu.write8(0x1F801109, 0xAB);
    EXPECT_EQ(timers_read(0x1F801108), 0xAB34u);

    // Serial bytes reach the register of the word they lie in.
    cpu.write8(0x1F801049, 0x5A);
    // The byte is not shifted into its lane: the register reads 0x5A, not 0x5A00, and a read at
    // offset 3 gives that same byte.
    EXPECT_EQ(sio_read(0x1F801048), 0x5Au);
    EXPECT_EQ(cpu.read8(0x1F80104B), 0x5A);

    // MDEC halfword writes merge the lane into the value read back: for control, the status word.
    cpu.write16(0x1F801826, 0x6000);  // both DMA requests on; the low half is the status read back
    EXPECT_EQ(mdec_read(0x1F801824), 0x9604FFFFu) << "the input DMA request shows";
    cpu.write16(0x1F801824, 0x0000);  // the high half read back (0x9604) carries the reset bit
    // The merged word was 0x96040000, whose bit 31 triggers the reset; afterwards bit 28, the
    // input DMA request, is gone from the status.
    EXPECT_EQ(mdec_read(0x1F801824), 0x8604FFFFu);

    cpu.write16(0x1F801C0E, 0x4321);
    EXPECT_EQ(spu_read(0x1F801C0E), 0x4321u);
    EXPECT_EQ(cpu.read16(0x1F801C0E), 0x4321);
}

TEST_F(Mmio, UnassignedAccessesReadZeroAndAreCounted)
{
    // A nonzero value behind the SPU address shows that a byte read of 0 is a refusal and not an
    // empty register; the same value later proves that the byte write was dropped.
    spu_write(0x1F801C00, 0x66);
    struct Case {
        const char* what;
        u32 address;
        int width;
        bool counted;
    } reads[] = {
        {"timer byte", 0x1F801100, 1, true},           {"SPU byte", 0x1F801C00, 1, true},
        {"CD-ROM halfword", 0x1F801800, 2, true},      {"GPU halfword", 0x1F801814, 2, true},
        {"expansion 2 halfword", 0x1F802000, 2, true}, {"expansion 2 word", 0x1F802000, 4, false},
        {"expansion 2 byte", 0x1F802041, 1, false},    {"serial port 1 byte", 0x1F801050, 1, true},
        {"unowned word", 0x1F801500, 4, true},
    };
    for (const Case& c : reads) {
        u64 before = g_io_openbus_reads;
        u32 v = c.width == 4 ? cpu.read32(c.address) : c.width == 2 ? cpu.read16(c.address) : cpu.read8(c.address);
        EXPECT_EQ(v, 0u) << c.what;
        EXPECT_EQ(g_io_openbus_reads - before, c.counted ? 1u : 0u) << c.what;
    }

    u64 before = g_io_openbus_writes;
    cpu.write32(0x1F802000, 1);  // silently dropped
    cpu.write8(0x1F802000, 1);   // silently dropped
    cpu.write16(0x1F802000, 1);
    cpu.write16(0x1F801800, 1);
    cpu.write8(0x1F801C00, 1);
    cpu.write32(0x1F801500, 1);
    // The counted ones are the expansion 2 halfword, the CD-ROM halfword, the SPU byte and the
    // unowned word.
    EXPECT_EQ(g_io_openbus_writes - before, 4u);
    EXPECT_EQ(spu_read(0x1F801C00), 0x66u);
}

TEST_F(Mmio, EveryAccessIsCounted)
{
    u64 before = g_mmio_access_count;
    cpu.read32(0x1F801070);
    cpu.write16(0x1F801074, 0);
    // This read is not counted as open bus, yet it still counts as an access.
    cpu.read8(0x1F802000);
    EXPECT_EQ(g_mmio_access_count - before, 3u);
}

}  // namespace
