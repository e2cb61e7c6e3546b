// Lockstep: each guest program runs once in the interpreter and once as generated code under the
// dispatcher, from the same start state: registers, RAM and the cycle count agree at the end, and at
// every interrupt check of a run with a timer interrupt firing.
#include <gtest/gtest.h>

#include "core/cycles.h"
#include "core/dirty_ram.h"
#include "core/game_text.h"
#include "gen_cpu_ops_bios_decls.h"
#include "gen_irq_bios_decls.h"
#include "gen_irq_game_decls.h"
#include "gen_mix_bios_decls.h"
#include "gen_mix_game_decls.h"
#include "support/check_recorder.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/guest_run_compare.h"

namespace {

struct Module {
    const PsxBiosDispatchEntry* rows;
    u32 row_count;
    const PsxGameTextTables* tables;
};

// A fresh console runs `program` from its entry: all in the interpreter when `module` is null, else all
// as the module's generated code.
GuestRunEnd run(const char* program, const Module* module)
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

}  // namespace
