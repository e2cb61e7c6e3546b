// System information and the RAM size, called through their A0 slots in lockstep with the
// interpreter: the query's case table, an index past it, the two slots that answer 0, and the RAM
// size in the memory-control register and the kernel's word, with the refusal of a size the console
// does not have.
#include <gtest/gtest.h>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
constexpr u32 kRamControl = 0x1F801060, kRamWord = 0x60;

u32 a0_call(BiosMachine& m, u32 slot, std::initializer_list<u32> args = {})
{
    m.cpu.gpr[kT1] = slot;
    EXPECT_TRUE(m.call(kernel::A0_VECTOR, args)) << "A0 0x" << std::hex << slot << " returned";
    return m.cpu.gpr[kV0];
}

TEST(SystemInfo, TheQueryAnswersThroughItsCaseTableAndZeroPastIt)
{
    struct Case {
        u32 index, v0;
    } const cases[] = {{0, 0x20260101}, {1, 0}, {2, 0xBFC0A318}, {5, 4096}, {6, 1024},      {7, 512},
                       {8, 1},          {9, 3}, {14, 0},         {15, 0},   {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            L::place_a0_table(m);
            m.cpu.write32(kRamWord, 4);
            EXPECT_EQ(a0_call(m, 0xB4, {c.index}), c.v0);
            EXPECT_EQ(m.cpu.gpr[kA0], c.index << 2);
        });
    }
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        L::place_a0_table(m);
        m.cpu.cop0[15] = 0x00000002;
        EXPECT_EQ(a0_call(m, 0xB4, {3}), 2u) << "the processor's identification";
        EXPECT_EQ(a0_call(m, 0xB6), 0u);
    });
}

// A0 0x70, which the boot program's card start-up calls with no arguments, answers 0 as A0 0xB6 does:
// the same registers after the call but the slot number, and nothing stored.
TEST(SystemInfo, A0Slot70AnswersZeroAndChangesNothingElse)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        L::place_a0_table(m);
        u32 after[2][32];
        for (u32 n = 0; n < 2; n++) {
            for (u32 r = 1; r < 32; r++)
                m.cpu.gpr[r] = 0x70000000 | r;
            const size_t stores = m.stores().size();
            EXPECT_EQ(a0_call(m, n == 0 ? 0x70 : 0xB6), 0u);
            EXPECT_EQ(m.stores().size(), stores) << "nothing stored";
            for (u32 r = 0; r < 32; r++)
                after[n][r] = m.cpu.gpr[r];
        }
        for (u32 r = 0; r < 32; r++)
            if (r != kT1) {
                EXPECT_EQ(after[0][r], after[1][r]) << "register " << r;
            }
        EXPECT_EQ(after[0][kT1], 0x70u);
    });
}

TEST(SystemInfo, TheRamSizeSetsItsBitsAndWordAndRefusesOtherSizes)
{
    struct Case {
        u32 size, before, after;
        bool set;
        u32 printed;  // the print's first argument
    } const cases[] = {
        {8, 0xF88, 0xB88, true, 8},           {4, 0xB88, 0xC88, true, 4},  {16, 0xB88, 0xF88, true, 16},
        {2, 0xF88, 0x888, true, 2},           {3, 0xB88, 0xB88, false, 4}, {32, 0xB88, 0xB88, false, 0xF88},
        {0xFFFFFFF0, 0xB88, 0xB88, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            L::place_a0_table(m);
            m.replace(kernel::FORMAT_PRINT);
            m.cpu.write32(kRamControl, c.before);
            m.cpu.write32(kRamWord, 2);
            const size_t before = m.stores().size();
            a0_call(m, 0x9F, {c.size});
            EXPECT_EQ(m.read32(kRamControl), c.after);
            EXPECT_EQ(m.read32(kRamWord), c.set ? c.size : 2u);
            if (!c.set) {
                EXPECT_EQ(m.stores().size(), before) << "a refused size writes nothing";
            }
            ASSERT_EQ(m.calls(kernel::FORMAT_PRINT).size(), 1u);
            EXPECT_EQ(m.calls(kernel::FORMAT_PRINT)[0].gpr[kA0], c.set ? 0xBFC09A14u : 0xBFC099E8u);
            EXPECT_EQ(m.calls(kernel::FORMAT_PRINT)[0].gpr[kA1], c.printed);
            if (c.size == 8) {
                EXPECT_EQ(a0_call(m, 0xB4, {5}), 8192u) << "the RAM in KiB";
            }
        });
    }
}

}  // namespace KV_TEST_FILE
