// Lockstep: each guest program runs once in the interpreter and once as generated code under the
// dispatcher, from the same start state: registers, RAM and the cycle count agree at the end, and at
// every interrupt check of a run with a timer interrupt firing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/cycles.h"
#include "core/dirty_ram.h"
#include "core/game_text.h"
#include "gen_cpu_ops_bios_decls.h"
#include "gen_irq_bios_decls.h"
#include "gen_irq_game_decls.h"
#include "gen_mix_bios_decls.h"
#include "gen_mix_game_decls.h"
#include "support/check_recorder.h"
#include "psx_memory_map.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"

namespace {

struct Module {
    const PsxBiosDispatchEntry* rows;
    u32 row_count;
    const PsxGameTextTables* tables;
};

struct GuestRun {
    CPUState cpu;
    std::vector<u8> ram;
    u64 cycles;
    std::vector<CheckRecord> checks;
};

GuestRun snapshot(CodegenMachine& m)
{
    GuestRun r;
    std::memcpy(&r.cpu, &m.cpu, sizeof r.cpu);
    r.ram.assign(ram, ram + g_psx_ram_size);
    r.cycles = psx_get_cycle_count();
    return r;
}

// A fresh console runs `program` from its entry: all in the interpreter when `module` is null, else all
// as the module's generated code.
GuestRun run(const char* program, const Module* module)
{
    CodegenMachine m(program);
    if (!module)
        guest_image_mark_as_code(m.image);
    else if (module->tables)
        m.use_game_tables(module->tables);
    else
        m.use_bios_table(module->rows, module->row_count);
    u64 interpreted = g_dirty_ram_insns_run;
    check_recorder_start();
    m.call(m.sym("_start"));
    std::vector<CheckRecord> checks = check_recorder_stop();
    if (module)
        EXPECT_EQ(g_dirty_ram_insns_run, interpreted) << "no instruction of the generated run was interpreted";
    else
        EXPECT_GT(g_dirty_ram_insns_run - interpreted, 1000u) << "the interpreter ran the program";
    GuestRun r = snapshot(m);
    r.checks = std::move(checks);
    return r;
}

void expect_same_end(const GuestRun& interp, const GuestRun& gen)
{
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(interp.cpu.gpr[i], gen.cpu.gpr[i]) << "r" << i;
    EXPECT_EQ(interp.cpu.hi, gen.cpu.hi);
    EXPECT_EQ(interp.cpu.lo, gen.cpu.lo);
    EXPECT_EQ(interp.cpu.next_pc, gen.cpu.next_pc);
    EXPECT_EQ(interp.cycles, gen.cycles) << "the cycle count";
    ASSERT_EQ(interp.ram.size(), gen.ram.size());
    auto diff = std::mismatch(interp.ram.begin(), interp.ram.end(), gen.ram.begin());
    EXPECT_TRUE(diff.first == interp.ram.end())
        << "RAM first differs at 0x" << std::hex << (diff.first - interp.ram.begin());
}

TEST(Lockstep, MixedWorkloadAgreesInBothForms)
{
    GuestRun interp = run("codegen_mix", nullptr);
    const Module bios = {gen_mix_bios::dispatch_table, gen_mix_bios::dispatch_table_count, nullptr};
    expect_same_end(interp, run("codegen_mix", &bios));
    GuestRun interp_text = run("codegen_mix_text", nullptr);
    const Module game = {nullptr, 0, &gen_mix_game::k_psx_game_text};
    expect_same_end(interp_text, run("codegen_mix_text", &game));
}

TEST(Lockstep, InterpreterCpuProgramAgrees)
{
    const Module bios = {gen_cpu_ops_bios::dispatch_table, gen_cpu_ops_bios::dispatch_table_count, nullptr};
    expect_same_end(run("cpu_ops", nullptr), run("cpu_ops", &bios));
}

// The checks of the program itself: not those of its interrupt handler (the generated handler checks at
// its return jump, where the interpreter has already escaped on the RFE), and not those at the caller's
// address once the program has returned (the dispatcher and the interpreter each add their own there).
std::vector<CheckRecord> program_checks(const std::vector<CheckRecord>& all)
{
    std::vector<CheckRecord> out;
    for (const CheckRecord& r : all)
        if (!r.in_exception && r.pc != CodegenMachine::kCaller)
            out.push_back(r);
    return out;
}

void expect_same_checks(const GuestRun& interp, const GuestRun& gen)
{
    std::vector<CheckRecord> a = program_checks(interp.checks), b = program_checks(gen.checks);
    EXPECT_GT(a.size(), 1000u);
    ASSERT_EQ(a.size(), b.size()) << "the same interrupt checks";
    for (size_t i = 0; i < a.size(); i++) {
        ASSERT_EQ(a[i].pc, b[i].pc) << "check " << i;
        ASSERT_EQ(a[i].cycle, b[i].cycle) << "check " << i << " at 0x" << std::hex << a[i].pc;
        ASSERT_EQ(std::memcmp(a[i].gpr, b[i].gpr, sizeof a[i].gpr), 0) << "registers at check " << i;
    }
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
        GuestRun interp = run(c.program, nullptr);
        GuestRun gen = run(c.program, c.module);
        expect_same_end(interp, gen);
        expect_same_checks(interp, gen);
    }
}

// op_add's addu v0, a0, a1 written as addu v0, a1, a0: the same result from other words.
void rewrite_op_add(CodegenMachine& m)
{
    u32 a = m.sym("op_add");
    while (a < m.sym("op_sub") && m.read32(a) != 0x00851021u)
        a += 4;
    ASSERT_LT(a, m.sym("op_sub")) << "op_add has no addu v0, a0, a1";
    m.cpu.write32(a, 0x00A41021u);
}

TEST(Lockstep, ChangedWordIsRefusedAndInterpretedWithTheSameResult)
{
    GuestRun mixed;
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
        mixed = snapshot(m);
    }
    CodegenMachine i("codegen_mix_text");
    guest_image_mark_as_code(i.image);
    rewrite_op_add(i);
    i.call(i.sym("_start"));
    expect_same_end(snapshot(i), mixed);
}

}  // namespace
