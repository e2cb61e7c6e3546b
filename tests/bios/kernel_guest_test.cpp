// Guest programs on the compiled kernel under real vertical blanks (tests/guest/kernel_guest.S, run
// interpreted, and compiled where the test says so): each interrupt enters through 0x80 and the kernel's entry, the chains run, and the
// return resumes the program with its registers intact; system calls go through the core or the
// kernel; the generic dispatcher turns the vertical blank into events.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "execution/dirty_ram.h"
#include "execution/interrupt_check.h"
#include "gen_kernel_guest_decls.h"
#include "kernel_addresses.h"
#include "support/bios_machine.h"
#include "support/guest_image.h"

namespace {

// The shipped image's rows with the guest program's compiled functions beside them.
const BiosModule& kernel_with_compiled_guest()
{
    static const std::vector<PsxBiosDispatchEntry> s_rows = [] {
        const BiosModule& b = shipped_bios();
        std::vector<PsxBiosDispatchEntry> rows(b.rows, b.rows + b.row_count);
        rows.insert(rows.end(), gen_kernel_guest::dispatch_table,
                    gen_kernel_guest::dispatch_table + gen_kernel_guest::dispatch_table_count);
        std::sort(rows.begin(), rows.end(),
                  [](const PsxBiosDispatchEntry& x, const PsxBiosDispatchEntry& y) { return x.address < y.address; });
        return rows;
    }();
    static const BiosModule s_module = [] {
        BiosModule m = shipped_bios();
        m.rows = s_rows.data();
        m.row_count = static_cast<u32>(s_rows.size());
        return m;
    }();
    return s_module;
}

// The shipped kernel, compiled, with the guest program in RAM: as code brought in by a loader (run
// interpreted), or as the code its compiled functions were made from.
struct KernelGuest {
    BiosMachine m;
    GuestImage image;

    explicit KernelGuest(bool compiled_guest = false)
        : m(compiled_guest ? kernel_with_compiled_guest() : shipped_bios())
    {
        std::string error;
        if (!guest_image_load("kernel_guest", &image, &error))
            ADD_FAILURE() << error;
        m.place_kernel();
        guest_image_place_in_ram(image);
        if (!compiled_guest)
            guest_image_mark_as_code(image);
    }
    u32 word(const std::string& symbol, u32 index = 0) { return m.read32(image.symbol(symbol) + 4 * index); }
    // Runs a scenario from its routine to its return.
    void run(const std::string& scenario)
    {
        ASSERT_TRUE(m.call(image.symbol(scenario), {}, 60000000)) << scenario << " returned";
    }
};

TEST(KernelGuest, EveryVerticalBlankRunsTheChainAndResumesTheLoopIntact)
{
    KernelGuest g;
    const u64 vblanks = exception_entries_total;
    g.run("run_vblank_loop");
    const u32 verified = g.word("verifier_calls");
    EXPECT_GE(verified, 3u) << "several frames passed";
    EXPECT_EQ(g.word("handler_calls"), verified) << "the handler once for each claim";
    EXPECT_EQ(g.word("handler_bad_args"), 0u) << "the handler got the verifier's answer";
    EXPECT_EQ(exception_entries_total - vblanks, verified) << "one exception a frame";
    const u32 loop = g.image.symbol("vblank_loop");
    for (u32 i = 1; i <= verified && i < 64; i++) {
        const u32 pc = g.word("resume_pcs", i);
        EXPECT_TRUE(pc >= loop && pc < loop + 12) << "interrupt " << i << " resumed at 0x" << std::hex << pc;
    }
    for (u32 r = 1; r < 32; r++) {
        if (r == 26)
            continue;
        const u32 expected = r == 25 ? 0 : 0x01010101u * r;
        EXPECT_EQ(g.word("saved_regs", r), expected) << "register " << r;
    }
    EXPECT_EQ(g.word("saved_regs", 32), 0x5A5A0001u) << "HI";
    EXPECT_EQ(g.word("saved_regs", 33), 0xA5A50002u) << "LO";
}

// The kernel resumes an interrupted GTE command after it; the program has not run it yet, so the
// interrupt check goes back to it (interpreted) or the body goes on there (compiled), and each pass
// squares IR1 once.
void expect_gte_command_once(bool compiled_guest)
{
    KernelGuest g(compiled_guest);
    const u64 interpreted = g_dirty_ram_insns_run;
    g.run("run_gte_loop");
    if (compiled_guest) {
        EXPECT_EQ(g_dirty_ram_insns_run, interpreted) << "the program ran compiled";
    }
    const u32 command = g.image.symbol("gte_command");
    u32 over_command = 0;
    const u32 verified = g.word("verifier_calls");
    for (u32 i = 1; i <= verified && i < 64; i++)
        over_command += g.word("resume_pcs", i) == command + 4;
    EXPECT_GE(verified, 2u);
    EXPECT_GT(over_command, 0u) << "an interrupt came at the command and the kernel stepped over it";
    EXPECT_EQ(g.word("gte_misses"), 0u) << "every pass squared IR1 exactly once";
}

TEST(KernelGuest, AnInterruptBeforeAGteCommandRunsTheCommandOnceInterpreted) { expect_gte_command_once(false); }

TEST(KernelGuest, AnInterruptBeforeAGteCommandRunsTheCommandOnceCompiled) { expect_gte_command_once(true); }

TEST(KernelGuest, SystemCallsThroughTheCoreAndTheKernel)
{
    KernelGuest g;
    g.run("run_syscalls");
    EXPECT_EQ(g.word("syscall_results", 0), 1u) << "a0 = 1 returns the old enable";
    EXPECT_EQ(g.word("syscall_results", 1), 0u) << "no vertical blank handled while disabled";
    EXPECT_EQ(g.word("syscall_results", 2) & 1, 1u) << "the vertical blank waited";
    EXPECT_EQ(g.word("syscall_results", 3), 1u) << "a0 = 2 lets the waiting vertical blank in";
    EXPECT_EQ(g.word("syscall_results", 4), 0x12345678u) << "a0 = 0 resumed after the instruction";
    EXPECT_EQ(g.word("syscall_results", 5), 0x12345678u) << "a0 = 4 resumed after the instruction";
    EXPECT_EQ(g.word("syscall_results", 6), 0x4000u) << "a0 = 4 delivered (0xF0000010, 0x4000)";
}

TEST(KernelGuest, TheDispatcherTurnsTheVerticalBlankIntoEvents)
{
    KernelGuest g;
    const u64 vblanks = exception_entries_total;
    g.run("run_dispatcher_events");
    const u32 frames = static_cast<u32>(exception_entries_total - vblanks);
    EXPECT_GE(frames, 3u);
    EXPECT_EQ(g.word("event_handler_calls"), frames) << "the calling block's handler once a frame";
    EXPECT_EQ(g.word("event_results", 0), 0x4000u) << "the marking block delivered";
    EXPECT_EQ(g.word("event_results", 1), 0x2000u) << "the calling block stays enabled";
    EXPECT_EQ(g.word("event_results", 2), 0x2000u) << "re-armed";
    EXPECT_EQ(g.word("event_results", 3), 0x2000u);
}

TEST(KernelGuest, AnInterruptedDelayGoesOnFromItsLoopHead)
{
    KernelGuest g;
    g.run("run_delay");
    const u32 verified = g.word("verifier_calls");
    EXPECT_GE(verified, 2u) << "several frames passed";
    u32 at_loop_head = 0;
    for (u32 i = 1; i <= verified && i < 64; i++) {
        const u32 pc = g.word("resume_pcs", i);
        at_loop_head += pc == kernel::DELAY_PASS;
        if (pc >= kernel::DELAY && pc < kernel::DELAY + 0x3C) {
            EXPECT_TRUE(pc == kernel::DELAY_PASS || pc == kernel::DELAY + 0x34) << "resumed at 0x" << std::hex << pc;
        }
    }
    EXPECT_GE(at_loop_head, 2u) << "the interrupts came in at the end of a pass";
    EXPECT_EQ(g.word("delay_results", 0), 0u) << "v0";
    EXPECT_EQ(g.word("delay_results", 1), 0xFFFFFFFFu) << "the counter ran out";
    EXPECT_EQ(g.word("delay_results", 2), 400000u) << "a0 kept";
}

// Timer 1 and then the vertical blank through the root counters, with the real timer and vertical
// blank raising them: each interrupt delivers the counter's event, and its handler clears that source
// alone and ends the exception, so the walk never reaches slot 2 and the other source stays pending;
// with the vertical blank's fast acknowledge off, the walk goes on to slot 2 after each event.
TEST(KernelGuest, TheRootCountersTurnTimerAndVerticalBlankInterruptsIntoEvents)
{
    KernelGuest g;
    const u64 entries = exception_entries_total;
    g.run("run_root_counters");
    EXPECT_EQ(g.word("counter_results", 0), 1u) << "timer 1 programmed (a0 = 0xF2000001)";
    EXPECT_EQ(g.word("counter_results", 1), 1u) << "timer 1 enabled";
    const u32 timer_events = g.word("counter_results", 2);
    EXPECT_GE(timer_events, 3u) << "the timer reached its target several times";
    EXPECT_EQ(g.word("counter_results", 3), 0u) << "no walk went past the counters' records";
    EXPECT_EQ(g.word("counter_results", 4) & 0x01, 0x01u) << "the vertical blank, masked, still pending";
    EXPECT_EQ(g.word("counter_results", 5), 0u) << "counter 3 enabled, answering 0";
    const u32 vblank_events = g.word("counter_results", 6);
    EXPECT_GE(vblank_events, 2u);
    EXPECT_EQ(g.word("counter_results", 7), 0u);
    EXPECT_EQ(g.word("counter_results", 8) & 0x20, 0x20u) << "timer 1, disabled, still pending";
    EXPECT_EQ(g.word("counter_results", 9), 1u) << "the fast acknowledge was on";
    const u32 unacknowledged = g.word("counter_results", 10);
    EXPECT_GE(unacknowledged, 2u);
    EXPECT_EQ(g.word("counter_results", 11), unacknowledged) << "with it off, every walk went on to slot 2";
    EXPECT_EQ(exception_entries_total - entries, timer_events + vblank_events + unacknowledged)
        << "one event an exception";
}

}  // namespace
