// Precision scopes and checkpoints, frame-generation sources and ordering-table hints.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/frame_count.h"
#include "devices/gte_extensions.h"
#include "devices/gte_precision.h"
#include "devices/ot_hints.h"
#include "devices/pgxp.h"
#include "devices/pgxp_stores.h"
#include "psx_cpu.h"

using Kivrel::GTE::GTEState;

namespace KV_TEST_FILE {

constexpr u32 kWord = 0x80020000;

// Pushes one projected point into the precise screen FIFO, then stores register 14 (SXY2) at the
// address, so the slot there carries the precise position behind the word. X gets an extra 0x4000,
// a quarter pixel in 16.16: for 0x00100010 the precise point is (16.25, 16.0) while the word says
// (16, 16). The push must come first, because the store uses what register 14 last received.
void store_vertex(u32 address, u32 word, u16 z)
{
    pgxp_gte_push_sxy(static_cast<s16>(word & 0xFFFF) * 65536 + 0x4000, static_cast<s16>(word >> 16) * 65536, z, word);
    pgxp_store_gte_reg(address, 14);
}

TEST(GtePrecision, RollbackOfAnEmptyPassRestoresTheGeneration)
{
    pgxp_set_enabled(1);
    store_vertex(kWord, 0x00100010, 7);
    const u32 gen = pgxp_test_generation();
    gte_precision_checkpoint_begin();
    pgxp_invalidate_all();  // the pass changes the meaning of nothing it wrote
    EXPECT_NE(pgxp_test_generation(), gen);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(pgxp_test_generation(), gen);
    float x, y, z;
    EXPECT_EQ(pgxp_load_precise_word(kWord, 0x00100010, &x, &y, &z), 1) << "the shadow before the pass is live";
    pgxp_set_enabled(0);
}

TEST(GtePrecision, RollbackPutsBackWhatThePassWrote)
{
    pgxp_set_enabled(1);
    store_vertex(kWord, 0x00100010, 7);
    CPUState cpu{};
    gte_precision_checkpoint_begin();
    gte_precision_checkpoint_begin();                     // nested: only the outer rollback restores
    // Storing from r0 writes a value with no vertex behind it, so the slot loses its flags. They
    // read 0 after the inner rollback, and the outer one brings back 7 and the old word.
    psx_pgxp_store(&cpu, 0xAC000000, kWord, 0x12345678);  // SW r0
    store_vertex(kWord + 4, 0x00200020, 9);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(pgxp_slot(kWord)->flags, 0);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(pgxp_slot(kWord)->flags, 7);
    EXPECT_EQ(pgxp_slot(kWord)->value, 0x00100010u);
    float x, y, z;
    // This vertex was stored inside the pass, so its address must answer 0 again even though the
    // word asked for matches.
    EXPECT_EQ(pgxp_load_precise_word(kWord + 4, 0x00200020, &x, &y, &z), 0);
    pgxp_set_enabled(0);
}

// Runs in the child process of the death test and reports through its exit code: 0 for the
// expected result, 1 for a wrong one, 2 if PGXP or its shadow memory was already there. The
// checkpoint opens while there is nothing to save, so the rollback has no old contents to put
// back; the stored vertex must be forgotten and the generation must differ from the one at the
// start.
[[noreturn]] void pass_that_enables_pgxp()
{
    if (pgxp_enabled() || g_pgxp_ram)
        std::exit(2);
    const u32 gen = pgxp_test_generation();
    gte_precision_checkpoint_begin();
    pgxp_set_enabled(1);
    store_vertex(kWord, 0x00100010, 7);
    gte_precision_checkpoint_rollback();
    float x, y, z;
    const bool forgotten = pgxp_load_precise_word(kWord, 0x00100010, &x, &y, &z) == 0;
    std::exit(forgotten && pgxp_test_generation() != gen ? 0 : 1);
}

TEST(GtePrecision, EnablingPgxpInsideAPassMakesItLossy)
{
    // Re-run in a fresh process, where the shadow stores do not exist yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pass_that_enables_pgxp(), ::testing::ExitedWithCode(0), "");
}

TEST(GtePrecision, SpeculativeScopeAnswersNothing)
{
    pgxp_set_enabled(1);
    store_vertex(kWord, 0x00100010, 7);
    PgxpStats before;
    pgxp_get_stats(&before);
    gte_precision_speculative_begin();
    float x, y, z;
    // Address and word match a stored vertex, so the 0 comes from the scope and not from a miss.
    // The unchanged lookup counter below shows that the load is refused before the lookup is made.
    EXPECT_EQ(gte_precision_load_word(kWord, 0x00100010, &x, &y, &z), 0);
    const u32 geometry = gte_geometry_generation();
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_generation(), geometry) << "the advance waits for the scope";
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_generation(), geometry + 1);
    PgxpStats after;
    pgxp_get_stats(&after);
    EXPECT_EQ(after.word_lookups, before.word_lookups);
    pgxp_set_enabled(0);
}

TEST(GtePrecision, WordShadowRestoresOnlyInsideItsCheckpoint)
{
    pgxp_set_enabled(1);
    store_vertex(kWord, 0x00100010, 7);
    PGXPWordShadow saved = {};
    EXPECT_EQ(pgxp_capture_word_shadow(kWord + 2, 0x00100010, &saved), 0) << "not word-aligned";
    EXPECT_EQ(pgxp_restore_word_shadow(kWord, 0x00100010, &saved), 0) << "no checkpoint";
    gte_precision_checkpoint_begin();
    ASSERT_EQ(pgxp_capture_word_shadow(kWord, 0x00100010, &saved), 1);
    EXPECT_EQ(saved.live, 1u);
    CPUState cpu{};
    psx_pgxp_store(&cpu, 0xAC000000, kWord, 0x00100010);
    EXPECT_EQ(pgxp_restore_word_shadow(kWord + 4, 0x00100010, &saved), 0) << "another address";
    EXPECT_EQ(pgxp_restore_word_shadow(kWord, 0x00100011, &saved), 0) << "another word";
    // The relocated form accepts an address other than the captured one, here 8 bytes further on,
    // while the word is still the captured one.
    EXPECT_EQ(pgxp_restore_relocated_word_shadow(kWord + 8, 0x00100010, &saved), 1);
    EXPECT_EQ(pgxp_slot(kWord + 8)->flags, 7);
    gte_precision_checkpoint_rollback();
    pgxp_set_enabled(0);
}

// ---- frame-generation sources ----

struct FgSources : ::testing::Test {
    GTEState g{};
    void SetUp() override
    {
        gte_fg_source_set(1);
        ASSERT_TRUE(gte_fg_source_enabled());
        // 0x1000 is 1.0 in the matrix's 4.12 format. With an identity rotation and zero
        // translation the view position equals the vertex passed in, so Z 300 comes back as
        // view[2] = 300.
        g.RT[0] = g.RT[4] = g.RT[8] = 0x1000;
        g.H = 0x100;
        s_frame_count = 100;
    }
    void TearDown() override
    {
        gte_fg_source_set(0);
        s_frame_count = 0;
    }
    void note(u32 sxy, u32 site, s16 x, s16 y, s16 z)
    {
        const s16 v[3] = {x, y, z};
        fgsrc_note(g, sxy, site, v);
    }
};

TEST_F(FgSources, SourcesAgeOutAfterFourFrames)
{
    note(0x00200010, 0x80040000, 10, 20, 300);
    GteFgSource out[2];
    // Age is the difference of frame counters: a source noted at 100 answers at 100 and at 104,
    // the last frame allowed, and is gone at 105.
    for (u64 age : {0u, 4u}) {
        s_frame_count = 100 + age;
        ASSERT_EQ(gte_fg_source_lookup(0x00200010, out), 1) << age;
        EXPECT_EQ(out[0].call_site, 0x80040000u);
        EXPECT_EQ(out[0].view[2], 300);
        EXPECT_EQ(out[0].h, 0x100);
    }
    s_frame_count = 105;
    EXPECT_EQ(gte_fg_source_lookup(0x00200010, out), 0) << "five frames old";
}

TEST_F(FgSources, NearPointsShareARecordAndAThirdSourceSilencesTheCell)
{
    note(0x00200010, 0x80040000, 10, 20, 300);
    note(0x00200010, 0x80040100, 11, 20, 300);  // one unit away: the same point
    GteFgSource out[2];
    ASSERT_EQ(gte_fg_source_lookup(0x00200010, out), 1);
    // The hash belongs to the first record, which must survive both the merged neighbour and the
    // arrival of a second source in the cell.
    const u32 kept = out[0].hash;
    note(0x00200010, 0x80040200, 10, 20, 900);  // a second source
    EXPECT_EQ(gte_fg_source_lookup(0x00200010, out), 2);
    EXPECT_EQ(out[0].hash, kept);
    note(0x00200010, 0x80040300, 10, 20, 1500);  // a third
    EXPECT_EQ(gte_fg_source_lookup(0x00200010, out), 0);
    s_frame_count = 101;
    note(0x00200010, 0x80040300, 10, 20, 1500);
    EXPECT_EQ(gte_fg_source_lookup(0x00200010, out), 1) << "a new frame starts the cell again";
    EXPECT_EQ(gte_fg_source_lookup(0x04000010, out), 0) << "SY 1024 is off the grid";
}

// ---- ordering-table hints ----

TEST(OtHints, OnlyTheWindowIsKept)
{
    struct Case {
        u32 address;
        bool kept;
    } cases[] = {{0x800F7FFC, true}, {0x800F8000, false}, {0x800F0002, false}, {0x000F0000, false}, {0x800F0000, true}};
    for (const Case& c : cases) {
        // Setting a known hint first makes a refusal visible, because a dropped address leaves
        // 0x800F1000 in place. The cases put the kept range at word-aligned addresses from
        // 0x800F0000 to 0x800F7FFC; 0x000F0000, the same RAM without the segment bits, is refused.
        psx_zelq_note_sibling_ot_hint(0x800F1000);
        psx_zelq_note_sibling_ot_hint(c.address);
        EXPECT_EQ(psx_zelq_sibling_ot_hint(), c.kept ? c.address : 0x800F1000u) << std::hex << c.address;
    }
    psx_zelq_note_wood_batch_ot_tagged(0x800F2000, 0x574F4C47);  // "GLOW"
    psx_zelq_note_wood_batch_ot(0x800F3000);
    EXPECT_EQ(psx_zelq_wood_batch_ot(), 0x800F2000u) << "the tagged word wins";
}

// ---- allocation failures ----

[[noreturn]] void enable_under_a_memory_limit()
{
    if (g_pgxp_ram)
        std::exit(2);
    // Room for this process and a little more: far less than the 153 MiB shadow store or the
    // 64 MiB correction table.
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    // The first field of statm is the size of the address space in pages, the quantity RLIMIT_AS
    // bounds. The extra 32 MiB leaves room for small allocations but for neither store. Just the
    // soft limit changes, and it ends with the child process.
    limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (32ul << 20);
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        std::exit(3);
    gte_geometry_correction_set(1);
    const bool table_off = !gte_geometry_correction_enabled();
    pgxp_set_enabled(1);
    std::exit(table_off && !pgxp_enabled() && !pgxp_active() ? 0 : 1);
}

TEST(GtePrecision, StoresThatCannotBeAllocatedLeaveCorrectionOff)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a memory limit cannot be set under a sanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(enable_under_a_memory_limit(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace KV_TEST_FILE
