// The projection extensions of RTPS and RTPT: field of view, widescreen squeeze, dome expansion, pose,
// publication and the geometry-correction table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/netplay_queries.h"
#include "devices/gte.h"
#include "devices/gte_extensions.h"
#include "devices/gte_machine.h"
#include "devices/pgxp.h"

using namespace Kivrel::GTE;

namespace KV_TEST_FILE {

// Runs perspective commands on a small GTE machine and checks how global settings change the
// projected pixel, the depth statistics and the recorded side tables. The fixture's camera makes
// results predictable by hand: with a zero offset, SX is x * H / z, then altered by the setting
// under test. These settings are passed without a CPU context, so they outlive a test's machine.
// TearDown resets the common ones, while tests that install dome sites, the probe or a netplay
// query undo those themselves. The last test works without the fixture and compares whole register
// sets.
constexpr u32 RTPS_SF = GTE_RTPS | GTE_CMD_SF;

// An identity camera: V0 (x, 0, z) projects to IR1 = x with depth z; H = 0x100.
struct Projection : ::testing::Test {
    GteMachine m;
    void SetUp() override
    {
        // 0x1000 is 1.0 in the matrix's fixed-point format. With H 0x100, a vertex at depth 0x100
        // gets the quotient 0x10000, so x lands on pixel x.
        m.matrix(GTE_RT11RT12, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000});
        m.ctrl(GTE_H, 0x100);
    }
    void TearDown() override
    {
        gte_set_display_aspect(4, 3);
        gte_ws_set_suppress(0);
        gte_set_fov_scale(1, 1);
        gte_ws_set_dome_expand(0, 0, 0);
        GteRenderPose none = {};
        gte_render_pose_set(&none);
        gte_postfx_projection_enable(0);
        gte_geometry_correction_set(0);
    }
    // Returns the low half of SXY2, the newest screen entry, sign-extended so that pixels left of
    // zero stay negative. OFX is not written here, so an offset set by the test is included.
    i32 project_x(s16 x, s16 z)
    {
        m.vertex(0, x, 0, z);
        m.run(RTPS_SF);
        return static_cast<s16>(m.data(GTE_SXY2) & 0xFFFF);
    }
};

TEST_F(Projection, SqueezeOfSixteenByNineMovesOnePixelToZero)
{
    EXPECT_EQ(project_x(1, 0x100), 1) << "IR1 x n = 0x10000";
    EXPECT_EQ(gte_set_display_aspect(16, 9), 4) << "the squeeze is 3/4";
    EXPECT_EQ(project_x(1, 0x100), 0) << "0xC000 >> 16";
    EXPECT_EQ(gte_set_display_aspect(0, 9), 0);
    EXPECT_EQ(project_x(1, 0x100), 1);
}

TEST_F(Projection, SuppressionExemptsFarVerticesFromTheSqueeze)
{
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    m.ctrl(GTE_H, 800);
    // A read resets the counters, so this one discards its results to give the test a known start.
    // Null is accepted for each output.
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    // n is close to 0x10000 * 800 / SZ3, so 900 units project near 0.89 x 900 = 800.
    EXPECT_NEAR(project_x(900, 899), 600, 1) << "near: squeezed";
    EXPECT_NEAR(project_x(900, 900), 800, 1) << "at the threshold: far, kept";
    int mn, mx, n, far;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 899);
    EXPECT_EQ(mx, 900);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(far, 1);
    gte_ws_get_sz_stats(&mn, nullptr, &n, nullptr);
    EXPECT_EQ(mn, 0) << "read resets";
    EXPECT_EQ(n, 0);
}

TEST_F(Projection, DomeExpansionNeedsAWiderRatio)
{
    EXPECT_EQ(gte_ws_set_dome_expand(1, 4, 3), 1) << "3 x 4 is not greater than 4 x 3";
    // Taken while the 4:3 request leaves the ratio at 1, so this is the unwidened reference: 100 *
    // 256 / 1000 = 25.6, which truncates to 25.
    const i32 plain = project_x(100, 1000);
    EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 9), 48);
    // The reference has already lost its fraction: 25 * 4 / 3 gives 33, while widening 25.6 gives
    // 34. The tolerance of 1 covers this.
    EXPECT_NEAR(project_x(100, 1000), plain * 4 / 3, 1) << "far geometry widens by 48/36";
}

TEST_F(Projection, DomeSitesAndProbeKeyOnTheUnsetCallSite)
{
    // No call site is set, so it is 0: a configured site matches only as (0 - 8) AND 0x1FFFFFFF.
    gte_set_display_aspect(16, 9);
    gte_ws_set_dome_expand(1, 16, 9);
    // Only the second entry can match: masked with 0x1FFFFFFF it becomes 0x1FFFFFF8, the same as 0
    // - 8 under that mask. The first becomes 0x00012340.
    const u32 sites[] = {0x80012340, 0xFFFFFFF8};
    gte_ws_configure_dome_sites(sites, 2);
    EXPECT_NEAR(project_x(100, 1000), 34, 1) << "at a dome site far geometry widens instead of squeezing";
    // A count of 1 drops the matching entry, so the vertex takes the squeeze: 25.6 * 3/4 = 19.2.
    gte_ws_configure_dome_sites(sites, 1);
    EXPECT_NEAR(project_x(100, 1000), 19, 1) << "elsewhere it is squeezed";
    gte_ws_configure_dome_sites(nullptr, 0);

    gte_dome_probe(1, 500);
    project_x(100, 1000);
    project_x(100, 400);  // nearer than the probe's threshold
    project_x(100, 2000);
    u32 site = 1, count = 0, depth = 0;
    ASSERT_EQ(gte_dome_probe_dump(&site, &count, &depth, 4), 1);
    EXPECT_EQ(site, 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(depth, 2000u);
    gte_dome_probe(0, 0);
}

TEST_F(Projection, FieldOfViewScalesH)
{
    EXPECT_EQ(project_x(2, 0x100), 2);
    gte_set_fov_scale(1000, 2000);
    EXPECT_EQ(gte_scaled_h(0x100), 0x80u);
    // The quotient is 0x80 / 0x100 = 0x8000 in 16.16, and 2 * 0x8000 >> 16 = 1.
    EXPECT_EQ(project_x(2, 0x100), 1) << "H 0x100 projects with 0x80";
    EXPECT_EQ(gte_scaled_h(1), 1u) << "1000 < 2000 gives 1";
    EXPECT_EQ(gte_scaled_h(0), 0u);
    gte_set_fov_scale(0, 5);
    EXPECT_EQ(gte_scaled_h(0x100), 0x100u) << "a bad ratio is 1/1";
}

int netplay_on() { return 1; }

TEST_F(Projection, NetplayKeepsHUnscaledAndSaysSoOnce)
{
    // A ratio of one half makes the two outcomes distinct: 0x80 if scaling were applied, 0x100 if
    // it is ignored.
    gte_set_fov_scale(1000, 2000);
    PsxNetplayQueries q = {};
    q.active = netplay_on;
    psx_netplay_queries_set(&q);
    testing::internal::CaptureStderr();
    const u32 a = gte_scaled_h(0x100);
    const u32 b = gte_scaled_h(0x100);
    const std::string err = testing::internal::GetCapturedStderr();
    // TearDown does not remove the query, so it must be cleared here or later tests would still
    // run as if netplay were active.
    psx_netplay_queries_set(nullptr);
    EXPECT_EQ(a, 0x100u);
    EXPECT_EQ(b, 0x100u);
    const std::string line = "kivrel: fov_scale ignored while netplay is active\n";
    EXPECT_TRUE(err == line || err.empty()) << err << "(empty when another test already warned)";
    // The search starts at index 1 to pass over the first copy at index 0, so any match would be a
    // second warning. Empty output also passes.
    EXPECT_EQ(err.find(line, 1), std::string::npos) << "written once";
}

TEST_F(Projection, IdentityPoseOnlyAddsItsViewOffset)
{
    // The reference run moves the vertex with the translation register: 5 + 0x10 gives MAC1 = 21.
    // The pose must reproduce this with TRX back at 0.
    m.triple(GTE_TRX, 0x10, 0, 0);
    m.vertex(0, 5, 7, 0x200);
    m.run(RTPS_SF);
    const u32 moved = m.data(GTE_SXY2), mac1 = m.data(GTE_MAC1);
    m.triple(GTE_TRX, 0, 0, 0);
    GteRenderPose pose = {};
    pose.size = 176;
    // Entries 0, 4 and 8 are the diagonal of the 3x3 rotation, and 4096 is 1.0, so the view offset
    // is the pose's only effect.
    pose.rotation[0] = pose.rotation[4] = pose.rotation[8] = 4096;
    pose.view[0] = 0x10;
    gte_render_pose_set(&pose);
    m.run(RTPS_SF);
    EXPECT_EQ(m.data(GTE_SXY2), moved);
    EXPECT_EQ(m.data(GTE_MAC1), mac1);
    i32 view[3];
    gte_render_view_get(view);
    EXPECT_EQ(view[0], 0x10);
}

TEST_F(Projection, PublicationFollowsTheProjection)
{
    GtePostfxProjection p;
    EXPECT_EQ(gte_postfx_projection_read(&p), 0) << "publishing off";
    const u32 before = gte_postfx_projection_enable(1);
    EXPECT_EQ(gte_postfx_projection_enable(1), before + 3) << "the version grew by 2 with bit 0 set";
    m.ctrl(GTE_OFX, 0x1400000);
    m.ctrl(GTE_OFY, 0xF00000);
    // The offsets are written before this command because the values read back must be those in
    // force when it projects.
    project_x(1, 0x100);
    ASSERT_EQ(gte_postfx_projection_read(&p), 1);
    EXPECT_EQ(p.h, 0x100);
    EXPECT_EQ(p.ofx, 0x1400000);
    EXPECT_EQ(p.ofy, 0xF00000);
    EXPECT_EQ(gte_postfx_projection_read(nullptr), 0);
}

TEST_F(Projection, CorrectionCellWrittenTwiceDifferentlyIsAmbiguous)
{
    gte_geometry_correction_set(1);
    ASSERT_TRUE(gte_geometry_correction_enabled());
    m.ctrl(GTE_OFX, 0x1000);
    project_x(1, 0x100);
    const u32 word = m.data(GTE_SXY2);
    i32 x, y;
    ASSERT_EQ(gte_geometry_correction_lookup(word, &x, &y), 1);
    EXPECT_EQ(x, 0x11000) << "16.16 with the offset";
    // The new offset changes only the fraction: 0x10000 + 0x2000 = 0x12000 still shows as pixel 1.
    // One screen word now stands for two precise positions, so the lookup must refuse rather than
    // choose.
    m.ctrl(GTE_OFX, 0x2000);
    project_x(1, 0x100);
    ASSERT_EQ(m.data(GTE_SXY2), word) << "the same pixel";
    EXPECT_EQ(gte_geometry_correction_lookup(word, &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(word, &x, &y), 0);
    u32 lookups, hits, unrec, ambig;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    EXPECT_EQ(lookups, 2u) << "the probe does not count";
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambig, 1u);
    // Enabling again while already enabled is enough to start a new generation, and the same word
    // then counts as unrecorded instead of ambiguous.
    gte_geometry_correction_set(1);
    EXPECT_EQ(gte_geometry_correction_lookup(word, &x, &y), 0) << "a new generation forgets the cells";
    gte_geometry_correction_stats(nullptr, nullptr, &unrec, nullptr);
    EXPECT_EQ(unrec, 1u);
}

TEST(GteDefaults, ProjectionIsTheConsolesWithPgxpOnOrOff)
{
    // The same projection with PGXP off and on: native registers must not differ.
    auto run = [](int pgxp) {
        pgxp_set_enabled(pgxp);
        // A fresh machine for each run keeps registers from the first run out of the second.
        GteMachine m;
        m.matrix(GTE_RT11RT12, {0x0F00, 0x0200, -0x0100, -0x0200, 0x0E00, 0x0300, 0x0100, -0x0300, 0x0F80});
        m.triple(GTE_TRX, 10, -20, 0x300);
        m.ctrl(GTE_H, 0x140);
        m.ctrl(GTE_OFX, 0x1234567);
        m.ctrl(GTE_OFY, 0x0ABCDEF);
        m.ctrl(GTE_DQA, static_cast<u32>(-0x100));
        m.ctrl(GTE_DQB, 0x1400000);
        // RTPT reads V0 to V2, so all three are filled: (-77, 33, 200), (23, -17, 290) and (123,
        // -67, 380).
        for (u8 k = 0; k < 3; ++k)
            m.vertex(k, static_cast<s16>(100 * k - 77), static_cast<s16>(33 - 50 * k), static_cast<s16>(200 + 90 * k));
        m.run(GTE_RTPT | GTE_CMD_SF);
        std::vector<u32> regs;
        for (u8 r = 0; r < 32; ++r)
            regs.push_back(m.data(r));
        // FLAG is a control register, so the loop over the 32 data registers does not cover it.
        regs.push_back(m.ctrl(GTE_FLAG));
        pgxp_set_enabled(0);
        return regs;
    };
    // The evaluation order of the two calls does not matter, since each sets the PGXP switch
    // itself and turns it off before returning.
    EXPECT_EQ(run(0), run(1));
}

}  // namespace KV_TEST_FILE
