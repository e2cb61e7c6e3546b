// A part of the generated BIOS back end built on the contract alone and linked against the runtime: the
// back end's last part, compiled with only runtime/include/ and the generator's folder on its include path,
// is linked into this program as an object of its own (CMakeLists.txt here), so the library's member of it
// has nothing left to give the link. The routines of that part run from it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/bios_machine.h"

namespace {

constexpr u32 kFill = 0xBFC086C4;   // the byte fill: a0 block, a1 byte, a2 count
constexpr u32 kBlock = 0x80060000;  // eight bytes of 0x11 in free RAM

}  // namespace

TEST(ContractPart, ARoutineOfThePartBuiltOnTheContractRunsAgainstTheRuntime)
{
    // Which part a routine lands in follows the hot list, which is written again from a profile: were the
    // fill in another part, the call below would run the library's copy and show nothing.
    std::ifstream part(KV_CONTRACT_PART);
    std::stringstream text;
    text << part.rdbuf();
    ASSERT_NE(text.str().find("\nvoid VideDOZU_func_1FC086C4(CPUState* cpu)\n"), std::string::npos)
        << KV_CONTRACT_PART << " does not define the byte fill; call a routine it defines";

    BiosMachine m;
    for (u32 i = 0; i < 8; i++)
        m.cpu.write8(kBlock + i, 0x11);
    ASSERT_TRUE(m.call(kFill, {kBlock + 1, 0x1A5, 3}));
    EXPECT_EQ(m.cpu.gpr[2], kBlock + 1);  // the fill returns its block
    const u8 expected[8] = {0x11, 0xA5, 0xA5, 0xA5, 0x11, 0x11, 0x11, 0x11};
    for (u32 i = 0; i < 8; i++)
        EXPECT_EQ(m.cpu.read8(kBlock + i), expected[i]) << "byte " << i;
}
