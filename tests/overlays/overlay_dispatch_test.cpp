// Dispatch of a real module (the overlay form of codegen_mix) against the interpreter: each scenario runs
// once on a console without the loader and once with the module in its cache, ends the same way, and
// the loader's counts show which path each call took.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "core/crc32.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_state.h"
#include "psx_memory_map.h"
#include "support/check_recorder.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Runs the scenario on a fresh console, with the loader on `cache` when one is given.
template <typename Scenario>
GuestRunEnd run_scenario(const TempDir* cache, Scenario scenario)
{
    CodegenMachine m(kOverlayMix.name);
    guest_image_mark_as_code(m.image);
    overlays_register_console_hooks();
    overlay_loader_reset();
    if (cache)
        overlay_loader_init(cache->path().c_str(), kOverlayGame, 0);
    scenario(m, cache != nullptr);
    GuestRunEnd end = guest_run_end(m);
    overlay_loader_reset();
    return end;
}

template <typename Scenario>
void expect_lockstep(const TempDir& cache, Scenario scenario)
{
    GuestRunEnd interp = run_scenario(nullptr, scenario);
    GuestRunEnd native = run_scenario(&cache, scenario);
    expect_same_end(interp, native);
}

const OverlayLoaderCounters& counts() { return overlay_loader_counters(); }

// The candidate registered for a function entry, or null.
OverlayCandidate* candidate_at(u32 entry)
{
    const i32 i = overlay_cand_first_at(entry & PSX_PHYS_MASK);
    return i < 0 ? nullptr : &g_overlay_cand[i];
}

// Whether a candidate is registered for the entry and is in `state` (OVERLAY_CAND_*).
bool candidate_in_state(u32 entry, i32 state)
{
    const OverlayCandidate* c = candidate_at(entry);
    return c && c->state == state;
}

// A cache holding codegen_mix's module with its manifest rewritten by `edit` (before it is recorded).
struct EditedCache {
    TempDir dir;
    std::string module;
    template <typename Edit>
    explicit EditedCache(Edit edit)
    {
        CodegenMachine m(kOverlayMix.name);
        module = overlay_place_in_cache(dir, kOverlayMix, m, false);
        const std::string manifest = overlay_manifest_beside(module);
        test_write_file(manifest, edit(m, test_read_file(manifest)));
        std::string error;
        EXPECT_TRUE(overlay_loader_record_module(module.c_str(), &error)) << error;
    }
};

// The manifest's lines of one function (its F line and its R lines) replaced by `lines`.
std::string replace_function(const std::string& manifest, u32 entry, const std::string& lines)
{
    char head[16];
    std::snprintf(head, sizeof head, "F %08X ", entry);
    std::istringstream in(manifest);
    std::string out, line;
    bool in_function = false;
    while (std::getline(in, line)) {
        if (line.rfind("F ", 0) == 0)
            in_function = line.rfind(head, 0) == 0;
        if (in_function && line.rfind(head, 0) == 0)
            out += lines;
        if (!in_function)
            out += line + "\n";
    }
    return out;
}

std::string function_lines(u32 entry, const std::vector<std::pair<u32, u32>>& ranges)
{
    u32 crc = 0xFFFFFFFFu;
    std::string text;
    char line[32];
    for (const auto& [start, length] : ranges) {
        crc = crc32_update(crc, ram + (start & PSX_PHYS_MASK), length);
        std::snprintf(line, sizeof line, "R %08X %X\n", start, length);
        text += line;
    }
    std::snprintf(line, sizeof line, "F %08X %08X\n", entry, ~crc);
    return line + text;
}

TEST(OverlayDispatch, AKseg1CallToKseg0CodeIsInterpretedAndCounted)
{
    OverlayPublishedCache cache(kOverlayMix);
    u64 alias = 0, native = 0;
    expect_lockstep(cache.dir, [&](CodegenMachine& m, bool loader) {
        m.call(0xA0000000u | (m.sym("_start") & PSX_PHYS_MASK));
        if (loader) {
            alias = counts().seg_alias_interpreted;
            native = counts().native_dispatches;
        }
    });
    EXPECT_GE(alias, 1u) << "the KSEG1 entry found no candidate of its segment";
    EXPECT_GT(native, 10u) << "the KSEG0 functions it calls ran natively";
}

// One byte of op_add changed (addu v0, a0, a1 becomes addu v0, a1, a0: the same sum): its next call is
// checked by CRC again and interpreted; the byte put back, the call after passes and counts a
// revalidation.
TEST(OverlayDispatch, AChangedByteIsInterpretedAndItsRestoreRevalidates)
{
    OverlayPublishedCache cache(kOverlayMix);
    u64 stale_after_change = 0, stale_before = 0, revalidated_before = 0, revalidated_after = 0;
    bool stale_state = false, valid_again = false;
    expect_lockstep(cache.dir, [&](CodegenMachine& m, bool loader) {
        u32 at = m.sym("op_add");
        while (m.read32(at) != 0x00851021u)
            at += 4;
        m.call(m.sym("_start"));
        if (loader)
            stale_before = counts().stale_blocked;
        m.cpu.write8(at + 2, 0xA4);
        m.call(m.sym("_start"));
        if (loader) {
            stale_after_change = counts().stale_blocked;
            stale_state = candidate_in_state(m.sym("op_add"), OVERLAY_CAND_STALE);
            revalidated_before = counts().revalidations;
        }
        m.cpu.write8(at + 2, 0x85);
        m.call(m.sym("_start"));
        if (loader) {
            revalidated_after = counts().revalidations;
            valid_again = candidate_in_state(m.sym("op_add"), OVERLAY_CAND_VALID);
        }
    });
    EXPECT_GT(stale_after_change, stale_before);
    EXPECT_TRUE(stale_state);
    EXPECT_EQ(revalidated_after, revalidated_before + 1);
    EXPECT_TRUE(valid_again);
}

// A range that ends on op_add's return jump without its delay slot: the CRC matches, but the slot's
// word was never checked, so the function never runs natively; the rest of the module does.
TEST(OverlayDispatch, ARangeEndingOnABranchWithoutItsSlotNeverRunsNatively)
{
    u32 entry = 0;
    EditedCache cache([&](CodegenMachine& m, const std::string& manifest) {
        entry = m.sym("op_add");
        u32 jr = entry;
        while (m.read32(jr) != 0x03E00008u)
            jr += 4;
        return replace_function(manifest, entry, function_lines(entry, {{entry, jr + 4 - entry}}));
    });
    bool stale = false;
    u64 native = 0;
    expect_lockstep(cache.dir, [&](CodegenMachine& m, bool loader) {
        m.call(m.sym("_start"));
        if (loader) {
            stale = candidate_in_state(entry, OVERLAY_CAND_STALE);
            native = counts().native_dispatches;
        }
    });
    EXPECT_TRUE(stale) << "its CRC matched, its delay-slot check did not";
    EXPECT_GT(native, 10u);
}

// main's record also covers res_alu, which main writes while it runs: the store into its own range
// blacklists it for good, and later calls run it in the interpreter even once those bytes are as they
// were when it was compiled. Only main is blacklisted: a store is checked against the running calls.
TEST(OverlayDispatch, AStoreIntoItsOwnRangeBlacklistsAFunctionForGood)
{
    u32 entry = 0, res = 0;
    std::vector<u8> res_before;
    EditedCache cache([&](CodegenMachine& m, const std::string& manifest) {
        entry = m.sym("main");
        res = m.sym("res_alu");
        res_before = m.read_bytes(res, 32);
        std::istringstream in(manifest);
        std::string line;
        std::vector<std::pair<u32, u32>> ranges;
        char head[16];
        std::snprintf(head, sizeof head, "F %08X ", entry);
        bool in_main = false;
        while (std::getline(in, line)) {
            if (line.rfind("F ", 0) == 0)
                in_main = line.rfind(head, 0) == 0;
            unsigned start = 0, length = 0;
            if (in_main && std::sscanf(line.c_str(), "R %x %x", &start, &length) == 2)
                ranges.emplace_back(start, length);
        }
        ranges.emplace_back(res, 32);
        return replace_function(manifest, entry, function_lines(entry, ranges));
    });
    u64 self_mods = 0, interpreted_second = 0, interpreted_first = 0;
    bool blacklisted = false;
    expect_lockstep(cache.dir, [&](CodegenMachine& m, bool loader) {
        const u64 before = g_dirty_ram_insns_run;
        m.call(m.sym("_start"));
        interpreted_first = g_dirty_ram_insns_run - before;
        for (u32 i = 0; i < 32; i++)
            m.cpu.write8(res + i, res_before[i]);
        const u64 again = g_dirty_ram_insns_run;
        m.call(m.sym("_start"));
        if (loader) {
            interpreted_second = g_dirty_ram_insns_run - again;
            self_mods = counts().self_mods;
            blacklisted = candidate_in_state(entry, OVERLAY_CAND_BLACKLISTED);
            EXPECT_EQ(overlay_loader_last_self_mod().entry, entry);
        }
    });
    // main leaves for the dispatcher at each of its calls and resumes after it; once blacklisted its
    // resumes are interpreted too, so the first run already interprets the rest of it.
    EXPECT_GT(interpreted_first, 0u);
    EXPECT_EQ(self_mods, 1u);
    EXPECT_TRUE(blacklisted);
    EXPECT_GT(interpreted_second, interpreted_first) << "the next call of main was interpreted from its entry";
}

TEST(OverlayDispatch, ABlockedEntryIsInterpretedAndCountedAsWouldRunNative)
{
    OverlayPublishedCache cache(kOverlayMix);
    u64 would = 0, hits = 0, native = 0;
    expect_lockstep(cache.dir, [&](CodegenMachine& m, bool loader) {
        if (loader) {
            EXPECT_EQ(overlay_loader_native_block_add(m.sym("op_add")), 1);
        }
        m.call(m.sym("_start"));
        if (loader) {
            would = counts().would_run_native;
            hits = overlay_loader_native_block_hits();
            native = counts().native_dispatches;
        }
    });
    EXPECT_GT(would, 0u);
    EXPECT_GT(hits, 0u);
    EXPECT_GT(native, 10u) << "the functions not listed ran natively";
}

// An address inside a function that is none of its resume points: the module reports a bad entry and
// runs nothing, and the dispatch counts the call as interpreted and leaves the context as it was.
TEST(OverlayDispatch, ABadEntryReportMovesTheCallToTheInterpreter)
{
    OverlayPublishedCache cache(kOverlayMix);
    CodegenMachine m(kOverlayMix.name);
    guest_image_mark_as_code(m.image);
    overlays_register_console_hooks();
    overlay_loader_init(cache.dir.path().c_str(), kOverlayGame, 0);
    m.call(m.sym("_start"));  // loads the module
    const u32 entry = m.sym("main");
    ASSERT_NE(candidate_at(entry), nullptr);
    const u64 native = counts().native_dispatches, interpreted = counts().interpreted_dispatches;
    const u32 inside = entry + 4;  // main's second word: no call returns there
    ASSERT_GE(overlay_find_by_range(0x80000000u, inside & PSX_PHYS_MASK), 0);
    m.cpu.next_pc = 0x12345678;
    const u32 saved_cps = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    // An address with a candidate of its own goes by the exact path; this one only by range.
    EXPECT_EQ(overlay_loader_dispatch_full(&m.cpu, inside), 0);
    g_psx_cps_mode = saved_cps;
    EXPECT_EQ(counts().native_dispatches, native);
    EXPECT_EQ(counts().interpreted_dispatches, interpreted + 1);
    EXPECT_EQ(m.cpu.next_pc, 0x12345678u);
    overlay_loader_reset();
}

// A session's end resets the loader but keeps its modules mapped; the next start-up in the same process
// takes a module over (the dynamic loader would hand back the same mapping), once its bytes still
// match their record.
TEST(OverlayDispatch, TheNextStartUpTakesOverAModuleStillMapped)
{
    OverlayPublishedCache cache(kOverlayMix);
    GuestRunEnd interp = run_scenario(nullptr, [](CodegenMachine& m, bool) { m.call(m.sym("_start")); });
    for (int session = 0; session < 2; session++) {
        SCOPED_TRACE(session);
        u64 native = 0;
        GuestRunEnd end = run_scenario(&cache.dir, [&](CodegenMachine& m, bool) {
            m.call(m.sym("_start"));
            native = counts().native_dispatches;
        });
        EXPECT_GT(native, 10u);
        expect_same_end(interp, end);
    }
    overlay_flip_byte(cache.module, 100);  // changed on disk since it was mapped
    testing::internal::CaptureStderr();
    u64 native = 1;
    GuestRunEnd end = run_scenario(&cache.dir, [&](CodegenMachine& m, bool) {
        m.call(m.sym("_start"));
        native = counts().native_dispatches;
    });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(native, 0u);
    EXPECT_NE(said.find("refused: does not match its recorded SHA-256"), std::string::npos) << said;
    expect_same_end(interp, end);
}

// "PSX_OVERLAY_IRQ_POST_PUMP" adds an interrupt check after every native call, at the place the guest goes
// on; with a budget, checks from native code come no closer together than the budget's guest cycles.
// The three runs share one cache: each start-up takes over the module the one before it loaded.
TEST(OverlayDispatch, ThePostCallPumpChecksAfterEveryNativeCallWithinItsBudget)
{
    OverlayPublishedCache cache(kOverlayMix);
    auto checks_with = [&](const char* pump, const char* budget) {
        ScopedEnv env;
        env.set("PSX_OVERLAY_IRQ_POST_PUMP", pump);
        env.set("PSX_OVERLAY_IRQ_BUDGET", budget);
        size_t checks = 0;
        u64 native = 0;
        run_scenario(&cache.dir, [&](CodegenMachine& m, bool) {
            check_recorder_start();
            m.call(m.sym("_start"));
            checks = check_recorder_stop().size();
            native = counts().native_dispatches;
        });
        return std::make_pair(checks, native);
    };
    const auto [plain, native] = checks_with(nullptr, nullptr);
    const auto [pumped, native_pumped] = checks_with("1", nullptr);
    const auto [budgeted, native_budgeted] = checks_with("1", "1000000");
    EXPECT_EQ(native, native_pumped);
    EXPECT_GE(pumped, plain + native_pumped) << "one more check after each native call";
    EXPECT_LT(budgeted, plain) << "a budget spaces them, and the module's own checks too";
    EXPECT_GE(budgeted, 1u) << "the first still runs";
    (void)native_budgeted;
}

// The call-path probe on an address inside main that only the range look-up finds: each way the
// candidate is judged gives its outcome, and an address no candidate covers gives 0.
TEST(OverlayDispatch, TheCallPathProbeSaysWhatTheRangePathDidAtItsAddress)
{
    OverlayPublishedCache cache(kOverlayMix);
    CodegenMachine m(kOverlayMix.name);
    guest_image_mark_as_code(m.image);
    overlays_register_console_hooks();
    overlay_loader_init(cache.dir.path().c_str(), kOverlayGame, 0);
    m.call(m.sym("_start"));  // loads the module
    const u32 entry = m.sym("main"), inside = entry + 4;
    const i32 index = overlay_cand_first_at(entry & PSX_PHYS_MASK);
    ASSERT_GE(index, 0);
    overlay_loader_cps_probe_set(inside);
    OverlayCallPathProbe p = overlay_loader_cps_probe_get();
    EXPECT_EQ(p.armed, inside & PSX_PHYS_MASK);
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.candidate, -2);
    EXPECT_EQ(p.outcome, -1);
    const u32 saved_cps = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    struct Case {
        const char* what;
        int native_exec, never_native;
        i32 outcome;
    } cases[] = {
        {"it runs natively", 1, 0, 2},
        {"native execution is off", 0, 0, 4},
        {"it is never-native", 1, 1, 3},
    };
    u64 count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        overlay_loader_set_native_exec(c.native_exec);
        g_overlay_cand[index].never_native = c.never_native;
        m.cpu.next_pc = 0;
        overlay_loader_dispatch_full(&m.cpu, inside);
        p = overlay_loader_cps_probe_get();
        EXPECT_EQ(p.count, ++count);
        EXPECT_EQ(p.candidate, index);
        EXPECT_EQ(p.found_address, entry);
        EXPECT_EQ(p.ranges, g_overlay_cand[index].count);
        EXPECT_EQ(p.matched, 1);
        EXPECT_EQ(p.outcome, c.outcome);
        EXPECT_GE(p.in_range, 1);
    }
    g_overlay_cand[index].never_native = 0;
    overlay_loader_set_native_exec(1);
    overlay_loader_cps_probe_set(0x800F0000);
    overlay_loader_dispatch_full(&m.cpu, 0x800F0000);
    p = overlay_loader_cps_probe_get();
    EXPECT_EQ(p.count, 1u);
    EXPECT_EQ(p.candidate, -1);
    EXPECT_EQ(p.outcome, 0) << "no candidate";
    g_psx_cps_mode = saved_cps;
    overlay_loader_reset();
}

TEST(OverlayDispatch, NestingPastTheStackKeepsTheDepthAndRestoresTheAddress)
{
    overlay_loader_set_native_nesting(3, 0x80010000);
    overlay_loader_set_native_nesting(65, 0x80020000);
    int depth = 0;
    u32 inprogress = 0;
    overlay_loader_native_nesting(&depth, &inprogress);
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(inprogress, 0x80020000u);
    overlay_loader_set_native_nesting(0, 0);
}

}  // namespace
