// The console port device's set-up, open, poll and registration on the real bus, where expansion
// region 2 reads 0: no byte is ever waiting there. Compiled and interpreted alike.
#include <gtest/gtest.h>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"

namespace {

constexpr u32 kInit = 0xBFC07968, kOpen = 0xBFC079C8, kPoll = 0xBFC07A24;
constexpr u32 kBlock = 0x80120000;
// MIPS register numbers under the usual calling convention, used to index gpr.
enum { kV0 = 2, kA0 = 4, kT1 = 9, kRa = 31 };

TEST(ConsolePort, InitialisationStoresTheBasesAndLeavesTheBufferUnset)
{
    expect_lockstep([](BiosMachine& m) {
        // Both words start non-zero, so the zeros expected below can only come from the routine
        // clearing them.
        m.cpu.write32(0xAF44, 0x1234);
        m.cpu.write32(0xAF48, 0x1234);
        ASSERT_TRUE(m.call(kInit));
        EXPECT_EQ(m.read32(0xB050), 0x1F802000u);
        EXPECT_EQ(m.read32(0xB04C), 0x1F802030u);
        EXPECT_EQ(m.read32(0xAF44), 0u);
        EXPECT_EQ(m.read32(0xAF48), 0u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0xAF40u);
        bool acknowledged = false;
        // The store log is searched because reading the port back would not show what was written;
        // the byte may appear anywhere in the log.
        for (const StoreRecord& s : m.stores())
            acknowledged |= s.address == 0x1F802030 && s.size == 1 && s.value == 0x20;
        EXPECT_TRUE(acknowledged);
    });
}

TEST(ConsolePort, OpenTakesUnits0And1AndEmptiesTheBuffer)
{
    // Accepted units gain bit 0x1000 in the mode word, so 0x3 becomes 0x1003; refused ones return
    // -1, keep 0x3 and get error 6 at offset 24.
    struct Case {
        u32 unit, v0, mode, error;
    } const cases[] = {{0, 0, 0x1003, 0}, {1, 0, 0x1003, 0}, {2, 0xFFFFFFFF, 0x3, 6}, {3, 0xFFFFFFFF, 0x3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        expect_lockstep([&c](BiosMachine& m) {
            m.cpu.write32(kBlock, 0x3);
            m.cpu.write32(kBlock + 4, c.unit);
            m.cpu.write32(0xAF44, 0x1234);
            // Marks the end of the log before the call, so at(before) is the first store the
            // routine itself makes.
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(kOpen, {kBlock}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(kBlock), c.mode);
            EXPECT_EQ(m.read32(kBlock + 24), c.error);
            // A refused open must leave the seed 0x1234 alone; an accepted one sets both words to
            // 0xAF4C, and equal pointers mean empty.
            EXPECT_EQ(m.read32(0xAF44), c.error ? 0x1234u : 0xAF4Cu);
            if (!c.error) {
                EXPECT_EQ(m.read32(0xAF48), 0xAF4Cu);
            }
            EXPECT_EQ(m.stores().at(before).address, 0xBF802041u) << "the POST display first";
            EXPECT_EQ(m.stores().at(before).value, 0x0Cu);
        });
    }
}

TEST(ConsolePort, PollOnTheRealBusFindsNothing)
{
    expect_lockstep([](BiosMachine& m) {
        ASSERT_TRUE(m.call(kInit));
        // Overwrites the result left by kInit, so the zero below must come from the poll.
        m.cpu.gpr[kV0] = 0x5555;
        ASSERT_TRUE(m.call(kPoll));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    });
}

TEST(ConsolePort, RegistrationHandsB0x47ItsDescriptorAndReturnsToTheCaller)
{
    constexpr u32 kAddDevice = 0x80060000;
    for (const auto& [routine, descriptor] : {std::pair<u32, u32>{0xBFC07D94, 0xBFC0A3D0}, {0xBFC07DA8, 0xBFC0A380}}) {
        SCOPED_TRACE(routine);
        // Init-captures copy the values, since C++17 lambdas cannot name structured bindings in a
        // plain capture.
        expect_lockstep([routine = routine, descriptor = descriptor](BiosMachine& m) {
            KernelLayout::place(m);
            // Entries are four bytes wide, so function 0x47 sits at offset 0x11C.
            m.cpu.write32(kernel::B0_TABLE + 4 * 0x47, kAddDevice);
            m.stand_in(kAddDevice, 1);
            ASSERT_TRUE(m.call(routine));
            ASSERT_EQ(m.calls(kAddDevice).size(), 1u);
            EXPECT_EQ(m.calls(kAddDevice)[0].gpr[kA0], descriptor);
            EXPECT_EQ(m.calls(kAddDevice)[0].gpr[kT1], 0x47u);
            EXPECT_EQ(m.calls(kAddDevice)[0].gpr[kRa], BiosMachine::kReturn);
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        });
    }
}

}  // namespace
