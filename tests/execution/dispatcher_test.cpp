// Hand-written functions in the generated-function shape run under the dispatcher: entry bookkeeping,
// the resume switch on next_pc, a step per word, calls through next_pc, continuation entries and
// resume rows, and the game text's guarded fall-through.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/guest_position.h"
#include "core/load_timing.h"
#include "core/service_mods.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "execution/game_text.h"
#include "execution/interrupt_check.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "support/temp_dir.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

constexpr u32 kCaller = 0x80001000;
int s_entries_a = 0;

// One uncached ROM word: its fetch and its step.
void rom_word(CPUState* cpu, u32 pc, u32 mask)
{
    psx_icache_fetch(cpu, pc);
    psx_cyc_step(cpu, mask);
}

// ROM routine 0xBFC00100: s0 := ra; jal 0xBFC00200 (nop); v0 := v0 + 1; jr s0 (nop).
void rom_fn_a(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00100;
    u32 token = cpu->next_pc;
    if (token) {
        cpu->next_pc = 0;
        if (token == 0xBFC00110)
            goto resume_110;
    }
    s_entries_a++;
    rom_word(cpu, 0xBFC00100, (1u << kS0) | (1u << kRa));
    cpu->gpr[kS0] = cpu->gpr[kRa];
    rom_word(cpu, 0xBFC00104, 0);          // nop
    rom_word(cpu, 0xBFC00108, 1u << kRa);  // jal
    cpu->gpr[kRa] = 0xBFC00110;
    rom_word(cpu, 0xBFC0010C, 0);  // delay slot
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, 0xBFC00200);
    cpu->next_pc = 0xBFC00200;
    test_fn_exit();
    return;
resume_110:
    rom_word(cpu, 0xBFC00110, 1u << kV0);
    cpu->gpr[kV0] += 1;
    rom_word(cpu, 0xBFC00114, 1u << kS0);  // jr s0
    {
        u32 target = cpu->gpr[kS0];
        rom_word(cpu, 0xBFC00118, 0);  // delay slot
        psx_cyc_batch_flush();
        psx_check_interrupts_at(cpu, target);
        cpu->next_pc = target;
    }
    test_fn_exit();
}

void rom_fn_a_cont_110(CPUState* cpu)
{
    cpu->next_pc = 0xBFC00110;
    rom_fn_a(cpu);
}

// ROM routine 0xBFC00200: v0 := 42; jr ra (nop).
void rom_fn_b(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x1FC00200;
    rom_word(cpu, 0xBFC00200, 1u << kV0);
    cpu->gpr[kV0] = 42;
    rom_word(cpu, 0xBFC00204, 1u << kRa);
    u32 target = cpu->gpr[kRa];
    rom_word(cpu, 0xBFC00208, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->next_pc = target;
    test_fn_exit();
}

class Dispatcher : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        s_entries_a = 0;
        backend.add(0x1FC00100, rom_fn_a);
        backend.add(0x1FC00110, rom_fn_a_cont_110);
        backend.add(0x1FC00200, rom_fn_b);
        backend.activate();
        cpu.gpr[kSp] = 0x801FFF00;
        cpu.gpr[kRa] = kCaller;
        fntrace_rings_arm(1);  // the dispatch ring, as its reader arms it
    }
    void TearDown() override { fntrace_rings_arm(0); }
    // Calls routine b once more, which runs as its kept row: its answer, one row hit and one dispatch record.
    void expect_kept_b_runs()
    {
        const u64 hits = g_dispatch_static_hits, tail = g_disp_tail_seq;
        cpu.gpr[kV0] = 0;
        psx_dispatch_call(&cpu, 0xBFC00200, kCaller);
        EXPECT_EQ(cpu.gpr[kV0], 42u);
        EXPECT_EQ(g_dispatch_static_hits - hits, 1u);
        ASSERT_EQ(g_disp_tail_seq - tail, 1u);
        EXPECT_EQ(g_disp_tail[tail & (kPsxDispatchTailEntries - 1)].target, 0xBFC00200u);
    }
    TempDir dir;
    CPUState cpu;
    TestBackend backend;
};

TEST_F(Dispatcher, CallReturnsToItsResumePointAndCyclesAddUp)
{
    u64 start = psx_get_cycle_count();
    psx_dispatch_call(&cpu, 0xBFC00100, kCaller);
    EXPECT_EQ(cpu.gpr[kV0], 43u) << "b ran, then a resumed after its call";
    EXPECT_EQ(cpu.next_pc, 0u) << "the call has completed";
    EXPECT_EQ(s_entries_a, 1) << "the return re-entered a through its continuation, not its entry";
    EXPECT_EQ(g_psx_dispatch_depth, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u) << "the outermost exit flushes";
    // Ten uncached ROM words (a: 4, b: 3, a again: 3): a fetch of 4 and a step of 1 each.
    EXPECT_EQ(psx_get_cycle_count() - start, 10u * (4 + 1));
}

int s_overrides = 0;
int count_override(CPUState*, u32)
{
    s_overrides++;
    return 1;
}

// A row the loop has kept, dispatched again once something that watches the loop's steps has come: a
// function override set straight into its slot, an armed entry of the function trace's ring. Each still has
// its turn, and a plain hit records what the loop's step records.
TEST_F(Dispatcher, AKeptRowStillGivesWhatCameSinceItsTurn)
{
    for (int i = 0; i < 2; i++)
        psx_dispatch_call(&cpu, 0xBFC00200, kCaller);
    expect_kept_b_runs();
    EXPECT_EQ(g_debug_current_func_addr.load(), 0x1FC00200u);

    s_overrides = 0;
    g_psx_func_override_hook = count_override;
    cpu.gpr[kV0] = 0;
    psx_dispatch_call(&cpu, 0xBFC00200, kCaller);
    g_psx_func_override_hook = nullptr;
    EXPECT_EQ(s_overrides, 1);
    EXPECT_EQ(cpu.gpr[kV0], 0u) << "the override ran in place of the row";

    const u64 seq = g_fntrace_seq;
    fntrace_arm(0xBFC00200);
    psx_dispatch_call(&cpu, 0xBFC00200, kCaller);
    fntrace_arm_clear();
    ASSERT_EQ(g_fntrace_seq - seq, 1u);
    EXPECT_EQ(g_fntrace_ring[seq & (kPsxFnTraceRingEntries - 1)].target, 0xBFC00200u);
}

// A kept table row outside the text window outlasts a move of the code generation (code marked elsewhere
// in RAM): it runs again with its records, and its route stands without the table's search, which would
// have moved the direct calls' epoch with the new route.
TEST_F(Dispatcher, AKeptRowOutlastsAMoveOfTheCodeGeneration)
{
    for (int i = 0; i < 2; i++)
        psx_dispatch_call(&cpu, 0xBFC00200, kCaller);
    const u32 gen = g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x10000, 4);
    ASSERT_NE(g_dirty_ram_code_gen, gen);
    const u32 direct_epoch = g_psx_direct_now.epoch;
    expect_kept_b_runs();
    EXPECT_EQ(g_psx_direct_now.epoch, direct_epoch) << "the route was kept, not made again";
}

TEST_F(Dispatcher, ResumeTokenReentersMidFunction)
{
    cpu.gpr[kS0] = kCaller;
    cpu.gpr[kV0] = 10;
    psx_dispatch_call(&cpu, 0xBFC00110, kCaller);
    EXPECT_EQ(cpu.gpr[kV0], 11u);
    EXPECT_EQ(s_entries_a, 0) << "the continuation skipped the entry path";
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00100u) << "BIOS functions name themselves on every entry";
}

TEST_F(Dispatcher, UnmatchedTokenRunsFromTheEntry)
{
    cpu.next_pc = 0xBFC00104;
    rom_fn_a(&cpu);
    EXPECT_EQ(s_entries_a, 1);
    EXPECT_EQ(cpu.next_pc, 0xBFC00200u);
}

// A runtime service inside z runs a nested call of b2, which returns with nothing pending and ra
// pointing elsewhere (w): the nested level gives up, and the outermost level goes on at ra.
void rom_fn_w(CPUState* cpu)
{
    cpu->gpr[kV0] = 77;
    cpu->next_pc = 0;
}
void rom_fn_b2(CPUState* cpu)
{
    cpu->gpr[kRa] = 0xBFC00600;
    cpu->next_pc = 0;
}
void rom_fn_z(CPUState* cpu) { psx_dispatch_call(cpu, 0xBFC00500, 0xBFC00308); }

TEST_F(Dispatcher, ReturnElsewhereUnwindsToTheOutermostLevel)
{
    TestBackend nested;
    nested.add(0x1FC00300, rom_fn_z);
    nested.add(0x1FC00500, rom_fn_b2);
    nested.add(0x1FC00600, rom_fn_w);
    nested.activate();
    u64 first = g_psx_bail_first, flattened = g_psx_bail_flattened;
    psx_dispatch(&cpu, 0xBFC00300);
    EXPECT_EQ(cpu.gpr[kV0], 77u) << "the outermost level went on at ra";
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_psx_bail_flattened - flattened, 1u);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0u);
}

TEST_F(Dispatcher, RomImageOfTheKernelAndTheShellAreNormalised)
{
    // With no kernel bodies, blessing refuses every kernel address: the kernel window is never run
    // from the table, and an address with no row goes to the unknown-dispatch path.
    // The fail-fast switch is read once per process: this case runs in a child of its own.
    EXPECT_EXIT(
        {
            setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
            psx_dispatch(&cpu, 0xBFC1E514);
            std::exit(cpu.next_pc == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(psx_is_dispatchable(0x80000048), 0);
    EXPECT_EQ(psx_is_dispatchable(0), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80010000), 1);
}

TEST_F(Dispatcher, CallVectorsFollowTheKernelStub)
{
    // lui t0, 0xBFC0; addiu t0, t0, 0x0200; jr t0; nop at 0xB0: the B0 vector jumps to b.
    psx_store_le32(ram + 0xB0, 0x3C08BFC0);
    psx_store_le32(ram + 0xB4, 0x25080200);
    psx_store_le32(ram + 0xB8, 0x01000008);
    psx_store_le32(ram + 0xBC, 0);
    cpu.gpr[kRa] = kCaller;
    psx_dispatch_call(&cpu, 0xB0, kCaller);
    EXPECT_EQ(cpu.gpr[kV0], 42u);
    EXPECT_EQ(cpu.gpr[8], 0xBFC00200u) << "t0 holds the target, as the stub leaves it";
}

TEST_F(Dispatcher, UnknownTargetFollowsTrampolinesOrTraps)
{
    // lui t0, 0xBFC0; ori t0, t0, 0x0200; jr t0 at RAM 0x2000 (outside the kernel window): a
    // trampoline to b.
    psx_store_le32(ram + 0x2000, 0x3C08BFC0);
    psx_store_le32(ram + 0x2004, 0x35080200);
    psx_store_le32(ram + 0x2008, 0x01000008);
    psx_dispatch_call(&cpu, 0x80002000, kCaller);
    EXPECT_EQ(cpu.gpr[kV0], 42u);

    TempDir crash_dir;
    std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(crash_dir.path().c_str()), 0);
    EXPECT_EXIT(psx_dispatch(&cpu, 0x80003000), testing::ExitedWithCode(1), "");
    FILE* f = std::fopen("psx_crash.txt", "r");
    ASSERT_NE(f, nullptr) << "fail-fast writes the crash note";
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(std::string(line).substr(0, 43), "FAIL-FAST unknown dispatch: addr=0x80003000");
}

// Game text: a function with a resume row and a straight fall-through into the next entry.
int s_h_runs = 0;
void game_fn_h(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    g_psx_last_fn_entry = 0x801C8420;
    s_h_runs++;
    psx_cyc_step(cpu, 1u << kV0);
    cpu->gpr[kV0] *= 2;
    psx_cyc_step(cpu, 1u << kRa);
    u32 target = cpu->gpr[kRa];
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->next_pc = target;
    test_fn_exit();
}

void game_fn_g(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    u32 token = cpu->next_pc;
    if (token) {
        cpu->next_pc = 0;
        if (token == 0x801C8410)
            goto resume_410;
    }
    g_psx_last_fn_entry = 0x801C8400;
    psx_cyc_step(cpu, 1u << kV0);
    cpu->gpr[kV0] = 5;
resume_410:
    psx_cyc_step(cpu, 1u << kV0);
    cpu->gpr[kV0] += 1;
    if (psx_game_text_native_ok(0x801C8420)) {
        game_fn_h(cpu);
    } else {
        cpu->next_pc = 0x801C8420;
    }
    test_fn_exit();
}

TEST_F(Dispatcher, GameTextResumeRowAndGuardedFallThrough)
{
    static const PsxGameCodeRange ranges[] = {{0x801C8400, 0x20}, {0x801C8420, 0x10}};
    static const PsxGameDispatchEntry rows[] = {
        {0x801C8400, 0, 0, 1, game_fn_g},
        {0x801C8410, 0x801C8410, 0, 1, game_fn_g},
        {0x801C8420, 0, 1, 1, game_fn_h},
    };
    static u16 index[0x100];
    index[0] = 1;
    index[4] = 2;
    index[8] = 3;
    static const PsxGameTextTables tables = {0x801C8400, 0x3FC, rows, 3, index, 0x100, ranges, 2, nullptr, 0, 0, 0, ""};
    psx_game_text_set_tables(&tables);
    // The compiled text's reference image: RAM holds the same bytes. Its last 64-byte block holds no
    // row's code, as a data word beside the functions would.
    static u8 image[0x80];
    for (u32 i = 0; i < sizeof image; i++)
        image[i] = ram[0x1C8400 + i] = static_cast<u8>(i * 7);
    g_text_image_lo = 0x1C8000;
    g_overlay_region_floor = 0x1E0800;
    dirty_ram_register_text_image(0x1C8400, image, sizeof image);

    s_h_runs = 0;
    psx_dispatch_call(&cpu, 0x801C8400, kCaller);
    EXPECT_EQ(cpu.gpr[kV0], 12u) << "g ran into h through the direct call";
    EXPECT_EQ(s_h_runs, 1);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0) << "both exits balanced the nesting count";

    cpu.gpr[kV0] = 1;
    psx_dispatch_call(&cpu, 0x801C8410, kCaller);
    EXPECT_EQ(cpu.gpr[kV0], 4u) << "the resume row re-entered g mid-function";
    EXPECT_EQ(psx_game_is_function_entry(0xA01C8400), 0) << "only the KSEG0 spelling matches";

    // A store that differs from the reference in a block no row covers leaves the row hint of a
    // dispatch standing.
    PsxGameRowHint hint = {};
    ASSERT_EQ(psx_dispatch_game_compiled_hinted(&cpu, 0x801C8420, &hint), 1);
    const u32 epoch = g_text_check_epoch;
    psx_write_word(0x801C8440, 0xDEADBEEF);
    EXPECT_EQ(g_text_check_epoch, epoch);
    EXPECT_EQ(psx_game_row_hint_current(&hint), 1) << "no row's answer can have changed";
    EXPECT_EQ(psx_game_text_native_ok(0x801C8400), 1) << "g's page holds the store, g's blocks do not";

    // A changed word in h's range: the hint falls, h is checked again and may no longer run natively,
    // and g hands over through next_pc.
    psx_write_word(0x801C8424, 0xDEADBEEF);
    EXPECT_EQ(psx_game_row_hint_current(&hint), 0);
    s_h_runs = 0;
    EXPECT_EQ(psx_dispatch_game_compiled_hinted(&cpu, 0x801C8420, &hint), 0);
    EXPECT_EQ(s_h_runs, 0);
    EXPECT_EQ(psx_game_text_native_ok(0x801C8420), 0);
    s_h_runs = 0;
    cpu.next_pc = 0;
    game_fn_g(&cpu);
    EXPECT_EQ(s_h_runs, 0);
    EXPECT_EQ(cpu.next_pc, 0x801C8420u);
    psx_game_text_set_tables(nullptr);
}

}  // namespace KV_TEST_FILE
