// A guest-side exception round trip: the interrupt check enters the kernel's handler with EPC, Cause
// and SR set, the handler returns through RFE, and the interrupted code goes on where it was checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cycles.h"
#include "devices/host_polls.h"
#include "devices/interrupts.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"
#include "execution/interrupt_diag.h"
#include "execution/lockstep.h"
#include "execution/traps.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "support/test_backend.h"

namespace {

constexpr u32 kResume = 0xBFC00710;

struct HandlerSaw {
    int runs;
    u32 epc, cause, sr;
    bool quick_answered;  // the quick check answered a check inside the handler
} s_saw;

// The interrupted code: a branch whose check may deliver, then the rest of the function at its target.
void interrupted_fn(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, kResume);
    psx_cyc_step(cpu, 1u << kV1);
    cpu->gpr[kV1] = 1;
    cpu->next_pc = cpu->gpr[kRa];
    test_fn_exit();
}

// The kernel's handler at 0x80005000: note what it was entered with, acknowledge, mfc0 k0, epc;
// jr k0; rfe.
void handler_fn(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    s_saw.runs++;
    s_saw.epc = cpu->cop0[PSX_COP0_EPC];
    s_saw.cause = cpu->cop0[PSX_COP0_CAUSE];
    s_saw.sr = cpu->cop0[PSX_COP0_SR];
    s_saw.quick_answered = psx_check_interrupts_quick(cpu);
    psx_cyc_step(cpu, 0);
    cpu->write32(0x1F801070, ~i_stat & 0x7FF);  // acknowledge every pending request
    cpu->gpr[kK0] = cpu->cop0[PSX_COP0_EPC];
    u32 target = cpu->gpr[kK0];
    u32& sr = cpu->cop0[PSX_COP0_SR];
    sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);  // rfe in the delay slot
    psx_rfe_mark_escape();
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->next_pc = target;
    test_fn_exit();
}

class InterruptCheck : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        s_saw = {};
        backend.add(0x1FC00700, interrupted_fn);
        backend.add(0x00005000, handler_fn);
        backend.activate();
        // The kernel's jump to its handler at the exception vector: lui k0, 0x8000; addiu k0, k0, 0x5000.
        psx_store_le32(ram + 0x80, 0x3C1A8000);
        psx_store_le32(ram + 0x84, 0x275A5000);
        cpu.cop0[PSX_COP0_SR] = 0x401;  // IEc and IM2, BEV clear
        cpu.gpr[kRa] = 0;               // the function's return ends the dispatch
    }
    TempDir dir;
    CPUState cpu;
    TestBackend backend;
};

TEST_F(InterruptCheck, PendingInterruptRoundTripsThroughTheHandler)
{
    i_mask = 1u << PSX_IRQ_CDROM;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_dispatch(&cpu, 0xBFC00700);

    EXPECT_EQ(s_saw.runs, 1);
    EXPECT_EQ(s_saw.epc, kResume) << "EPC is the checked resume point";
    EXPECT_EQ(s_saw.cause & 0x7C, 0u) << "ExcCode 0, interrupt";
    EXPECT_TRUE(s_saw.cause & (1u << 10)) << "IP2 mirrors I_STAT & I_MASK";
    EXPECT_EQ(s_saw.sr, 0x404u) << "the mode stack was pushed: IEc off, previous IEc on";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u) << "RFE popped it back";
    EXPECT_EQ(cpu.gpr[kV1], 1u) << "the interrupted code went on after the check";
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_CDROM), 0u);
    EXPECT_EQ(in_exception, 0);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

// The switches that leave every check to the full one, turned on and off as their owners do: while one
// is on, the quick check does not answer; once it is off again, it answers a check with nothing pending.
TEST_F(InterruptCheck, EverySwitchThatNeedsTheFullCheckStopsTheQuickCheckWhileOn)
{
    static PsxCycleWindowSave s_save;
    struct Case {
        const char* what;
        void (*on)();
        void (*off)();
    } cases[] = {
        {"suppressed lockstep records", [] { ls_suppress_begin(); }, [] { ls_suppress_end(); }},
        {"a frozen-time window", [] { ASSERT_EQ(psx_cycle_freeze_begin(&s_save, ~0ull, nullptr), 1); },
         [] { psx_cycle_freeze_end(&s_save); }},
        {"an uncharged window", [] { ASSERT_EQ(psx_cycle_uncharged_begin(&s_save, ~0ull), 1); },
         [] { psx_cycle_uncharged_end(&s_save); }},
        // Generated code answered by the quick check goes on past its blocks' precise-slice gates.
        {"precise slices", [] { psx_precise_slice_set(1); }, [] { psx_precise_slice_set(0); }},
    };
    cpu.cop0[PSX_COP0_SR] = 0x401;
    const int idle_skip = g_idle_skip_enabled;
    g_idle_skip_enabled = 0;  // no idle-loop watch, which the quick check leaves to the full one too
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_irq_fast_maintenance_set(0);
        ASSERT_TRUE(psx_check_interrupts_quick(&cpu));
        c.on();
        EXPECT_FALSE(psx_check_interrupts_quick(&cpu));
        c.off();
        EXPECT_TRUE(psx_check_interrupts_quick(&cpu));
    }

    // A delivered exception: its handler's checks are full ones, and the round trip leaves the quick
    // check answering again.
    i_mask = 1u << PSX_IRQ_CDROM;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_dispatch(&cpu, 0xBFC00700);
    ASSERT_EQ(s_saw.runs, 1);
    EXPECT_FALSE(s_saw.quick_answered);
    EXPECT_TRUE(psx_check_interrupts_quick(&cpu));
    g_idle_skip_enabled = idle_skip;
}

// The quick check counts as the full check's fast paths do, through the refreshes between checks: the
// checks with nothing pending, those with requests masked off in SR, and the checks since the last
// host poll, which leave the 16,384th to the full check that polls.
TEST_F(InterruptCheck, QuickChecksCountAsTheFastPathsAcrossRefreshesUpToThePoll)
{
    static int s_polls;
    static const PsxHostPolls polls = {nullptr, nullptr, nullptr, [](CPUState*, u32) { s_polls++; }, nullptr};
    psx_host_polls_set(&polls);
    s_polls = 0;
    const int idle_skip = g_idle_skip_enabled;
    g_idle_skip_enabled = 0;
    psx_irq_fast_maintenance_set(0x4000 - 4);
    const u64 none0 = psx_irq_quick_none(), sr0 = g_psx_irq_quick_sr;

    EXPECT_TRUE(psx_check_interrupts_quick(&cpu));  // nothing pending
    psx_irq_check_special_refresh();
    EXPECT_TRUE(psx_check_interrupts_quick(&cpu));
    i_mask = 1u << PSX_IRQ_CDROM;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    cpu.cop0[PSX_COP0_SR] = 0x400;  // IEc off: the request is masked off
    EXPECT_TRUE(psx_check_interrupts_quick(&cpu));
    psx_irq_check_special_refresh();
    EXPECT_EQ(psx_irq_quick_none() - none0, 2u);
    EXPECT_EQ(g_psx_irq_quick_sr - sr0, 1u);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x4000 - 1);
    EXPECT_FALSE(psx_check_interrupts_quick(&cpu)) << "the 16,384th check is the full one's";
    EXPECT_EQ(s_polls, 0);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(s_polls, 1);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x4000);
    EXPECT_TRUE(psx_check_interrupts_quick(&cpu)) << "the count to the next poll starts again";
    EXPECT_EQ(g_psx_irq_quick_sr - sr0, 2u);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x4001);

    g_idle_skip_enabled = idle_skip;
    psx_host_polls_set(nullptr);
}

TEST_F(InterruptCheck, MaskedInterruptsStayPending)
{
    struct Case {
        const char* what;
        u32 sr, mask;
    } cases[] = {
        {"IEc clear", 0x400, 1u << PSX_IRQ_CDROM},
        {"IM2 clear", 0x001, 1u << PSX_IRQ_CDROM},
        {"I_MASK clear", 0x401, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.cop0[PSX_COP0_SR] = c.sr;
        i_mask = c.mask;
        psx_irq_raise(PSX_IRQ_CDROM, 0);
        psx_dispatch(&cpu, 0xBFC00700);
        EXPECT_EQ(s_saw.runs, 0) << c.what;
        EXPECT_TRUE(i_stat & (1u << PSX_IRQ_CDROM)) << c.what;
        EXPECT_EQ(cpu.gpr[kV1], 1u) << c.what;
    }
}

TEST_F(InterruptCheck, SoftwareInterruptIsDeliveredWithoutARequest)
{
    cpu.cop0[PSX_COP0_SR] = 0x101;
    cpu.cop0[PSX_COP0_CAUSE] = 0x100;
    psx_dispatch(&cpu, 0xBFC00700);
    EXPECT_EQ(s_saw.runs, 1);
}

// The host's safe-point polls run through the table the session fills, in its order, at the checked
// resume point; with the table empty (every other test here) the check runs with no host at all.
std::vector<std::string> s_polls_seen;
void note_poll(const char* what, u32 pc)
{
    char at[16];
    std::snprintf(at, sizeof at, "@%08X", pc);
    s_polls_seen.push_back(what + std::string(at));
}

TEST_F(InterruptCheck, AFullCheckRunsTheHostPollsInTheirOrder)
{
    PsxHostPolls polls{};
    polls.savestate = [](CPUState*, u32 pc) { note_poll("savestate", pc); };
    polls.netplay_snapshot = [](CPUState*, u32 pc) { note_poll("netplay", pc); };
    polls.selfcheck = [](CPUState*, u32 pc) { note_poll("selfcheck", pc); };
    polls.rewind = [](CPUState*, u32 pc) { note_poll("rewind", pc); };
    psx_host_polls_set(&polls);
    s_polls_seen.clear();
    cpu.cop0[PSX_COP0_SR] = 0x101;
    cpu.cop0[PSX_COP0_CAUSE] = 0x100;
    psx_dispatch(&cpu, 0xBFC00700);
    psx_host_polls_set(nullptr);

    EXPECT_EQ(s_saw.runs, 1);
    ASSERT_GE(s_polls_seen.size(), 4u);
    const std::vector<std::string> first(s_polls_seen.begin(), s_polls_seen.begin() + 4);
    EXPECT_EQ(first, (std::vector<std::string>{"savestate@BFC00710", "netplay@BFC00710", "selfcheck@BFC00710",
                                               "rewind@BFC00710"}));
}

TEST_F(InterruptCheck, UnacknowledgedRequestWaitsOutTheCooldown)
{
    i_mask = 1u << PSX_IRQ_CDROM;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_dispatch(&cpu, 0xBFC00700);
    ASSERT_EQ(s_saw.runs, 1);
    // Raised again right away: the handler acknowledged, so the next delivery may come 0x80 cycles later.
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_dispatch(&cpu, 0xBFC00700);
    EXPECT_EQ(s_saw.runs, 1) << "inside the cooldown";
    psx_advance_cycles(0x80);
    psx_dispatch(&cpu, 0xBFC00700);
    EXPECT_EQ(s_saw.runs, 2);
}

TEST_F(InterruptCheck, InvalidResumePointReturnsThroughTheSentinel)
{
    // A check whose resume point is no guest address: the handler returns to the NOP at 0x80000048.
    i_mask = 1u << PSX_IRQ_CDROM;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_store_le32(ram + 0x48, 0x12345678);
    cpu.gpr[kV1] = 7;
    psx_check_interrupts_at(&cpu, 0x00000003);
    EXPECT_EQ(s_saw.runs, 1);
    EXPECT_EQ(s_saw.epc, 0x80000048u);
    EXPECT_EQ(psx_load_le32(ram + 0x48), 0u) << "a NOP was planted at the sentinel";
    EXPECT_EQ(cpu.gpr[kV1], 7u) << "the registers were put back";
    EXPECT_EQ(in_exception, 0);
}

// A handler that acknowledges and jumps to 0, and the routine the interrupted code returns to: v0 := 5.
void zero_jump_handler_fn(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    s_saw.runs++;
    psx_cyc_step(cpu, 0);
    cpu->write32(0x1F801070, ~i_stat & 0x7FF);
    psx_cyc_batch_flush();
    psx_guest_jump_to_zero(cpu, 0x80005004);
    test_fn_exit();
}

void returned_to_fn(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    psx_cyc_step(cpu, 1u << kV0);
    cpu->gpr[kV0] = 5;
    cpu->next_pc = 0;
    test_fn_exit();
}

// A jump to 0 ends the run at every level of nested dispatch, but a handler's run is its own: the jump
// ends the handler, and the interrupted code goes on, as does the run it belongs to.
TEST_F(InterruptCheck, AHandlerThatJumpsToZeroEndsOnlyItsOwnRun)
{
    TestBackend rows;
    rows.add(0x1FC00700, interrupted_fn);
    rows.add(0x1FC00800, returned_to_fn);
    rows.add(0x00005000, zero_jump_handler_fn);
    rows.activate();
    cpu.gpr[kRa] = 0xBFC00800;
    i_mask = 1u << PSX_IRQ_CDROM;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_dispatch(&cpu, 0xBFC00700);
    EXPECT_EQ(s_saw.runs, 1);
    EXPECT_EQ(cpu.gpr[kV1], 1u) << "the interrupted code went on after the check";
    EXPECT_EQ(cpu.gpr[kV0], 5u) << "the run went on at the routine it returned to";
    EXPECT_EQ(in_exception, 0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

// A handler that restores a saved context part way: its first part points the next PC at the rest and
// escapes to the delivery's frame; the rest runs in the same exception and returns through RFE.
struct RestoreSaw {
    int first_runs, rest_runs;
    u8 rest_in_exception;
} s_restore;

void restoring_handler_fn(CPUState* cpu)
{
    if (++s_restore.first_runs > 1) {
        handler_fn(cpu);  // not resumed where the escape said: end the exception rather than spin
        return;
    }
    g_psx_cyc_bb_defer++;  // entered as a generated function is; the escape skips its exit
    cpu->next_pc = 0x80005100;
    psx_restore_state_escape();
}

void restored_rest_fn(CPUState* cpu)
{
    s_restore.rest_runs++;
    s_restore.rest_in_exception = in_exception;
    handler_fn(cpu);
}

TEST_F(InterruptCheck, AContextRestoreInsideTheHandlerGoesOnAtItsNextPcInTheSameException)
{
    s_restore = {};
    TestBackend rows;
    rows.add(0x1FC00700, interrupted_fn);
    rows.add(0x00005000, restoring_handler_fn);
    rows.add(0x00005100, restored_rest_fn);
    rows.activate();
    i_mask = 1u << PSX_IRQ_CDROM;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_dispatch(&cpu, 0xBFC00700);
    EXPECT_EQ(s_restore.first_runs, 1);
    EXPECT_EQ(s_restore.rest_runs, 1) << "the run went on at the next PC the restore left";
    EXPECT_EQ(s_restore.rest_in_exception, 1u);
    EXPECT_EQ(s_saw.epc, kResume) << "EPC as the exception's entry set it";
    ASSERT_EQ(g_irqctx_seq, 1u);
    EXPECT_EQ(g_irqctx_ring[0].restore_escapes, 1u);
    EXPECT_EQ(g_irqctx_ring[0].escape_reason, 1u) << "left by the rest's RFE";
    EXPECT_EQ(cpu.gpr[kV1], 1u) << "the interrupted code went on after the check";
    EXPECT_EQ(in_exception, 0);
    EXPECT_EQ(exception_nest_depth, 0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(InterruptCheck, BevSetEntersTheRomVector)
{
    static int s_rom_vector_runs;
    s_rom_vector_runs = 0;
    TestBackend rom;
    rom.add(0x1FC00700, interrupted_fn);
    rom.add(0x1FC00180, [](CPUState* c) {
        s_rom_vector_runs++;
        c->write32(0x1F801070, 0);
        handler_fn(c);
    });
    rom.activate();
    cpu.cop0[PSX_COP0_SR] = 0x401 | (1u << 22);
    i_mask = 1u << PSX_IRQ_DMA;
    psx_irq_raise(PSX_IRQ_DMA, 0);
    psx_dispatch(&cpu, 0xBFC00700);
    EXPECT_EQ(s_rom_vector_runs, 1);
}

// ---- diagnostics and snapshot safety ----

TEST_F(InterruptCheck, EachDeliveryLeavesOneContextRecordAndTheSourceTime)
{
    const u64 vblank_before = g_exc_src_deliveries[PSX_IRQ_VBLANK];
    i_mask = (1u << PSX_IRQ_VBLANK) | (1u << PSX_IRQ_CDROM);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_store_le32(ram + (IRQCTX_PROBE_ADDRESS & 0x1FFFFF), 0xC0FFEE01);
    cpu.gpr[2] = 0x222;
    cpu.gpr[29] = 0x801FFF00;
    psx_dispatch(&cpu, 0xBFC00700);
    ASSERT_EQ(s_saw.runs, 1);
    ASSERT_EQ(g_irqctx_seq, 1u);
    const IrqContextRecord& r = g_irqctx_ring[0];
    EXPECT_EQ(r.seq, 0u);
    EXPECT_EQ(r.i_stat & 5u, 5u);
    EXPECT_EQ(r.sr, 0x401u) << "SR before the exception pushed its mode stack";
    EXPECT_EQ(r.vblank_pending, 1u);
    EXPECT_EQ(r.probe, 0xC0FFEE01u);
    EXPECT_EQ(r.epc, kResume);
    EXPECT_EQ(r.resume_candidate, kResume);
    EXPECT_EQ(r.exit_pc, kResume);
    EXPECT_EQ(r.escape_reason, 1u) << "left by RFE";
    EXPECT_EQ(r.v0_entry, 0x222u);
    EXPECT_EQ(r.sp_entry, 0x801FFF00u);
    EXPECT_GE(r.exit_cycle, r.entry_cycle);
    EXPECT_EQ(g_exc_src_deliveries[PSX_IRQ_VBLANK], vblank_before + 1) << "the lowest pending bit names the source";

    testing::internal::CaptureStderr();
    interrupts_log_last_vblank_irqctx("t");
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.rfind("kivrel: rb irqctx t vb seq=0 cyc=", 0), 0u) << line;
    EXPECT_NE(line.find("reason=1 exit_pc=bfc00710 epc=bfc00710 v0_exit="), std::string::npos) << line;
}

TEST_F(InterruptCheck, TheVblankContextLineReadsOnlyTheRecordsThatWereWritten)
{
    i_mask = 1u << PSX_IRQ_CDROM;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_dispatch(&cpu, 0xBFC00700);
    ASSERT_EQ(g_irqctx_seq, 1u);
    // Whatever lies in the slots not yet written is not a record of this run.
    g_irqctx_ring[IRQCTX_RING_SIZE - 1].vblank_pending = 1;
    g_irqctx_ring[5].vblank_pending = 1;
    testing::internal::CaptureStderr();
    interrupts_log_last_vblank_irqctx(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(InterruptCheck, SnapshotSafetyFollowsThePumpSiteKind)
{
    constexpr u32 kPc = 0x80012340;
    const int want[10] = {1, 1, 1, 1, 1, 0, 1, 0, 0, 0};
    for (u32 site = 0; site < 10; site++) {
        g_cosim_dirty_pump_site = site;
        g_dirty_safe_resume_pc = kPc;
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kPc), want[site]) << "site " << site;
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), want[site]) << "site " << site;
        EXPECT_EQ(psx_irq_resume_context_snapshot_site(), site);
    }
    g_cosim_dirty_pump_site = 1;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kPc ^ 0xA0000000), 1) << "the same address in another segment";
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kPc + 4), 0) << "not where the interpreter goes on";
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kPc + 2), 0);
    g_dirty_safe_resume_pc = 0;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kPc), 0);
    g_cosim_dirty_pump_site = 0;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kPc), 1);

    psx_snapshot_host_call_begin();
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kPc), 0) << "a host call into guest code runs";
    EXPECT_EQ(psx_snapshot_host_call_end(), 0);
    EXPECT_EQ(psx_snapshot_host_call_end(), 0) << "an end at depth 0 stays 0";
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0);
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kPc), 1);
}

TEST_F(InterruptCheck, TheDeliveryQuestionCountsItsClasses)
{
    u64 before[6], after[6];
    auto read = [](u64* v) { psx_interrupt_delivery_diag(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]); };
    struct Case {
        const char* what;
        u32 sr, mask;
        int needed, counter;  // counter: 1 need-irq, 2 skip-none, 3 skip-sr
    } cases[] = {
        {"enabled and pending", 0x401, 1u << PSX_IRQ_CDROM, 1, 1},
        {"nothing enabled", 0x401, 0, 0, 2},
        {"IEc clear", 0x400, 1u << PSX_IRQ_CDROM, 0, 3},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.cop0[PSX_COP0_SR] = c.sr;
        i_mask = c.mask;
        psx_irq_raise(PSX_IRQ_CDROM, 0);
        read(before);
        EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), c.needed) << c.what;
        read(after);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(after[i] - before[i], i == c.counter ? 1u : 0u) << c.what << " counter " << i;
    }
    SetUp();
    i_mask = 1u << PSX_IRQ_CDROM;
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    u64 entries = 0, delivered = 0;
    psx_interrupt_check_path_diag(&entries, nullptr, nullptr, nullptr, nullptr, &delivered);
    psx_dispatch(&cpu, 0xBFC00700);
    u64 entries2 = 0, delivered2 = 0;
    psx_interrupt_check_path_diag(&entries2, nullptr, nullptr, nullptr, nullptr, &delivered2);
    EXPECT_GT(entries2, entries);
    EXPECT_EQ(delivered2, delivered + 1);
}

}  // namespace
