// The guest thread scheduler, on a back end of these tests' own (support/test_backend.h): hand-written host
// functions at ROM addresses stand for guest routines, the one at the reset vector included, so that a
// thread switch, an escape and the power-on dispatch can be arranged exactly. No BIOS image is involved.
#include <gtest/gtest.h>

#include "core/code_tracking.h"
#include "core/cycles.h"
#include "execution/dispatcher.h"
#include "execution/scheduler.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

constexpr u32 kPcb = 0x80001100, kTcbBase = 0x80002000, kT1 = kTcbBase, kT2 = kTcbBase + 192;

u32 s_depth_in_t2;
std::vector<int> s_order;

u32 word(u32 a) { return psx_load_le32(ram + (a & 0x1FFFFF)); }
void put(u32 a, u32 v) { psx_store_le32(ram + (a & 0x1FFFFF), v); }

// Thread 1 issues the thread switch from inside a nested call, two dispatcher levels down.
void t1_syscall_fn(CPUState* cpu)
{
    s_order.push_back(1);
    cpu->gpr[kA0] = 3;
    cpu->gpr[kA1] = kT2;
    cpu->gpr[kRa] = 0xBFC00920;  // where thread 1 goes on when it is switched back to
    cpu->next_pc = 0xBFC00910;   // the SYSCALL's own address
    psx_syscall(cpu, 0);
    ADD_FAILURE() << "a thread switch does not return";
}
void t1_fn(CPUState* cpu) { psx_dispatch_call(cpu, 0xBFC00908, 0xBFC00904); }
void t2_fn(CPUState* cpu)
{
    s_order.push_back(2);
    s_depth_in_t2 = g_psx_dispatch_depth;
    cpu->next_pc = 0;  // thread 2's dispatch ends: control returns to the thread that switched to it
}
void t1_after_fn(CPUState* cpu)
{
    s_order.push_back(3);
    cpu->next_pc = 0;
}

class Scheduler : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        s_order.clear();
        backend.add(0x1FC00900, t1_fn);
        backend.add(0x1FC00908, t1_syscall_fn);
        backend.add(0x1FC00800, t2_fn);
        backend.add(0x1FC00920, t1_after_fn);
        backend.activate();
        put(0x108, kPcb);
        put(kPcb, kT1);
        put(0x110, kTcbBase);
        put(0x114, 4 * 192);
        put(kT1, 0x4000);
        put(kT1 + 0x88, 0xBFC00900);
        put(kT2, 0x4000);
        put(kT2 + 0x88, 0xBFC00800);
        put(kT2 + 0x7C, 0x801FF000);  // thread 2's sp
    }
    TempDir dir;
    CPUState cpu;
    TestBackend backend;
};

TEST_F(Scheduler, AtPowerOnTheResetVectorIsDispatched)
{
    static int s_reset_runs;
    s_reset_runs = 0;
    TestBackend reset;
    reset.add(0x1FC00000, [](CPUState* c) {
        s_reset_runs++;
        c->next_pc = 0;
    });
    reset.activate();
    put(0x108, 0);
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_reset_runs, 1);
    EXPECT_EQ(g_sched_escape.code, SCHED_ESCAPE_GUEST_RETURNED);
}

TEST_F(Scheduler, ThreadSwitchRunsTheTargetAndReturnsToTheSwitcher)
{
    psx_cyc_charge(3);  // batched, not yet committed, when the switch escapes
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s_depth_in_t2, 1u) << "the escape left no nesting behind: only the scheduler's dispatch";
    EXPECT_EQ(g_psx_dispatch_depth, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(word(kPcb), kT1) << "back on thread 1";
    EXPECT_EQ(word(kT1 + 0x88), 0xBFC00920u) << "thread 1 was saved with its ra as resume point";
    EXPECT_EQ(word(kT1 + 0x18), 3u) << "and its registers (a0)";
    EXPECT_EQ(g_in_scheduler_run, 0);
}

TEST_F(Scheduler, CycleBatchSurvivesTheEscape)
{
    u64 before = psx_get_cycle_count();
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(500);
    ASSERT_EQ(g_psx_cyc_batch, 500u);
    g_psx_cyc_bb_defer = 0;
    psx_scheduler_run(&cpu);
    EXPECT_GE(psx_get_cycle_count(), before + 500) << "batched cycles are committed, not dropped";
}

TEST_F(Scheduler, SwitchToSelfOrToAClosedThread)
{
    cpu.gpr[kA0] = 3;
    cpu.gpr[kA1] = kT1;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0) << "switching to the running thread does nothing";
    EXPECT_EQ(cpu.next_pc, 0u);

    put(kT2, 0x1000);
    put(kT1 + 0x0C + 4 * (kV0 - 1), 0x1234);
    cpu.gpr[kA1] = kT2;
    cpu.gpr[kV0] = 0;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1) << "a closed target resumes the current thread from its TCB";
    EXPECT_EQ(cpu.gpr[kV0], 0x1234u);
    EXPECT_EQ(cpu.next_pc, 0xBFC00900u);
}

TEST_F(Scheduler, TcbValidity)
{
    EXPECT_TRUE(psx_tcb_valid(&cpu, kT2));
    EXPECT_FALSE(psx_tcb_valid(&cpu, kT2 + 1)) << "one byte off a 192-byte boundary";
    EXPECT_FALSE(psx_tcb_valid(&cpu, kTcbBase + 4 * 192)) << "past the array";
    EXPECT_FALSE(psx_tcb_valid(&cpu, kTcbBase - 192));
}

TEST_F(Scheduler, CriticalSectionsAndExceptionSyscalls)
{
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[kA0] = 1;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[kV0], 1u) << "enter: v0 is the old IEc";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    cpu.gpr[kA0] = 2;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);

    put(0x80, 0x3C1A8000);  // a handler is installed
    cpu.cop0[PSX_COP0_SR] = 0x401 | (1u << 22);
    cpu.gpr[kA0] = 9;
    cpu.next_pc = 0xBFC00910;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(cpu.next_pc, 0xBFC00180u) << "BEV set: the ROM vector";
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0xBFC00910u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x7C, 0x20u) << "ExcCode 8, Syscall";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x04u);
}

TEST_F(Scheduler, ResumeAtPcFromDeepInsideRestartsTheLoopThere)
{
    static int s_resumed;
    s_resumed = 0;
    TestBackend load;
    load.add(0x1FC00900, [](CPUState* c) { psx_dispatch_call(c, 0xBFC00908, 0xBFC00904); });
    load.add(0x1FC00908, [](CPUState*) { psx_scheduler_resume_at(0xBFC00A00); });
    load.add(0x1FC00A00, [](CPUState* c) {
        s_resumed = static_cast<int>(g_psx_dispatch_depth);
        c->next_pc = 0;
    });
    load.activate();
    psx_scheduler_run(&cpu);
    EXPECT_EQ(s_resumed, 1);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    psx_scheduler_top_level_resume_clear();
}

// A state load goes on with the code it was saved in: the word it resumes at in RAM is no entry, which
// automatic capture would hand to the overlay compile as the start of a function of its own.
TEST_F(Scheduler, AResumeAfterAStateLoadMarksNoDispatchTarget)
{
    // addiu t0, t0, 1; addiu t0, t0, 1; jr ra; nop
    constexpr u32 kCode = 0x80030000, kResume = kCode + 4;
    guest_words_place_as_code(kCode, {0x25080001, 0x25080001, 0x03E00008, 0});
    const u32 off = kResume & PSX_PHYS_MASK;
    g_dirty_ram_dispatch_pc_bitmap[off >> 7] = 0;
    TestBackend load;
    load.add(0x1FC00900, [](CPUState* c) {
        c->gpr[kT0] = 0;
        c->gpr[kRa] = 0;  // the resumed code's return ends the run
        psx_scheduler_resume_at(kResume);
    });
    load.activate();
    psx_scheduler_run(&cpu);
    psx_scheduler_top_level_resume_clear();
    EXPECT_EQ(cpu.gpr[kT0], 1u) << "the run went on from the word the load resumed at";
    EXPECT_EQ((g_dirty_ram_dispatch_pc_bitmap[off >> 7] >> ((off >> 2) & 31)) & 1, 0u);
}

TEST(SchedulerDeathTest, ResumeAtANonDispatchablePcHalts)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    EXPECT_EXIT(psx_scheduler_resume_at(0), testing::ExitedWithCode(1), "");
}

}  // namespace KV_TEST_FILE
