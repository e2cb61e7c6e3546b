// The interpreter's widescreen hooks: automatically detected culls widened in interpreted code, the
// per-PC caches that follow rewritten code, and the backdrop site classifier.
#include <gtest/gtest.h>

#include <vector>

#include "core/code_tracking.h"
#include "execution/dispatcher.h"
#include "execution/interpreter_ws.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/machine.h"
#include "support/widescreen_reset.h"
#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"

namespace KV_TEST_FILE {

constexpr u32 kStop = 0x80001000;
constexpr u32 kCull = 0x80040000, kLonely = 0x80048000, kBackdrop = 0x80050000;

class InterpreterWidescreen : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        widescreen_reset();
        // Always widened: the gameplay word matches and the scene counts as 2D.
        static const u32 value = 1;
        psx_store_le32(ram + 0x1000, value);
        gpu_ws_set_gameplay_state_gate(0x80001000, &value, 1);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_auto_hooks(1, 0);
    }
    void TearDown() override { widescreen_reset(); }

    // Calls the routine at `pc` with a0 and a1; the registers it leaves.
    const u32* call(u32 pc, u32 a0, u32 a1)
    {
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[31] = kStop;
        psx_dispatch_call(&cpu, pc, kStop);
        return cpu.gpr;
    }

    TempDir dir;
    CPUState cpu;
};

// A routine that tests x + w for a left-edge cull and compares with the screen height: t3 = 1 when the
// BLTZ lets the object through.
void place_sum_cull(u32 height_compare)
{
    guest_words_place_as_code(kCull, {
                                         0x00851021,      // addu  v0, a0, a1
                                         0x04400004,      // bltz  v0, +4
                                         0x240B0000,      // addiu t3, zero, 0
                                         0x00851823,      // subu  v1, a0, a1
                                         0x2C630141,      // sltiu v1, v1, 321
                                         0x240B0001,      // addiu t3, zero, 1
                                         height_compare,  // slti  t1, a1, ...
                                         0x03E00008,      // jr    ra
                                         0x00000000,
                                     });
}

TEST_F(InterpreterWidescreen, DetectedBltzCullFollowsTheMarginAndRewrittenCode)
{
    place_sum_cull(0x28A900E0);  // slti t1, a1, 224
    EXPECT_EQ(call(kCull, u32(-40), 0)[11], 0u) << "mode off: the game's own cull";
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(psx_ws_x_margin(), 43) << "16:9 squash on the power-on 256-wide display";
    EXPECT_TRUE(ws_cull_bltz_site(kCull + 4));
    EXPECT_EQ(call(kCull, u32(-40), 0)[11], 1u) << "-40 lies inside the 43-pixel margin";
    EXPECT_EQ(call(kCull, u32(-60), 0)[11], 0u) << "-60 lies beyond it";

    const u32 generation = g_dirty_ram_code_gen;
    place_sum_cull(0x28A90064);  // slti t1, a1, 100: no screen height any more
    ASSERT_NE(g_dirty_ram_code_gen, generation) << "rewriting the page is a new code generation";
    EXPECT_FALSE(ws_cull_bltz_site(kCull + 4)) << "the function is scanned again";
    EXPECT_EQ(call(kCull, u32(-40), 0)[11], 0u);
}

TEST_F(InterpreterWidescreen, WidthCompareIsWidenedOnlyBesideAHeightCompare)
{
    guest_words_place_as_code(kCull, {0x28880140, 0x28A900E0, 0x03E00008, 0});    // slti t0, a0, 320; slti t1, a1, 224
    guest_words_place_as_code(kLonely, {0x28880140, 0x28A90064, 0x03E00008, 0});  // ... and slti t1, a1, 100
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(call(kCull, 360, 0)[8], 1u) << "360 < 320 + 43 in a function with a screen cull";
    EXPECT_EQ(call(kLonely, 360, 0)[8], 0u) << "no height compare: the game's own compare";
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(call(kCull, 360, 0)[8], 0u) << "automatic culling off";
}

TEST_F(InterpreterWidescreen, BackdropClassifierFindsTheTwoEdges)
{
    guest_words_place_as_code(kBackdrop, {
                                             0x3C086666,  // lui   t0, 0x6666
                                             0x35086667,  // ori   t0, t0, 0x6667
                                             0x3C011F80,  // lui   at, 0x1F80
                                             0x84290176,  // lh    t1, 0x176(at)  (the camera half-word)
                                             0x01090018,  // mult  t0, t1
                                             0x00005010,  // mfhi  t2
                                             0x000A5943,  // sra   t3, t2, 5
                                             0x256C0010,  // addiu t4, t3, 16
                                             0x256D0130,  // addiu t5, t3, 304
                                             0x03E00008,  // jr    ra
                                             0x00000000,
                                         });
    s32 extent = 0;
    EXPECT_EQ(ws_backdrop_site_kind(kBackdrop + 28, &extent), 1) << "the smaller immediate is the left edge";
    EXPECT_EQ(extent, 288);
    EXPECT_EQ(ws_backdrop_site_kind(kBackdrop + 32, &extent), 2);
    EXPECT_EQ(extent, 288);
    EXPECT_EQ(ws_backdrop_site_kind(kBackdrop + 24, &extent), 0) << "the SRA is no edge";

    guest_words_place_as_code(kBackdrop + 4, {0x35086668});  // another constant
    EXPECT_EQ(ws_backdrop_site_kind(kBackdrop + 28, &extent), 0) << "no divide by ten: no backdrop";
}

// With the hooks on, a page of interpreted code runs as a straight run up to a word a hook may act on. A
// site in the middle of the run, one inside a loop the run follows, one in a jump's delay slot and one on
// another page each give what the hook gives.
TEST_F(InterpreterWidescreen, SitesInsideAStraightRunAreHooked)
{
    constexpr u32 kRun = 0x80060000, kLoopSite = kRun + 8, kSlotSite = kRun + 32;
    guest_words_place_as_code(kRun, {
                                        0x24020000,  // addiu v0, zero, 0
                                        0x24080003,  // addiu t0, zero, 3
                                        0x00041823,  // subu  v1, zero, a0   (kLoopSite)
                                        0x00431021,  // addu  v0, v0, v1
                                        0x2508FFFF,  // addiu t0, t0, -1
                                        0x1500FFFC,  // bne   t0, zero, kLoopSite
                                        0x00000000,
                                        0x03E00008,  // jr    ra
                                        0x00054823,  // subu  t1, zero, a1   (kSlotSite, the delay slot)
                                    });
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(psx_ws_x_margin(), 43);
    const struct {
        const char* name;
        std::vector<u32> sites;
        bool loop_hooked, slot_hooked;
    } cases[] = {
        {"no site", {}, false, false},
        {"the loop's word", {kLoopSite}, true, false},
        {"the delay slot", {kSlotSite}, false, true},
        {"both", {kLoopSite, kSlotSite}, true, true},
        {"the same offset on the next page", {kLoopSite + 0x1000}, false, false},
        {"the loop's word in another segment", {kLoopSite & 0x1FFFFFFF}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gpu_ws_set_negsub_cull_sites(c.sites.data(), static_cast<int>(c.sites.size()));
        ASSERT_NE(g_psx_ws_hooks, 0);
        const u32* r = call(kRun, 10, 20);
        const u32 v1 = c.loop_hooked ? u32(-10 - 43) : u32(-10);
        EXPECT_EQ(r[3], v1);
        EXPECT_EQ(r[2], 3 * v1) << "every turn of the loop";
        EXPECT_EQ(r[9], c.slot_hooked ? u32(-20 - 43) : u32(-20));
    }
}

// A word the detectors were found not to take runs in the plain form from then on, until what that rested on
// moves: switching automatic culling on, a new width immediate, or the word itself rewritten.
TEST_F(InterpreterWidescreen, WordsKeptFromTheDetectorsAreAskedAgainWhenTheirGroundsMove)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(psx_ws_x_margin(), 43);
    struct Step {
        const char* name;
        void (*change)();
        u32 t0;  // slti t0, a0, 320 for a0 = 360: 1 when widened
    };
    const Step steps[] = {
        {"automatic culling off", [] { gpu_ws_set_auto_hooks(0, 0); }, 0},
        {"the same again", [] {}, 0},
        {"switched on", [] { gpu_ws_set_auto_hooks(1, 0); }, 1},
        {"320 no longer a width",
         [] {
             const u32 widths[] = {512}, heights[] = {224};
             gpu_ws_set_cull_imms(widths, 1, heights, 1);
         },
         0},
        {"a width again",
         [] {
             const u32 widths[] = {320}, heights[] = {224};
             gpu_ws_set_cull_imms(widths, 1, heights, 1);
         },
         1},
        {"the height compare rewritten away", [] { guest_words_place_as_code(kCull + 4, {0x28A90064}); }, 0},
        {"and back", [] { guest_words_place_as_code(kCull + 4, {0x28A900E0}); }, 1},
    };
    // slti t0, a0, 320; slti t1, a1, 224 (a screen cull); then a run of plain words on the same page.
    guest_words_place_as_code(kCull, {0x28880140, 0x28A900E0, 0x24420001, 0x24420001, 0x03E00008, 0});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(call(kCull, 360, 0)[8], step.t0);
        EXPECT_EQ(call(kCull, 360, 0)[8], step.t0) << "run again";
    }
}

TEST_F(InterpreterWidescreen, FoldWordsComeFromRamOnly)
{
    psx_store_le32(ram + 0x10, 0x12345678);
    EXPECT_EQ(sxy_fold_word(0x10), 0x12345678u);
    EXPECT_EQ(sxy_fold_word(0x00800000), 0xFFFFFFFFu);
}

}  // namespace KV_TEST_FILE
