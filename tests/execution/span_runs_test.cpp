// Guest span runs: everything between the start and the end runs in the interpreter, intact compiled
// text included; calls out of the span run natively and come back into it; every other way out, and
// bad arguments, fail with their kind in the failure record.
#include <gtest/gtest.h>

#include <string>

#include "compiled_twins.h"
#include "core/code_tracking.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/span_runs.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

constexpr u32 kStack = 0x801FFF00;
constexpr u32 kCode = 0x80020000;

class SpanRuns : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        g_rom_add100_runs = 0;
        backend.add(0x1FC00200, rom_add100_compiled);
        backend.activate();
        text.install();
        cpu.gpr[kSp] = kStack;
    }
    void TearDown() override
    {
        dirty_ram_span_set(0, 0);
        g_psx_call_bail = 0;
    }

    DirtyRamSpanFailure failure()
    {
        DirtyRamSpanFailure f;
        dirty_ram_span_last_failure(&f);
        return f;
    }

    TempDir dir;
    CPUState cpu;
    TestBackend backend;
    TextFuncTwin text;
};

TEST_F(SpanRuns, AProgramRunsToTheEndWithItsCallsOutRunningNatively)
{
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("mixed_caller", &image, &error)) << error;
    guest_image_place_in_ram(image);
    // The span is the program; it returns to the span's end.
    const u32 end = image.base + ((static_cast<u32>(image.bytes.size()) + 3) & ~3u);
    cpu.gpr[kRa] = end;
    ASSERT_TRUE(dirty_ram_run_span(&cpu, image.symbol("_start"), end, 100000)) << "kind " << failure().kind;
    const u32 results = image.symbol("mixed_results");
    EXPECT_EQ(guest_ram_word(results), 105u);
    EXPECT_EQ(guest_ram_word(results + 4), 0u);
    EXPECT_EQ(guest_ram_word(results + 8), 22u);
    EXPECT_EQ(guest_ram_word(results + 12), 42u);
    EXPECT_EQ(g_rom_add100_runs, 1) << "the ROM routine ran natively";
    EXPECT_EQ(g_text_func_native_runs, 1) << "so did the game text, outside the span";
    EXPECT_EQ(cpu.next_pc, end);
    EXPECT_EQ(cpu.gpr[kSp], kStack);
    u32 lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo | hi, 0u) << "the span is cleared when the run ends";
}

TEST_F(SpanRuns, IntactCompiledTextInsideTheSpanIsInterpreted)
{
    cpu.gpr[kA0] = 4;
    cpu.gpr[kRa] = TextFuncTwin::kEntry + 16;
    const u64 insns = g_dirty_ram_insns_run;
    ASSERT_TRUE(dirty_ram_run_span(&cpu, TextFuncTwin::kEntry, TextFuncTwin::kEntry + 16, 100));
    EXPECT_EQ(cpu.gpr[kV0], 13u);
    EXPECT_EQ(g_text_func_native_runs, 0);
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 4u);
}

TEST_F(SpanRuns, StartEqualToEndSucceedsWithoutRunning)
{
    const u64 insns = g_dirty_ram_insns_run;
    EXPECT_TRUE(dirty_ram_run_span(&cpu, kCode, kCode, 0));
    EXPECT_EQ(g_dirty_ram_insns_run, insns);
}

TEST_F(SpanRuns, BadArgumentsAndANestedSpanAreRefused)
{
    const struct {
        CPUState* ctx;
        u32 start, end;
    } bad[] = {
        {&cpu, 0x80020000, 0x00020010},  // different segments
        {&cpu, 0x80020002, 0x80020010},  // misaligned start
        {&cpu, 0x80020000, 0x8002000E},  // misaligned end
        {&cpu, 0x80020010, 0x80020000},  // start above end
        {nullptr, 0x80020000, 0x80020010},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(dirty_ram_run_span(b.ctx, b.start, b.end, 100));
        DirtyRamSpanFailure f = failure();
        EXPECT_EQ(f.kind, DIRTY_SPAN_INVALID) << std::hex << b.start << " " << b.end;
        EXPECT_EQ(f.pc, b.start);
        EXPECT_EQ(f.end, b.end);
        u32 lo = 1, hi = 1;
        dirty_ram_span_get(&lo, &hi);
        EXPECT_EQ(lo | hi, 0u) << "the span was not touched";
    }
    dirty_ram_span_set(0x30000, 0x30100);
    EXPECT_FALSE(dirty_ram_run_span(&cpu, kCode, kCode + 16, 100));
    EXPECT_EQ(failure().kind, DIRTY_SPAN_INVALID);
    u32 lo = 0, hi = 0;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo, 0x30000u) << "the running span is kept";
    EXPECT_EQ(hi, 0x30100u);
}

TEST_F(SpanRuns, EveryOtherWayOutFailsWithItsKind)
{
    // j 0x80030000; nop: a jump out of the span.
    guest_words_place_as_code(kCode, {0x0800C000, 0});
    cpu.gpr[kRa] = kCode + 0x40;
    EXPECT_FALSE(dirty_ram_run_span(&cpu, kCode, kCode + 0x40, 100));
    DirtyRamSpanFailure f = failure();
    EXPECT_EQ(f.kind, DIRTY_SPAN_LEFT);
    EXPECT_EQ(f.pc, 0x80030000u);
    EXPECT_EQ(f.ra, kCode + 0x40);
    EXPECT_EQ(f.instructions, 2u) << "the jump and its delay slot";

    // addiu t0, zero, 1; beq zero, zero, +0; nop; ... with no budget: the second block is over it.
    guest_words_place_as_code(kCode, {0x24080001, 0x10000000, 0, 0});
    EXPECT_FALSE(dirty_ram_run_span(&cpu, kCode, kCode + 0x40, 0));
    f = failure();
    EXPECT_EQ(f.kind, DIRTY_SPAN_BUDGET);
    EXPECT_EQ(f.pc, kCode + 8) << "the branch target, where the second block starts";
    EXPECT_EQ(cpu.gpr[kT0], 1u);

    // jr zero: the PC becomes 0.
    guest_words_place_as_code(kCode, {0x00000008, 0});
    EXPECT_FALSE(dirty_ram_run_span(&cpu, kCode, kCode + 0x40, 100));
    EXPECT_EQ(failure().kind, DIRTY_SPAN_PC_ZERO);

    // A word the interpreter cannot run, first in its block.
    guest_words_place_as_code(kCode, {0x4C000000});
    EXPECT_FALSE(dirty_ram_run_span(&cpu, kCode, kCode + 0x40, 100));
    f = failure();
    EXPECT_EQ(f.kind, DIRTY_SPAN_REFUSED);
    EXPECT_EQ(f.pc, kCode);

    // A bail request pending.
    guest_words_place_as_code(kCode, {0, 0});
    g_psx_call_bail = 1;
    EXPECT_FALSE(dirty_ram_run_span(&cpu, kCode, kCode + 0x40, 100));
    EXPECT_EQ(failure().kind, DIRTY_SPAN_BAIL);
    g_psx_call_bail = 0;

    // A call out whose return address is outside the span: jalr t9 to the ROM routine, with the span
    // ending right after the jalr.
    cpu.gpr[25] = 0xBFC00200;
    guest_words_place_as_code(kCode, {0x0320F809, 0, 0});
    EXPECT_FALSE(dirty_ram_run_span(&cpu, kCode, kCode + 4, 100));
    EXPECT_EQ(failure().kind, DIRTY_SPAN_LEFT);
    EXPECT_EQ(g_rom_add100_runs, 0);

    // A call out whose callee jumps to 0, which ends the run: jal 0x80050000 (jr zero; nop there); nop;
    // addiu t0, zero, 7. The PC becomes 0 there, and the span does not go on at the return address.
    guest_words_place_as_code(0x80050000, {0x00000008, 0});
    guest_words_place_as_code(kCode, {0x0C014000, 0, 0x24080007, 0});
    cpu.gpr[kT0] = 0;
    EXPECT_FALSE(dirty_ram_run_span(&cpu, kCode, kCode + 0x40, 100));
    EXPECT_EQ(failure().kind, DIRTY_SPAN_PC_ZERO);
    EXPECT_EQ(cpu.gpr[kT0], 0u);
}

}  // namespace KV_TEST_FILE
