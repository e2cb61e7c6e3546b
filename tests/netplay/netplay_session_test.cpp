/*
 * Checks what netplay settles around a match: the content fingerprint, the fingerprint expected of
 * a disc, the stall limit and the way a match ends. Much of this lives in globals, so the tests
 * that change them in this process put them back. Calls that may end the process run in a child,
 * whose exit code and output are then compared. The last test covers the barrier when no session
 * is active.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/clock_scale.h"
#include "execution/scheduler.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay_session.h"
#include "startup/entry_state.h"
#include "support/child_run.h"
#include "widescreen/ws_config.h"

namespace {

// Takes a plain function pointer, so a lambda passed here cannot capture anything.
std::string captured_stdout(void (*body)())
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Saves the two globals that have no setter and restores them afterwards. The cycle scale and the
// mod plan are not saved but put back to fixed values, 1 and the empty string.
struct Fingerprint : testing::Test {
    void SetUp() override
    {
        saved_negotiation = g_netplay_content_negotiation;
        saved_batch = g_psx_gcs_batch;
        psx_netplay_config_defaults(&config);
    }
    void TearDown() override
    {
        g_netplay_content_negotiation = saved_negotiation;
        g_psx_gcs_batch = saved_batch;
        psx_guest_cycle_scale_set(1);
        KivrelV4::mod_runtime_set_session_plan_fp("");
    }
    // The config is kept between calls, so a second call starts with the content_fp that the first
    // one left in it. `out` holds the text of the latest call only.
    std::string fix()
    {
        testing::internal::CaptureStdout();
        netplay_fix_content_fingerprint(config);
        out = testing::internal::GetCapturedStdout();
        return config.content_fp;
    }
    PsxNetplayConfig config;
    std::string out;
    bool saved_negotiation = false;
    i32 saved_batch = 0;
};

}  // namespace

TEST_F(Fingerprint, TheModPlanWhenContentIsNegotiated)
{
    const std::string plan(64, 'a');
    KivrelV4::mod_runtime_set_session_plan_fp(plan);
    // A plan alone is not enough: with negotiation off the fingerprint stays empty.
    g_netplay_content_negotiation = false;
    EXPECT_EQ(fix(), "");
    g_netplay_content_negotiation = true;
    EXPECT_EQ(fix(), plan);
    EXPECT_EQ(out, "") << "a guest cycle scale of 1 changes nothing and says nothing";
}

TEST_F(Fingerprint, TheGuestCycleScaleIsMixedIntoTheFirstDigits)
{
    g_netplay_content_negotiation = true;
    KivrelV4::mod_runtime_set_session_plan_fp(std::string(64, '0'));
    psx_guest_cycle_scale_set(3);
    g_psx_gcs_batch = 1;
    // The first eight hex digits hold 32 bits, and the check below reads the low 24 of them: the
    // batch flag 1 << 23 is 0x800000, and with scale 3 that gives 800003. The other 56 digits must
    // come through untouched.
    std::string mixed = fix();
    EXPECT_EQ(out, "kivrel: netplay requires guest_cycle_scale 3, batch profile 1 on every peer\n");
    ASSERT_EQ(mixed.size(), 64u);
    EXPECT_EQ(mixed.substr(8), std::string(56, '0'));
    EXPECT_EQ(mixed.substr(2, 6), "800003") << "the scale in the low 23 bits, the batch flag in bit 23";

    KivrelV4::mod_runtime_set_session_plan_fp(std::string(63, '0'));
    std::string from_short = fix();
    ASSERT_EQ(from_short.size(), 64u) << "a fingerprint that is not 64 digits becomes the placeholder first";
    EXPECT_NE(from_short.substr(8), std::string(56, '0'));
    g_netplay_content_negotiation = false;
    EXPECT_EQ(fix(), from_short) << "no fingerprint at all also becomes the placeholder";

    // Changing the batch profile may alter the first eight digits but nothing after them.
    g_psx_gcs_batch = 0;
    std::string unbatched = fix();
    EXPECT_EQ(out, "kivrel: netplay requires guest_cycle_scale 3, batch profile 0 on every peer\n");
    EXPECT_NE(unbatched, from_short);
    EXPECT_EQ(unbatched.substr(8), from_short.substr(8));
}

TEST(NetplaySession, DiscExpectationTakesTheDiscsOwnFingerprint)
{
    KivrelV4::NetplayDiscExpect saved = g_netplay_disc_expect;
    g_netplay_disc_expect.require_cue = true;
    g_netplay_disc_expect.required_disc_fp = "base";
    // The key matches the file name without folder and extension and regardless of case, so DISC2
    // finds /x/Disc2.cue. A disc that is not listed keeps the general fingerprint, and require_cue
    // is carried over for a listed one.
    g_disc_netplay_fps = {{"DISC2", "second"}};
    EXPECT_EQ(netplay_expect_for_disc("/x/Disc2.cue").required_disc_fp, "second");
    EXPECT_TRUE(netplay_expect_for_disc("/x/Disc2.cue").require_cue);
    EXPECT_EQ(netplay_expect_for_disc("/x/Disc1.cue").required_disc_fp, "base");
    g_disc_netplay_fps.clear();
    g_netplay_disc_expect = saved;
}

TEST(NetplaySession, AdmitStallLimit)
{
    // Values from 2000 to 600000 are taken, both ends included. Anything else gives the default of
    // 20000 and is not moved to the nearest bound: 1999 becomes 20000, not 2000.
    struct {
        const char* text;
        u32 ms;
    } cases[] = {{"1999", 20000}, {"600001", 20000}, {"2000", 2000}, {"600000", 600000},
                 {"", 20000},     {nullptr, 20000},  {"x", 20000},   {"-5000", 20000}};
    for (auto c : cases)
        EXPECT_EQ(netplay_admit_stall_limit_ms(c.text), c.ms) << (c.text ? c.text : "null");
}

TEST(NetplaySession, SoftExitEndsTheProcessWithTheReasonsCode)
{
    // A nonzero code does not imply a message: a failed start ends with 1 and prints nothing here,
    // while closing the window and leaving the barrier count as normal exits.
    struct {
        const char* reason;
        int code;
        const char* line;
    } cases[] = {
        {"netplay_peer_disconnect", 1, "kivrel: The match ended: the other player left or stopped responding.\n"},
        {"netplay_admit_stall", 1, "kivrel: The match ended: the players' games stopped running in step.\n"},
        {"netplay_start_failed", 1, ""},
        {"sdl_window_close", 0, ""},
        {"netplay_barrier_escape", 0, ""},
    };
    for (auto c : cases) {
        // The lambda has no captures, so the reason reaches it through a static variable.
        static const char* s_reason;
        s_reason = c.reason;
        ChildResult r = run_in_child([] {
            g_netplay_from_lobby = false;
            g_netplay_vsync_forced_off = 1;
            netplay_soft_exit(s_reason);
            // A code that no case expects, so a soft exit that returned would fail the test.
            return 99;  // never reached
        });
        EXPECT_EQ(r.exit_code, c.code) << c.reason;
        EXPECT_EQ(r.err, c.line) << c.reason;
    }
}

TEST(NetplaySession, SoftExitInALobbyMatchAsksForTheLobby)
{
    ChildResult r = run_in_child([] {
        g_netplay_from_lobby = true;
        g_netplay_vsync_forced_off = 1;
        netplay_soft_exit("netplay_link_stall");
        // Reached because in a lobby match the soft exit returns to its caller. It must have asked
        // for the lobby, cleared the forced vsync flag and kept the sentence for the player.
        bool ok = psx_return_to_lobby_requested() && !g_netplay_vsync_forced_off &&
                  g_netplay_exit_reason_text == "The match ended: could not connect to the other player in time.";
        // Neither 7 nor 8 is a code that the soft exit uses in the cases above, so 7 proves that
        // the body ran to its end.
        return ok ? 7 : 8;
    });
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.out, "kivrel: netplay ended (netplay_link_stall) \u2014 returning to lobby\n");
}

TEST(NetplaySession, NoActiveSessionMeansNoBarrier)
{
    // Without a session the barrier must neither print nor wait. The vsync flag is still 0, since
    // the tests above set it only in their children.
    EXPECT_EQ(captured_stdout([] { netplay_start_barrier(); }), "");
    netplay_barrier_admit(0xFFFF);  // returns at once
    EXPECT_EQ(g_netplay_vsync_forced_off, 0);
}
