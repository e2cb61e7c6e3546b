// The routines around the boot, in lockstep with the interpreter: the entry's two paths, the
// configuration words, the empty routine, the shell's copy and start, the jump buffers, the sound
// mute, the fatal stop with the system-error report it makes, and the print stub.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc_rows.h"
#include "kernel_layout.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using namespace disc_rows;
using L = KernelLayout;
// The routines are named by their uncached ROM addresses, while the machine's row order reports
// physical ones, so comparisons with it mask with 0x1FFFFFFF: 0xBFC057F0 becomes 0x1FC057F0.
constexpr u32 kBootEntry = 0xBFC07390, kBootMain = 0xBFC06C7C, kConfigSet = 0xBFC073E0, kConfigGet = 0xBFC073F8;
constexpr u32 kNothing = 0xBFC07424, kShellStart = 0xBFC074DC, kFlush = 0xBFC057F0;
constexpr u32 kShellRow = 0xBFC0A500;  // the shell at 0x80030000, keyed by its ROM copy
constexpr u32 kSave = 0xBFC066B0, kRestore = 0xBFC066EC, kMute = 0xBFC069F4, kFatal = 0xBFC06A10;
constexpr u32 kPrintStub = 0xBFC06990, kPrint = 0xBFC04F64, kStopLoop = 0xBFC08390;
constexpr u32 kBuffer = 0x80060000, kWords = 0x80061000;

// The boot does not come back to the entry's caller here: the machine stops at kBootMain, so the
// call answers false and the registers recorded at that address are the evidence.
TEST(BootEntry, JoinsBothPathsAndEntersTheBoot)
{
    expect_lockstep([](BiosMachine& m) {
        m.stop_at(kBootMain);
        EXPECT_FALSE(m.call(kBootEntry));
        ASSERT_EQ(m.calls(kBootMain).size(), 1u);
        const RowCall& c = m.calls(kBootMain)[0];
        // The frame is 0xB8 bytes: two text buffers at +0x10 and +0x60, and the caller's return
        // address in its last word at +0xB4.
        const u32 frame = BiosMachine::kStack - 0xB8;
        EXPECT_EQ(c.gpr[kSp], frame);
        EXPECT_EQ(c.gpr[kA0], frame + 0x10);
        EXPECT_EQ(c.gpr[kA1], frame + 0x60);
        // The call into the boot is the entry's last, so its return address is already the start
        // of the next routine, kConfigSet.
        EXPECT_EQ(c.gpr[kRa], 0xBFC073E0u);
        EXPECT_EQ(text_at(m.cpu, frame + 0x10), "cdrom:\\SYSTEM.CNF;1");
        EXPECT_EQ(text_at(m.cpu, frame + 0x60), "cdrom:\\PSX.EXE;1");
        EXPECT_EQ(m.read32(frame + 0xB4), BiosMachine::kReturn);
    });
}

TEST(BootEntry, TheConfigurationWordsAreSetAndReadBack)
{
    expect_lockstep([](BiosMachine& m) {
        // The order changes on the way: the arguments come as events, threads, stack, while memory
        // holds threads at 0xAE88, events at 0xAE8C and the stack at 0xAE90.
        ASSERT_TRUE(m.call(kConfigSet, {8, 4, 0x801FFF00}));  // events, threads, stack
        EXPECT_EQ(m.cpu.gpr[kV0], 0xAE88u);
        EXPECT_EQ(m.read32(0xAE88), 4u);
        EXPECT_EQ(m.read32(0xAE8C), 8u);
        EXPECT_EQ(m.read32(0xAE90), 0x801FFF00u);
        ASSERT_TRUE(m.call(kConfigGet, {kWords, kWords + 4, kWords + 8}));
        EXPECT_EQ(m.read32(kWords), 8u) << "the event count";
        EXPECT_EQ(m.read32(kWords + 4), 4u) << "the thread count";
        EXPECT_EQ(m.read32(kWords + 8), 0x801FFF00u);
        EXPECT_EQ(m.cpu.gpr[kV0], 4u);
        EXPECT_EQ(m.cpu.gpr[kV1], 8u);
        EXPECT_EQ(m.cpu.gpr[kA3], 0x801FFF00u);
    });
}

TEST(BootEntry, TheEmptyRoutineChangesNoRegister)
{
    expect_lockstep([](BiosMachine& m) {
        // Register 0 is fixed at zero and register 31 must carry the return address, so the loop
        // marks 1 to 30; sp then gets a real stack in place of its 0x1D000.
        for (u32 r = 1; r < 31; r++)
            m.cpu.gpr[r] = 0x1000 * r;
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        ASSERT_TRUE(m.call(kNothing));
        for (u32 r = 1; r < 31; r++)
            EXPECT_EQ(m.cpu.gpr[r], r == kSp ? BiosMachine::kStack : 0x1000 * r) << "r" << r;
    });
}

// The shell's 81,220 bytes go to 0x80030000 in chunks; the cache is flushed, then the shell runs with
// a0 as given and the caller's return address, the frame released and s0-s2 as they were.
TEST(ShellStart, CopiesTheShellFlushesAndJumpsWithTheCallersReturn)
{
    expect_lockstep([](BiosMachine& m) {
        bool copied = false;
        m.replace(kFlush);
        m.replace(kShellRow, [&copied](CPUState&) {
            // RAM is compared at the moment the shell is entered, so a jump made before the copy
            // is complete would be caught. The ROM copy starts at offset 0xA500, the low part of
            // kShellRow.
            copied = std::memcmp(ram + 0x30000, shipped_bios().image.data() + 0xA500, 81220) == 0;
            return 0u;
        });
        for (u32 r : {16u, 17u, 18u})
            m.cpu.gpr[r] = 0x5000 + r;
        ASSERT_TRUE(m.call(kShellStart, {7}));
        ASSERT_EQ(m.calls(kShellRow).size(), 1u);
        const RowCall& shell = m.calls(kShellRow)[0];
        EXPECT_TRUE(copied);
        EXPECT_EQ(shell.gpr[4], 7u);
        // A jump rather than a call: the shell's own return goes straight to the starter's caller,
        // which needs the stack pointer back at its old value as well.
        EXPECT_EQ(shell.gpr[kRa], BiosMachine::kReturn);
        EXPECT_EQ(shell.gpr[kSp], BiosMachine::kStack);
        for (u32 r : {16u, 17u, 18u})
            EXPECT_EQ(shell.gpr[r], 0x5000 + r);
        EXPECT_EQ(m.row_order(),
                  (std::vector<u32>{kFlush & 0x1FFFFFFF, kShellRow & 0x1FFFFFFF, BiosMachine::kReturn & 0x1FFFFFFF}))
            << "the flush before the jump";
        // The chunk size passes through a local at +0x18 of the 0x30-byte frame, so the stores to
        // that word list the sizes: 0x8000 + 0x8000 + 0x3D44 = 81,220.
        std::vector<u32> chunks;
        for (const StoreRecord& s : m.stores())
            if (s.address == BiosMachine::kStack - 0x30 + 0x18)
                chunks.push_back(s.value);
        EXPECT_EQ(chunks, (std::vector<u32>{0x8000, 0x8000, 0x3D44}));
    });
}

TEST(JumpBuffers, ARestoreReturnsFromTheSaveAgainWithItsValue)
{
    // A value of 0 arrives as 0; it is not turned into 1 as C's longjmp does.
    for (u32 value : {5u, 0u}) {
        SCOPED_TRACE(value);
        expect_lockstep([value](BiosMachine& m) {
            const u32 saved[] = {16, 17, 18, 19, 20, 21, 22, 23, kGp, kFp};
            for (u32 r : saved)
                m.cpu.gpr[r] = 0x100 * r;
            ASSERT_TRUE(m.call(kSave, {kBuffer}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            const u32 layout[] = {kRa, kSp, kFp, 16, 17, 18, 19, 20, 21, 22, 23, kGp};
            for (u32 i = 0; i < 12; i++)
                EXPECT_EQ(m.read32(kBuffer + 4 * i), layout[i] == kRa
                                                         ? BiosMachine::kReturn
                                                         : (layout[i] == kSp ? BiosMachine::kStack : 0x100 * layout[i]))
                    << "word " << i;
            // The registers are spoiled between the two calls, so the old values seen afterwards
            // must have come from the buffer.
            for (u32 r : saved)
                m.cpu.gpr[r] = 0xDEAD;
            m.cpu.gpr[kSp] = 0x80100000;
            ASSERT_TRUE(m.call(kRestore, {kBuffer, value})) << "back at the save's return address";
            EXPECT_EQ(m.cpu.gpr[kV0], value);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            for (u32 r : saved)
                EXPECT_EQ(m.cpu.gpr[r], 0x100 * r) << "r" << r;
        });
    }
}

TEST(SoundMute, ClearsTheReverbThenTheMainVolumesRightBeforeLeft)
{
    expect_lockstep([](BiosMachine& m) {
        ASSERT_TRUE(m.call(kMute));
        // Zero halfword stores are picked out in the order they were made. The list shows reverb
        // right and left, then main right and left.
        std::vector<u32> halves;
        for (const StoreRecord& s : m.stores())
            if (s.size == 2 && s.value == 0)
                halves.push_back(s.address);
        EXPECT_EQ(halves, (std::vector<u32>{0x1F801D86, 0x1F801D84, 0x1F801D82, 0x1F801D80}));
    });
}

// The fatal stop shows 0x0F and reports the boot's class, which stops for good; another class's report
// is printed and returns.
TEST(FatalStop, ShowsItsCodeAndTheBootsClassStops)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        L::place_a0_table(m);
        m.replace(kPrint, 0x31);
        m.stop_at(kStopLoop);
        EXPECT_FALSE(m.call(kFatal, {0x38A}));
        ASSERT_EQ(m.calls(kStopLoop).size(), 1u);
        ASSERT_EQ(m.calls(kPrint).size(), 1u);
        const RowCall& p = m.calls(kPrint)[0];
        EXPECT_EQ(text_at(m.cpu, p.gpr[4]), "system error %c %x\n");
        // The class arrives as a letter for %c, 0x42 being 'B', and the code 0x38A goes to %x.
        EXPECT_EQ(p.gpr[5], 0x42u);
        EXPECT_EQ(p.gpr[6], 0x38Au);
        // stores_before counts the stores made up to the print, so the scan proves the code was
        // shown before the report, not merely at some time.
        bool post = false;
        for (size_t i = 0; i < p.stores_before; i++)
            post |= m.stores()[i].address == 0xBF802041 && m.stores()[i].value == 0x0F;
        EXPECT_TRUE(post) << "POST 0x0F before the report";
    });
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        L::place_a0_table(m);
        m.replace(kPrint, 0x31);
        // t1 selects the function at the A0 vector; here 0xA1 is called with class 0x44, 'D', and
        // the print's result 0x31 comes back in v0.
        m.cpu.gpr[kT1] = 0xA1;
        ASSERT_TRUE(m.call(kernel::A0_VECTOR, {0x44, 0x20})) << "a disc error's report returns";
        EXPECT_EQ(m.cpu.gpr[kV0], 0x31u);
        ASSERT_EQ(m.calls(kPrint).size(), 1u);
        EXPECT_EQ(m.calls(kPrint)[0].gpr[5], 0x44u);
        EXPECT_EQ(m.calls(kPrint)[0].gpr[6], 0x20u);
    });
}

TEST(PrintStub, PassesItsArgumentsAndReturnToTheFormattedPrint)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        L::place_a0_table(m);
        m.replace(kPrint, 0x42);
        ASSERT_TRUE(m.call(kPrintStub, {0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x42u);
        ASSERT_EQ(m.calls(kPrint).size(), 1u);
        const RowCall& p = m.calls(kPrint)[0];
        EXPECT_EQ((std::vector<u32>{p.gpr[4], p.gpr[5], p.gpr[6], p.gpr[7]}),
                  (std::vector<u32>{0x11, 0x22, 0x33, 0x44}));
        // The stub jumps on instead of calling: the print sees the original caller's return
        // address, and its result 0x42 reaches that caller unchanged.
        EXPECT_EQ(p.gpr[kRa], BiosMachine::kReturn);
    });
}

}  // namespace KV_TEST_FILE
