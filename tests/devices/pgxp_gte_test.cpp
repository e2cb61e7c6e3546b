// PGXP shadows of the GTE registers: the screen FIFO, register writes, the scalars commands drop and
// MVMVA's precise results.
#include <gtest/gtest.h>

#include "devices/gte.h"
#include "devices/gte_machine.h"
#include "devices/pgxp.h"
#include "devices/pgxp_stores.h"

using namespace Kivrel::GTE;

namespace KV_TEST_FILE {

// The shadow stores and PGXP switches are global, so SetUp puts them in a known state and TearDown
// turns the modes off again.
struct GteShadows : ::testing::Test {
    GteMachine m;
    void SetUp() override
    {
        pgxp_set_enabled(1);
        ASSERT_TRUE(pgxp_active());
        pgxp_set_cpu_mode(0);
        pgxp_set_projection_tracking(0);
        pgxp_invalidate_all();
    }
    void TearDown() override
    {
        pgxp_set_cpu_mode(0);
        pgxp_set_projection_tracking(0);
        pgxp_set_enabled(0);
    }
    // Entries 12 to 14 shadow SXY0 to SXY2 and entry 15 shadows SXYP.
    u16 flags(int sxy) { return g_pgxp_gte[12 + sxy].flags; }
    // A shadow counts only while its generation matches the current one, so raising the generation
    // drops every older shadow at once.
    bool scalar_live(u32 reg) { return g_pgxp_gte_s[reg].generation == pgxp_test_generation(); }
    // Marks IR0 to IR3 (8 to 11) and MAC0 to MAC3 (24 to 27) as precise, each with the word its
    // register holds now. A scalar that is no longer live afterwards was dropped by the command
    // under test.
    void make_scalars_live()
    {
        for (u32 r = 8; r <= 11; ++r)
            g_pgxp_gte_s[r] = {1.5, m.data(static_cast<u8>(r)), pgxp_test_generation()};
        for (u32 r = 24; r <= 27; ++r)
            g_pgxp_gte_s[r] = {1.5, m.data(static_cast<u8>(r)), pgxp_test_generation()};
    }
};

TEST_F(GteShadows, PushesKeepTheDepthFlagOfEachVertex)
{
    // Coordinates are 16.16 fixed point, so 0x10000 is 1.0; the native word holds y in its high
    // half and x in its low half. Depth 0 leaves the depth bit clear, giving flags 3 instead of 7.
    pgxp_gte_push_sxy(0x10000, 0x20000, 0, 0x00020001);
    pgxp_gte_push_sxy(0x30000, 0x40000, 5, 0x00040003);
    pgxp_gte_push_sxy(0x50000, 0x60000, 0, 0x00060005);
    EXPECT_EQ(flags(0), 3);
    EXPECT_EQ(flags(1), 7);
    EXPECT_EQ(flags(2), 3);
    EXPECT_EQ(flags(3), 3) << "SXYP mirrors SXY2";
    EXPECT_EQ(g_pgxp_gte[15].value, 0x00060005u);
}

TEST_F(GteShadows, WriteOfSxypMovesTheFifoAndTakesTheSourceShadow)
{
    pgxp_gte_push_sxy(0x10000, 0x20000, 4, 0x00020001);
    pgxp_gte_push_sxy(0x30000, 0x40000, 5, 0x00040003);
    // MTC2 r8, SXYP with r8's shadow precise.
    g_pgxp_gpr[8] = {0x78000, 0x98000, 6, 7, 0x00090007, pgxp_test_generation(), {}};
    // The native write alone shifts the queue and enters a word without precise parts. The hook
    // below then adds r8's shadow, so it must run after this write.
    m.data(GTE_SXYP, 0x00090007);
    EXPECT_EQ(g_pgxp_gte[12].value, 0x00020001u) << "the FIFO moved down";
    EXPECT_EQ(g_pgxp_gte[13].value, 0x00040003u);
    EXPECT_EQ(flags(2), 0) << "native-only until the move's hook";
    CPUState cpu{};
    psx_pgxp_cop2(&cpu, 0x48800000 | 8u << 16 | 15u << 11, 0x00090007, 0);
    EXPECT_EQ(flags(2), 7);
    EXPECT_EQ(flags(3), 7);
    // 0x78000 is 7.5, the fraction that the native x of 7 has lost.
    EXPECT_EQ(g_pgxp_gte[14].x, 0x78000);
}

TEST_F(GteShadows, ProjectionRecordNeedsTracking)
{
    pgxp_gte_push_sxy(0x10000, 0x20000, 4, 0x00020001);
    const PgxpProjection p = {1, 2, 3, 4};
    pgxp_gte_set_projection(&p);
    EXPECT_EQ(flags(2) & PGXP_PROJECTION, 0);
    pgxp_set_projection_tracking(1);  // invalidates: push again
    pgxp_gte_push_sxy(0x10000, 0x20000, 4, 0x00020001);
    pgxp_gte_set_projection(&p);
    PgxpProjection out;
    // The record is handed out only for the word it was made with; a differing low bit is enough
    // to refuse it.
    ASSERT_EQ(pgxp_get_gte_projection(2, 0x00020001, &out), 1);
    EXPECT_EQ(out.w, 4.0f);
    EXPECT_EQ(pgxp_get_gte_projection(2, 0x00020002, &out), 0) << "another word";
}

TEST_F(GteShadows, CommandsDropTheScalarsTheyOverwrite)
{
    make_scalars_live();
    m.ctrl(GTE_H, 0x100);
    m.vertex(0, 1, 1, 0x100);
    m.run(GTE_RTPS | GTE_CMD_SF);
    for (u32 r : {8u, 9u, 10u, 11u, 24u, 25u, 26u, 27u})
        EXPECT_FALSE(scalar_live(r)) << "after RTPS, register " << r;
    // RTPS dropped all eight, so they are marked again before AVSZ3, which writes MAC0 and leaves
    // the other seven alone.
    make_scalars_live();
    m.run(GTE_AVSZ3);
    EXPECT_FALSE(scalar_live(24)) << "MAC0";
    for (u32 r : {8u, 9u, 10u, 11u, 25u, 26u, 27u})
        EXPECT_TRUE(scalar_live(r)) << "after AVSZ3, register " << r;
}

TEST_F(GteShadows, MvmvaWithTheFarColourLeavesNativeResults)
{
    pgxp_set_cpu_mode(1);
    make_scalars_live();
    m.matrix(GTE_RT11RT12, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000});
    m.ir(10, 20, 30);
    // Marked again because m.ir has just changed the IR words that the first marking recorded.
    make_scalars_live();
    m.run(GTE_MVMVA | 2u << 13 | 3u << 15 | GTE_CMD_SF);  // cv 2 (FC), vector IR, matrix RT
    for (u32 r : {9u, 10u, 11u, 25u, 26u, 27u}) {
        EXPECT_FALSE(scalar_live(r)) << r;
        EXPECT_EQ(g_pgxp_gte[r].flags, 0) << r;
        // The current generation with flags 0 means a known native word without precise parts, not
        // a leftover from earlier.
        EXPECT_EQ(g_pgxp_gte[r].generation, pgxp_test_generation()) << r;
    }
}

TEST_F(GteShadows, MvmvaCarriesAPreciseVectorInCpuMode)
{
    pgxp_set_cpu_mode(1);
    m.matrix(GTE_RT11RT12, {0x2000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000});
    m.ir(10, 20, 30);
    // Set after m.ir, so the recorded word 10 matches the register. The matrix element 0x2000 is
    // 2.0, which gives 20 natively and 20.5 precisely.
    g_pgxp_gte_s[9] = {10.25, 10, pgxp_test_generation()};  // IR1 is 10.25 precisely
    m.run(GTE_MVMVA | 3u << 13 | 3u << 15 | GTE_CMD_SF);    // no translation, vector IR, matrix RT
    ASSERT_EQ(m.sdata(GTE_MAC1), 20);
    ASSERT_TRUE(scalar_live(25));
    EXPECT_DOUBLE_EQ(g_pgxp_gte_s[25].value, 20.5) << "2 x 10.25";
    EXPECT_DOUBLE_EQ(g_pgxp_gte_s[9].value, 20.5) << "IR1 = MAC1 unsaturated takes it too";
}

}  // namespace KV_TEST_FILE
