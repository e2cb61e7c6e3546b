// The presentation setters mods call, with the lines they print, and the widescreen projection they lead
// to.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "devices/gte_extensions.h"
#include "execution/fntrace.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "mods/mod_activation.h"
#include "startup/entry_state.h"
#include "support/widescreen_reset.h"
#include "widescreen/ws_config.h"

namespace {

// The setters write process-wide state, so the fixture puts the defaults back after each test.
// There is no SetUp: a test that needs another starting value sets it itself.
class ModPresentation : public testing::Test {
protected:
    void TearDown() override
    {
        video_state().video_aspect_num = 4;
        video_state().video_aspect_den = 3;
        g_ws_adaptive_view = 0;
        video_state().video_vsync = 1;
        // Both periods go back to the 59.94 Hz default, about 16.683 ms. The VBlank setter changes
        // the first of them, down to 0.0 for uncapped.
        g_frame_period_ms = g_guest_frame_period_ms = 1000.0 / 59.94;
        // No mod paces the guest or sets the disc or the filter: the cadence tests follow the video standard.
        g_mod_native_vblank_rate = 0;
        // -1 means that no mod has chosen. 0 could not say that for the disc, where a divisor of 0
        // is a real argument that selects the instant budget.
        g_mod_disc_speed_divisor = g_mod_disc_instant_rate = g_mod_texfilter = -1;
        video_state().ws_native_wide = 0;
        video_state().ws_engaged = 0;
        g_ws_projection_mode = -1;
        fntrace_restore_game_started(0);
        gte_set_display_aspect(4, 3);
        widescreen_reset();
    }
};

struct SetterCase {
    const char* what;
    std::function<int()> call;
    int result;
    // An empty string is a check too: that stream must stay silent.
    std::string out, err;
};

TEST_F(ModPresentation, SettersAcceptRejectAndSayWhy)
{
    // The rows share one set of globals and run in order. The adaptive rows print "initial 4:3"
    // because the fixed 4:3 row is the last accepted aspect before them. The pacing rows show 1000
    // / rate, so 60 gives 16.6667 and 61 gives 16.3934, while 0 is accepted as uncapped though 59
    // is refused. Refusals return 0 and explain themselves on stderr, except for the rumble row,
    // which is silent.
    const SetterCase cases[] = {
        {"16:9", [] { return psx_mod_set_fixed_display_aspect(16, 9); }, 1,
         "kivrel: mod selected fixed display aspect 16:9\n", ""},
        {"4:3", [] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1,
         "kivrel: mod selected fixed display aspect 4:3\n", ""},
        {"5:4", [] { return psx_mod_set_fixed_display_aspect(5, 4); }, 0, "",
         "kivrel: mod rejected invalid display aspect 5:4\n"},
        {"100:9", [] { return psx_mod_set_fixed_display_aspect(100, 9); }, 0, "",
         "kivrel: mod rejected invalid display aspect 100:9\n"},
        {"adaptive 0:0", [] { return psx_mod_set_adaptive_display_aspect(0, 0); }, 1,
         "kivrel: mod selected adaptive display aspect (initial 4:3, fit to window, no upper aspect limit)\n", ""},
        {"adaptive 21:9", [] { return psx_mod_set_adaptive_display_aspect(21, 9); }, 1,
         "kivrel: mod selected adaptive display aspect (initial 4:3, range 4:3 through 21:9)\n", ""},
        {"adaptive 3:4", [] { return psx_mod_set_adaptive_display_aspect(3, 4); }, 0, "",
         "kivrel: mod rejected invalid adaptive display aspect 3:4\n"},
        {"VBlank 59", [] { return psx_mod_set_native_vblank_rate(59); }, 0, "",
         "kivrel: mod rejected invalid native VBlank rate 59 FPS\n"},
        {"VBlank 60", [] { return psx_mod_set_native_vblank_rate(60); }, 1,
         "kivrel: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n", ""},
        {"VBlank 61", [] { return psx_mod_set_native_vblank_rate(61); }, 1,
         "kivrel: mod selected native guest VBlank pacing at 61 FPS (16.3934 ms/frame)\n", ""},
        {"VBlank 0", [] { return psx_mod_set_native_vblank_rate(0); }, 1,
         "kivrel: mod selected uncapped native guest VBlank pacing\n", ""},
        {"disc 0, 0", [] { return psx_mod_set_disc_speed(0, 0); }, 0, "",
         "kivrel: mod rejected disc speed (divisor 0, instant budget 0)\n"},
        {"disc 0, 257", [] { return psx_mod_set_disc_speed(0, 257); }, 0, "",
         "kivrel: mod rejected disc speed (divisor 0, instant budget 257)\n"},
        {"disc 2, 999", [] { return psx_mod_set_disc_speed(2, 999); }, 1, "", ""},
        {"load 2048", [] { return psx_mod_set_load_acceleration(2048, 4); }, 0, "",
         "kivrel: mod rejected load acceleration (multiplier 2048, release frames 4)\n"},
        {"rumble player 1", [] { return psx_mod_set_host_rumble(1, 1, 200); }, 0, "", ""},
        {"blend 3", [] { return psx_mod_set_frame_interpolation_blend(3); }, 0, "",
         "kivrel: mod rejected invalid frame-interpolation blend 3\n"},
        {"blend 1", [] { return psx_mod_set_frame_interpolation_blend(1); }, 1,
         "kivrel: frame-interpolation blend = motion-adaptive clarity\n", ""},
        {"FMV skip 2", [] { return psx_mod_set_auto_skip_fmv(2); }, 0, "",
         "kivrel: mod rejected invalid auto-skip-FMV value 2\n"},
        {"bezel empty", [] { return psx_mod_set_bezel_artwork(""); }, 0, "",
         "kivrel: mod rejected empty bezel artwork path\n"},
    };
    for (const SetterCase& c : cases) {
        // googletest allows one capturer per stream at a time, so each pass that opens both
        // captures must also close both.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = c.call();
        // Both captures end before the checks, so a failed expectation reports to the real output
        // and not into the captured text.
        const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
    }
}

TEST_F(ModPresentation, SettersStoreWhatTheRestOfTheRunReads)
{
    testing::internal::CaptureStdout();
    psx_mod_set_fixed_display_aspect(16, 9);
    EXPECT_EQ(video_state().video_aspect_num, 16);
    EXPECT_EQ(video_state().video_aspect_den, 9);
    EXPECT_EQ(g_ws_adaptive_view, 0);

    // Vsync is switched on first because the two rates are told apart by whether they leave it on.
    video_state().video_vsync = 1;
    psx_mod_set_native_vblank_rate(60);
    EXPECT_EQ(video_state().video_vsync, 1) << "60 keeps vsync";
    EXPECT_NEAR(g_frame_period_ms, 1000.0 / 60, 1e-9);
    psx_mod_set_native_vblank_rate(61);
    EXPECT_EQ(video_state().video_vsync, 0) << "61 turns it off";
    EXPECT_EQ(mod_runtime_vsync_forced_off(), 1);
    psx_mod_set_native_vblank_rate(0);
    // Uncapped is stored as exactly 0.0, not as a very short period, hence the exact comparison.
    EXPECT_EQ(g_frame_period_ms, 0.0) << "uncapped";
    testing::internal::GetCapturedStdout();

    // With divisor 2 the budget is not range-checked: 999 passes here, while 257 with divisor 0 is
    // refused in the table above. The budget field keeps the -1 that TearDown stores.
    ASSERT_EQ(psx_mod_set_disc_speed(2, 999), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 2);
    EXPECT_EQ(g_mod_disc_instant_rate, -1) << "the budget is ignored";
    ASSERT_EQ(psx_mod_set_disc_speed(0, 40), 1);
    EXPECT_EQ(g_mod_disc_instant_rate, 40);

    // Seeded with 1 so that an ignored call can be told from one that stores 3 or falls back to
    // -1.
    g_mod_texfilter = 1;
    psx_mod_set_texture_filter(3);
    EXPECT_EQ(g_mod_texfilter, 1) << "filter 3 changes nothing";

    g_mod_rumble = {0, 0, 0, 0};
    // A strength above the byte range is clamped, 999 to 255, and not refused.
    EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 999), 1);
    EXPECT_EQ(g_mod_rumble.strength, 255);
    EXPECT_EQ(g_mod_rumble.pending, 1);
    // TearDown does not touch the rumble request, so it is cleared here before it can stay pending
    // for a later test.
    g_mod_rumble = {0, 0, 0, 0};

    // Static, so that the hooks reach it without a capture, and because nothing here unregisters
    // them: they may outlive this function's locals.
    static int calls[2];
    calls[0] = calls[1] = 0;
    // Hooks may already be registered, so counts and indexes are taken relative to this number.
    // The null hook below must not add to it.
    const int before = mod_frame_hook_count();
    EXPECT_EQ(mod_register_frame_hook(nullptr), 0);
    mod_register_frame_hook([] { calls[0]++; });
    // Copies the first counter, which makes the order visible: run second it stores 1, run first
    // it would store 0.
    mod_register_frame_hook([] { calls[1] = calls[0]; });
    ASSERT_EQ(mod_frame_hook_count(), before + 2);
    mod_frame_hook_at(before)();
    mod_frame_hook_at(before + 1)();
    EXPECT_EQ(calls[1], 1) << "in registration order";
    EXPECT_EQ(mod_frame_hook_at(before + 2), nullptr);
}

// The modes are the ones the boot test below reads back: 0 applies no squeeze, 1 squeezes the
// GTE's x, and 2 is native wide with the GTE left at 4:3. A 4:3 display gives 0 even with native
// on.
TEST_F(ModPresentation, TheProjectionFollowsAspectNativeWideAndTheSplitScreen)
{
    struct Case {
        const char* what;
        WsProjectionInputs in;
        // With the projection flag and the vertical split set, the aspect doubles: 16:9 gives
        // 32:9, and 16:10 gives 32:10, reduced to 16:5. The blanked row has the same flags but
        // keeps 16:9. Without the flag the split screen gets mode 2 even with native off.
        WsProjection out;
    };
    // aspect, native, netplay, local viewport, its projection flag, vertical split, local view only, display.
    const Case cases[] = {
        {"4:3 with native on", {4, 3, 1, 0, 0, 0, 0, 0, 0, 0, 320, 240}, {0, 4, 3}},
        {"16:9 native", {16, 9, 1, 0, 0, 0, 0, 0, 0, 0, 320, 240}, {2, 16, 9}},
        {"16:9 native off", {16, 9, 0, 0, 0, 0, 0, 0, 0, 0, 320, 240}, {1, 16, 9}},
        {"local view only", {16, 9, 0, 0, 0, 0, 0, 1, 0, 0, 320, 240}, {0, 16, 9}},
        {"split screen, projection flag", {16, 9, 1, 1, 1, 1, 1, 0, 0, 0, 320, 240}, {1, 32, 9}},
        {"split screen, no flag", {16, 9, 0, 1, 1, 0, 1, 0, 0, 0, 320, 240}, {2, 16, 9}},
        {"split screen, blanked", {16, 9, 1, 1, 1, 1, 1, 0, 1, 0, 320, 240}, {1, 16, 9}},
        {"split screen, 16:10", {16, 10, 1, 1, 1, 1, 1, 0, 0, 0, 320, 240}, {1, 16, 5}},
    };
    for (const Case& c : cases) {
        const WsProjection p = widescreen_projection_choice(c.in);
        EXPECT_EQ(p.mode, c.out.mode) << c.what;
        EXPECT_EQ(p.num, c.out.num) << c.what;
        EXPECT_EQ(p.den, c.out.den) << c.what;
    }
}

TEST_F(ModPresentation, TheBootHoldKeepsFourThreeUntilTheGameStarts)
{
    widescreen_reset();
    video_state().video_aspect_num = 16;
    video_state().video_aspect_den = 9;
    fntrace_restore_game_started(0);
    // The request is kept in ws_engaged while the mode stays 0, because the game has not started.
    psx_ws_set_native_wide(1);
    EXPECT_EQ(video_state().ws_engaged, 1);
    EXPECT_EQ(ws_mode, 0) << "held at 4:3";
    u32 num = 0, den = 0;
    // Equal terms mean that x is not squeezed.
    gte_ws_squeeze(&num, &den);
    EXPECT_EQ(num, den);

    fntrace_restore_game_started(1);
    video_state().ws_engaged = 0;  // the pump's release once the game runs
    // -1 is no mode at all, so the 2 checked below must have been written by the refresh.
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    EXPECT_EQ(ws_mode, 2);
    EXPECT_EQ(g_ws_projection_mode, 2);
    gte_ws_squeeze(&num, &den);
    EXPECT_EQ(num, den) << "native wide keeps the GTE at 4:3";

    // No refresh call follows: the setter itself brings the mode and the squeeze up to date.
    psx_ws_set_native_wide(0);
    EXPECT_EQ(ws_mode, 1);
    gte_ws_squeeze(&num, &den);
    // The squeeze is 4:3 over the display aspect: (4/3) / (16/9) = 36/48 = 3/4.
    EXPECT_EQ(num, 3u);
    EXPECT_EQ(den, 4u);
    EXPECT_EQ(ws_xnum, 3);
    EXPECT_EQ(ws_xden, 4);

    psx_mod_set_widescreen_hud_size(1);
    EXPECT_EQ(ws_auto_ui_proportional, 1);
    EXPECT_EQ(psx_mod_set_widescreen_hud_size(2), 0);
}

}  // namespace

TEST(NetplayLocalViewport, TheSplitScreenSettingChoosesTheDisplayAspect)
{
    // This test runs outside the fixture, so it saves and restores the aspect by itself.
    i32 saved_num = video_state().video_aspect_num, saved_den = video_state().video_aspect_den;
    struct Case {
        // Aspect 1 asks for 16:9, 2 for 21:9 and 3 for the adaptive range, set after a fixed 16:9
        // that becomes its initial aspect. 4 goes by the current aspect: 42:18 is the same ratio
        // as 21:9 and becomes that, while 16:10 becomes 16:9. With the viewport off, aspect 0 or
        // no netplay, nothing changes and nothing is printed.
        i32 viewport, aspect, num, den;
        bool netplay;
        i32 want_num, want_den, adaptive, on;
        const char* line;
    } cases[] = {
        {1, 1, 4, 3, true, 16, 9, 0, 1, "kivrel: mod selected fixed display aspect 16:9\n"},
        {1, 2, 4, 3, true, 21, 9, 0, 1, "kivrel: mod selected fixed display aspect 21:9\n"},
        {1, 3, 4, 3, true, 16, 9, 1, 1,
         "kivrel: mod selected fixed display aspect 16:9\nkivrel: mod selected adaptive display aspect (initial 16:9, "
         "range 4:3 through 21:9)\n"},
        {1, 4, 42, 18, true, 21, 9, 0, 1, "kivrel: mod selected fixed display aspect 21:9\n"},
        {1, 4, 16, 10, true, 16, 9, 0, 1, "kivrel: mod selected fixed display aspect 16:9\n"},
        {0, 1, 4, 3, true, 4, 3, 0, 0, ""},
        {1, 0, 4, 3, true, 4, 3, 0, 0, ""},
        {1, 1, 4, 3, false, 4, 3, 0, 0, ""},
    };
    for (const Case& c : cases) {
        g_netplay_local_viewport = c.viewport;
        g_netplay_local_viewport_aspect = c.aspect;
        video_state().video_aspect_num = c.num;
        video_state().video_aspect_den = c.den;
        g_ws_adaptive_view = 0;
        // The flag starts as the opposite of what the row expects, so the last check in the loop
        // passes only if the call under test wrote it.
        gpu_ws_set_netplay_local_viewport(!c.on, 0);
        testing::internal::CaptureStdout();
        apply_netplay_local_viewport_aspect(c.netplay);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.aspect;
        EXPECT_EQ(video_state().video_aspect_num, c.want_num) << c.aspect;
        EXPECT_EQ(video_state().video_aspect_den, c.want_den) << c.aspect;
        EXPECT_EQ(g_ws_adaptive_view, c.adaptive) << c.aspect;
        EXPECT_EQ(ws_local_viewport_cfg, c.on) << c.aspect;
    }
    // The third row set this limit; the later rows turn adaptive view off without clearing it.
    EXPECT_EQ(g_ws_adaptive_max_num, 21);
    g_netplay_local_viewport = g_netplay_local_viewport_aspect = 0;
    video_state().video_aspect_num = saved_num;
    video_state().video_aspect_den = saved_den;
    gpu_ws_set_netplay_local_viewport(0, 0);
}
