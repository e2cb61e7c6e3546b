// The frame of the BIOS's run in ROM: the start-up of its C program calls its row of steps, main with no
// arguments and exit with main's result; the halt loops in one place or the other by the status, still
// checking for interrupts on every pass.
#include <gtest/gtest.h>

#include "devices/interrupts.h"
#include "kernel_layout.h"
#include "support/bios_machine.h"
#include "support/check_recorder.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kStart = 0xBFC0912C, kHalt = 0xBFC09108, kMain = 0xBFC00144, kExit = 0xBFC00084;

// Each ra is the address of the call plus 8, past its delay slot, so the list fixes the place of
// every call as well as the order.
TEST(RomRuntimeStart, CallsItsStepsThenMainThenExitWithMainsResult)
{
    struct Step {
        u32 routine, ra;
    } const steps[] = {{0xBFC08370, 0xBFC0913C}, {0xBFC08398, 0xBFC09144}, {0xBFC08330, 0xBFC0914C},
                       {0xBFC08338, 0xBFC09158}, {0xBFC083B8, 0xBFC09160}, {0xBFC08378, 0xBFC09168},
                       {0xBFC083A0, 0xBFC09170}, {0xBFC08380, 0xBFC09178}, {0xBFC083A8, 0xBFC09180},
                       {kMain, 0xBFC09190},      {kExit, 0xBFC09198}};
    BiosMachine m;
    // Exit ends the run because it does not come back. Main returns 0x77, a value that can be
    // recognised in exit's argument, and the other steps return at once.
    for (const Step& s : steps)
        if (s.routine == kExit)
            m.stop_at(s.routine);
        else if (s.routine == kMain)
            m.replace(kMain, 0x77);
        else
            m.replace(s.routine);
    // The stack pointer and return address that the reset code hands to the start-up.
    m.cpu.gpr[kSp] = 0x801FFF00;
    m.cpu.gpr[kRa] = 0xBFC00380;
    // Filled with a nonzero value, so that the zeros main receives must have been put there by the
    // start-up.
    m.cpu.gpr[kA0] = m.cpu.gpr[kA1] = m.cpu.gpr[kA2] = 0x5555;
    ASSERT_TRUE(m.run_from(kStart));

    // Must hold before the loop, which uses the same index for the recorded order and the table.
    ASSERT_EQ(m.row_order().size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(i);
        // Rows are recorded by physical address, so the segment bits are masked off: 0xBFC08370
        // becomes 0x1FC08370.
        EXPECT_EQ(m.row_order()[i], steps[i].routine & 0x1FFFFFFF);
        EXPECT_EQ(m.calls(steps[i].routine)[0].gpr[kRa], steps[i].ra);
        EXPECT_EQ(m.calls(steps[i].routine)[0].gpr[kSp], 0x801FFF00u - 24) << "a 24-byte frame";
    }
    EXPECT_EQ(m.calls(0xBFC08338)[0].gpr[kA0], 0xBFC09F4Cu) << "the start-up text";
    const RowCall& main_call = m.calls(kMain)[0];
    // The OR of the three registers is 0 exactly when each of them is 0.
    EXPECT_EQ(main_call.gpr[kA0] | main_call.gpr[kA1] | main_call.gpr[kA2], 0u) << "main with a0 = a1 = a2 = 0";
    EXPECT_EQ(m.calls(kExit)[0].gpr[kA0], 0x77u) << "exit with main's result";
    EXPECT_EQ(m.read32(0x801FFF00 - 24 + 20), 0xBFC00380u) << "ra kept at sp+20";
}

// The first case leaves a0 as a new machine has it, for the status of 0. The run is bounded by
// cycles because this path ends in a loop, whereas the second case stops on entry to its loop.
TEST(RomHalt, LoopsWhereTheStatusSaysCheckingForInterrupts)
{
    {
        SCOPED_TRACE("a status of 0");
        BiosMachine m;
        m.replace(0xBFC08388);
        m.cpu.gpr[kSp] = 0x801FFE00;
        m.cpu.gpr[kRa] = 0xBFC00144;
        check_recorder_start();
        ASSERT_TRUE(m.run_for(kHalt, 50000)) << "it never returns";
        std::vector<u32> pcs = check_pcs(check_recorder_stop());
        ASSERT_EQ(m.calls(0xBFC08388).size(), 1u);
        // The return address is the loop's own first instruction, so coming back from the call
        // starts the spinning.
        EXPECT_EQ(m.calls(0xBFC08388)[0].gpr[kRa], 0xBFC09124u) << "it returns into the loop";
        EXPECT_GT(std::count(pcs.begin(), pcs.end(), 0xBFC09124u), 1000) << "it loops at 0xBFC09124";
        EXPECT_EQ(m.read32(0x801FFE00 - 24 + 20), 0xBFC00144u) << "ra kept at sp+20";
    }
    {
        SCOPED_TRACE("any other status");
        BiosMachine m;
        m.stop_at(0xBFC08390);
        m.replace(0xBFC08388);
        m.cpu.gpr[kSp] = 0x801FFE00;
        m.cpu.gpr[kA0] = 3;
        ASSERT_TRUE(m.run_from(kHalt));
        ASSERT_EQ(m.calls(0xBFC08390).size(), 1u) << "the loop at 0xBFC08390";
        EXPECT_EQ(m.calls(0xBFC08390)[0].gpr[kRa], 0xBFC0911Cu);
        EXPECT_TRUE(m.calls(0xBFC08388).empty());
    }
}

// With the kernel laid out for interrupts and interrupts on, vertical blanks are taken and served while
// either loop spins, and the guest stays in its loop between them.
TEST(RomHalt, EitherLoopTakesTheVerticalBlanks)
{
    // The loop covers the addresses from loop up to but not including loop_end, 8 bytes or two
    // instructions in both cases.
    struct Case {
        u32 status, loop, loop_end;
    } const cases[] = {{0, 0xBFC09124, 0xBFC0912C}, {1, 0xBFC08390, 0xBFC08398}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        BiosMachine m;
        KernelLayout::place_for_interrupts(m);
        m.replace(kernel::EVENT_DELIVER);
        ASSERT_TRUE(m.call(kernel::PAD_TYPED_SETUP, {0x20000001, 0x80070000}));  // serves the vertical blank
        // Bit 0 enables interrupts, bit 10 unmasks the hardware interrupt line, and bit 30 keeps
        // coprocessor 2 usable. It is set after the set-up call, just before the run that is to be
        // interrupted.
        m.cpu.cop0[PSX_COP0_SR] = 0x40000401;
        m.cpu.gpr[kSp] = 0x801FFE00;
        m.cpu.gpr[kA0] = c.status;
        check_recorder_start();
        // Two full periods, so that a vertical blank falls within the run wherever in a period it
        // starts.
        ASSERT_TRUE(m.run_for(kHalt, 2 * g_psx_vblank_cycles));
        std::vector<CheckRecord> checks = check_recorder_stop();
        size_t in_handlers = 0, outside = 0;
        std::vector<u32> guest;
        for (const CheckRecord& r : checks)
            if (r.in_exception)
                in_handlers++;
            else
                guest.push_back(r.pc);
        EXPECT_GT(in_handlers, 0u) << "the vertical blanks' handlers ran";
        ASSERT_GT(guest.size(), 1000u);
        // Accepted addresses are the halt routine, from kHalt up to kStart, the loop of this case,
        // and the routine at 0xBFC08388 that a status of 0 calls. The loop for status 0 already
        // lies inside the halt routine; the one at 0xBFC08390 does not and needs its own range.
        for (u32 pc : guest)
            outside += (pc < kHalt || pc >= kStart) && (pc < c.loop || pc >= c.loop_end) && pc != 0xBFC08388;
        EXPECT_EQ(outside, 0u) << "the guest never leaves the halt";
        EXPECT_EQ(guest.back(), c.loop) << "every pass checks at its loop";
    }
}

}  // namespace KV_TEST_FILE
