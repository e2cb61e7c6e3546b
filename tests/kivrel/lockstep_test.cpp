// Lockstep: each guest program runs once in the interpreter and once as generated code under the
// dispatcher, from the same start state: registers, RAM and the cycle count agree at the end, and at
// every interrupt check of a run with a timer interrupt firing. Runs that no recorder watches answer
// their interrupt checks in place where nothing can be taken; they end where the recorded runs end.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cycles.h"
#include "execution/dirty_ram.h"
#include "execution/game_text.h"
#include "execution/interrupt_diag.h"
#include "gen_alias_game_decls.h"
#include "gen_cpu_ops_bios_decls.h"
#include "gen_frame_game_decls.h"
#include "gen_irq_bios_decls.h"
#include "gen_irq_game_decls.h"
#include "gen_mix_bios_decls.h"
#include "gen_mix_game_decls.h"
#include "gen_vector_call_bios_decls.h"
#include "psx_cycles.h"
#include "support/check_recorder.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/guest_run_compare.h"

namespace KV_TEST_FILE {

struct Module {
    const PsxBiosDispatchEntry* rows;
    u32 row_count;
    const PsxGameTextTables* tables;
};

// The interrupt checks a run made, by how the check answered: all of them, those that found interrupts
// masked off in SR, those that found none pending, and the interrupts delivered; and the guest's stores it
// counted.
struct CheckCounts {
    u64 entered, masked, none, delivered, stores;
    bool operator==(const CheckCounts&) const = default;
};

CheckCounts check_counts()
{
    CheckCounts c{};
    psx_interrupt_check_path_diag(&c.entered, &c.masked, &c.none, nullptr, nullptr, &c.delivered);
    c.stores = g_guest_store_count;
    return c;
}

// A fresh console runs `program` from its entry: all in the interpreter when `module` is null, else all
// as the module's generated code; with every interrupt check recorded, or with none watched. `counts`, when
// given, receives the checks of the run. An interpreted program is marked as code unless `unmarked`: then
// it lies in RAM as a program the disc loaded over the boot program's text, whose rows it must not take.
GuestRunEnd run(const char* program, const Module* module, bool record = true, CheckCounts* counts = nullptr,
                bool unmarked = false)
{
    CodegenMachine m(program);
    if (!module) {
        if (!unmarked)
            guest_image_mark_as_code(m.image);
    } else if (module->tables) {
        m.use_game_tables(module->tables);
    } else {
        m.use_bios_table(module->rows, module->row_count);
    }
    u64 interpreted = g_dirty_ram_insns_run;
    if (record)
        check_recorder_start();
    const CheckCounts before = check_counts();
    m.call(m.sym("_start"));
    if (counts) {
        const CheckCounts after = check_counts();
        *counts = {after.entered - before.entered, after.masked - before.masked, after.none - before.none,
                   after.delivered - before.delivered, after.stores - before.stores};
    }
    std::vector<CheckRecord> checks = record ? check_recorder_stop() : std::vector<CheckRecord>{};
    if (module)
        EXPECT_EQ(g_dirty_ram_insns_run, interpreted) << "no instruction of the generated run was interpreted";
    else
        EXPECT_GT(g_dirty_ram_insns_run - interpreted, 1000u) << "the interpreter ran the program";
    return guest_run_end(m, std::move(checks));
}

TEST(Lockstep, MixedWorkloadAgreesInBothForms)
{
    GuestRunEnd interp = run("codegen_mix", nullptr);
    const Module bios = {gen_mix_bios::dispatch_table, gen_mix_bios::dispatch_table_count, nullptr};
    expect_same_end(interp, run("codegen_mix", &bios));
    GuestRunEnd interp_text = run("codegen_mix_text", nullptr);
    const Module game = {nullptr, 0, &gen_mix_game::k_psx_game_text};
    expect_same_end(interp_text, run("codegen_mix_text", &game));
}

TEST(Lockstep, InterpreterCpuProgramAgrees)
{
    const Module bios = {gen_cpu_ops_bios::dispatch_table, gen_cpu_ops_bios::dispatch_table_count, nullptr};
    expect_same_end(run("cpu_ops", nullptr), run("cpu_ops", &bios));
}

TEST(Lockstep, TimerInterruptRunAgreesAtEveryCheck)
{
    const Module bios = {gen_irq_bios::dispatch_table, gen_irq_bios::dispatch_table_count, nullptr};
    const Module game = {nullptr, 0, &gen_irq_game::k_psx_game_text};
    struct Case {
        const char* program;
        const Module* module;
    } cases[] = {{"codegen_irq", &bios}, {"codegen_irq_text", &game}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        GuestRunEnd interp = run(c.program, nullptr);
        GuestRunEnd gen = run(c.program, c.module);
        expect_same_end(interp, gen);
        expect_same_checks(interp, gen);
    }
}

// Of 100 interpreted calls of one small function on a fresh console, those that checked for interrupts
// on entry (every call checks at its return too).
std::vector<int> calls_that_checked_on_entry()
{
    CodegenMachine m("add_one_calls");
    guest_image_mark_as_code(m.image);
    const u32 entry = m.sym("add_one");
    std::vector<int> checked;
    for (int i = 0; i < 100; i++) {
        check_recorder_start();
        m.call(entry);
        for (const CheckRecord& r : check_recorder_stop())
            if (r.pc == entry)
                checked.push_back(i);
    }
    return checked;
}

// The interpreter polls for interrupts on entry to a run now and then, on a count of the runs it entered
// that nothing else sets. A boot starts it over, as a state load does: the calls after a second boot check
// where those after the first did, whatever ran before.
TEST(Lockstep, ASecondBootChecksTheInterpretedCallsWhereTheFirstDid)
{
    const std::vector<int> first = calls_that_checked_on_entry();
    EXPECT_FALSE(first.empty()) << "some of the calls checked on entry";
    EXPECT_EQ(calls_that_checked_on_entry(), first);
}

// The interrupts of a run of tests/guest/vector_call_irq.S whose handler saved `epc`, with the
// count checked against the handler's log.
u32 interrupts_at(const GuestRunEnd& end, u32 epc)
{
    CodegenMachine m("vector_call_irq");
    auto word = [&](u32 address) { return psx_load_le32(end.ram.data() + (address & g_psx_ram_mask)); };
    const u32 count = word(m.sym("irq_count"));
    EXPECT_GT(count, 20u) << "the timer interrupted the calls";
    EXPECT_LE(count, 256u) << "the EPC log holds every interrupt";
    EXPECT_EQ(word(m.sym("vector_calls")), 4000u) << "every call reached the vector's target";
    u32 n = 0;
    for (u32 i = 0; i < count && i < 256; i++)
        n += word(m.sym("irq_epc") + 4 * i) == epc;
    return n;
}

// Calls through the kernel's call vector at 0xB0 under a timer (tests/guest/vector_call_irq.S). The
// dispatcher follows the vector's stub, and the stub's jump checks for interrupts at its target as any
// jump does: an interrupt raised while the stub runs is taken at the routine the vector jumps to, by
// generated code as by the interpreter, whose own check at the routine's entry must not be the only one
// to see it. Neither run is watched, so quick checks answer where nothing can be taken.
TEST(Lockstep, InterruptRaisedInACallVectorIsTakenAtItsTargetBothWays)
{
    const Module bios = {gen_vector_call_bios::dispatch_table, gen_vector_call_bios::dispatch_table_count, nullptr};
    GuestRunEnd interp = run("vector_call_irq", nullptr, false);
    GuestRunEnd gen = run("vector_call_irq", &bios, false);
    expect_same_end(interp, gen);
    CodegenMachine m("vector_call_irq");
    EXPECT_GT(interrupts_at(gen, m.sym("vector_target")), 0u)
        << "interrupts raised in the stub are taken at the vector's target";
}

// The same program's jalr to 0xB0: an interpreted call into code that is not interpreted checks for
// interrupts at the callee's entry, as a generated call does, so an interrupt raised in the call's delay
// slot is taken at 0xB0 both ways and not first at the stub's target.
TEST(Lockstep, InterruptRaisedInAnInterpretedCallIsTakenAtTheCalleesEntryBothWays)
{
    const Module bios = {gen_vector_call_bios::dispatch_table, gen_vector_call_bios::dispatch_table_count, nullptr};
    GuestRunEnd interp = run("vector_call_irq", nullptr, false);
    GuestRunEnd gen = run("vector_call_irq", &bios, false);
    const u32 interp_at_entry = interrupts_at(interp, 0xB0), gen_at_entry = interrupts_at(gen, 0xB0);
    EXPECT_GT(gen_at_entry, 0u) << "the generated jalr checks at its target";
    EXPECT_EQ(interp_at_entry, gen_at_entry) << "the interpreted jalr checks there too";
    expect_same_end(interp, gen);
}

TEST(Lockstep, ChangedWordIsRefusedAndInterpretedWithTheSameResult)
{
    GuestRunEnd mixed;
    {
        CodegenMachine m("codegen_mix_text");
        m.use_game_tables(&gen_mix_game::k_psx_game_text);
        rewrite_op_add(m);
        ASSERT_EQ(psx_game_text_native_ok(m.sym("op_add")), 0) << "the compiled op_add no longer matches RAM";
        ASSERT_EQ(psx_game_text_native_ok(m.sym("op_sub")), 1) << "the functions beside it still do";
        u64 interpreted = g_dirty_ram_insns_run;
        m.call(m.sym("_start"));
        EXPECT_GT(g_dirty_ram_insns_run, interpreted) << "the interpreter ran the changed function";
        EXPECT_LT(g_dirty_ram_insns_run - interpreted, 100u) << "and nothing else";
        mixed = guest_run_end(m);
    }
    CodegenMachine i("codegen_mix_text");
    guest_image_mark_as_code(i.image);
    rewrite_op_add(i);
    i.call(i.sym("_start"));
    expect_same_end(guest_run_end(i), mixed);
}

// The frame loop shaped like a game's (tests/guest/game_frame.c): objects moved through a few hundred KiB,
// a GTE transform per vertex, GP0 packets written to RAM, a timer interrupt throughout. Interpreted and
// generated agree at every check; unwatched, each ends exactly where its recorded run ended and gives its
// checks the same answers, whether in full, answered in place, or standing for the check before it; the
// generated code makes the very same checks.
TEST(Lockstep, GameFrameLoopAgreesAtEveryCheckAndUnwatched)
{
    const Module game = {nullptr, 0, &gen_frame_game::k_psx_game_text};
    CheckCounts interp_counts, gen_counts, unwatched;
    GuestRunEnd interp = run("game_frame", nullptr, true, &interp_counts);
    GuestRunEnd gen = run("game_frame", &game, true, &gen_counts);
    expect_same_end(interp, gen);
    expect_same_checks(interp, gen);
    EXPECT_GT(interp.checks.size(), 10000u);
    EXPECT_EQ(gen_counts.stores, interp_counts.stores) << "every store counted once";
    {
        SCOPED_TRACE("unwatched interpreter");
        expect_same_end(interp, run("game_frame", nullptr, false, &unwatched));
        // Right after an exit pump the interpreter may enter the full check once more or once less unwatched
        // than watched, at the same cycle; every check still gives the same answer.
        EXPECT_EQ(unwatched.masked, interp_counts.masked) << "checks that found interrupts masked off";
        EXPECT_EQ(unwatched.none, interp_counts.none) << "checks that found nothing pending";
        EXPECT_EQ(unwatched.delivered, interp_counts.delivered);
    }
    {
        SCOPED_TRACE("unwatched generated code");
        expect_same_end(gen, run("game_frame", &game, false, &unwatched));
        EXPECT_TRUE(unwatched == gen_counts) << "the checks answered in place or standing for the one before";
    }
    CodegenMachine m("game_frame");
    const u32 irq_count = m.sym("frame_irq_count") & g_psx_ram_mask;
    EXPECT_GT(psx_load_le32(gen.ram.data() + irq_count), 50u) << "the timer interrupted the frames";
}

// The frame loop over the boot program's text window, as a program whose words differ from the compiled
// ones lies there before it is compiled: not marked as code, its pages are clean text whose rows all
// differ from RAM. The interpreter runs every word of it, none of the boot program's compiled code, and
// agrees with the generated run at every check, watched or not, as the program marked as code does.
TEST(Lockstep, GameFrameLoopOverTheCompiledTextRunsInterpretedAndAgrees)
{
    {
        CodegenMachine m("game_frame");
        const u32 lo = m.image.base, hi = lo + static_cast<u32>(m.image.bytes.size());
        int covered = 0;
        for (u32 i = 0; i < k_psx_game_text.dispatch_count; i++) {
            const u32 a = k_psx_game_text.dispatch[i].address;
            if (a >= lo && a < hi) {
                covered++;
                EXPECT_EQ(psx_game_text_native_ok(a), 0) << "the boot program's row at 0x" << std::hex << a;
            }
        }
        ASSERT_GT(covered, 0) << "the program lies over rows of the boot program";
    }
    const Module game = {nullptr, 0, &gen_frame_game::k_psx_game_text};
    GuestRunEnd interp = run("game_frame", nullptr, true, nullptr, true);
    GuestRunEnd gen = run("game_frame", &game);
    expect_same_end(interp, gen);
    expect_same_checks(interp, gen);
    expect_same_end(interp, run("game_frame", nullptr, false, nullptr, true));
}

// The load-delay scoreboard where each run ended: countdowns, source, last load and what is pending.
void expect_same_scoreboard(const CPUState& interp, const CPUState& compiled)
{
    EXPECT_EQ(std::memcmp(interp.load_countdown, compiled.load_countdown, sizeof interp.load_countdown), 0);
    EXPECT_EQ(interp.load_source, compiled.load_source);
    EXPECT_EQ(interp.load_last, compiled.load_last);
    EXPECT_EQ(interp.load_pending_reg, compiled.load_pending_reg);
    EXPECT_EQ(interp.load_pending_count, compiled.load_pending_count);
}

// The frame loop again with the load delay switched off and on: loads then leave the scoreboard alone
// while every step still takes it, so generated code that works the scoreboard out ahead must not take
// its loads' known path. Both agree with the interpreter at every check and on the scoreboard they leave.
TEST(Lockstep, GameFrameLoopAgreesWithTheLoadDelayOffAndOn)
{
    const Module game = {nullptr, 0, &gen_frame_game::k_psx_game_text};
    for (int on : {0, 1}) {
        SCOPED_TRACE(on ? "load delay on" : "load delay off");
        g_psx_load_delay = on;
        GuestRunEnd interp = run("game_frame", nullptr);
        GuestRunEnd gen = run("game_frame", &game);
        g_psx_load_delay = -1;
        expect_same_end(interp, gen);
        expect_same_checks(interp, gen);
        expect_same_scoreboard(interp.cpu, gen.cpu);
    }
}

// Switch routines compiled as shared bodies with a forwarder per case label (tests/guest/alias_switch.S):
// every stage of the sequence and every pick, many rounds, agree with the interpreter at every check; with
// a word of the first routine changed, all its labels run interpreted, to the same end.
TEST(Lockstep, SharedBodiesOfSwitchRoutinesAgreeAndAChangedWordIsInterpreted)
{
    const Module game = {nullptr, 0, &gen_alias_game::k_psx_game_text};
    expect_same_end(run("alias_switch", nullptr), run("alias_switch", &game));

    constexpr u32 kStepZero = 0x801C81A8;  // addu v0, zero, zero; or v0, zero, zero gives the same
    GuestRunEnd mixed;
    {
        CodegenMachine m("alias_switch");
        m.use_game_tables(&gen_alias_game::k_psx_game_text);
        ASSERT_EQ(m.read32(kStepZero), 0x00001021u);
        m.cpu.write32(kStepZero, 0x00001025u);
        ASSERT_EQ(psx_game_text_native_ok(0x801C8138), 0) << "the first label checks the whole routine";
        ASSERT_EQ(psx_game_text_native_ok(m.sym("pick_step")), 1);
        u64 interpreted = g_dirty_ram_insns_run;
        m.call(m.sym("_start"));
        EXPECT_GT(g_dirty_ram_insns_run, interpreted) << "the interpreter ran the changed routine";
        mixed = guest_run_end(m);
    }
    CodegenMachine i("alias_switch");
    guest_image_mark_as_code(i.image);
    i.cpu.write32(kStepZero, 0x00001025u);
    i.call(i.sym("_start"));
    expect_same_end(guest_run_end(i), mixed);
}

}  // namespace KV_TEST_FILE
