// The RAM-code dispatch: which addresses it takes, how a run ends (control transfers, the stop PC,
// kernel code, the instruction guard, leaving for compiled code), what an unsupported word mid-run does,
// interrupts inside a run, and compiled game text whose words were overwritten.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "compiled_twins.h"
#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/load_timing.h"
#include "core/service_mods.h"
#include "devices/interrupts.h"
#include "devices/timers.h"
#include "execution/bios_hle.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "execution/game_text.h"
#include "execution/interpreter.h"
#include "execution/interrupt_check.h"
#include "execution/interrupt_diag.h"
#include "execution/traps.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "psx_ram_store.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

constexpr u32 kCaller = 0x80001000;
constexpr u32 kCode = 0x80020000;

class DirtyRam : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        cpu.cop0[PSX_COP0_SR] = 0;  // BEV clear: exceptions enter the RAM vector
        cpu.gpr[kSp] = 0x801FFF00;
        cpu.gpr[kRa] = kCaller;
        saved_text_lo = g_text_image_lo;
        saved_floor = g_overlay_region_floor;
    }
    void TearDown() override
    {
        g_text_image_lo = saved_text_lo;
        g_overlay_region_floor = saved_floor;
        psx_game_text_set_tables(nullptr);
    }

    GuestImage load(const char* name)
    {
        GuestImage image;
        std::string error;
        EXPECT_TRUE(guest_image_load(name, &image, &error)) << error;
        guest_image_place_in_ram(image);
        guest_image_mark_as_code(image);
        return image;
    }

    TempDir dir;
    CPUState cpu;
    u32 saved_text_lo = 0, saved_floor = 0;
};

TEST_F(DirtyRam, ReservedWordMidRunRaisesTheExceptionAndTheGuestGoesOn)
{
    GuestImage image = load("reserved_insn");
    psx_dispatch_call(&cpu, image.symbol("_start"), kCaller);
    EXPECT_EQ(cpu.next_pc, 0u) << "the program returned to its caller";
    EXPECT_EQ(guest_ram_word(image.symbol("ri_cause")) & 0x8000007Cu, 10u << 2) << "ExcCode RI, not in a delay slot";
    EXPECT_EQ(guest_ram_word(image.symbol("ri_epc")), image.symbol("ri_word"));
    EXPECT_EQ(guest_ram_word(image.symbol("ri_after")), 3u) << "execution went on after the word";
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, image.symbol("ri_word"));
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
}

TEST_F(DirtyRam, ReservedWordInADelaySlotNamesTheBranch)
{
    // addiu t0, zero, 7; beq zero, zero, +8; COP3; ...
    guest_words_place_as_code(kCode, {0x24080007, 0x10000002, 0x4C000000, 0, 0});
    const u64 midblock = g_dirty_ram_unsupported_midblock;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(cpu.next_pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode + 4);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x8000007Cu, 0x80000000u | (10u << 2));
    EXPECT_EQ(cpu.gpr[kT0], 7u) << "the instruction before stands";
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock + 1);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry, kCode);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insns, 1u);
}

TEST_F(DirtyRam, UnsupportedFirstWordIsNotTaken)
{
    guest_words_place_as_code(kCode, {0x4C000000});
    cpu.next_pc = 0x1234;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 0) << "the dispatcher searches on and reports it";
    EXPECT_EQ(cpu.next_pc, 0x1234u);
    EXPECT_EQ(g_dirty_interp_active, 0) << "the status words are restored";
}

// In the text window the interpreter runs a target whose compiled code may not run, so its first word is
// the guest's as any other: a reserved word there raises the exception, as the compiled twin does.
TEST_F(DirtyRam, UnsupportedFirstWordInTheTextWindowRaisesTheException)
{
    g_text_image_lo = 0x1C8000;
    g_overlay_region_floor = 0x1E0800;
    psx_store_le32(ram + 0x1D0000, 0x4C000000);  // COP3
    ASSERT_EQ(psx_game_text_native_ok(0x801D0000), 0);
    const u64 midblock = g_dirty_ram_unsupported_midblock;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x801D0000, 0), 1);
    EXPECT_EQ(cpu.next_pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x801D0000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x8000007Cu, 10u << 2) << "ExcCode RI, not in a delay slot";
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, 0x801D0000u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock) << "no run stopped after a word";
}

// No instruction starts at an odd address: the interpreter takes no such target, and the dispatcher
// ends in its misaligned-target report.
TEST_F(DirtyRam, MisalignedTargetsAreLeftToTheDispatchersReport)
{
    guest_words_place_as_code(kCode, {0x24080007, 0x00000000});
    cpu.next_pc = 0x1234;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode + 1, 0), 0);
    EXPECT_EQ(cpu.next_pc, 0x1234u);
    EXPECT_EQ(g_dirty_interp_active, 0) << "the status words are restored";

    TempDir crash_dir;
    std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(crash_dir.path().c_str()), 0);
    EXPECT_EXIT(psx_dispatch(&cpu, kCode + 1), testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80020001");
    ASSERT_EQ(chdir(here.c_str()), 0);
}

// Mid-run, a branch or jump in a delay slot takes its step only and the run goes on where the transfer
// before it leads.
TEST_F(DirtyRam, ControlTransferInADelaySlotMidRunTakesItsStepOnly)
{
    // addiu t0, zero, 7; beq zero, zero, +8; jal 0x80030000; addiu t0, t0, 1; addiu t1, zero, 5; jr ra; nop
    guest_words_place_as_code(kCode, {0x24080007, 0x10000002, 0x0C00C000, 0x25080001, 0x24090005, 0x03E00008, 0});
    const u64 midblock = g_dirty_ram_unsupported_midblock;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(cpu.next_pc, kCaller) << "the branch went to its target, which returned";
    EXPECT_EQ(cpu.gpr[kRa], kCaller) << "the jal in the slot wrote no link";
    EXPECT_EQ(cpu.gpr[kT0], 7u) << "the word the branch passed over did not run";
    EXPECT_EQ(cpu.gpr[kT1], 5u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock) << "nothing was unsupported";
}

// A jump to 0 ends the run with its reason and no interrupt check at 0, even where the run's exit would check:
// an interrupt taken there would resume at 0. The guest lets an interrupt through just before the jump.
TEST_F(DirtyRam, JumpToZeroStopsTheRunWithoutACheck)
{
    // lui t2, 0x1F80; sw t3, 0x1074(t2) (I_MASK); jr t0 (0); nop
    guest_words_place_as_code(kCode, {0x3C0A1F80, 0xAD4B1074, 0x01000008, 0});
    psx_write_word(0x1F801074, 0);
    psx_irq_raise(PSX_IRQ_DMA, 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.cop0[PSX_COP0_EPC] = 0x1234;
    cpu.gpr[kT0] = 0;
    cpu.gpr[kT3] = 1u << PSX_IRQ_DMA;
    g_dirty_ram_insns_run += 1u << 20;  // long past the last exit check
    const u64 delivered = g_irq_deliver_count;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(cpu.next_pc, 0u);
    EXPECT_EQ(g_irq_deliver_count, delivered) << "nothing taken at 0";
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x1234u);
    ASSERT_NE(psx_guest_stop_reason(), nullptr);
    EXPECT_STREQ(psx_guest_stop_reason(), "guest jump to 0x00000000 from 0x80020008");
    psx_write_word(0x1F801074, 0);
    i_stat = 0;
}

TEST_F(DirtyRam, ExceptionSentinelOutsideAHandlerEndsTheLoopOrResumes)
{
    const u64 reached = g_sentinel_reach_dirty;
    cpu.next_pc = 0x1234;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048, 0), 1);
    EXPECT_EQ(cpu.next_pc, 0u);
    EXPECT_EQ(g_sentinel_reach_dirty, reached + 1);

    g_async_rfe_resume_pc = 0x80020010;
    const u64 fired = g_async_rfe_fire_count;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048, 0), 1);
    EXPECT_EQ(cpu.next_pc, 0x80020010u) << "a pending resume PC is where the guest goes on";
    EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
    g_async_rfe_resume_pc = 0;
}

TEST_F(DirtyRam, RamCodeAndUncompiledTextAreTakenCleanKernelRamIsNot)
{
    g_text_image_lo = 0x1C8000;
    g_overlay_region_floor = 0x1E0800;
    // Never written, outside the kernel's RAM and the text image: RAM code. Two NOPs, then jr ra; nop.
    psx_store_le32(ram + 0x12008, 0x03E00008);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x00012000, 0), 1);
    EXPECT_EQ(cpu.next_pc, kCaller);
    // Game text with no intact compiled function runs here too.
    psx_store_le32(ram + 0x1D0000, 0x03E00008);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x801D0000, 0), 1);
    EXPECT_EQ(cpu.next_pc, kCaller);
    // Clean kernel RAM belongs to the compiled kernel; nothing outside RAM is ever taken.
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80003000, 0), 0);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0xBFC00000, 0), 0);
    // A word that cannot be an instruction is not taken even where RAM is code.
    psx_store_le32(ram + 0x14000, 0xFFFFFFFF);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80014000, 0), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFF), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFD), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x4C000000), 0) << "COP3";
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x04020000), 0) << "REGIMM rt 2";
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x00000005), 0) << "SPECIAL 0x05";
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x00000000), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x04110000), 1) << "BGEZAL";
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xE8000000), 1) << "SWC2";
}

TEST_F(DirtyRam, ARunThatNeverLeavesYieldsAfterAMillionInstructions)
{
    // loop: addiu t0, t0, 1; beq zero, zero, loop; nop
    constexpr u32 kLoop = 0x80024000;
    guest_words_place_as_code(kLoop, {0x25080001, 0x1000FFFE, 0});
    cpu.gpr[kT0] = 0;
    const u64 yields = g_dirty_ram_guard_yields;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kLoop, 0), 1);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
    EXPECT_EQ(cpu.gpr[kT0], 500000u) << "a million instructions: addiu and beq half a million times";
    EXPECT_EQ(cpu.next_pc, kLoop) << "the dispatcher re-enters at the loop's next instruction";
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");

    // The re-entry continues the run: one more dispatch of the address, no new block entry.
    const DirtyRamPcEntry* row = nullptr;
    for (const DirtyRamPcEntry& e : g_dirty_ram_pc_table)
        if (e.pc == (kLoop & PSX_PHYS_MASK))
            row = &e;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dispatches, 1u);
    EXPECT_EQ(row->block_entries, 1u);
    EXPECT_EQ(row->instructions, 1000000u);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kLoop, 0), 1);
    EXPECT_EQ(row->dispatches, 2u);
    EXPECT_EQ(row->block_entries, 1u) << "a run that starts where the last ended is a continuation";
}

// The dispatch-target map, which automatic capture hands to the overlay compile as function entries.
bool marked(u32 address)
{
    const u32 p = address & PSX_PHYS_MASK;
    return ((g_dirty_ram_dispatch_pc_bitmap[p >> 7] >> ((p >> 2) & 31)) & 1) != 0;
}
void clear_marks_of_page(u32 address)
{
    std::fill_n(&g_dirty_ram_dispatch_pc_bitmap[((address & PSX_PHYS_MASK) >> 12) * 32], 32, 0u);
}

// Where a guard yield goes on is no entry: marked as one, it would become a function of its own in the
// overlay compile, and a loop cut there would leave module code for the dispatcher on every pass. A
// dispatch there that resumes nothing is marked as any other.
TEST_F(DirtyRam, TheGuardsResumePointIsNoDispatchTarget)
{
    // loop: addiu t0, t0, 1; addiu t1, t1, 1; beq zero, zero, loop; nop (three steps a pass)
    constexpr u32 kLoop = 0x80025000;
    guest_words_place_as_code(kLoop, {0x25080001, 0x25290001, 0x1000FFFD, 0});
    clear_marks_of_page(kLoop);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kLoop, 0), 1);
    ASSERT_EQ(cpu.next_pc, kLoop + 4) << "a million steps end one step into a pass";
    EXPECT_EQ(dirty_ram_dispatch(&cpu, cpu.next_pc, 0), 1);
    ASSERT_EQ(cpu.next_pc, kLoop + 8);
    EXPECT_TRUE(marked(kLoop));
    EXPECT_FALSE(marked(kLoop + 4));
    EXPECT_FALSE(marked(kLoop + 8)) << "not yet dispatched";
    cpu.gpr[kRa] = kCaller;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kLoop + 4, 0), 1) << "a dispatch that is no resume";
    EXPECT_TRUE(marked(kLoop + 4));
}

// A handler that returns to another thread moves the guest to that thread's resume point, where it was
// interrupted: no entry, or the overlay compile would cut both threads' loops there. The other thread's
// first word, run for the first time from the switch, is one. Interpreted, the routine's loop still ends
// with the sum it computes uninterrupted.
TEST_F(DirtyRam, AThreadSwitchInAHandlerResumesWithoutMarkingADispatchTarget)
{
    GuestImage image = load("irq_resume");
    clear_marks_of_page(image.base);
    constexpr u32 kPasses = 2000;
    cpu.gpr[kA0] = kPasses;
    psx_dispatch_call(&cpu, image.symbol("_start"), kCaller);
    u32 sum = 0;
    for (u32 a = kPasses; a != 0; a--) {
        sum += a;
        sum ^= sum << 3;
        sum ^= sum >> 7;
    }
    EXPECT_EQ(guest_ram_word(image.symbol("irq_resume_sum")), sum);
    EXPECT_GT(guest_ram_word(image.symbol("irq_resume_taken")), 8u) << "the counter interrupted both loops";
    EXPECT_TRUE(marked(image.symbol("_start")));
    EXPECT_TRUE(marked(image.symbol("irq_resume_other"))) << "the new thread's first word starts code";
    EXPECT_FALSE(marked(image.symbol("irq_resume_loop"))) << "where the routine was interrupted";
    EXPECT_FALSE(marked(image.symbol("irq_resume_other_loop"))) << "where the other thread was interrupted";
}

// The kernel's handler returns from a system call to the word after it, which goes on with the caller's
// code: no entry either.
TEST_F(DirtyRam, TheReturnFromASystemCallIsNoDispatchTarget)
{
    // The vector: j 0x80000100; nop. There: mfc0 k0, EPC; nop; addiu k0, k0, 4; jr k0; rfe
    guest_words_place_as_code(0x80000080, {0x08000040, 0});
    guest_words_place_as_code(0x80000100, {0x401A7000, 0, 0x275A0004, 0x03400008, 0x42000010});
    // addiu a0, zero, 7; syscall; addiu t0, t0, 1; jr ra; nop
    constexpr u32 kCall = kCode + 0x400;
    guest_words_place_as_code(kCall, {0x24040007, 0x0000000C, 0x25080001, 0x03E00008, 0});
    clear_marks_of_page(kCall);
    cpu.gpr[kT0] = 0;
    psx_dispatch_call(&cpu, kCall, kCaller);
    EXPECT_EQ(cpu.gpr[kT0], 1u) << "the caller's code went on after the call";
    EXPECT_TRUE(marked(kCall));
    EXPECT_FALSE(marked(kCall + 8));
}

TEST_F(DirtyRam, KernelRamRunsOneBlockPerCall)
{
    // 0x2000: addiu t0, zero, 1; j 0x2010; addiu t1, zero, 2; addiu t2, zero, 3; (0x2010) addiu t3, zero, 4
    guest_words_place_as_code(0x80002000, {0x24080001, 0x08000804, 0x24090002, 0x240A0003, 0x240B0004});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80002000, 0), 1);
    EXPECT_EQ(cpu.next_pc, 0x80002010u);
    EXPECT_EQ(cpu.gpr[kT1], 2u) << "the delay slot ran";
    EXPECT_EQ(cpu.gpr[kT2], 0u);
    EXPECT_EQ(cpu.gpr[kT3], 0u) << "the run ended at the jump";
}

TEST_F(DirtyRam, StopPcEndsAStraightRun)
{
    guest_words_place_as_code(kCode, {0x24080001, 0x24090002, 0x240A0003});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kCode + 8), 1);
    EXPECT_EQ(cpu.next_pc, kCode + 8);
    EXPECT_EQ(cpu.gpr[kT1], 2u);
    EXPECT_EQ(cpu.gpr[kT2], 0u);
}

TEST_F(DirtyRam, AStraightRunMarksEveryWordItRunsAndNoOther)
{
    // Twenty words from the 25th of a map word on, so the marks go on into the next map word.
    const u32 start = kCode + 0x60, words = 20, stop = start + 4 * words;
    for (u32 i = 0; i < words; i++)
        guest_words_place_as_code(start + 4 * i, {0x25080001});  // addiu t0, t0, 1
    const u32 page = (kCode & PSX_PHYS_MASK) >> 12;
    std::fill_n(&g_dirty_ram_exec_pc_bitmap[page * 32], 32, 0u);
    cpu.gpr[kT0] = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, start, stop), 1);
    ASSERT_EQ(cpu.gpr[kT0], words);
    for (u32 a = start - 8; a < stop + 8; a += 4) {
        const u32 p = a & PSX_PHYS_MASK;
        const bool marked = (g_dirty_ram_exec_pc_bitmap[p >> 7] >> ((p >> 2) & 31)) & 1;
        EXPECT_EQ(marked, a >= start && a < stop) << std::hex << a;
    }
    EXPECT_TRUE((g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31)) & 1);
    EXPECT_EQ(psx_ram_plain_store_at(start), nullptr) << "a store into the page that ran takes the bus";
}

TEST_F(DirtyRam, RecursionGuardTripsAboveTheLimit)
{
    guest_words_place_as_code(kCode, {0x03E00008, 0});  // jr ra; nop
    g_psx_dispatch_depth = 256;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1) << "256 is the default limit itself";
    g_psx_dispatch_depth = 257;
    TempDir crash_dir;
    std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(crash_dir.path().c_str()), 0);
    EXPECT_EXIT(dirty_ram_dispatch(&cpu, kCode, 0), testing::ExitedWithCode(1), "dispatch recursion guard tripped");
    ASSERT_EQ(chdir(here.c_str()), 0);
    g_psx_dispatch_depth = 0;
}

TEST_F(DirtyRam, InterruptAtABranchTargetIsTakenAndTheLoopGoesOn)
{
    GuestImage image = load("irq_loop");
    psx_write_word(0x1F801074, 1u << PSX_IRQ_DMA);
    psx_irq_raise(PSX_IRQ_DMA, 0);
    const u64 delivered = g_irq_deliver_count;
    psx_dispatch_call(&cpu, image.symbol("_start"), kCaller);
    EXPECT_EQ(cpu.next_pc, 0u);
    EXPECT_EQ(g_irq_deliver_count, delivered + 1);
    EXPECT_EQ(guest_ram_word(image.symbol("irq_taken")), 1u);
    EXPECT_EQ(guest_ram_word(image.symbol("irq_epc")), image.symbol("irq_loop_top"))
        << "taken at the first branch target after interrupts were enabled";
    EXPECT_EQ(guest_ram_word(image.symbol("irq_loop_count")), 100u) << "the interrupted loop finished";
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_DMA), 0u) << "the handler acknowledged it";
    EXPECT_EQ(cpu.gpr[kSp], 0x801FFF00u);
}

// The physical targets a recording hook was shown; it handles none of them.
std::vector<u32> s_hook_seen;
int record_hook(CPUState*, u32 phys)
{
    s_hook_seen.push_back(phys);
    return 0;
}

u64 dispatches_of(u32 pc)
{
    for (const DirtyRamPcEntry& e : g_dirty_ram_pc_table)
        if (e.pc == (pc & PSX_PHYS_MASK))
            return e.dispatches;
    return 0;
}

// A jump from RAM code into clean game text with no compiled row goes on in the same run only while no
// hook that the dispatcher tries first is set; with one set, the target goes back through the dispatcher.
TEST_F(DirtyRam, JumpIntoCleanTextGoesBackThroughTheDispatcherOnlyWhenAHookIsSet)
{
    struct Case {
        const char* name;
        u32* flag;                     // set to 1 for the case, or null
        int (**hook)(CPUState*, u32);  // set to the recording hook for the case, or null
    };
    const Case cases[] = {
        {"no hook", nullptr, nullptr},
        {"guest-function hook", &g_psx_mod_guest_functions, nullptr},
        {"BIOS hook", nullptr, &g_psx_bios_hle_hook},
        {"function override", nullptr, &g_psx_func_override_hook},
    };
    g_text_image_lo = 0x1C8000;
    g_overlay_region_floor = 0x1E0800;
    // Text without rows on the targets' pages, one a case: the tables as linked, without the compiled image
    // and with those pages' rows taken out of the index.
    const u32 pages = static_cast<u32>(std::size(cases));
    u32 target = 0x801D0000;
    PsxGameTextTables no_image = *psx_game_text_tables();
    no_image.image_size = 0;
    std::vector<PsxGameDispatchEntry> rows;
    std::vector<u16> renumber(no_image.dispatch_count + 1, 0);
    for (u32 i = 0; i < no_image.dispatch_count; i++) {
        const u32 a = no_image.dispatch[i].address;
        if (a < target || a >= target + pages * 0x1000) {
            rows.push_back(no_image.dispatch[i]);
            renumber[i + 1] = static_cast<u16>(rows.size());
        }
    }
    std::vector<u16> index(no_image.index, no_image.index + no_image.index_count);
    for (u16& row : index)
        row = renumber[row];
    no_image.dispatch = rows.data();
    no_image.dispatch_count = static_cast<u32>(rows.size());
    no_image.index = index.data();
    psx_game_text_set_tables(&no_image);
    for (u32 i = 0; i < pages; i++)
        ASSERT_FALSE(psx_game_text_page_has_rows(target + i * 0x1000)) << "page " << i << " still has rows";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // RAM code: j target; nop. Clean game text, never written by the guest: addiu t0, zero, 5; jr ra; nop.
        guest_words_place_as_code(kCode, {0x08000000 | ((target >> 2) & 0x03FFFFFF), 0});
        psx_store_le32(ram + (target & PSX_PHYS_MASK), 0x24080005);
        psx_store_le32(ram + (target & PSX_PHYS_MASK) + 4, 0x03E00008);
        ASSERT_FALSE(dirty_ram_is_dirty(target));
        ASSERT_FALSE(psx_game_text_page_has_rows(target));
        cpu.gpr[kT0] = 0;
        cpu.gpr[kRa] = kCaller;
        s_hook_seen.clear();
        const u32 saved_flag = c.flag ? *c.flag : 0;
        int (*saved_hook)(CPUState*, u32) = c.hook ? *c.hook : nullptr;
        if (c.flag)
            *c.flag = 1;
        if (c.hook)
            *c.hook = record_hook;
        psx_direct_watch_refresh();
        const u64 before = dispatches_of(target);
        psx_dispatch_call(&cpu, kCode, kCaller);
        if (c.flag)
            *c.flag = saved_flag;
        if (c.hook)
            *c.hook = saved_hook;
        psx_direct_watch_refresh();

        EXPECT_EQ(cpu.next_pc, 0u) << "the guest returned to its caller";
        EXPECT_EQ(cpu.gpr[kT0], 5u) << "the clean text ran";
        const bool hooked = c.flag || c.hook;
        EXPECT_EQ(dispatches_of(target) - before, hooked ? 1u : 0u) << "dispatches of the clean target";
        if (c.hook) {
            EXPECT_NE(std::find(s_hook_seen.begin(), s_hook_seen.end(), target & PSX_PHYS_MASK), s_hook_seen.end())
                << "the hook was shown the clean target";
        }
        target += 0x1000;  // a fresh page each time, so no case sees another's marks
    }
    psx_game_text_set_tables(nullptr);
}

// What a run leaves behind that its control transfers decide: the guest's state and clock, the counts, the
// dispatch ring's entries (cycles from the run's start) and the dispatch-target and executed-word maps of
// the code's page.
struct RunTrace {
    u32 t0 = 0, next_pc = 0;
    u64 cycles = 0, insns = 0, window_insns = 0;
    std::vector<std::vector<u64>> ring;
    std::vector<u32> maps;
    bool operator==(const RunTrace&) const = default;
};

RunTrace run_traced(CPUState& cpu, u32 code)
{
    const u32 page = (code & PSX_PHYS_MASK) >> 12;
    std::fill_n(&g_dirty_ram_dispatch_pc_bitmap[page * 32], 32, 0u);
    std::fill_n(&g_dirty_ram_exec_pc_bitmap[page * 32], 32, 0u);
    cpu.gpr[kT0] = 7;
    cpu.gpr[kT1] = 50;
    cpu.gpr[kRa] = kCaller;
    fntrace_rings_arm(1);  // the dispatch ring, as its reader arms it
    const u64 start = psx_get_cycle_count(), insns = g_dirty_ram_insns_run, seq = g_disp_tail_seq;
    const u64 window_insns = g_dirty_ram_window_insns;
    psx_dispatch_call(&cpu, code, kCaller);
    fntrace_rings_arm(0);
    RunTrace t;
    t.t0 = cpu.gpr[kT0];
    t.next_pc = cpu.next_pc;
    t.cycles = psx_get_cycle_count() - start;
    t.insns = g_dirty_ram_insns_run - insns;
    t.window_insns = g_dirty_ram_window_insns - window_insns;
    EXPECT_LE(g_disp_tail_seq - seq, kPsxDispatchTailEntries);
    for (u64 k = seq; k < g_disp_tail_seq; k++) {
        const PsxDispatchTailEntry& e = g_disp_tail[k & (kPsxDispatchTailEntries - 1)];
        t.ring.push_back({e.cycle - start, e.target, e.ra, e.sp});
    }
    t.maps.assign(&g_dirty_ram_dispatch_pc_bitmap[page * 32], &g_dirty_ram_dispatch_pc_bitmap[page * 32 + 32]);
    t.maps.insert(t.maps.end(), &g_dirty_ram_exec_pc_bitmap[page * 32], &g_dirty_ram_exec_pc_bitmap[page * 32 + 32]);
    return t;
}

// A loop's branches within a straight run's page go on in the run itself unless every interrupt check is
// watched, when each goes back to the run loop and its full check: both ways leave the same trace, for
// RAM code and for clean game text, whose every taken branch is recorded as a dispatch. The second loop's
// branches go to three targets in turn, each of which the dispatch-target map must show; the third's code
// jumps into its page through another segment, whose words the run goes on with.
TEST_F(DirtyRam, BranchesWithinAPageLeaveTheTraceOfTheRunLoop)
{
    // addiu t0, zero, 0; loop: addiu t0, t0, 1; bne t0, t1, loop; nop; jr ra; nop
    const std::vector<u32> one_target = {0x24080000, 0x25080001, 0x1509FFFE, 0, 0x03E00008, 0};
    // addiu t0, zero, 0; loop: addiu t0, t0, 1; andi t2, t0, 1; beq t2, zero, skip; nop; addiu t3, t3, 1;
    // skip: bne t0, t1, loop; nop; jr ra; nop
    const std::vector<u32> three_targets = {0x24080000, 0x25080001, 0x310A0001, 0x11400002, 0,
                                            0x256B0001, 0x1509FFFA, 0,          0x03E00008, 0};
    // addiu t0, zero, 0; lui t2, 0x0002; ori t2, t2, 0x0614; jr t2 (the loop below, through the page's
    // KUSEG spelling); nop; loop: addiu t0, t0, 1; bne t0, t1, loop; nop; jr ra; nop
    const std::vector<u32> other_spelling = {0x24080000, 0x3C0A0002, 0x354A0614, 0x01400008, 0,
                                             0x25080001, 0x1509FFFE, 0,          0x03E00008, 0};
    g_text_image_lo = 0x1C8000;
    g_overlay_region_floor = 0x1E0800;
    struct Case {
        const char* name;
        u32 address;
        bool clean_text;
        const std::vector<u32>& code;
        u64 insns;
    };
    const Case cases[] = {
        {"RAM code", kCode + 0x7E0, false, one_target, 1 + 3 * 50 + 2},
        {"clean game text", 0x801D47E0, true, one_target, 1 + 3 * 50 + 2},
        {"RAM code, three targets", kCode + 0x700, false, three_targets, 1 + 25 * 7 + 25 * 6 + 2},
        {"clean game text, three targets", 0x801D4700, true, three_targets, 1 + 25 * 7 + 25 * 6 + 2},
        {"RAM code, a jump into the page's other spelling", kCode + 0x600, false, other_spelling, 5 + 3 * 50 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (u32 i = 0; i < c.code.size(); i++) {
            if (c.clean_text)
                psx_store_le32(ram + (c.address & PSX_PHYS_MASK) + 4 * i, c.code[i]);
            else
                guest_words_place_as_code(c.address + 4 * i, {c.code[i]});
        }
        ASSERT_EQ(dirty_ram_is_dirty(c.address) != 0, !c.clean_text);
        run_traced(cpu, c.address);  // the first run's dispatcher routes are made and kept
        const RunTrace in_run = run_traced(cpu, c.address);
        g_psx_irq_checks_watched = 1;
        psx_irq_check_special_refresh();
        const RunTrace by_loop = run_traced(cpu, c.address);
        g_psx_irq_checks_watched = 0;
        psx_irq_check_special_refresh();
        EXPECT_EQ(in_run.t0, 50u);
        EXPECT_EQ(in_run.insns, c.insns);
        EXPECT_EQ(in_run.window_insns, c.clean_text ? c.insns : 0) << "the steps in the text window";
        EXPECT_EQ(in_run.ring.size() >= 50, c.clean_text) << "a clean text branch is a dispatch";
        EXPECT_TRUE(in_run == by_loop);
    }
}

// The steps counted apart for the text window are those whose own address lies in it: a loop of clean
// text whose return lies past the window's end, in the same RAM page, counts its return apart, whether
// the loop's branches go on in the run or each goes back to the run loop.
TEST_F(DirtyRam, OnlyStepsAtTextWindowAddressesCountAsTheWindows)
{
    g_text_image_lo = 0x1C8000;
    g_overlay_region_floor = 0x1E0800;
    // addiu t0, zero, 0; loop: addiu t0, t0, 1; bne t0, t1, loop; nop; (the window's end) jr ra; nop
    constexpr u32 kAtEnd = 0x801E07F0;
    const u32 code[] = {0x24080000, 0x25080001, 0x1509FFFE, 0, 0x03E00008, 0};
    for (u32 i = 0; i < std::size(code); i++)
        psx_store_le32(ram + (kAtEnd & PSX_PHYS_MASK) + 4 * i, code[i]);
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "every check watched" : "checks answered in the run");
        g_psx_irq_checks_watched = watched ? 1 : 0;
        psx_irq_check_special_refresh();
        const RunTrace t = run_traced(cpu, kAtEnd);
        g_psx_irq_checks_watched = 0;
        psx_irq_check_special_refresh();
        EXPECT_EQ(t.t0, 50u);
        EXPECT_EQ(t.insns, 1 + 3 * 50 + 2u);
        EXPECT_EQ(t.window_insns, 1 + 3 * 50u) << "the return and its slot lie past the window's end";
    }
}

// At a transfer the run leaves the cycle batch open for the quick interrupt check where committing it would
// reach no device. Every check must still see the devices as a full check, which commits first, sees them:
// with root counter 2's interrupt raised part way through a loop (pending but masked off in SR, so nothing
// is taken), runs whose checks are all made in full and runs answered in place count the same checks finding
// it pending and finding nothing, whether the batch is held below the deadline or grows past it, as it does
// while a generated function counts.
TEST_F(DirtyRam, QuickChecksAtTransfersSeeTheDevicesAsFullChecksDo)
{
    // addiu t0, zero, 0; loop: addiu t0, t0, 1; bne t0, t1, loop; nop; jr ra; nop
    guest_words_place_as_code(kCode + 0x7E0, {0x24080000, 0x25080001, 0x1509FFFE, 0, 0x03E00008, 0});
    struct Checks {
        u64 entry = 0, pending = 0, nothing = 0;
        bool operator==(const Checks&) const = default;
    };
    auto checks_now = [] {
        Checks c;
        psx_interrupt_check_path_diag(&c.entry, &c.pending, &c.nothing, nullptr, nullptr, nullptr);
        return c;
    };
    auto run = [&](u32 deadline, i32 generated_running, bool watched) {
        psx_icache_reset();
        dirty_ram_irq_ambient_resync_after_restore();  // the entry poll's count starts again
        psx_devices_mmio_sync();
        i_mask = 0x40;
        timers_write(0x1F801128, deadline);
        timers_write(0x1F801124, (1u << 3) | (1u << 4));  // reset at target, IRQ at target, once
        psx_devices_mmio_sync();
        i_stat = 0;
        cpu.cop0[PSX_COP0_SR] = 0x400;  // the counter's line enabled, interrupts off
        cpu.gpr[kT1] = 40;
        cpu.gpr[kRa] = kCaller;
        g_psx_irq_checks_watched = watched ? 1 : 0;
        psx_irq_check_special_refresh();
        g_psx_cyc_bb_defer = generated_running;
        const Checks before = checks_now();
        dirty_ram_dispatch(&cpu, kCode + 0x7E0, 0);
        g_psx_cyc_bb_defer = 0;
        g_psx_irq_checks_watched = 0;
        psx_irq_check_special_refresh();
        Checks after = checks_now();
        EXPECT_EQ(cpu.gpr[kT0], 40u);
        return Checks{after.entry - before.entry, after.pending - before.pending, after.nothing - before.nothing};
    };
    for (i32 generated_running : {0, 1}) {
        for (u32 deadline = 4; deadline < 200; deadline += 3) {
            SCOPED_TRACE(testing::Message()
                         << "deadline " << deadline << ", generated functions " << generated_running);
            const Checks full = run(deadline, generated_running, true), quick = run(deadline, generated_running, false);
            EXPECT_GT(full.entry, 40u) << "a check at every branch";
            EXPECT_TRUE(quick == full) << "pending " << quick.pending << " / " << full.pending << ", nothing "
                                       << quick.nothing << " / " << full.nothing;
        }
    }
}

// Nested code run for a call (a precise slice, say) can leave the unsupported-word flag behind. The run loop
// raises the reserved-instruction exception right after such a call, so a straight run must stop there too
// rather than go on with the words after it.
int run_an_unsupported_word_for_the_call(CPUState* c, u32 phys)
{
    if (phys != 0x100000)
        return 0;
    u32 next = 0;
    exec_one_fetched(c, 0x80100000, 0x4C000000, &next);  // a COP3 word: reported unsupported, nothing raised
    return 1;
}

TEST_F(DirtyRam, AnUnsupportedWordLeftByACallEndsTheRunAtTheCall)
{
    // addiu t1, zero, 1; jal 0x80100000; nop; addiu t0, zero, 5; jr ra; nop
    guest_words_place_as_code(kCode + 0x100, {0x24090001, 0x0C040000, 0, 0x24080005, 0x03E00008, 0});
    cpu.gpr[kT0] = 0;
    auto saved = g_psx_func_override_hook;
    g_psx_func_override_hook = run_an_unsupported_word_for_the_call;
    psx_direct_watch_refresh();
    dirty_ram_dispatch(&cpu, kCode + 0x100, 0);
    g_psx_func_override_hook = saved;
    psx_direct_watch_refresh();
    EXPECT_EQ(cpu.gpr[kT1], 1u);
    EXPECT_EQ(cpu.gpr[kT0], 0u) << "the words after the call must not run";
    EXPECT_EQ(cpu.next_pc, 0x80000080u) << "the exception is raised at the call";
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, 10u) << "reserved instruction";
}

class GameText : public DirtyRam {
protected:
    void SetUp() override
    {
        DirtyRam::SetUp();
        text.install();
    }
    TextFuncTwin text;
};

TEST_F(GameText, IntactTextRunsCompiledOverwrittenTextRunsInTheInterpreter)
{
    cpu.gpr[kA0] = 5;
    psx_dispatch_call(&cpu, 0x801C8400, kCaller);
    EXPECT_EQ(cpu.gpr[kV0], 16u);
    EXPECT_EQ(g_text_func_native_runs, 1) << "the compiled function ran";

    // addiu v0, v0, 1 becomes addiu v0, v0, 2 through a guest store.
    psx_write_word(0x801C840C, 0x24420002);
    ASSERT_EQ(psx_game_text_native_ok(0x801C8400), 0);
    cpu.gpr[kA0] = 5;
    const u64 insns = g_dirty_ram_insns_run;
    psx_dispatch_call(&cpu, 0x801C8400, kCaller);
    EXPECT_EQ(cpu.gpr[kV0], 17u) << "the interpreter ran the words now in RAM";
    EXPECT_EQ(g_text_func_native_runs, 1) << "the compiled function did not run again";
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 4u);
    EXPECT_EQ(cpu.next_pc, 0u);
    EXPECT_EQ(cpu.gpr[kSp], 0x801FFF00u);
}

// The intact-row question is answered 0 in place for a page the row-page map shows empty, so the map must
// follow the rows of tables installed again at the same address, not those they held before.
TEST_F(GameText, TablesInstalledAgainAtTheSameAddressAnswerForTheirNewRows)
{
    static const PsxGameCodeRange ranges[] = {{TextFuncTwin::kEntry, 16}};
    static const PsxGameDispatchEntry rows[] = {{TextFuncTwin::kEntry, 0, 0, 1, text_func_compiled}};
    static const u16 index[4] = {1, 0, 0, 0};
    PsxGameTextTables tables = {TextFuncTwin::kEntry, 0xC, rows, 0, index, 4, ranges, 1, nullptr, 0, 0, 0, ""};
    psx_game_text_set_tables(&tables);
    EXPECT_EQ(psx_game_text_page_has_rows(TextFuncTwin::kEntry), 0);
    EXPECT_EQ(psx_game_text_native_ok(TextFuncTwin::kEntry), 0) << "no row yet";

    tables.dispatch_count = 1;
    psx_game_text_set_tables(&tables);
    EXPECT_EQ(psx_game_text_page_has_rows(TextFuncTwin::kEntry), 1);
    EXPECT_EQ(psx_game_text_native_ok(TextFuncTwin::kEntry), 1) << "the row now held, over intact text";
    EXPECT_EQ(psx_game_text_native_ok_full(TextFuncTwin::kEntry), 1);
    psx_game_text_set_tables(nullptr);
}

}  // namespace KV_TEST_FILE
