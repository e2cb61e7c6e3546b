// The boot program booted from the reset vector through the project's BIOS, as a disc holds it: the BIOS
// reads SYSTEM.CNF, loads the EXE at 0x801C8000 and starts it, and the compiled game text runs from its
// entry to the first routine not written yet without the interpreter running a word of it. A disc whose
// EXE differs in one word of the entry runs that function in the interpreter and gets as far.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "psx_memory_map.h"
#include "support/game_machine.h"

namespace KV_TEST_FILE {

constexpr u32 kStopLoop = GameMachine::kFatalStop, kHeap = 0x801D2344;
constexpr u64 kBudget = 2000000000;

struct Booted {
    bool reached;
    bool entry_interpreted, rest_interpreted;
    std::vector<u8> text;  // RAM from 0x801C8000 at the stop
};

// Boots a disc of SYSTEM.CNF and the EXE given, the shell returning at once, up to the heap call.
Booted boot(const std::vector<u8>& exe)
{
    GameMachine m;
    m.insert_boot_disc(exe);
    m.stop_at(kHeap);
    m.run_from(0xBFC00000, kBudget);
    Booted b;
    b.reached = m.calls(kHeap).size() == 1 && m.calls(kStopLoop).empty();
    b.entry_interpreted = words_interpreted(0x801CCBB8, 0x801CCBEC);
    b.rest_interpreted = words_interpreted(0x801CCBB0, 0x801CCBB8) || words_interpreted(0x801CCBEC, 0x801CCE54);
    for (u32 a = GameMachine::kLoad; a < GameMachine::kLoad + 0x18800; a++)
        b.text.push_back(m.read8(a));
    return b;
}

TEST(BootDisc, TheBiosLoadsTheExeAndItsCompiledEntryRunsToTheHeapCall)
{
    const std::vector<u8>& exe = boot_program_exe();
    const Booted b = boot(exe);
    ASSERT_TRUE(b.reached) << "the boot reaches 0x801D2344 from the EXE's entry";
    EXPECT_FALSE(b.entry_interpreted) << "nothing of the entry interpreted";
    EXPECT_FALSE(b.rest_interpreted);
    const std::vector<u8> text(exe.begin() + 2048, exe.begin() + 2048 + 0x4C4C);
    EXPECT_TRUE(std::equal(text.begin(), text.end(), b.text.begin())) << "the text below the data area as loaded";
}

TEST(BootDisc, AnExeWithOneWordChangedRunsThatFunctionInTheInterpreter)
{
    std::vector<u8> exe = boot_program_exe();
    psx_store_le32(exe.data() + 2048 + (0x801CCBE4 - GameMachine::kLoad), 0x00000021);  // addu zero, zero, zero
    const Booted b = boot(exe);
    ASSERT_TRUE(b.reached) << "it gets as far";
    EXPECT_TRUE(b.entry_interpreted) << "the changed function ran in the interpreter";
    EXPECT_FALSE(b.rest_interpreted) << "the next one, intact, compiled";
}

// The heap's stub entering the kernel: A0 call 0x39 sets the heap up over the free memory and returns to the
// entry, which goes on into the main routine.
TEST(BootDisc, TheHeapCallThroughTheKernelReturnsAndTheEntryGoesOnIntoTheMainRoutine)
{
    GameMachine m;
    m.insert_boot_disc(boot_program_exe());
    m.stop_at(0x801CCDD8);
    m.run_from(0xBFC00000, kBudget);
    ASSERT_EQ(m.calls(0x801CCDD8).size(), 1u) << "back from the kernel and on into the main routine";
    EXPECT_EQ(m.calls(0x801CCDD8)[0].gpr[31], 0x801CCC60u);
    EXPECT_EQ(m.calls(kStopLoop).size(), 0u);
}

// A call on the booted console, whose kernel has a current thread, starts at the entry it names with the
// registers it gives, not where the thread last left off.
TEST(BootDisc, ACallOnTheBootedConsoleStartsAtItsEntry)
{
    GameMachine m;
    m.insert_boot_disc(boot_program_exe());
    m.stop_at(0x801CCDD8);
    m.run_from(0xBFC00000, kBudget);
    ASSERT_EQ(m.calls(0x801CCDD8).size(), 1u);
    ASSERT_TRUE(m.call(0x801DBFCC, {5}));  // the pad flag's set, then its get
    ASSERT_TRUE(m.call(0x801DBFDC));
    EXPECT_EQ(m.cpu.gpr[2], 5u);
    EXPECT_EQ(m.calls(0x801CCDD8).size(), 1u) << "the boot's stop not reached again";
}

// The system call's stub: the critical section entered in place, interrupts off, the old enable bit in v0.
TEST(BootDisc, TheSystemCallStubEntersTheCriticalSection)
{
    GameMachine m;
    m.cpu.cop0[PSX_COP0_SR] |= 1;
    ASSERT_TRUE(m.call(0x801D23E4));
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 0u);
    EXPECT_EQ(m.cpu.gpr[2], 1u);
}

}  // namespace KV_TEST_FILE
