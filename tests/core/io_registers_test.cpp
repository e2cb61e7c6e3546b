/*
 * Checks the table that gives ranges of the I/O window 0x1F801000-0x1F803FFF to their owners. A
 * probe range is installed in a free hole, the CPU's callbacks access it, and s_accesses shows
 * what its handlers received. Ranges that overlap, leave the window or lack a handler must be
 * refused without changing the table, and accesses nobody owns read 0 and are counted. The table
 * and counters outlive a test, so TearDown removes the probes by name and counters are compared as
 * differences.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io_registers.h"
#include "core/mmio.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

// A register block of the test's own in a hole of the window (nothing owns 0x1F801900-0x1F8019FF): it
// records what reaches it and answers the address with the width in the top byte.
struct Access {
    u32 address;
    u32 value;
    u32 width;
    bool write;
    bool operator==(const Access&) const = default;
};
std::vector<Access> s_accesses;

// The answer encodes the request: a word read of 0x1F801904 gives 4 << 24 | 0x1904 = 0x04001904.
// Narrower reads lose the width when the result is cut to size, so s_accesses has to show it.
u32 probe_read(u32 address, u32 width)
{
    s_accesses.push_back({address, 0, width, false});
    return (width << 24) | (address & 0xFFFF);
}
void probe_write(u32 address, u32 value, u32 width) { s_accesses.push_back({address, value, width, true}); }
// Handlers for ranges that must be refused; 0xEEEE in a result would mean that one was installed
// after all.
u32 other_read(u32, u32) { return 0xEEEE; }
void other_write(u32, u32, u32) {}

// Both bounds are inclusive: the probe owns 16 bytes, and 0x1F801910 is the first address past it.
const IoRegisterRange kProbe = {"probe", 0x1F801900, 0x1F80190F, probe_read, probe_write};

class IoRegisters : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        s_accesses.clear();
    }
    void TearDown() override
    {
        // Some tests end with neither name installed, so removing an absent name must do no harm.
        io_registers_remove("probe");
        io_registers_remove("other probe");
    }
    TempDir dir;
    CPUState cpu;
};

TEST_F(IoRegisters, TheDecodeCallsTheOwnerWithTheAddressAndWidth)
{
    ASSERT_TRUE(io_registers_install(kProbe));
    EXPECT_EQ(cpu.read32(0x1F801904), 0x04001904u);
    EXPECT_EQ(cpu.read16(0x1F80190E), 0x190Eu);
    // The probe returns 0x01001901 and the byte read keeps the low 8 bits.
    EXPECT_EQ(cpu.read8(0x1F801901), 0x01u);
    cpu.write16(0x1F801902, 0xBEEF);
    cpu.write8(0x1F80190F, 0x5A);
    const std::vector<Access> want = {{0x1F801904, 0, 4, false},
                                      {0x1F80190E, 0, 2, false},
                                      {0x1F801901, 0, 1, false},
                                      {0x1F801902, 0xBEEF, 2, true},
                                      {0x1F80190F, 0x5A, 1, true}};
    EXPECT_EQ(s_accesses, want) << "the raw address, value and width, lanes left to the owner";
}

TEST_F(IoRegisters, AnOverlappingRangeIsRefusedNamingBothOwners)
{
    ASSERT_TRUE(io_registers_install(kProbe));
    EXPECT_TRUE(io_registers_install(kProbe)) << "the same range again (a device reset) changes nothing";
    struct Case {
        IoRegisterRange range;
        const char* message;
    };
    // The second range shares just one byte with the probe, its inclusive end 0x1F801900. The next
    // two collide with owners present since the boot. The last has the probe's own name and
    // handlers but a longer range, so a matching name is not enough to count as the same range.
    const Case cases[] = {
        {{"other probe", 0x1F801908, 0x1F801917, other_read, other_write},
         "I/O registers 0x1F801908-0x1F801917: other probe overlaps probe"},
        {{"other probe", 0x1F8018F0, 0x1F801900, other_read, other_write},
         "I/O registers 0x1F8018F0-0x1F801900: other probe overlaps probe"},
        {{"other probe", 0x1F801814, 0x1F80181B, other_read, other_write},
         "I/O registers 0x1F801814-0x1F80181B: other probe overlaps gpu"},
        {{"other probe", 0x1F801070, 0x1F801070, other_read, other_write},
         "I/O registers 0x1F801070-0x1F801070: other probe overlaps I_STAT"},
        {{"probe", 0x1F801900, 0x1F80191F, probe_read, probe_write},
         "I/O registers 0x1F801900-0x1F80191F: probe overlaps probe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(io_registers_install(c.range));
        EXPECT_EQ(std::string(io_registers_install_error()), c.message);
    }
    // The refusals left the table as it was.
    EXPECT_EQ(cpu.read32(0x1F801908), 0x04001908u);
    // 0x1F801910 lies inside two of the refused ranges but past the probe; reading 0 and counting
    // one unowned read shows that no part of them was installed.
    const u64 unowned = g_io_openbus_reads;
    EXPECT_EQ(cpu.read32(0x1F801910), 0u);
    EXPECT_EQ(g_io_openbus_reads - unowned, 1u);
    EXPECT_EQ(cpu.read32(0x1F801814) & (1u << 26), 1u << 26) << "GPUSTAT still answers";
}

TEST_F(IoRegisters, ARangeOutsideTheWindowOrWithoutHandlersIsRefused)
{
    // In order: a range straddling the lower edge of the window, one straddling the upper edge,
    // one whose end lies before its start, and one without a read handler.
    EXPECT_FALSE(io_registers_install({"probe", 0x1F800FFC, 0x1F801003, probe_read, probe_write}));
    EXPECT_FALSE(io_registers_install({"probe", 0x1F803FFC, 0x1F804003, probe_read, probe_write}));
    EXPECT_FALSE(io_registers_install({"probe", 0x1F801908, 0x1F801900, probe_read, probe_write}));
    EXPECT_FALSE(io_registers_install({"probe", 0x1F801900, 0x1F801903, nullptr, probe_write}));
    EXPECT_EQ(cpu.read32(0x1F801900), 0u) << "nothing was installed";
    EXPECT_TRUE(s_accesses.empty());
}

TEST_F(IoRegisters, AnUnownedRegisterReadsZeroAndIgnoresWritesCounted)
{
    // Installed and then removed, so the accesses below also show that a range given up stops
    // reaching its old owner.
    ASSERT_TRUE(io_registers_install(kProbe));
    io_registers_remove("probe");
    const u64 reads = g_io_openbus_reads, writes = g_io_openbus_writes, accesses = g_mmio_access_count;
    EXPECT_EQ(cpu.read32(0x1F801900), 0u);
    EXPECT_EQ(cpu.read16(0x1F801902), 0u);
    EXPECT_EQ(cpu.read8(0x1F803FFF), 0u) << "the last byte of the window";
    cpu.write32(0x1F801900, 0x12345678);
    cpu.write8(0x1F803000, 0x12);
    EXPECT_EQ(cpu.read32(0x1F801900), 0u) << "the write was ignored";
    // Three reads and the read-back make four, with two writes: six accesses in all, whatever
    // their widths.
    EXPECT_EQ(g_io_openbus_reads - reads, 4u);
    EXPECT_EQ(g_io_openbus_writes - writes, 2u);
    EXPECT_EQ(g_mmio_access_count - accesses, 6u) << "every access is counted as one";
    EXPECT_TRUE(s_accesses.empty()) << "the removed owner is not called";
}

// A render pass's I/O writer takes any address: one outside the window is unassigned, and never reaches the
// memory-control words (the register just below the window would lie far outside them).
TEST_F(IoRegisters, AWriteOutsideTheWindowIsUnassigned)
{
    // A known value, so a stray write of 0xDEADBEEF into this word would show.
    mem_ctrl[0] = 0x1F000000;
    const u64 writes = g_io_openbus_writes;
    // One word just below the window and one just past its end.
    render_pass_mmio_write(0x1F800FFC, 0xDEADBEEF, 4);
    render_pass_mmio_write(0x1F804000, 0xDEADBEEF, 4);
    EXPECT_EQ(g_io_openbus_writes - writes, 2u);
    EXPECT_EQ(mem_ctrl[0], 0x1F000000u);
    const u64 reads = g_io_openbus_reads;
    // The read side treats the address below the window in the same way: 0, and one more unowned
    // read.
    EXPECT_EQ(mmio_read32(0x1F800FFC), 0u);
    EXPECT_EQ(g_io_openbus_reads - reads, 1u);
}

}  // namespace
