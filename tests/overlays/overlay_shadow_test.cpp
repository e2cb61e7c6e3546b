// The shadow comparison: calls run in the interpreter with their bus traffic recorded, then natively on
// a copy of the start against that recording, and the two ends compared. Functions stand in for module
// code where a case needs a translation that is wrong in one way (or that is exactly the interpreter);
// the generated module of codegen_mix and a hand-written module show the same on real modules.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/mmio.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/scheduler.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_state.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interp_status.h"
#include "psx_memory_map.h"
#include "support/codegen_machine.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace {

constexpr u32 kEntry = 0x80010000;
// addiu v0, zero, 7; jr ra; nop; then nops to the range's end.
const std::vector<u32> kSetsV0 = {0x24020007, 0x03E00008, 0, 0, 0, 0, 0, 0};
// lui t0, 0x8001; lw v0, 0x40(t0); jr ra; nop.
const std::vector<u32> kLoadsV0 = {0x3C088001, 0x8D020040, 0x03E00008, 0, 0, 0, 0, 0};
// lui t0, 0x1F80; sw zero, 0x1108(t0) (root counter 0's target); jr ra; nop.
const std::vector<u32> kWritesDevice = {0x3C081F80, 0xAD001108, 0x03E00008, 0, 0, 0, 0, 0};

// What the stand-ins for module code saw.
int s_native_runs = 0, s_replays = 0;
// The live context and the cycles one interpreted call of the words takes, for the translation that
// leaves what the interpreter leaves.
const CPUState* s_live = nullptr;
u32 s_call_cycles = 0;

// A translation that ends as the interpreter does: during a replay the live context already holds the
// interpreter's end of the same call, and the call's cycles were measured before.
void as_interpreter(CPUState* cpu)
{
    (psx_overlay_shadow_diff_active() ? s_replays : s_native_runs)++;
    const u32 ra = cpu->gpr[31];
    if (!psx_overlay_shadow_diff_active()) {
        const int native = overlay_loader_get_native_exec();
        overlay_loader_set_native_exec(0);
        dirty_ram_dispatch(cpu, kEntry, ra);
        overlay_loader_set_native_exec(native);
        return;
    }
    std::memcpy(cpu->gpr, s_live->gpr, sizeof cpu->gpr);
    cpu->hi = s_live->hi;
    cpu->lo = s_live->lo;
    std::memcpy(cpu->cop0, s_live->cop0, sizeof cpu->cop0);
    std::memcpy(cpu->cop2, s_live->cop2, sizeof cpu->cop2);
    cpu->muldiv_ready_cycle = s_live->muldiv_ready_cycle;
    cpu->gte_ready_cycle = s_live->gte_ready_cycle;
    std::memcpy(cpu->load_countdown, s_live->load_countdown, sizeof cpu->load_countdown);
    cpu->load_source = s_live->load_source;
    cpu->load_last = s_live->load_last;
    cpu->load_pending_reg = s_live->load_pending_reg;
    cpu->load_pending_count = s_live->load_pending_count;
    cpu->next_pc = s_live->next_pc;
    psx_cpu_charge(s_call_cycles);
}

// A translation that gets v0 wrong.
void wrong_v0(CPUState* cpu)
{
    (psx_overlay_shadow_diff_active() ? s_replays : s_native_runs)++;
    cpu->gpr[2] = 8;
    cpu->next_pc = cpu->gpr[31];
}

// Right, but a guest thread switch is asked for while it runs (as the interrupt check would).
void switches_thread(CPUState* cpu)
{
    as_interpreter(cpu);
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 1) << "a replay runs: the switch must not";
}

// Leaves by the scheduler's escape, as a thread switch or a state load does.
void escapes(CPUState*) { psx_scheduler_escape(SCHED_ESCAPE_GUEST_RETURNED, 0); }

// A fresh console with the loader active on an empty cache and the shadow switched on.
struct ShadowConsole {
    TempDir cache;
    CodegenMachine m{kOverlayMix.name};
    ShadowConsole()
    {
        overlays_register_console_hooks();
        overlay_loader_init(cache.path().c_str(), kOverlayGame, 0);
        overlay_loader_set_diff_mode(1);
        s_native_runs = s_replays = 0;
    }
    ~ShadowConsole()
    {
        overlay_loader_reset();
        s_live = nullptr;
    }
    // Measures one interpreted call of the words at `entry` (run twice: the second with the cache warm).
    void measure(u32 entry)
    {
        overlay_loader_set_native_exec(0);
        overlay_loader_set_diff_mode(0);
        m.call(entry);
        s_call_cycles = static_cast<u32>(m.call(entry));
        overlay_loader_set_native_exec(1);
        overlay_loader_set_diff_mode(1);
        s_live = &m.cpu;
    }

    // Places the words at `entry` and registers `function` as their translation; the candidate's index.
    i32 add(u32 entry, const std::vector<u32>& words, void (*function)(CPUState*))
    {
        for (size_t i = 0; i < words.size(); i++)
            m.cpu.write32(entry + 4 * static_cast<u32>(i), words[i]);
        OverlayManifestFunction f = {};
        f.entry = entry;
        f.present = 1;
        f.count = 1;
        f.starts[0] = entry;
        f.lengths[0] = 4 * static_cast<u32>(words.size());
        bool in_ram = false;
        f.crc = overlay_ranges_crc(f.starts, f.lengths, 1, &in_ram);
        EXPECT_TRUE(in_ram);
        const i32 index = g_overlay_cand_n;
        EXPECT_EQ(cand_register(entry & PSX_PHYS_MASK, function, &f, OVERLAY_OWNER_NONE, 2), 1);
        EXPECT_EQ(g_overlay_cand[index].state, OVERLAY_CAND_VALID);
        overlay_loader_refresh_live();
        return index;
    }
    u32 call(u32 entry)
    {
        m.call(entry);
        return m.cpu.gpr[2];
    }
};

std::string dump_shadow()
{
    std::vector<char> buffer(1 << 20);
    overlay_loader_dump_shadow(buffer.data(), buffer.size());
    return buffer.data();
}

std::string dump_detail()
{
    char buffer[4096];
    overlay_loader_dump_shadow_detail(buffer, sizeof buffer);
    return buffer;
}

TEST(OverlayShadow, ACandidateIsComparedThirtyTwoTimesThenRunsNativelyUnchecked)
{
    ShadowConsole c;
    const i32 index = c.add(kEntry, kSetsV0, as_interpreter);
    c.measure(kEntry);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(c.call(kEntry), 7u);
    EXPECT_EQ(s_replays, 32);
    EXPECT_EQ(s_native_runs, 8) << "past 32 passes the candidate runs natively, unchecked";
    EXPECT_EQ(g_overlay_cand[index].shadow_passes, OVERLAY_SHADOW_PASSES);
    u64 calls = 0, divergences = 9;
    u32 first = 1;
    overlay_loader_get_shadow_summary(&calls, &divergences, &first);
    EXPECT_EQ(calls, 32u);
    EXPECT_EQ(divergences, 0u);
    EXPECT_EQ(first, 0u) << "no divergence was captured" << dump_shadow();
    overlay_loader_get_shadow_summary(nullptr, nullptr, nullptr);
}

TEST(OverlayShadow, WithAnAddressOnlyThatEntryIsCompared)
{
    ShadowConsole c;
    const i32 other = c.add(kEntry, kSetsV0, as_interpreter);
    const i32 chosen = c.add(kEntry + 0x100, kSetsV0, wrong_v0);
    g_overlay_loader.shadow_diff_addr = kEntry + 0x100;
    for (int i = 0; i < 3; i++)
        c.call(kEntry);
    EXPECT_EQ(s_native_runs, 3) << "the other entry runs natively";
    EXPECT_EQ(g_overlay_cand[other].shadow_passes, 0u);
    EXPECT_EQ(c.call(kEntry + 0x100), 7u) << "compared: the guest goes on from the interpreter's result";
    EXPECT_EQ(g_overlay_cand[chosen].never_native, 1);
    EXPECT_EQ(g_overlay_cand[other].never_native, 0);
}

TEST(OverlayShadow, ARunThatWroteADeviceRegisterIsSkippedAndStaysEligible)
{
    ShadowConsole c;
    const i32 index = c.add(kEntry, kWritesDevice, wrong_v0);
    for (int i = 0; i < 3; i++)
        c.call(kEntry);
    EXPECT_EQ(s_replays, 0) << "nothing was replayed";
    EXPECT_EQ(s_native_runs, 0);
    EXPECT_EQ(g_overlay_cand[index].never_native, 0);
    EXPECT_EQ(g_overlay_cand[index].shadow_passes, 0u);
    EXPECT_EQ(json_query_text(dump_shadow(), "(d['skipped_device'], d['shadow_calls'], d['divergences'])"),
              "(3, 3, 0)");
    EXPECT_EQ(g_shadow_mmio_watch, 0) << "the watch is put back";
}

TEST(OverlayShadow, AWrongRegisterIsKindTwoAndTheFunctionIsInterpretedFromThenOn)
{
    ShadowConsole c;
    const i32 index = c.add(kEntry, kSetsV0, wrong_v0);
    EXPECT_EQ(c.call(kEntry), 7u) << "the live machine went on from the interpreter";
    EXPECT_EQ(s_replays, 1);
    EXPECT_EQ(g_overlay_cand[index].never_native, 1);
    EXPECT_EQ(g_overlay_cand[index].state, OVERLAY_CAND_VALID) << "no thread switch: not blacklisted";
    EXPECT_EQ(c.call(kEntry), 7u);
    EXPECT_EQ(s_replays + s_native_runs, 1) << "interpreted from then on";
    const std::string doc = dump_shadow();
    EXPECT_EQ(json_query_text(doc, "[(r['kind'], r['index'], r['reg'], r['reg_native'], r['reg_interp'], r['addr'], "
                                   "r['ram_off']) for r in d['records']]"),
              "[(2, 2, 2, '0x00000008', '0x00000007', '0x80010000', -1)]")
        << doc;
    const std::string detail = dump_detail();
    EXPECT_EQ(json_query_text(detail, "(d['captured'], d['addr'], d['regs'])"),
              "(1, '0x80010000', [{'r': 2, 'name': 'v0', 'native': '0x00000008', 'interp': '0x00000007'}])")
        << detail;
    u32 first = 0;
    overlay_loader_get_shadow_summary(nullptr, nullptr, &first);
    EXPECT_EQ(first, kEntry);
}

// The interpreter's run read a word the native replay never asked for: the bus replay fails, which is
// kind 16, with the recorded and replayed access counts.
TEST(OverlayShadow, AReplayThatLeavesRecordedTrafficUnusedIsKindSixteen)
{
    ShadowConsole c;
    c.m.cpu.write32(kEntry + 0x40, 0x1234);
    const i32 index = c.add(kEntry, kLoadsV0, wrong_v0);
    EXPECT_EQ(c.call(kEntry), 0x1234u);
    EXPECT_EQ(g_overlay_cand[index].never_native, 1);
    EXPECT_EQ(json_query_text(dump_shadow(), "[(r['kind'], r['trace_ops'], r['replay_ops']) for r in d['records']]"),
              "[(16, 1, 0)]");
}

TEST(OverlayShadow, AThreadSwitchDuringAnEqualReplayIsKindEighteenAndBlacklists)
{
    ShadowConsole c;
    const i32 index = c.add(kEntry, kSetsV0, switches_thread);
    c.measure(kEntry);
    const u64 valid = g_overlay_loader.counters.valid_count;
    EXPECT_EQ(c.call(kEntry), 7u);
    EXPECT_EQ(g_overlay_cand[index].state, OVERLAY_CAND_BLACKLISTED);
    EXPECT_EQ(g_overlay_loader.counters.valid_count, valid - 1);
    EXPECT_EQ(json_query_text(dump_shadow(), "[r['kind'] for r in d['records']]"), "[18]");
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "blacklist shadow scheduler divergence 0x80010000");
    EXPECT_EQ(g_psx_call_bail, 0u) << "the bail the replay asked for is the replay's alone";
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0) << "no replay runs now";
}

TEST(OverlayShadow, AnEscapeOutOfAReplayMarksTheCandidateAndRestoresEverySwitch)
{
    ShadowConsole c;
    const i32 index = c.add(kEntry, kSetsV0, escapes);
    g_overlay_loader.irq_suppress = 0;
    g_shadow_mmio_watch = 0;
    c.m.cpu.gpr[29] = CodegenMachine::kStack;
    c.m.cpu.gpr[31] = CodegenMachine::kCaller;
    c.m.cpu.next_pc = kEntry;
    psx_scheduler_run(&c.m.cpu);
    EXPECT_EQ(g_overlay_cand[index].never_native, 1);
    EXPECT_EQ(g_overlay_cand[index].shadow_passes, 0u);
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(g_overlay_loader.native_exec, 1);
    EXPECT_EQ(g_overlay_loader.irq_suppress, 0);
    EXPECT_EQ(g_shadow_mmio_watch, 0);
    EXPECT_EQ(g_exec_phase, 1u) << "the interpreter's phase at the call, not the replay's";
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(c.m.cpu.gpr[2], 7u) << "the live context holds the interpreter's run";
    EXPECT_EQ(json_query_text(dump_shadow(), "(d['escapes'], d['escapes_native'], d['in_shadow'], d['native_exec'])"),
              "(1, 1, 0, 1)");
    // The machine goes on: the next call is interpreted, and a new comparison can begin.
    EXPECT_EQ(c.call(kEntry), 7u);
    const i32 again = c.add(kEntry + 0x100, kSetsV0, wrong_v0);
    EXPECT_EQ(c.call(kEntry + 0x100), 7u);
    EXPECT_EQ(g_overlay_cand[again].never_native, 1) << "compared and found wrong";
}

// A resume inside a selected function (found by range) is never compared: it is interpreted and
// counted as gated, and the function stays as it was.
TEST(OverlayShadow, ARangeCallOfASelectedFunctionIsInterpretedAndCountedAsGated)
{
    ShadowConsole c;
    const i32 index = c.add(kEntry, kSetsV0, wrong_v0);
    const u32 saved_cps = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    c.m.cpu.next_pc = 0x12345678;
    EXPECT_EQ(overlay_loader_dispatch_full(&c.m.cpu, kEntry + 4), 0) << "left to the interpreter";
    g_psx_cps_mode = saved_cps;
    EXPECT_EQ(c.m.cpu.next_pc, 0x12345678u);
    EXPECT_EQ(s_replays + s_native_runs, 0);
    EXPECT_EQ(g_overlay_cand[index].never_native, 0);
    EXPECT_EQ(json_query_text(dump_shadow(), "(d['interior_gated'], d['shadow_calls'])"), "(1, 0)");
}

TEST(OverlayShadow, RecordsStopAtSixteenPerAddressAndFiveHundredTwelveInAll)
{
    ShadowConsole c;
    std::vector<i32> candidates;
    for (u32 k = 0; k < 33; k++)
        candidates.push_back(c.add(kEntry + 0x100 * k, kSetsV0, wrong_v0));
    for (u32 k = 0; k < 33; k++)
        for (int i = 0; i < 17; i++) {
            g_overlay_cand[candidates[k]].never_native = 0;  // compared again each time
            c.call(kEntry + 0x100 * k);
        }
    const std::string doc = dump_shadow();
    EXPECT_EQ(json_query_text(doc, "d['divergences']"), "561");
    EXPECT_EQ(json_query_text(doc, "len(d['records'])"), "512");
    EXPECT_EQ(json_query_text(doc, "max([r['addr'] for r in d['records']].count(a) for a in set(r['addr'] for r in "
                                   "d['records']))"),
              "16");
    EXPECT_EQ(json_query_text(doc, "'0x80013000' in [r['addr'] for r in d['records']]"), "False")
        << "the 33rd address came after the 512th record";
    EXPECT_EQ(json_query_text(doc, "[r['seq'] for r in d['records']][:2]"), "[1, 2]") << "in storage order";
}

TEST(OverlayShadow, DumpsLeaveOutWholeRecordsThatDoNotFit)
{
    ShadowConsole c;
    for (u32 k = 0; k < 3; k++)
        c.add(kEntry + 0x100 * k, kSetsV0, wrong_v0);
    for (u32 k = 0; k < 3; k++)
        c.call(kEntry + 0x100 * k);
    for (size_t size : {size_t{0}, size_t{40}, size_t{260}, size_t{700}, size_t{1200}, size_t{4096}}) {
        SCOPED_TRACE(size);
        std::vector<char> buffer(size + 16, '#');
        const size_t n = overlay_loader_dump_shadow(buffer.data(), size);
        EXPECT_EQ(buffer[size], '#') << "nothing past the buffer";
        if (size == 0 || size == 40) {
            EXPECT_EQ(n, 0u);
            continue;
        }
        const std::string doc(buffer.data(), n);
        EXPECT_EQ(json_query_text(doc, "type(d['records']).__name__"), "list") << doc;
        const size_t d = overlay_loader_dump_shadow_detail(buffer.data(), size);
        EXPECT_EQ(buffer[size], '#');
        EXPECT_EQ(json_query_text(std::string(buffer.data(), d), "d['captured']"), "1");
    }
}

// The generated module of codegen_mix, compared call by call: its entry leaves each call it makes in
// next_pc, and the replay follows those to the caller's return and no further, timing the steps it
// interprets on the way as the live run did. Every comparison passes, and the guest ends as the
// interpreter alone leaves it.
TEST(OverlayShadow, AGeneratedModuleAgreesWithTheInterpreter)
{
    OverlayPublishedCache cache(kOverlayMix);
    GuestRunEnd ends[2];
    u64 calls = 0, divergences = 9;
    u32 passes = 0;
    std::string doc;
    for (int shadow = 0; shadow < 2; shadow++) {
        CodegenMachine m(kOverlayMix.name);
        guest_image_mark_as_code(m.image);
        overlays_register_console_hooks();
        overlay_loader_init(cache.dir.path().c_str(), kOverlayGame, 0);
        if (!shadow)
            overlay_loader_set_native_exec(0);
        overlay_loader_set_diff_mode(shadow);
        for (int i = 0; i < 3; i++)
            m.call(m.sym("_start"));
        ends[shadow] = guest_run_end(m);
        if (shadow) {
            overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
            doc = dump_shadow();
            const i32 start = overlay_cand_first_at(m.sym("_start") & PSX_PHYS_MASK);
            ASSERT_GE(start, 0);
            passes = g_overlay_cand[start].shadow_passes;
        }
        overlay_loader_reset();
    }
    EXPECT_EQ(calls, 3u) << "each call of _start compared once; what it calls runs inside the comparison";
    EXPECT_EQ(divergences, 0u) << doc;
    EXPECT_EQ(passes, 3u);
    expect_same_end(ends[0], ends[1]);
}

// The hand-written module whose function leaves v0 wrong, loaded from the cache with a manifest that
// matches the guest's words: it diverges once and is interpreted from then on.
TEST(OverlayShadow, AModuleThatLeavesVZeroWrongDivergesOnce)
{
    TempDir cache;
    CodegenMachine m(kOverlayMix.name);
    overlays_register_console_hooks();
    for (size_t i = 0; i < kSetsV0.size(); i++)
        m.cpu.write32(kEntry + 4 * static_cast<u32>(i), kSetsV0[i]);
    bool in_ram = false;
    const u32 start = kEntry, length = 0x20;
    const u32 crc = overlay_ranges_crc(&start, &length, 1, &in_ram);
    overlay_loader_init(cache.path().c_str(), kOverlayGame, 0);
    const std::string folder = overlay_loader_cache_folder("gcc", 0x80000000);
    overlay_loader_reset();
    std::filesystem::create_directories(folder);
    char name[32];
    std::snprintf(name, sizeof name, "80010000_%08X.so", crc);
    const std::string path = folder + "/" + name;
    std::filesystem::copy_file(KV_TMOD_DIR "/tmod_wrong_v0.so", path);
    char manifest[64];
    std::snprintf(manifest, sizeof manifest, "F 80010000 %08X\nR 80010000 20\n", crc);
    test_write_file(overlay_manifest_beside(path), manifest);
    std::string error;
    ASSERT_TRUE(overlay_loader_record_module(path.c_str(), &error)) << error;
    overlay_loader_init(cache.path().c_str(), kOverlayGame, 0);
    ASSERT_EQ(load_one_dll(path.c_str()), 1) << overlay_loader_last_msg();
    overlay_loader_set_diff_mode(1);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto calls = reinterpret_cast<int (*)()>(dlsym(module, "test_module_calls"));
    ASSERT_NE(calls, nullptr);
    const int before = calls();
    for (int i = 0; i < 3; i++) {
        m.call(kEntry);
        EXPECT_EQ(m.cpu.gpr[2], 7u);
    }
    EXPECT_EQ(calls(), before + 1) << "replayed once, then interpreted";
    EXPECT_EQ(json_query_text(dump_shadow(), "[(r['kind'], r['index'], r['reg']) for r in d['records']]"),
              "[(2, 2, 2)]");
    dlclose(module);
    overlay_loader_reset();
}

}  // namespace
