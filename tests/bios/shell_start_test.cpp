// The boot shell's start, in lockstep with the interpreter: the expansion-2 field widened in steps with
// its low half kept, the zero-initialised area cleared, and the main routine entered with its two
// arguments and the boot sequence's return address.
#include <gtest/gtest.h>

#include "shell_layout.h"
#include "support/bios_lockstep.h"

namespace KV_TEST_FILE {

using S = ShellLayout;
constexpr u32 kExpansion2 = 0x1F80101C, kStart = 0x80030000, kMain = 0x80030064;
constexpr u32 kBootReturn = 0xBFC06EA8;

TEST(ShellStart, TheExpansionFieldGrowsToAtLeast0x80000AndTheAreaIsClearedBeforeMain)
{
    struct Case {
        u32 before, after;
    };
    const Case cases[] = {
        {0x00070777, 0x00080777}, {0, 0x00080000}, {0x000F0000, 0x000F0000}, {0xFFF81234, 0x00081234}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        expect_lockstep([&c](BiosMachine& m) {
            S::place(m);
            m.cpu.write32(kExpansion2, c.before);
            for (u32 a : {0x80043D44u, 0x80044DE0u, 0x80045084u})
                m.cpu.write32(a, 0xA5A5A5A5);
            m.cpu.write32(0x80045088, 0x5A5A5A5A);
            m.stop_at(S::rom(kMain));
            m.cpu.gpr[31] = kBootReturn;
            m.cpu.gpr[29] = BiosMachine::kStack;
            ASSERT_TRUE(m.run_from(kStart));
            ASSERT_EQ(m.calls(S::rom(kMain)).size(), 1u) << "the main routine is entered";
            const RowCall& main = m.calls(S::rom(kMain))[0];
            EXPECT_EQ(main.gpr[4], 1u);
            EXPECT_EQ(main.gpr[5], 0x80033B5Cu);
            EXPECT_EQ(main.gpr[31], kBootReturn) << "a plain jump: main returns to the boot sequence";
            EXPECT_EQ(m.read32(kExpansion2), c.after);
            for (u32 a : {0x80043D44u, 0x80044DE0u, 0x80045084u})
                EXPECT_EQ(m.read32(a), 0u) << std::hex << a;
            EXPECT_EQ(m.read32(0x80045088), 0x5A5A5A5Au) << "the clear ends before 0x80045088";
        });
    }
}

}  // namespace KV_TEST_FILE
