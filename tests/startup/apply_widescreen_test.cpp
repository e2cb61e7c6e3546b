// game.toml's [widescreen] tables through the real loader and apply pass: every refused table ends the
// run with the loader's exact text, and what loads reaches the widescreen machinery.
#include <gtest/gtest.h>

#include <string>

#include "config/game_config_fixture.h"
#include "execution/instruction_sites.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/host_pump.h"
#include "startup/apply_game_config.h"
#include "support/saved_run_records.h"
#include "support/widescreen_reset.h"
#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"

namespace KV_TEST_FILE {

// The tables follow the [recompiler] header, so a text that is not empty has to open with its own
// header. id and region are left out, and the tests that load successfully show that the loader
// accepts this.
std::string game_toml(const std::string& tables)
{
    return "[game]\nname = \"Test Game\"\nexe = \"MAIN.EXE\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
           "text_size = \"1000\"\nstack_base = \"801FFFF0\"\n[recompiler]\nseeds = \"seeds.toml\"\n" +
           tables;
}

// One [[widescreen.cull.sxy]] tri entry at `base` with its consumer `consumer_offset` bytes after it.
std::string sxy_tri(u32 base, u32 consumer_offset)
{
    // The three AND instructions sit at base, base + 4 and base + 8. The consumer's offset counts
    // from base and not from the last AND, so 12 places it directly after that one.
    char text[512];
    std::snprintf(text, sizeof text,
                  "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [4, 7, 8]\n"
                  "fold_addresses = [\"%08X\", \"%08X\", \"%08X\"]\n"
                  "fold_expected = [\"00861024\", \"00471024\", \"00481024\"]\n"
                  "consumer_address = \"%08X\"\nconsumer_expected = \"10400003\"\n",
                  base, base + 4, base + 8, base + consumer_offset);
    return text;
}

// masks is TOML array text whose bits must not overlap: 1, 2, 4 loads, while 1, 2, 3 is refused
// because 3 shares a bit with each of the others. sites goes last because [[...sites]] blocks open
// a new table, and a cone key written after them would belong to that table.
std::string cone(const std::string& masks, const std::string& sites)
{
    return "[widescreen.cull.aspect_cone]\nforward_addr = \"80100002\"\nobject_type_offset = 4\nobject_reg = 16\n"
           "x_reg = 17\nz_reg = 18\ny_reg = 19\nqueue_count_addrs = [\"0\", \"0\", \"0\"]\n"
           "queue_capacities = [8, 8, 8]\nqueue_type_masks = " +
           masks + "\n" + sites;
}

// The widescreen settings are globals, so the reset after each test, which googletest runs even
// when the body failed, keeps one test's tables out of the next.
class ApplyWidescreen : public testing::Test {
protected:
    void TearDown() override { widescreen_reset(); }

    // Applies the text; true when it loaded. *err gets what it printed to standard error.
    bool apply(const std::string& tables, std::string* err = nullptr)
    {
        // With a new record each time, an exit code of 1 left by one refused table cannot make the
        // next case pass.
        run = StartupRun();
        run.game_config_path = folder.write(game_toml(tables)).string();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = apply_game_config(run);
        // The text is not used, but the capture has to be ended before the next apply can start
        // another.
        testing::internal::GetCapturedStdout();
        const std::string e = testing::internal::GetCapturedStderr();
        if (err)
            *err = e;
        return ok;
    }

    SavedRunRecords records;
    GameFolder folder;
    StartupRun run;
};

TEST_F(ApplyWidescreen, EachRefusedTableEndsTheRunWithItsMessage)
{
    std::string many;
    // Entries 0x40 bytes apart do not overlap, and a consumer right behind the last AND is in
    // reach, so the count of 65 is the one thing wrong with this text.
    for (u32 i = 0; i < 65; ++i)
        many += sxy_tri(0x80010000 + 0x40 * i, 12);
    struct Case {
        const char* name;
        std::string tables;
        std::string message;  // "{}" is the game.toml path
    };
    // Some limits worked out: 0x80012340 and 0x00012340 are the same physical address, hence a
    // duplicate. A consumer at base + 0x1C lies 20 bytes, or five instructions, after the AND at
    // base + 8, one more than allowed. 48 lies between the powers of two 32 and 64.
    const Case cases[] = {
        {"an anchor-less sprite list", "[widescreen]\nsprite_tag_funcs = [\"80010000\"]\n",
         "{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"Edges", "[widescreen]\nauto_ui_anchor = \"Edges\"\n",
         "{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\""},
        {"a gate address alone", "[widescreen]\ngameplay_state_addr = \"80010000\"\n",
         "{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"an empty gate", "[widescreen]\ngameplay_state_addr = \"80010000\"\ngameplay_state_values = []\n",
         "{}: [widescreen] gameplay_state_values must not be empty"},
        {"an empty HUD range", "[widescreen]\nnw_left_hud_packet_lo = \"10\"\nnw_left_hud_packet_hi = \"10\"\n",
         "{}: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {"an edge scale of 99", "[widescreen]\nnw_textured_edge_scale = 99\n",
         "{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"a duplicate across segments",
         "[[widescreen.signed_x_bound]]\naddress = \"80012340\"\nexpected = \"24040010\"\n"
         "[[widescreen.signed_x_bound]]\naddress = \"00012340\"\nexpected = \"24040010\"\n",
         "{}: duplicate [[widescreen.signed_x_bound]] address 0x00012340"},
        {"an ORI bound that reads a register",
         "[[widescreen.signed_x_bound]]\naddress = \"80012340\"\nexpected = \"34A40010\"\n",
         "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {"an unaligned masked reject",
         "[[widescreen.cull.masked_reject]]\naddress = \"80010002\"\nexpected = \"06000000\"\nreject_mask = \"1\"\n",
         "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
        {"a keep result of 2",
         "[[widescreen.cull.keep]]\naddress = \"80020000\"\nexpected = \"28410140\"\nresult = 2\n",
         "{}: [[widescreen.cull.keep]] result must be 0 or 1"},
        {"a scale operand in capitals",
         "[[widescreen.cull.scale]]\naddress = \"80020000\"\nexpected = \"0085102A\"\noperand = \"RS\"\nhalf_extent = 160\n",
         "{}: [[widescreen.cull.scale]] operand must be rs or rt"},
        {"an angle of 0", "[[widescreen.cull.angle]]\naddress = \"80020000\"\nexpected = \"24040000\"\n",
         "{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {"a clip edge width of 0", "[widescreen.cull]\nclip_edge_width = 0\n",
         "{}: [widescreen.cull] clip_edge_width must be 1..1024"},
        {"a consumer five instructions after the last AND", sxy_tri(0x80010000, 0x1C),
         "{}: [[widescreen.cull.sxy]] consumer_address must be within 4 instructions of the last AND"},
        {"a 65th sxy entry", many, "{}: [[widescreen.cull.sxy]] supports at most 64 sites"},
        {"overlapping queue masks", cone("[\"1\", \"2\", \"3\"]", "sites = []\n"),
         "{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {"an SLT cone site without a threshold",
         cone("[\"1\", \"2\", \"4\"]",
              "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80020000\"\nexpected = \"0085102A\"\n"),
         "{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {"48 ring columns", "[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
    };
    for (const Case& c : cases) {
        std::string err;
        // EXPECT lets the loop go on after a failed case, and the case's name in the output tells
        // which one it was.
        EXPECT_FALSE(apply(c.tables, &err)) << c.name;
        EXPECT_EQ(run.exit_code, 1) << c.name;
        std::string message = c.message;
        // The path is known only after apply has written the file, so it is filled in here. The
        // masked_reject and ring_cols messages carry no placeholder and stay as they are.
        if (size_t at = message.find("{}"); at != std::string::npos)
            message.replace(at, 2, run.game_config_path);
        // Standard error is compared as a whole, so one extra line would fail the case as well.
        // The path shows up twice where the loader's own message begins with it.
        EXPECT_EQ(err, "kivrel: failed to load --game " + run.game_config_path + ": " + message + "\n") << c.name;
    }
}

// An address may be repeated in screen_x_sites and in the backdrop's x_sites, unlike in
// signed_x_bound, where a repetition ends the run.
TEST_F(ApplyWidescreen, WhatLoadsReachesTheWidescreenMachinery)
{
    ASSERT_TRUE(apply("[widescreen]\nsprite_anchor_addr = \"80011000\"\nhud_sprt_squash = true\nnative_wide = false\n"
                      "[widescreen.cull]\nscreen_x_sites = [\"80020000\", \"80020000\"]\nbias_sites = [\"80020010\"]\n"
                      "screen_w_imms = [\"180\"]\nclip_edge_x_load_sites = [\"80020020\"]\nguard_pixels = 7\n" +
                      sxy_tri(0x80030000, 0x18) +
                      cone("[\"1\", \"2\", \"4\"]", "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80020030\"\n"
                                                    "expected = \"28410200\"\n") +
                      "[widescreen.backdrop]\nx_sites = [\"80020040\", \"80020040\"]\n"
                      "[widescreen.bg2d]\nlayer_base = \"80090000\"\nring_cols = 32\npacket_cap = 600\n"));
    EXPECT_EQ(video_state().ws_anchor_addr, 0x80011000u);
    EXPECT_EQ(video_state().ws_hud_sprt, 1);
    EXPECT_EQ(video_state().ws_native_wide, 0);
    // The site was given as 0x80020000 and is found through its uncached mirror 0xA0020000, so the
    // segment bits do not matter to the match.
    EXPECT_TRUE(psx_ws_is_cull_screen_x_site(0xA0020000));
    EXPECT_TRUE(psx_ws_is_cull_bias_site(0x80020010));
    EXPECT_TRUE(psx_ws_is_cull_clip_edge_x_load_site(0x80020020));
    // The widths are hexadecimal strings, so "180" is 0x180, or 384 in decimal.
    EXPECT_EQ(psx_ws_clip_edge_width(), 0x180) << "the first screen width when no clip edge width is given";
    EXPECT_TRUE(psx_ws_is_cull_w_imm(0x180));
    EXPECT_FALSE(psx_ws_is_cull_w_imm(320)) << "the list replaces the default";
    EXPECT_EQ(ws_cull_guard_pixels, 7);
    // The consumer at base + 0x18 is 16 bytes past the AND at base + 8, which is exactly the four
    // instructions allowed.
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 1) << "a consumer four instructions after the last AND is within reach";
    EXPECT_TRUE(psx_ws_is_backdrop_site(0x80020040));
    EXPECT_EQ(g_bg2d_layer_base, 0x80090000u);
    EXPECT_EQ(g_bg2d_ring_cols, 32u);
    EXPECT_EQ(g_bg2d_packet_cap, 600u);
    EXPECT_EQ(g_bg2d_ring_base, 0x800A21B8u) << "the streamer's defaults stand for the keys not given";

    // Set to 0 by hand so that the 1 checked below has to come from the apply pass writing the
    // default, not from a value it left alone.
    video_state().ws_native_wide = 0;
    ASSERT_TRUE(apply(""));
    EXPECT_EQ(video_state().ws_native_wide, 1) << "without the table native_wide stays true";
    // With neither a clip edge width nor a width list in the text, the value falls back to 320 and
    // the earlier 0x180 is gone.
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    EXPECT_TRUE(psx_ws_is_cull_w_imm(320)) << "the default widths stand";
}

TEST_F(ApplyWidescreen, InstructionSitesReachTheInterpreter)
{
    ASSERT_TRUE(apply("[[draw_distance.clamp]]\naddress = \"801C8000\"\nexpected = \"25090000\"\nreg = 8\nmax = 40\n"
                      "[[mod_immediate.sites]]\naddress = \"A0010000\"\nexpected = \"24091111\"\ngroup = 4\n"
                      "values = [1, 2]\n"));
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 1);
    // The lookup is given the expected instruction word together with the address, the two values
    // that identify the table's entry.
    const DrawDistanceClampSite* c = psx_draw_distance_clamp_find(0x801C8000, 0x25090000);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->max, 40);
    EXPECT_EQ(c->reg, 8u);
    EXPECT_EQ(psx_mod_immediate_site_count(), 1);
    // The selector is set between the begin and end calls of an activation, inside a session, and
    // the patch is requested only after the activation has ended.
    psx_mod_immediate_begin_session(0);
    psx_mod_immediate_begin_activation();
    psx_mod_set_immediate_selector(4, 2);
    psx_mod_immediate_end_activation();
    // The site given as 0xA0010000 is found at 0x80010000. Only the low 16 bits change, from
    // 0x1111 to 0x0002; the upper half 0x2409, which holds the operation and its registers, is
    // kept.
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000, 0x24091111), 0x24090002u);
    psx_mod_immediate_reset();
    // An empty configuration has to clear the sites as well, or the clamps and immediates of one
    // game would be applied to the code of the next.
    ASSERT_TRUE(apply(""));
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 0) << "a later configuration replaces the tables";
    EXPECT_EQ(psx_mod_immediate_site_count(), 0);
}

}  // namespace KV_TEST_FILE
