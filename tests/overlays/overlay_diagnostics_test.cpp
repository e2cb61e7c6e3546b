// The loader's diagnostics: the hot table read once and then zeroed, the status copied into short buffers
// without overrunning them, the interrupt-suppression switch that starts its counts again, the counters
// and the JSON dumps of the native-call ring and of the candidates at one address.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "execution/interrupt_check.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_diagnostics.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_state.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/json_query.h"

namespace {

// Runs the mix program with its module published, performance diagnostics as given, and hands the
// machine to `after` before the loader is reset.
template <typename After>
void run_mix(int perf_diag, After after, const OverlayProgram& program = kOverlayMix)
{
    OverlayPublishedCache cache(program);
    CodegenMachine m(program.name);
    guest_image_mark_as_code(m.image);
    overlays_register_console_hooks();
    overlay_loader_reset();
    overlay_loader_init(cache.dir.path().c_str(), kOverlayGame, 0);
    g_overlay_loader.perf_diag = perf_diag;
    m.call(m.sym("_start"));
    after(cache);
    overlay_loader_reset();
}

TEST(OverlayDiagnostics, HotNativeIsTakenOnceThenZeroedAndOffWithoutPerfDiag)
{
    run_mix(1, [](const OverlayPublishedCache&) {
        u32 address = 0;
        const u64 hottest = overlay_loader_take_hot_native(&address);
        EXPECT_GT(hottest, 0u) << "the module's functions ran natively";
        EXPECT_NE(address, 0u);
        u32 again = 0xFFFFFFFF;
        EXPECT_EQ(overlay_loader_take_hot_native(&again), 0u) << "the first take zeroed every count";
        EXPECT_EQ(again, 0u);
    });
    run_mix(0, [](const OverlayPublishedCache&) {
        u32 address = 0xFFFFFFFF;
        EXPECT_EQ(overlay_loader_take_hot_native(&address), 0u) << "no hot table without performance diagnostics";
        EXPECT_EQ(address, 0u);
        EXPECT_EQ(overlay_loader_take_hot_native(nullptr), 0u);
    });
}

TEST(OverlayDiagnostics, StatusCopiesTheRootAndGameCutToTheBuffers)
{
    run_mix(0, [](const OverlayPublishedCache& cache) {
        OverlayLoaderStatus status = {};
        char root[8], game[4], wide[600];
        std::memset(root, 'x', sizeof root);
        std::memset(game, 'x', sizeof game);
        u32 regions[2] = {};
        i32 copied = -1;
        overlay_loader_get_status(&status, root, sizeof root, game, sizeof game, regions, 2, &copied);
        EXPECT_EQ(status.active, 1);
        EXPECT_GT(status.valid_count, 0u);
        EXPECT_EQ(std::string(root), cache.dir.path().substr(0, 7));
        EXPECT_EQ(std::string(game), std::string(kOverlayGame).substr(0, 3));
        EXPECT_LE(copied, 2);
        EXPECT_GE(copied, 0);
        overlay_loader_get_status(nullptr, wide, sizeof wide, nullptr, 0, nullptr, 0, &copied);
        EXPECT_EQ(std::string(wide), cache.dir.path());
        EXPECT_EQ(copied, 0) << "no array, nothing copied";
        char one[1] = {'x'};
        overlay_loader_get_status(nullptr, one, sizeof one, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_EQ(one[0], '\0');
    });
}

TEST(OverlayDiagnostics, CandidateDumpHoldsWholeRecordsWithinTheBuffer)
{
    run_mix(0, [](const OverlayPublishedCache&) {
        ASSERT_GT(g_overlay_cand_n, 1);
        std::string full(1 << 20, '#');
        const size_t n = overlay_loader_dump_candidates(full.data(), full.size());
        full.resize(n);
        EXPECT_EQ(full.front(), '[');
        EXPECT_EQ(full.back(), ']');
        EXPECT_EQ(full.find(' '), std::string::npos) << "no spaces";
        size_t records = 0;
        for (size_t at = full.find("{\"addr\":\"0x"); at != std::string::npos; at = full.find("{\"addr\"", at + 1))
            records++;
        EXPECT_EQ(records, static_cast<size_t>(g_overlay_cand_n));
        EXPECT_NE(full.find("\"match\":1,"), std::string::npos) << "RAM holds the compiled bytes";
        const OverlayCandidate& c = g_overlay_cand[0];
        char first[64];
        std::snprintf(first, sizeof first, "[{\"addr\":\"0x%08X\",\"state\":0,\"nranges\":%d,", c.address, c.count);
        EXPECT_EQ(full.rfind(first, 0), 0u) << full.substr(0, 80);

        // Room for the brackets but not for one record: an empty list.
        char small[100];
        EXPECT_EQ(overlay_loader_dump_candidates(small, sizeof small), 2u);
        EXPECT_STREQ(small, "[]");
        // Room for some records: each one whole, and never past the buffer.
        std::string part(600, '#');
        part += "GUARD";
        const size_t m = overlay_loader_dump_candidates(part.data(), 600);
        EXPECT_LT(m, 600u);
        EXPECT_EQ(part.substr(600), "GUARD");
        const std::string cut = part.substr(0, m);
        EXPECT_EQ(cut.back(), ']');
        EXPECT_EQ(full.compare(0, m - 1, cut, 0, m - 1), 0) << "a prefix of whole records";
        EXPECT_EQ(cut[m - 2], '}');
        EXPECT_EQ(overlay_loader_dump_candidates(nullptr, 0), 0u);
    });
}

TEST(OverlayDiagnostics, IrqSuppressSwitchSetsTheRateAndRestartsTheCount)
{
    EXPECT_EQ(overlay_loader_set_irq_suppress(5, 4), 1);
    int on = -1;
    u32 rate = 0;
    u64 suppressed = 99;
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(rate, 4u);
    EXPECT_EQ(suppressed, 0u);
    EXPECT_EQ(overlay_loader_set_irq_suppress(0, 0), 0);
    overlay_loader_get_irq_suppress(&on, nullptr, nullptr);
    EXPECT_EQ(on, 0);
}

// The registered count is the valid count: a changed byte makes its candidate stale at the next call,
// and putting the byte back revalidates it.
TEST(OverlayDiagnostics, TheRegisteredCountFallsWhenACandidateGoesStaleAndRisesWhenItRevalidates)
{
    OverlayPublishedCache cache(kOverlayMix);
    CodegenMachine m(kOverlayMix.name);
    guest_image_mark_as_code(m.image);
    overlays_register_console_hooks();
    overlay_loader_init(cache.dir.path().c_str(), kOverlayGame, 0);
    m.call(m.sym("_start"));
    const u32 before = overlay_loader_registered_count();
    ASSERT_GT(before, 1u);
    u32 at = m.sym("op_add");
    while (m.read32(at) != 0x00851021u)  // addu v0, a0, a1
        at += 4;
    m.cpu.write8(at + 2, 0xA4);  // addu v0, a1, a0: the same sum from other bytes
    m.call(m.sym("_start"));
    EXPECT_EQ(overlay_loader_registered_count(), before - 1);
    m.cpu.write8(at + 2, 0x85);
    m.call(m.sym("_start"));
    EXPECT_EQ(overlay_loader_registered_count(), before);
    u64 loaded = 0, native = 0, revalidations = 0, invalidations = 0, reloaded = 9;
    overlay_loader_get_counters(&loaded, &invalidations, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr,
                                &reloaded, &revalidations);
    EXPECT_EQ(loaded, 1u);
    EXPECT_EQ(reloaded, 0u);
    EXPECT_GT(native, 10u);
    EXPECT_EQ(invalidations, 1u);
    EXPECT_EQ(revalidations, 1u);
    u64 valid = 0;
    i32 candidates = 0, dlls = 0;
    u32 crc = 1, crc_again = 2;
    const u32 returned =
        overlay_loader_get_reload_debug(&valid, nullptr, &candidates, &dlls, &crc, nullptr, nullptr, &crc_again);
    EXPECT_EQ(valid, before);
    EXPECT_EQ(candidates, g_overlay_cand_n);
    EXPECT_EQ(dlls, 1);
    EXPECT_EQ(crc, crc_again);
    EXPECT_EQ(returned, crc);
    EXPECT_GE(overlay_loader_range_link_count(), g_overlay_cand_n) << "every candidate links at least one page";
    overlay_loader_reset();
}

TEST(OverlayDiagnostics, TheNativeRingListsTheCallsNewestFirstWithinTheBuffer)
{
    run_mix(0, [](const OverlayPublishedCache&) {
        std::string full(1 << 22, '#');
        full.resize(overlay_loader_dump_native_ring(full.data(), full.size()));
        const u64 calls = overlay_loader_counters().native_calls;
        ASSERT_GT(calls, 10u);
        EXPECT_EQ(json_query_text(full, "(d['native_exec'], d['calls_total'], d['in_progress'], len(d['recent']))"),
                  "(1, " + std::to_string(calls) + ", '0x00000000', " + std::to_string(calls) + ")")
            << full.substr(0, 200);
        EXPECT_EQ(json_query_text(full, "[r['seq'] for r in d['recent']][-3:]"), "[2, 1, 0]")
            << "newest first, down to the first call";
        EXPECT_EQ(json_query_text(full, "all(r['returned'] == 1 for r in d['recent'])"), "True");

        char small[150];
        const size_t n = overlay_loader_dump_native_ring(small, sizeof small);
        EXPECT_LT(n, sizeof small);
        EXPECT_EQ(json_query_text(std::string(small, n), "d['recent']"), "[]") << "a header and an empty list";
        std::string part(700, '#');
        part += "GUARD";
        const size_t m = overlay_loader_dump_native_ring(part.data(), 700);
        EXPECT_EQ(part.substr(700), "GUARD");
        EXPECT_EQ(json_query_text(part.substr(0, m), "len(d['recent']) > 0"), "True");
    });
}

TEST(OverlayDiagnostics, CandidatesAtAnAddressAreListedWhole)
{
    run_mix(0, [](const OverlayPublishedCache&) {
        const OverlayCandidate& c = g_overlay_cand[0];
        char buffer[4096];
        const size_t n = overlay_loader_dump_candidates_at(c.segment | c.address, buffer, sizeof buffer);
        char expect[128];
        std::snprintf(expect, sizeof expect, "[(0, '0x%08X', '0x%08X', 0, 1, 0, 0)]", c.address, c.segment);
        EXPECT_EQ(json_query_text(std::string(buffer, n), "[(r['index'], r['addr'], r['seg'], r['state'], r['match'], "
                                                          "r['diff_passes'], r['device_touch']) for r in d]"),
                  expect)
            << buffer;
        EXPECT_EQ(overlay_loader_dump_candidates_at(0x80000004u, buffer, sizeof buffer), 2u);
        EXPECT_STREQ(buffer, "[]");
        char small[150];
        EXPECT_EQ(overlay_loader_dump_candidates_at(c.segment | c.address, small, sizeof small), 2u);
        EXPECT_STREQ(small, "[]") << "room for the brackets, not for a record";
    });
}

// A program whose interrupts arrive while its module code runs: the checks made from module code are
// classified, and those that delivered an interrupt are counted as entered, never more than the console
// delivered in the run.
TEST(OverlayDiagnostics, InterruptChecksFromModuleCodeThatDeliverAreCountedAsEntered)
{
    const u64 delivered_before = g_irq_deliver_count;
    run_mix(
        0,
        [&](const OverlayPublishedCache&) {
            OverlayCiDiag d = {};
            overlay_loader_get_ci_skip_diag(&d);
            EXPECT_GT(d.entered, 0u) << "interrupts were delivered from module code";
            EXPECT_LE(d.entered, g_irq_deliver_count - delivered_before);
            EXPECT_GT(d.none_pending + d.status_register + d.not_deliverable, 0u)
                << "most checks find nothing to deliver";
        },
        kOverlayIrq);
}

}  // namespace
