// Calls between interpreted and compiled code: compiled callees run natively and hand back at the
// return address in the same interpreter run; a callee that breaks the call contract unwinds; callees
// that must stay interpreted are; the host-stack guard stops deep nesting; the recorders record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_twins.h"
#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/service_mods.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/mixed_calls.h"
#include "execution/traps.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

constexpr u32 kCaller = 0x80001000;
constexpr u32 kStack = 0x801FFF00;
int s_ram_row_runs = 0;

// A compiled row for RAM code: v0 := 55, then return.
void ram_row_55(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    s_ram_row_runs++;
    psx_cyc_step(cpu, 1u << kV0);
    cpu->gpr[kV0] = 55;
    psx_cyc_step(cpu, 1u << kRa);
    const u32 target = cpu->gpr[kRa];
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->next_pc = target;
    test_fn_exit();
}

class MixedCalls : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        g_rom_add100_runs = s_ram_row_runs = 0;
        backend.add(0x1FC00200, rom_add100_compiled);
        backend.add(0x00025000, ram_row_55);
        backend.add(0x00026000, ram_row_55);
        backend.activate();
        text.install();
        cpu.gpr[kSp] = kStack;
        cpu.gpr[kRa] = kCaller;
    }
    void TearDown() override
    {
        g_callret_lo = g_callret_hi = 0;
        g_psx_func_override_hook = nullptr;
        psx_direct_watch_refresh();
        g_psx_call_bail = 0;
    }

    GuestImage load_caller()
    {
        GuestImage image;
        std::string error;
        EXPECT_TRUE(guest_image_load("mixed_caller", &image, &error)) << error;
        guest_image_place_in_ram(image);
        guest_image_mark_as_code(image);
        g_callret_lo = image.base;
        g_callret_hi = image.base + static_cast<u32>(image.bytes.size());
        return image;
    }

    TempDir dir;
    CPUState cpu;
    TestBackend backend;
    TextFuncTwin text;
};

TEST_F(MixedCalls, CompiledCalleesReturnIntoTheSameInterpreterRun)
{
    GuestImage image = load_caller();
    const u64 blocks = g_dirty_ram_blocks_run, seq = g_callret_seq;
    psx_dispatch_call(&cpu, image.symbol("_start"), kCaller);
    EXPECT_EQ(cpu.next_pc, 0u);
    EXPECT_EQ(cpu.gpr[kSp], kStack);
    const u32 results = image.symbol("mixed_results");
    EXPECT_EQ(guest_ram_word(results), 105u) << "the compiled ROM routine's result";
    EXPECT_EQ(guest_ram_word(results + 4), 0u) << "the stack pointer came back unchanged";
    EXPECT_EQ(guest_ram_word(results + 8), 22u) << "the compiled text routine's result";
    EXPECT_EQ(guest_ram_word(results + 12), 42u) << "the program's own routine";
    EXPECT_EQ(g_rom_add100_runs, 1);
    EXPECT_EQ(g_text_func_native_runs, 1);
    EXPECT_EQ(g_dirty_ram_blocks_run - blocks, 1u) << "one run: each call handed back at its return address";

    // The JALRs, as the call/return ring saw them: run through the dispatcher and returned (13),
    // compiled text returned (5), a link register other than ra keeps the callee interpreted (14).
    ASSERT_EQ(g_callret_seq - seq, 3u);
    const struct {
        const char* site;
        u32 code;
    } calls[] = {{"mixed_call_rom", 13}, {"mixed_call_text", 5}, {"mixed_call_local", 14}};
    for (u32 i = 0; i < 3; i++) {
        const CallRetRecord& r = g_callret_ring[(seq + i) % CALLRET_RING_SIZE];
        EXPECT_EQ(r.site_pc, image.symbol(calls[i].site)) << i;
        EXPECT_EQ(r.code, calls[i].code) << calls[i].site;
        EXPECT_EQ(r.end_sp, r.sp) << calls[i].site;
    }
}

TEST_F(MixedCalls, OverwrittenTextCalledFromInterpretedCodeIsInterpreted)
{
    GuestImage image = load_caller();
    psx_write_word(TextFuncTwin::kDelaySlot, 0x24420002);  // addiu v0, v0, 2
    const u64 seq = g_callret_seq;
    psx_dispatch_call(&cpu, image.symbol("_start"), kCaller);
    EXPECT_EQ(guest_ram_word(image.symbol("mixed_results") + 8), 23u) << "the words in RAM ran, not the compiled twin";
    EXPECT_EQ(g_text_func_native_runs, 0);
    // No row of the callee's page may run now, so the dispatcher would hand the call straight back: it goes
    // on in the same run, as a call into dirty code does.
    EXPECT_EQ(g_callret_ring[(seq + 1) % CALLRET_RING_SIZE].code, 14u) << "in the run, into RAM code";
    EXPECT_EQ(cpu.gpr[kSp], kStack);
}

// The override hook stands in for a native callee whose effects a test picks.
int s_hook_mode = 0;
int override_hook(CPUState* cpu, u32 phys)
{
    if (phys != 0x00025000)
        return 0;
    cpu->gpr[kV0] = 77;
    if (s_hook_mode == 1)
        cpu->gpr[kSp] -= 8;
    if (s_hook_mode == 2)
        cpu->gpr[kRa] = 0x80026000;
    return 1;
}

TEST_F(MixedCalls, ANativeCalleeMustComeBackWithItsStackAndReturnAddress)
{
    // lui t9, 0x8002; ori t9, t9, 0x5000; jalr t9; nop; addiu v1, v0, 1; jr s0; nop
    constexpr u32 kCode = 0x80020000;
    guest_words_place_as_code(kCode, {0x3C198002, 0x37395000, 0x0320F809, 0, 0x24430001, 0x02000008, 0});
    cpu.gpr[kS0] = kCaller;
    g_psx_func_override_hook = override_hook;
    psx_direct_watch_refresh();

    s_hook_mode = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(cpu.gpr[kV1], 78u) << "interpretation went on at the return address";
    EXPECT_EQ(cpu.next_pc, kCaller);
    EXPECT_EQ(g_psx_call_bail, 0u);

    const struct {
        int mode;
        u32 next;
    } broken[] = {{1, kCode + 16}, {2, 0x80026000}};
    for (const auto& c : broken) {
        s_hook_mode = c.mode;
        cpu.gpr[kSp] = kStack;
        cpu.gpr[kRa] = kCaller;
        cpu.gpr[kV1] = 0;
        const u64 first = g_psx_bail_first;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
        EXPECT_EQ(g_psx_call_bail, 1u) << "mode " << c.mode;
        EXPECT_EQ(g_psx_bail_first, first + 1);
        EXPECT_EQ(cpu.next_pc, c.next) << "the guest goes on at the callee's ra";
        EXPECT_EQ(cpu.gpr[kV1], 0u) << "the run stopped at the call";
        g_psx_call_bail = 0;
    }
}

TEST_F(MixedCalls, JalToDirtyRamRunsThereUnlessItsFirstWordIsNoInstruction)
{
    constexpr u32 kCode = 0x80020000;
    // jal 0x80025000; nop; addiu v1, v0, 1; jr s0; nop
    guest_words_place_as_code(kCode, {0x0C009400, 0, 0x24430001, 0x02000008, 0});
    cpu.gpr[kS0] = kCaller;
    guest_words_place_as_code(0x80025000, {0xFFFFFFFF});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(s_ram_row_runs, 1) << "not decodable: dispatched, and the table's row ran";
    EXPECT_EQ(cpu.gpr[kV1], 56u);

    // jal 0x80026000, where RAM holds code (jr ra; addiu v0, zero, 9): interpreted, the row stays unused.
    guest_words_place_as_code(kCode, {0x0C009800});
    guest_words_place_as_code(0x80026000, {0x03E00008, 0x24020009});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
    EXPECT_EQ(s_ram_row_runs, 1);
    EXPECT_EQ(cpu.gpr[kV1], 10u);
    EXPECT_EQ(cpu.next_pc, kCaller);
}

[[gnu::noinline]] int enter_compiled_deep(CPUState* cpu, int levels)
{
    volatile char pad[64 * 1024];
    pad[0] = static_cast<char>(levels);
    if (levels > 0)
        return enter_compiled_deep(cpu, levels - 1) + (pad[0] - static_cast<char>(levels));
    return interp_enter_compiled(cpu, TextFuncTwin::kEntry);
}

TEST_F(MixedCalls, HostStackGuardUnwindsInsteadOfNestingDeeper)
{
    cpu.gpr[kA0] = 1;
    EXPECT_EQ(interp_enter_compiled(&cpu, TextFuncTwin::kEntry), 1);
    EXPECT_EQ(g_text_func_native_runs, 1) << "shallow: the compiled function runs";
    EXPECT_EQ(g_psx_call_bail, 0u);

    // Past the default watermark of 700 KiB of host stack.
    cpu.next_pc = 0;
    EXPECT_EQ(enter_compiled_deep(&cpu, 12), 1);
    EXPECT_EQ(g_text_func_native_runs, 1) << "deep: not run here";
    EXPECT_EQ(g_psx_call_bail, 1u) << "the dispatcher unwinds";
    EXPECT_EQ(cpu.next_pc, TextFuncTwin::kEntry) << "and goes on at the callee there";
}

TEST_F(MixedCalls, BoundaryProbeWatchesItsListAndWritesItsRings)
{
    dirty_ram_xprobe_watch_set("0x8001A954, 123;0777\t0xBFC00200 junk 0x10");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 5);
    u32 v = 0;
    const u32 expected[] = {0x0001A954, 123, 0777, 0x1FC00200, 0x10};
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(dirty_ram_xprobe_watch_get(i, &v), 1);
        EXPECT_EQ(v, expected[i]) << i;
    }
    EXPECT_EQ(dirty_ram_xprobe_watch_get(5, &v), 0);

    dirty_ram_xprobe_arm(0, 0, 0);
    cpu.gpr[kA0] = 0x1234;
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, 0x80020000, 0x80010008, 0), 0) << "not watched";
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, 0), 1);
    cpu.gpr[kV0] = 0x5678;
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, 1), 1);
    static char json[65536];
    const int len = dirty_ram_xprobe_json(json, sizeof json);
    ASSERT_GT(len, 0);
    const std::string text(json, static_cast<size_t>(len));
    EXPECT_NE(text.find("\"tripped\": 0"), std::string::npos) << text;
    EXPECT_NE(
        text.find("\"op\":\"RES\",\"site\":20,\"src\":\"0x80010008\",\"tgt\":\"0x8001A954\",\"ds\":\"0x00001234\""),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\"site\":21,\"src\":\"0x80010008\",\"tgt\":\"0x8001A954\",\"ds\":\"0x00005678\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"summary\": [{\"f\":0,\"cr\":2,\"a954\":2,"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 5), "]\n  }");
    // A buffer too small for a record stops early and stays terminated.
    char small[300];
    const int small_len = dirty_ram_xprobe_json(small, sizeof small);
    EXPECT_LT(small_len, static_cast<int>(sizeof small));
    EXPECT_EQ(small[small_len], 0);

    // Armed: more crossings in a frame than allowed halt the program.
    dirty_ram_xprobe_arm(1, 0, 0);
    TempDir crash_dir;
    std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(crash_dir.path().c_str()), 0);
    EXPECT_EXIT(
        {
            dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, 0);
            dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, 1);
        },
        testing::ExitedWithCode(1), "xprobe: interp<->compiled boundary onset trip");
    ASSERT_EQ(chdir(here.c_str()), 0);
}

std::vector<u64> s_samples;
void note_sample(u64 cycle, u32) { s_samples.push_back(cycle); }

// A compiled ROM routine that comes back with one more generated function counted than it left, as a
// thread switch inside it can hand back the other thread's count.
void rom_returns_counted(CPUState* cpu)
{
    g_psx_cyc_bb_defer += 2;
    psx_cyc_step(cpu, 1u << kV0);
    cpu->gpr[kV0] = 7;
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_next_service_cycle = psx_cycle_count + 1;  // a device deadline one cycle away
    cpu->next_pc = cpu->gpr[kRa];
    test_fn_exit();
}

// The interpreted words after such a call charge as psx_cyc_charge does while a generated function counts:
// their cycles only grow the batch, so no device is served before the run ends.
TEST_F(MixedCalls, ChargesAfterACallSeeTheGeneratedCountItLeft)
{
    backend.add(0x1FC00300, rom_returns_counted);
    backend.activate();
    // lui t9, 0xBFC0; ori t9, t9, 0x300; jalr t9; nop; 300 x addiu v1, v1, 1; jr s7; nop
    const u32 base = 0x801D0000;
    std::vector<u32> code = {0x3C19BFC0, 0x37390300, 0x0320F809, 0};
    code.insert(code.end(), 300, 0x24630001);
    code.insert(code.end(), {0x02E00008, 0});
    for (size_t i = 0; i < code.size(); i++)
        psx_store_le32(ram + ((base + 4 * i) & g_psx_ram_mask), code[i]);
    const u32 end = base + static_cast<u32>(4 * code.size());
    dirty_ram_mark_executable_range(base & g_psx_ram_mask, end - base);
    g_callret_lo = base;
    g_callret_hi = end;
    const i32 count_before = g_psx_cyc_bb_defer;
    cpu.gpr[23] = kCaller;
    psx_dispatch_call(&cpu, base, kCaller);  // warms the instruction cache
    g_psx_cyc_bb_defer = count_before;
    cpu.gpr[kV1] = 0;
    cpu.gpr[23] = kCaller;
    psx_cycle_sample_period = 40;
    psx_cycle_sample_hook = note_sample;
    s_samples.clear();
    g_plp_cycle_diag = 1;
    const u64 services_before = g_plp_svc_calls;
    psx_dispatch_call(&cpu, base, kCaller);
    const u64 services = g_plp_svc_calls - services_before;
    g_plp_cycle_diag = 0;
    psx_cycle_sample_hook = nullptr;
    psx_cycle_sample_period = 0;
    const i32 count_after = g_psx_cyc_bb_defer;
    g_psx_cyc_bb_defer = count_before;
    EXPECT_EQ(cpu.gpr[kV1], 300u);
    EXPECT_EQ(count_after, count_before + 1);
    EXPECT_TRUE(s_samples.empty()) << s_samples.size() << " samples, the first at cycle "
                                   << (s_samples.empty() ? 0 : s_samples[0]);
    EXPECT_EQ(services, 1u);
}

// Three routines, each calling the next through t9, the last jumping to 0:
//   X 0x80020000: addiu v1, zero, 1; lui t9, 0x8000; ori t9, t9, 0x8000; jalr t9; nop; addiu v1, v1, 8; jr s0; nop
//   B 0x80008000: or s1, ra, zero; lui t9, 0x8000; ori t9, t9, 0x8100; jalr t9; nop; addiu v1, v1, 4; jr s1; nop
//   C 0x80008100: addiu v1, v1, 2; jr zero; nop
// B and C lie below the kernel's 64 KiB, so interpreted code calls them in place, each in a loop of its own.
constexpr u32 kX = 0x80020000, kB = 0x80008000, kC = 0x80008100;

void place_zero_jump_chain()
{
    guest_words_place_as_code(kX, {0x24030001, 0x3C198000, 0x37398000, 0x0320F809, 0, 0x24630008, 0x02000008, 0});
    guest_words_place_as_code(kB, {0x03E08825, 0x3C198000, 0x37398100, 0x0320F809, 0, 0x24630004, 0x02200008, 0});
    guest_words_place_as_code(kC, {0x24630002, 0x00000008, 0});
}

// X and B compiled, as generated code makes a call: up to the call, then the callee goes to the loop.
// Their words from lui to the call's slot: t9 := target, ra := the word after the slot, out to target.
void compiled_call_through_t9(CPUState* cpu, u32 target, u32 ret)
{
    psx_cyc_step(cpu, 1u << kT9);
    psx_cyc_step(cpu, 1u << kT9);
    cpu->gpr[kT9] = target;
    psx_cyc_step(cpu, (1u << kT9) | (1u << kRa));
    cpu->gpr[kRa] = ret;
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->next_pc = target;
    test_fn_exit();
}

void x_compiled(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    psx_cyc_step(cpu, 1u << kV1);
    cpu->gpr[kV1] = 1;
    compiled_call_through_t9(cpu, kB, kX + 0x14);
}

void b_compiled(CPUState* cpu)
{
    g_psx_cyc_bb_defer++;
    psx_cyc_step(cpu, (1u << kS1) | (1u << kRa));
    cpu->gpr[kS1] = cpu->gpr[kRa];
    compiled_call_through_t9(cpu, kC, kB + 0x14);
}

// The jump to 0 two calls deep ends the run whether X and B are compiled, the calls going out to the one
// loop, or interpreted, the calls made in place: neither nested loop takes it for C's or B's return.
TEST_F(MixedCalls, AJumpToZeroInACallMadeInPlaceEndsTheRunAtEveryLevel)
{
    TestBackend compiled;
    compiled.add(kX & 0x1FFFFFFF, x_compiled);
    compiled.add(kB & 0x1FFFFFFF, b_compiled);
    struct Form {
        const char* name;
        TestBackend* rows;
    } const forms[] = {{"compiled", &compiled}, {"interpreted", &backend}};
    std::vector<CPUState> ends;
    for (const Form& form : forms) {
        form.rows->activate();
        place_zero_jump_chain();
        g_callret_lo = kB;
        g_callret_hi = kX + 0x20;
        for (int r = 1; r < 32; r++)
            cpu.gpr[r] = 0;
        cpu.gpr[kSp] = kStack;
        cpu.gpr[kS0] = kCaller;
        cpu.gpr[kRa] = kCaller;
        const u64 seq = g_callret_seq, jumps = g_psx_zero_jumps;
        psx_dispatch_call(&cpu, kX, kCaller);
        EXPECT_EQ(g_psx_zero_jumps - jumps, 1u) << form.name;
        EXPECT_STREQ(psx_guest_stop_reason(), "guest jump to 0x00000000 from 0x80008104") << form.name;
        EXPECT_EQ(cpu.gpr[kV1], 3u) << form.name << ": X and C ran up to the jump, nothing after a call did";
        EXPECT_EQ(cpu.next_pc, 0u) << form.name;
        EXPECT_EQ(cpu.gpr[kRa], kB + 0x14) << form.name << ": ra as C left it";
        EXPECT_EQ(g_psx_dispatch_depth, 0u) << form.name;
        EXPECT_EQ(g_psx_call_bail, 0u) << form.name;
        ends.push_back(cpu);
        if (form.rows == &backend) {
            // Both calls were made in place, and each ended with the 0 its callee left (12), not as a
            // return (13): B's first, inside X's.
            ASSERT_EQ(g_callret_seq - seq, 2u);
            const CallRetRecord &x_call = g_callret_ring[seq % CALLRET_RING_SIZE],
                                &b_call = g_callret_ring[(seq + 1) % CALLRET_RING_SIZE];
            EXPECT_EQ(x_call.site_pc, kX + 0xC);
            EXPECT_EQ(b_call.site_pc, kB + 0xC);
            EXPECT_EQ(x_call.code, 12u);
            EXPECT_EQ(b_call.code, 12u);
        }
    }
    ASSERT_EQ(ends.size(), 2u);
    for (int r = 0; r < 32; r++)
        EXPECT_EQ(ends[0].gpr[r], ends[1].gpr[r]) << "r" << r << ": both forms end alike";
    EXPECT_EQ(ends[0].hi, ends[1].hi);
    EXPECT_EQ(ends[0].lo, ends[1].lo);
}

// A native callee that jumps to 0 with ra and sp as the call left them (its own `jr zero`) ends the
// interpreted caller's run: the 0 is no return.
int zero_jump_hook(CPUState* cpu, u32 phys)
{
    if (phys != (kB & 0x1FFFFFFF))
        return 0;
    cpu->gpr[kV1] += 2;
    psx_guest_jump_to_zero(cpu, kB + 4);
    return 1;
}

TEST_F(MixedCalls, ANativeCalleeThatJumpsToZeroEndsTheInterpretedCaller)
{
    place_zero_jump_chain();
    g_psx_func_override_hook = zero_jump_hook;
    psx_direct_watch_refresh();
    cpu.gpr[kV1] = 0;
    cpu.gpr[kS0] = kCaller;
    const u64 blocks = g_dirty_ram_blocks_run;
    psx_dispatch_call(&cpu, kX, kCaller);
    EXPECT_EQ(cpu.gpr[kV1], 3u) << "X's first word and the callee ran, not X's word after the call";
    EXPECT_EQ(cpu.next_pc, 0u);
    EXPECT_EQ(cpu.gpr[kRa], kX + 0x14);
    EXPECT_EQ(cpu.gpr[kSp], kStack);
    EXPECT_EQ(g_dirty_ram_blocks_run - blocks, 1u) << "X's run ended at the call";
    EXPECT_EQ(g_psx_call_bail, 0u);
}

}  // namespace KV_TEST_FILE
