// Lazy loading: a guest program copies a routine into RAM where overlays load and calls it, as a game
// loads an overlay from the disc; the loader finds the routine's module in the cache only then, loads
// it and runs it natively, with the same end as the interpreter. And the rules of the pick: never
// during a netplay re-simulation, a module that fits RAM whole before one only named by the region,
// and a module that failed once never tried again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/netplay_queries.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_diagnostics.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_lazy.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_page_index.h"
#include "overlays/overlay_state.h"
#include "psx_memory_map.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace {

// The routine's module published in a cache, under its own name or `name`, with its manifest or `manifest`.
std::string publish_routine(const TempDir& cache, const std::string& name = "", const std::string& manifest = "",
                            const char* module = KV_OVL_ROUTINE)
{
    CodegenMachine m(kOverlayRoutine.name);
    const OverlayProgram p = {kOverlayRoutine.name, module, kOverlayRoutine.manifest};
    const std::string path = overlay_place_in_cache(cache, p, m, false, "gcc", 0x80000000, name);
    if (!manifest.empty())
        test_write_file(overlay_manifest_beside(path), manifest);
    std::string error;
    EXPECT_TRUE(overlay_loader_record_module(path.c_str(), &error)) << error;
    return path;
}

TEST(OverlayLazy, ACopiedRoutineLoadsItsModuleOnItsFirstCallAndRunsNatively)
{
    TempDir cache;
    publish_routine(cache);
    GuestRunEnd interp, native;
    {
        OverlayCopierRun run(nullptr);
        run.copy_and_call();
        interp = guest_run_end(run.m);
        EXPECT_NE(run.m.read32(run.m.sym("copier_result")), 0u);
    }
    {
        OverlayCopierRun run(&cache);
        EXPECT_EQ(overlay_loader_registered_count(), 0u) << "start-up only indexed the module";
        EXPECT_GT(overlay_lazy_count(), 0);
        run.copy_and_call();
        native = guest_run_end(run.m);
        EXPECT_EQ(overlay_loader_registered_count(), 3u) << "the first call loaded it";
        EXPECT_GT(overlay_loader_counters().native_dispatches, 8u) << "and it ran natively, each round";
        EXPECT_EQ(g_overlay_ndlls, 1);
    }
    expect_same_end(interp, native);
}

int resimulating() { return 1; }

TEST(OverlayLazy, NothingLoadsDuringANetplayResimulation)
{
    TempDir cache;
    publish_routine(cache);
    OverlayCopierRun run(&cache);
    std::memcpy(ram + (kOverlayRoutineAt & PSX_PHYS_MASK), run.routine.bytes.data(), run.routine.bytes.size());
    PsxNetplayQueries queries = {};
    queries.is_resimulating = resimulating;
    psx_netplay_queries_set(&queries);
    EXPECT_EQ(try_load_region(0x80000000u, kOverlayRoutineAt & PSX_PHYS_MASK), 0);
    EXPECT_EQ(overlay_loader_registered_count(), 0u);
    psx_netplay_queries_set(nullptr);
    EXPECT_EQ(try_load_region(0x80000000u, kOverlayRoutineAt & PSX_PHYS_MASK), 1) << "and loads once it is over";
}

// Two modules of one tier hold a function at the entry that matches RAM: one named by the region but
// with another function that does not match, one named by another region whose every function
// matches. The whole match wins.
TEST(OverlayLazy, AModuleThatFitsRamWholeBeatsTheRegionsOwnPick)
{
    const std::string manifest = test_read_file(kOverlayRoutine.manifest);
    std::string spoiled = manifest;
    const size_t at = spoiled.find("F 800A0058 ");
    ASSERT_NE(at, std::string::npos);
    spoiled.replace(at + 11, 8, "00000000");  // routine_mix's CRC no longer matches
    for (bool with_whole_match : {false, true}) {
        SCOPED_TRACE(with_whole_match ? "both modules" : "the region's module alone");
        TempDir cache;
        const std::string region_pick = publish_routine(cache, "800A0000_00000001.so", spoiled);
        const std::string bundle_pick =
            with_whole_match ? publish_routine(cache, "800B0000_00000002.so", manifest) : std::string();
        OverlayCopierRun run(&cache);
        std::memcpy(ram + (kOverlayRoutineAt & PSX_PHYS_MASK), run.routine.bytes.data(), run.routine.bytes.size());
        ASSERT_EQ(try_load_region(0x80000000u, kOverlayRoutineAt & PSX_PHYS_MASK), 1);
        EXPECT_EQ(overlay_loader_path_loaded(region_pick.c_str()), with_whole_match ? 0 : 1);
        if (with_whole_match) {
            EXPECT_EQ(overlay_loader_path_loaded(bundle_pick.c_str()), 1);
        }
    }
}

// A module whose manifest matches RAM but which the load refuses (it lacks the manifest's functions):
// its row is marked failed, and the next dispatch to the address does not try it again.
TEST(OverlayLazy, AFailedLoadMarksItsRowAndIsNeverRetried)
{
    TempDir cache;
    const std::string path = publish_routine(cache, "", "", KV_TMOD_DIR "/tmod_plain.so");
    OverlayCopierRun run(&cache);
    std::memcpy(ram + (kOverlayRoutineAt & PSX_PHYS_MASK), run.routine.bytes.data(), run.routine.bytes.size());
    const i32 row = overlay_cache_find(path.c_str());
    ASSERT_GE(row, 0);
    EXPECT_EQ(try_load_region(0x80000000u, kOverlayRoutineAt & PSX_PHYS_MASK), 0);
    EXPECT_EQ(g_overlay_cache_idx[row].failed, 1);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("missing func_800A0000"), std::string::npos)
        << overlay_loader_last_msg();
    loader_log("nothing tried since");
    EXPECT_EQ(try_load_region(0x80000000u, kOverlayRoutineAt & PSX_PHYS_MASK), 0);
    EXPECT_STREQ(overlay_loader_last_msg(), "nothing tried since");
    overlay_loader_rescan();
    EXPECT_EQ(g_overlay_cache_idx[row].failed, 1) << "a rescan keeps the mark";
}

TEST(OverlayLazy, ACachedPairMatchesOnlyWhileRamHoldsEveryFunction)
{
    TempDir cache;
    const std::string path = publish_routine(cache);
    OverlayCopierRun run(&cache);
    const i32 row = overlay_cache_find(path.c_str());
    ASSERT_GE(row, 0);
    const u32 region = g_overlay_cache_idx[row].region, crc = g_overlay_cache_idx[row].crc;
    EXPECT_EQ(overlay_loader_has_cached_crc(region, crc), 0) << "the routine is not in RAM yet";
    std::memcpy(ram + (kOverlayRoutineAt & PSX_PHYS_MASK), run.routine.bytes.data(), run.routine.bytes.size());
    EXPECT_EQ(overlay_loader_has_cached_crc(region, crc), 1);
    EXPECT_EQ(overlay_loader_has_cached_crc(region, crc + 1), 0) << "another pair";
    ram[(kOverlayRoutineAt & PSX_PHYS_MASK) + 0x60] ^= 1;  // a word of routine_mix
    EXPECT_EQ(overlay_loader_has_cached_crc(region, crc), 0);
}

// The lazy rows at the routine's entry, before and after its bytes are in RAM, and an address that no
// row has.
TEST(OverlayLazy, TheLazyDumpListsTheRowsAtAnEntryAndWhetherRamMatchesThem)
{
    TempDir cache;
    const std::string path = publish_routine(cache);
    OverlayCopierRun run(&cache);
    const std::string file = path.substr(path.rfind('/') + 1);
    char buffer[4096];
    const char* query = "[(r['entry'], r['file'], r['loaded'], r['match'], r['contains'], r['funcs'] == r['indexed']) "
                        "for r in d['entries']]";
    size_t n = overlay_loader_dump_lazy_at(kOverlayRoutineAt, buffer, sizeof buffer);
    EXPECT_EQ(json_query_text(std::string(buffer, n), query), "[('0x800A0000', '" + file + "', 0, 0, 1, True)]")
        << buffer;
    std::memcpy(ram + (kOverlayRoutineAt & PSX_PHYS_MASK), run.routine.bytes.data(), run.routine.bytes.size());
    n = overlay_loader_dump_lazy_at(kOverlayRoutineAt, buffer, sizeof buffer);
    EXPECT_EQ(json_query_text(std::string(buffer, n), query), "[('0x800A0000', '" + file + "', 0, 1, 1, True)]")
        << buffer;
    n = overlay_loader_dump_lazy_at(kOverlayRoutineAt + 4, buffer, sizeof buffer);
    EXPECT_EQ(json_query_text(std::string(buffer, n), "d['entries']"), "[]");
    char small[200];
    n = overlay_loader_dump_lazy_at(kOverlayRoutineAt, small, sizeof small);
    EXPECT_EQ(json_query_text(std::string(small, n), "d['entries']"), "[]") << "a header and an empty list";
}

}  // namespace

// Before any scan the lazy index has no rows to walk: it says it is not built, its chains are empty and
// its walks end at once; a scan builds it, and the loader's reset takes that back. A walk never goes on
// to a row it has seen: rows only ever join the front of a chain, so a link to the row itself or a newer
// one (what a zero-filled table holds) ends it.
TEST(OverlayLazy, AnIndexNeverBuiltHasEmptyChainsAndSaysSo)
{
    overlay_loader_reset();
    EXPECT_EQ(overlay_loader_lazy_index_built(), 0);
    EXPECT_EQ(overlay_lazy_chain_head(kOverlayRoutineAt), -1);
    EXPECT_EQ(overlay_lazy_find_exact(kOverlayRoutineAt), -1);
    char buffer[512];
    const size_t n = overlay_loader_dump_lazy_at(kOverlayRoutineAt, buffer, sizeof buffer);
    EXPECT_EQ(json_query_text(std::string(buffer, n), "d['entries']"), "[]");
    {
        TempDir cache;
        publish_routine(cache);
        OverlayCopierRun run(&cache);
        EXPECT_EQ(overlay_loader_lazy_index_built(), 1);
        const i32 row = overlay_lazy_chain_head(kOverlayRoutineAt);
        ASSERT_GE(row, 0);
        EXPECT_LT(overlay_lazy_chain_next(row), row) << "a chain goes only to older rows";
    }
    overlay_loader_reset();
    EXPECT_EQ(overlay_loader_lazy_index_built(), 0);
    static OverlayPageIndex<4> s_fresh;  // never cleared by hand
    EXPECT_EQ(s_fresh.head[0], -1) << "a page index starts empty";
}
