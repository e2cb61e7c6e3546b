// Batches: the textured batching policy, what breaks a batch, the flush-site tallies, the pack of drawn
// pages and CLUTs before they are sampled, and the texture window.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_readback.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_state.h"
#include "support/child_run.h"
#include "support/gl_test_context.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_scene.h"

namespace {

TEST(GlBatchPolicy, ClassesOfTexturedPrimitives)
{
    struct Case {
        const char* what;
        int semi, check, batchable;
        int cls, flush;
    };
    const Case cases[] = {
        {"opaque", -1, 0, 0, 4, 0},
        {"average", 0, 0, 0, 4, 0},
        {"additive", 1, 0, 0, 4, 0},
        {"quarter", 3, 0, 0, 4, 0},
        {"subtractive, batchable bank", 2, 0, 1, 2, 0},
        {"subtractive, bank not batchable", 2, 0, 0, 2, 1},
        {"opaque under the mask check", -1, 1, 0, -1, 0},
        {"additive under the mask check, batchable bank", 1, 1, 1, 1, 0},
        {"average under the mask check", 0, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const GlBatchClass got = gl_batch_classify(c.semi, c.check, c.batchable);
        EXPECT_EQ(got.cls, c.cls) << c.what;
        EXPECT_EQ(got.flush, c.flush) << c.what;
    }
    const GlBatchClass lle = gl_batch_policy_lle(1, 0, 0);
    EXPECT_EQ(lle.cls, 4);
    EXPECT_EQ(lle.flush, 1) << "the other policy draws a primitive of a non-batchable bank alone";
    EXPECT_STREQ(gl_batch_policy_name(), "HLE");
}

class GlBatches : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl_scene_start(2)); }
    void TearDown() override
    {
        gl_renderer_set_texture_window_batching(0);
        gl_test_stop();
        gpu_scene_reset();
    }
    static bool site_counted(int flat, int site)
    {
        int sites[kBatchSiteSlots];
        u64 counts[kBatchSiteSlots];
        const int n = gl_renderer_batch_sites(flat, sites, counts, kBatchSiteSlots);
        for (int i = 0; i < n; ++i)
            if (sites[i] == site)
                return true;
        return false;
    }
    static int events_of(u8 kind, u64 since)
    {
        int n = 0;
        GlCohEntry e;
        for (u64 i = since; i < gl_renderer_coh_total(); ++i)
            n += gl_renderer_coh_get(i, &e) && e.kind == kind;
        return n;
    }
};

TEST_F(GlBatches, PrimitivesGatherUntilSomethingBreaksTheBatch)
{
    gl_renderer_flush_cpu_uploads();
    for (int i = 0; i < 10; ++i)
        gr_draw_flat_triangle(i, 0, i + 5, 0, i, 5, rgb555(31, 0, 0));
    EXPECT_EQ(g_gl.batch.fb_n, 30) << "one batch";
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_triangle(0, 10, 5, 10, 0, 15, rgb555(31, 0, 0));
    EXPECT_EQ(g_gl.batch.fb_n, 3) << "another blend mode starts a new batch";
    EXPECT_TRUE(site_counted(1, 4804));
    gr_set_draw_area(0, 0, 500, 500);
    EXPECT_EQ(g_gl.batch.fb_n, 0);
    EXPECT_TRUE(site_counted(1, 5399));

    // A textured primitive draws the flat batch first; an empty flush counts nothing.
    const u64 flushes = g_gl.batch.batch_total;
    gr_draw_flat_triangle(0, 20, 5, 20, 0, 25, rgb555(0, 31, 0));
    scene_upload_texture(2);
    gr_draw_textured_rect(100, 100, 8, 8, 0, 0, 0, 0, scene_texture_page(2));
    EXPECT_EQ(g_gl.batch.fb_n, 0);
    EXPECT_EQ(g_gl.batch.tb_n, 6);
    flush_flat_batch_impl();
    EXPECT_EQ(g_gl.batch.batch_total, flushes);
}

TEST_F(GlBatches, SubtractiveTrianglesAreDrawnAloneAndWindowChangesBreakBatchesOnlyWithoutWindowBatching)
{
    scene_upload_texture(2);
    const int page = scene_texture_page(2);
    gr_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 0, page);
    gr_set_semi_transparency(1, 2);
    const u64 texture_source = g_gl.batch.batch_reason[0];
    gr_draw_textured_triangle(0, 10, 0, 0, 8, 10, 8, 0, 0, 18, 0, 8, 0, 0, static_cast<u16>(page));
    EXPECT_EQ(g_gl.batch.batch_reason[0], texture_source + 1) << "the batch before it is drawn";
    EXPECT_EQ(g_gl.batch.tb_n, 0) << "and it is drawn at once";
    EXPECT_TRUE(site_counted(0, 5033));

    gr_set_semi_transparency(0, 0);
    gr_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 0, page);
    const u64 window = g_gl.batch.batch_reason[5];
    gr_set_texture_window(1);
    gr_draw_textured_rect(20, 0, 8, 8, 0, 0, 0, 0, page);
    EXPECT_EQ(g_gl.batch.batch_reason[5], window + 1);
    gl_renderer_set_texture_window_batching(1);
    gr_set_texture_window(2);
    gr_draw_textured_rect(40, 0, 8, 8, 0, 0, 0, 0, page);
    EXPECT_EQ(g_gl.batch.batch_reason[5], window + 1) << "the window travels in the vertices";
    EXPECT_EQ(g_gl.batch.tb_n, 12);
}

// A note is dropped once all 128 slots of a table hold other sites. The table lives as long as the
// process and this test fills it, so it runs in a process of its own.
TEST_F(GlBatches, SiteTableCountsAtMost128Sites)
{
    if (!test_in_fresh_process())
        return;
    gr_draw_flat_triangle(0, 0, 5, 0, 0, 5, 1);
    ASSERT_GT(g_gl.batch.fb_n, 0);
    int sites[kBatchSiteSlots + 1];
    u64 counts[kBatchSiteSlots + 1];
    const int before = gl_renderer_batch_sites(1, sites, counts, kBatchSiteSlots + 1);
    for (int site = 20000; before + (site - 20000) <= kBatchSiteSlots; ++site)
        batch_site_note(1, site);
    batch_site_note(1, 30000);
    batch_site_note(1, 20000);
    EXPECT_EQ(gl_renderer_batch_sites(1, sites, counts, kBatchSiteSlots + 1), kBatchSiteSlots);
    bool last = false, first_twice = false;
    for (int i = 0; i < kBatchSiteSlots; ++i) {
        last |= sites[i] == 30000;
        first_twice |= sites[i] == 20000 && counts[i] == 2;
    }
    EXPECT_FALSE(last) << "the 129th site is not counted";
    EXPECT_TRUE(first_twice) << "a known site still counts";
    u64 diag[9];
    gl_renderer_batch_diag(diag);
    EXPECT_EQ(diag[0], g_gl.batch.batch_total);
}

// Drawing at the internal scale lands in the high-resolution surface; a textured draw from that page, or
// through a CLUT drawn there, packs it into the native VRAM texture first.
TEST_F(GlBatches, DrawnPageOrClutIsPackedBeforeItIsSampled)
{
    scene_upload_texture(2);
    const int page = scene_texture_page(2);
    gl_renderer_flush_cpu_uploads();
    pack_flush();
    gr_fill_rect(kScenePageX, kScenePageY, 4, 4, rgb555(9, 9, 9));  // a fill writes the page on the card
    u64 since = gl_renderer_coh_total();
    gr_draw_textured_rect(900, 400, 4, 4, 0, 0, 0, 0, 0x10);  // the 4-bit page at (0, 256), far from the fill
    EXPECT_EQ(events_of(GL_COH_PACK, since), 0);
    since = gl_renderer_coh_total();
    gr_draw_textured_rect(100, 100, 4, 4, 0, 0, 0, 0, page);
    EXPECT_EQ(events_of(GL_COH_PACK, since), 1);
    EXPECT_EQ(gl_peek_region(100, 100, 4, 4), std::vector<u16>(16, rgb555(9, 9, 9)));

    // An 8-bit texture whose CLUT row was drawn packs even though its page was not.
    gr_fill_rect(kSceneClutX, kSceneClutY + 1, 256, 1, rgb555(4, 5, 6));
    since = gl_renderer_coh_total();
    gr_draw_textured_rect(200, 100, 4, 4, 0, 0, kSceneClutX, kSceneClutY + 1, (page & 0x1F) | 1 << 7);
    EXPECT_EQ(events_of(GL_COH_PACK, since), 1);
    EXPECT_EQ(gl_peek_region(200, 100, 4, 4), std::vector<u16>(16, rgb555(4, 5, 6)));
}

// With mask x 31 and offset x 3 (units of 8 texels), u = 250 maps to (250 & ~248) | 24 = 26.
TEST_F(GlBatches, TextureWindowMapsTheCoordinate)
{
    scene_upload(kScenePageX, kScenePageY, 256, 1, [](int x, int) { return static_cast<u16>(x - kScenePageX + 1); });
    gr_set_texture_window(31u | 3u << 10);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(300, 300, 1, 1, 250, 0, 0, 0, scene_texture_page(2));
    EXPECT_EQ(gl_peek_region(300, 300, 1, 1)[0], 27) << "the texel at u = 26";
}

}  // namespace
