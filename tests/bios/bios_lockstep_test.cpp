// Lockstep: every routine of the shipped image, compiled and interpreted on the same words, agrees in
// registers, HI/LO, stores (so RAM) and cycles at every interrupt check and at the end.
#include <gtest/gtest.h>

#include "support/bios_lockstep.h"

namespace {

TEST(BiosLockstep, FromTheResetVectorToTheBootEntry)
{
    expect_lockstep([](BiosMachine& m) {
        m.stop_at(0xBFC07390);
        ASSERT_TRUE(m.run_from(0xBFC00000));
        EXPECT_EQ(m.calls(0xBFC07390).size(), 1u);
    });
}

TEST(BiosLockstep, ExitRunsItsHandlersAndHalts)
{
    expect_lockstep([](BiosMachine& m) {
        m.stand_in(0x80100000, 1);
        m.stand_in(0x80100100, 2);
        m.cpu.write32(0xB0D4, 0x80100000);
        m.cpu.write32(0xB0D8, 0x80100100);
        m.cpu.write32(0xB054, 0x11);
        m.cpu.write32(0xB058, 0x22);
        m.cpu.write8(0xB154, 2);
        m.cpu.gpr[4] = 0;
        m.cpu.gpr[29] = 0x801FFF00;
        ASSERT_TRUE(m.run_for(0xBFC00084, 20000)) << "exit ends in the halt loop";
    });
}

TEST(BiosLockstep, TheDesignatedWordIsCleared)
{
    expect_lockstep([](BiosMachine& m) {
        m.cpu.write32(0x4B88, 0x80004000);
        m.cpu.write32(0x4000, 0xCAFE);
        ASSERT_TRUE(m.call(0xBFC0019C));
    });
}

}  // namespace
