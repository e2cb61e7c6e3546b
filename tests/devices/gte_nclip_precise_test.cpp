// Precise NCLIP: the records of the last results, the back-face queries, precise culling and the
// widescreen branch hook that asks them.
#include <gtest/gtest.h>

#include "devices/gte.h"
#include "devices/gte_extensions.h"
#include "devices/gte_machine.h"
#include "devices/gte_nclip_precise.h"
#include "devices/pgxp.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"

using namespace Kivrel::GTE;

namespace KV_TEST_FILE {

struct Vertex {
    s16 sx, sy;    // native
    i32 x16, y16;  // precise
};

struct Nclip : ::testing::Test {
    GteMachine m;
    void SetUp() override
    {
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_margin_override(40);
        gpu_ws_set_precise_nclip(1);  // which also turns PGXP on
        pgxp_set_tolerance(0.5f);
        pgxp_set_preserve_projection(0);
        gte_nclip_exact_set_enabled(1);
        m.ctrl(GTE_H, 0x100);
        for (u8 r = GTE_SZ1; r <= GTE_SZ3; ++r)
            m.data(r, 0x200);
    }
    void TearDown() override
    {
        gpu_ws_set_precise_nclip(0);
        gpu_ws_set_margin_override(-1);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gte_geometry_correction_set(0);
        pgxp_set_culling(0);
        pgxp_set_enabled(0);
    }
    // Writes the native screen words, then the precise shadows behind them; returns MAC0.
    i32 nclip(const Vertex (&v)[3])
    {
        for (int i = 0; i < 3; ++i)
            m.data(static_cast<u8>(GTE_SXY0 + i), GteMachine::halves(v[i].sx, v[i].sy));
        for (int i = 0; i < 3; ++i)
            pgxp_test_seed_gte_sxy(i, GteMachine::halves(v[i].sx, v[i].sy), v[i].x16, v[i].y16, 0x200, 1);
        m.run(GTE_NCLIP);
        return m.sdata(GTE_MAC0);
    }
};

constexpr i32 P = 65536;

// Collinear natives; the precise third vertex lies a quarter pixel below the line.
const Vertex kThinFront[3] = {{0, 0, 0, 0}, {12, 0, 12 * P, 0}, {16, 0, 16 * P, P / 4}};

TEST_F(Nclip, ZeroResultWithAPositivePreciseProductIsZeroSafe)
{
    ASSERT_TRUE(gpu_ws_precise_nclip_enabled());
    ASSERT_TRUE(pgxp_active());
    EXPECT_EQ(nclip(kThinFront), 0) << "precise culling is off: MAC0 stays native";
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80012340), 1);
    EXPECT_EQ(gte_nclip_zero_positive(1, 0x80012340), 0) << "skip";
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x80012340), 1);
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80012340), 0) << "the switch is off";
    gte_nclip_exact_set_enabled(1);
    m.data(GTE_IR1, 5);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80012340), 0) << "a register write forgets zero safety";
}

TEST_F(Nclip, BranchHookRescuesAZeroBackFaceTest)
{
    // BLEZ v0 at a listed site: the guest would skip the triangle; the precise sign keeps it.
    const u32 site = 0x80012344, blez = 0x18400010;
    psx_mod_set_native_wide_nclip_zero_sites(&site, &blez, 1);
    nclip(kThinFront);
    const u64 before = gpu_ws_native_wide_nclip_rescues();
    EXPECT_EQ(psx_ws_nclip_branch(site, blez, 0, 1), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), before + 1);
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
}

TEST_F(Nclip, SaturatedVertexGivesTheNativeWideSign)
{
    // SX 1023 holds a precise 1030: the native result is the screen limit's, not the triangle's.
    const Vertex v[3] = {{1023, 0, 1030 * P, 0}, {1000, 10, 1000 * P, 10 * P}, {1000, 0, 1000 * P, 0}};
    const i32 native = nclip(v);
    int sign = 0;
    ASSERT_EQ(gte_nclip_native_wide_sign(native, &sign), 1);
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(gte_nclip_native_wide_sign(native + 1, &sign), 0) << "another result";
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(native, &sign), 0) << "no previous record yet";
    nclip(kThinFront);
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(native, &sign), 1) << "the record moved down";
    nclip(v);
    gte_canonicalize_cpu_state(&m.cpu);  // a state load advances the generation
    EXPECT_EQ(gte_nclip_native_wide_sign(native, &sign), 0);
}

TEST_F(Nclip, PreciseCullingReplacesTheSign)
{
    struct Case {
        Vertex v[3];
        i32 mac0;
    } cases[] = {
        {{{0, 0, 0, 0}, {12, 0, 12 * P, 0}, {16, 0, 16 * P, P / 4}}, 3},     // 3 x 2^32
        {{{0, 0, 0, 0}, {-12, 0, -12 * P, 0}, {16, 0, 16 * P, P / 4}}, -3},  // the other winding
        {{{0, 0, 0, 0}, {16, 0, 16 * P, 0}, {32, 0, 32 * P, 1}}, 1},         // 2^20 rounds up to 1
    };
    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
    pgxp_set_culling(1);
    PgxpStats before;
    pgxp_get_stats(&before);
    for (const Case& c : cases)
        EXPECT_EQ(nclip(c.v), c.mac0);
    PgxpStats after;
    pgxp_get_stats(&after);
    EXPECT_EQ(after.nclip_corrected - before.nclip_corrected, 3u);
    pgxp_set_culling(0);
    EXPECT_EQ(nclip(cases[0].v), 0) << "without culling only the disagreement is counted";
}

TEST_F(Nclip, ReplaySandboxCountsNothing)
{
    u64 hits, fallbacks, disagreements;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    nclip(kThinFront);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80012340), 0);
    gte_replay_side_effects_end();
    u64 h2, f2, d2;
    gte_nclip_precise_stats(&h2, &f2, &d2);
    EXPECT_EQ(h2, hits);
    EXPECT_EQ(f2, fallbacks);
    EXPECT_EQ(d2, disagreements);
}

TEST_F(Nclip, ShadowOfAnotherWordGivesNoPreciseProduct)
{
    nclip(kThinFront);
    pgxp_test_seed_gte_sxy(1, 0x00000099, 12 * P, 0, 0x200, 1);
    s64 u;
    EXPECT_EQ(pgxp_gte_nclip_precise(m.data(GTE_SXY0), m.data(GTE_SXY1), m.data(GTE_SXY2), &u), 0);
}

}  // namespace KV_TEST_FILE
