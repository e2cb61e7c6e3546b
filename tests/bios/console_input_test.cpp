// The console input buffer through C0 0x15 and 0x17: bytes come out in the order they went in, the
// ring wraps at the end of its 256 bytes, a full ring drops what does not fit, an empty one gives -1.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kBuffer = 0xAF40, kStorage = 0xAF4C;

bool put(BiosMachine& m, u32 value)
{
    m.cpu.gpr[kT1] = 0x15;
    return m.call(kernel::C0_VECTOR, {kBuffer, value}) && m.cpu.gpr[kV0] == 1;
}
u32 take(BiosMachine& m)
{
    m.cpu.gpr[kT1] = 0x17;
    EXPECT_TRUE(m.call(kernel::C0_VECTOR, {kBuffer}));
    return m.cpu.gpr[kV0];
}

TEST(ConsoleInput, BytesComeOutInOrderAndAnEmptyRingGivesMinus1)
{
    expect_lockstep([](BiosMachine& m) {
        KernelLayout::place(m);
        m.cpu.write32(kBuffer + 4, kStorage);
        m.cpu.write32(kBuffer + 8, kStorage);
        EXPECT_EQ(take(m), 0xFFFFFFFFu);
        for (u32 v : {0x161u, 0x100u, 0x162u})
            EXPECT_TRUE(put(m, v));
        std::vector<u32> out;
        for (int i = 0; i < 3; i++)
            out.push_back(take(m));
        EXPECT_EQ(out, (std::vector<u32>{0x61, 0x00, 0x62})) << "the low bytes";
        EXPECT_EQ(take(m), 0xFFFFFFFFu);
        EXPECT_EQ(m.read32(0xB04C), 0u) << "nothing past the storage";
    });
}

TEST(ConsoleInput, TheRingWrapsAndAFullRingDropsWhatDoesNotFit)
{
    expect_lockstep([](BiosMachine& m) {
        KernelLayout::place(m);
        m.cpu.write32(kBuffer + 4, kStorage + 254);
        m.cpu.write32(kBuffer + 8, kStorage + 254);
        for (u32 v : {7u, 8u, 9u})
            ASSERT_TRUE(put(m, v));
        EXPECT_EQ(m.read32(kBuffer + 8), kStorage + 1) << "the second pointer wrapped";
        EXPECT_EQ(m.read8(kStorage), 9u);
        for (u32 v : {7u, 8u, 9u})
            EXPECT_EQ(take(m), v);
        EXPECT_EQ(m.read32(kBuffer + 4), kStorage + 1) << "the first pointer wrapped";
        // One byte short of the first pointer is full: one more would look like an empty ring.
        m.cpu.write32(kBuffer + 4, kStorage + 5);
        m.cpu.write32(kBuffer + 8, kStorage + 4);
        m.cpu.write8(kStorage + 4, 0x55);
        EXPECT_FALSE(put(m, 0xEE));
        EXPECT_EQ(m.read8(kStorage + 4), 0x55u);
        EXPECT_EQ(m.read32(kBuffer + 8), kStorage + 4);
    });
}

}  // namespace KV_TEST_FILE
