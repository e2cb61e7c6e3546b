// The ROM's report of a kernel call without a routine, compiled, interpreted and in lockstep: a program's B0
// call whose slot names the kernel's stub prints the vector, the number and the caller, then thread
// block 0's registers, in twelve prints, signals on the expansion port and stays in its loop.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
constexpr u32 kPrint = 0xBFC091EC, kLoop = 0xBFC05E08, kCaller = 0x80012345;
// Thread blocks are 0xC0 (192) bytes, so kOther is the block right after block 0.
constexpr u32 kThread0 = 0x80050000, kOther = 0x800500C0;

// A program's B0 0x99 call from kCaller, whose slot names the stub; thread block 0 and the block of
// the current thread hold distinct words.
void place_unserved_call(BiosMachine& m)
{
    L::place(m);
    m.replace(kPrint);
    m.stop_at(kCaller);
    // The slot of function 0x99 lies four bytes per number into the B0 table; naming the stub
    // there makes the call end in the report.
    m.cpu.write32(kernel::B0_TABLE + 4 * 0x99, kernel::UNIMPLEMENTED_CALL);
    m.cpu.write32(kernel::DIR_THREADS, kThread0);
    // Each word carries its own offset, so a printed value tells its block and place: 0x10000088
    // is block 0 at +136, while a leading 2 would mean the current thread's block.
    for (u32 off = 8; off < 192; off += 4) {
        m.cpu.write32(kThread0 + off, 0x10000000 + off);
        m.cpu.write32(kOther + off, 0x20000000 + off);
    }
    m.cpu.write32(L::kProcess, kOther);  // another thread is current: the dump still shows block 0
    m.cpu.cop0[8] = 0x0BADADD0;
    m.cpu.gpr[kT1] = 0x99;
    // The call is entered by running from the vector, so the function number, the return address
    // and the stack are set by hand.
    m.cpu.gpr[kRa] = kCaller;
    m.cpu.gpr[kSp] = BiosMachine::kStack;
}

TEST(CallReport, AnUnservedB0CallPrintsItsCallerAndThreadZerosRegistersAndStops)
{
    for (BiosCode code : {BiosCode::Compiled, BiosCode::Interpreted}) {
        SCOPED_TRACE(code == BiosCode::Compiled ? "compiled" : "interpreted");
        BiosMachine m(shipped_bios(), code);
        place_unserved_call(m);
        check_recorder_start();
        // The report does not return, so the run is bounded by a budget; the recorder collects the
        // interrupt checks made during it.
        ASSERT_TRUE(m.run_for(kernel::B0_VECTOR, 400000));
        const std::vector<CheckRecord> checks = check_recorder_stop();
        EXPECT_TRUE(m.calls(kCaller).empty()) << "the call never returns";

        const auto& prints = m.calls(kPrint);
        ASSERT_EQ(prints.size(), 12u);
        const u32 texts[] = {0xBFC09830, 0xBFC09860, 0xBFC09894, 0xBFC098BC, 0xBFC098E4, 0xBFC0990C,
                             0xBFC09934, 0xBFC0995C, 0xBFC09984, 0xBFC099AC, 0xBFC099D4, 0xBFC09670};
        const u32 returns[] = {0xBFC05CBC, 0xBFC05CE0, 0xBFC05D00, 0xBFC05D20, 0xBFC05D40, 0xBFC05D60,
                               0xBFC05D80, 0xBFC05DA0, 0xBFC05DC0, 0xBFC05DE0, 0xBFC05DF4, 0xBFC05E00};
        for (u32 i = 0; i < 12; i++) {
            EXPECT_EQ(prints[i].gpr[kA0], texts[i]) << "print " << i;
            EXPECT_EQ(prints[i].gpr[kRa], returns[i]) << "print " << i;
        }
        EXPECT_EQ(prints[0].gpr[kA1], 0xB0u);
        EXPECT_EQ(prints[0].gpr[kA2], 0x99u);
        EXPECT_EQ(prints[0].gpr[kA3], kCaller);
        // Four arguments travel in registers: the text and three values. The fourth value goes to
        // the stack at +16 of the 40-byte frame and is the last store before its print, which is
        // where the helper below looks.
        const u32 frame = BiosMachine::kStack - 40;
        auto fourth = [&](u32 i) { return m.stores()[prints[i].stores_before - 1]; };
        EXPECT_EQ(prints[1].gpr[kA1], 0x10000000u + 136) << "the resume address";
        EXPECT_EQ(prints[1].gpr[kA2], 0x10000000u + 148) << "the status register";
        EXPECT_EQ(prints[1].gpr[kA3], 0x10000000u + 152) << "the cause register";
        EXPECT_EQ(m.read32(frame + 16), 0x10000000u + 132) << "the last fourth value, r31";
        for (u32 line = 0; line < 8; line++) {
            const RowCall& p = prints[2 + line];
            const u32 r = 4 * line;
            EXPECT_EQ(p.gpr[kA1], 0x10000000u + 8 + 4 * r) << "line " << line;
            EXPECT_EQ(p.gpr[kA2], 0x10000000u + 12 + 4 * r);
            EXPECT_EQ(p.gpr[kA3], 0x10000000u + 16 + 4 * r);
            EXPECT_EQ(fourth(2 + line).value, 0x10000000u + 20 + 4 * r);
            EXPECT_EQ(fourth(2 + line).address & 0x1FFFFFFF, (frame + 16) & 0x1FFFFFFF);
        }
        // This value comes from coprocessor 0, register 8, and not from the thread block.
        EXPECT_EQ(fourth(1).value, 0x0BADADD0u) << "the bad virtual address";
        EXPECT_EQ(prints[10].gpr[kA1], 0x10000000u + 136);
        EXPECT_EQ(prints[10].gpr[kA2], 0x10000000u + 140) << "hi";
        EXPECT_EQ(prints[11].gpr[kA1], prints[10].gpr[kA1]) << "the last print with what was left";

        ASSERT_GT(m.stores().size(), prints[11].stores_before);
        // The index equal to the last print's store count is the first store after that print, and
        // the size check below allows no second one.
        const StoreRecord& stop = m.stores()[prints[11].stores_before];
        EXPECT_EQ(stop.address, 0x1F802081u);
        EXPECT_EQ(stop.size, 1);
        EXPECT_EQ(stop.value, 0u);
        EXPECT_EQ(m.stores().size(), prints[11].stores_before + 1) << "nothing after the stop byte";
        size_t looping = 0;
        for (const CheckRecord& c : checks)
            looping += c.pc == kLoop;
        EXPECT_GT(looping, 1000u) << "the guest stays in the loop, checking for interrupts";
        EXPECT_EQ(checks.back().pc, kLoop);
    }
}

TEST(CallReport, RunsInLockstepWithTheInterpreterIntoItsLoop)
{
    expect_lockstep([](BiosMachine& m) {
        place_unserved_call(m);
        // The budget needs to reach past the twelfth print; the run's own answer is not used.
        m.run_for(kernel::B0_VECTOR, 20000);
        EXPECT_EQ(m.calls(kPrint).size(), 12u);
    });
}

}  // namespace KV_TEST_FILE
