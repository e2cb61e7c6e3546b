/*
 * Runs the video settings from parsed text to what a session puts in force: resolution, picture
 * look, sound and rewind, live changes, the saved settings file and the fullscreen switch. Title
 * values form the base and requests from plug-ins go over them; for the resolution, a mod's lines
 * and then the environment take precedence. Many tests write to the one video_state() and to
 * globals, so they end by putting values back for the tests that follow. The LiveSettings tests
 * record a baseline, ask for a change against it and read the returned bits. The fullscreen test
 * needs a real X11 window and is skipped elsewhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/user_settings.h"
#include "config/video_table.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_present.h"
#include "host_window_env.h"
#include "mods/host_enh.h"
#include "mods/mod_activation.h"
#include "startup/entry_state.h"
#include "support/temp_dir.h"

TEST(VideoSettings, SupersampleTexts)
{
    // 0 stands for rejection, since the smallest accepted factor is 1000. Each rejected text
    // breaks a rule: below 1, above 4, empty, no leading digit, more than one suffix character, or
    // a leading space.
    struct Case {
        const char* text;
        i32 milli;
    } cases[] = {{"1.5", 1500}, {"2x", 2000}, {"2X", 2000}, {"1.2345", 1234}, {"4", 4000}, {"1", 1000}, {"0.5", 0},
                 {"4.5", 0},    {"", 0},      {"x2", 0},    {"1.5xx", 0},     {"101", 0},  {" 2", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(psx_ss_parse_milli(c.text), c.milli) << c.text;
    EXPECT_EQ(psx_ss_parse_milli(nullptr), 0);
}

TEST(VideoSettings, InternalScaleForADisplay)
{
    // Lines: the smallest scale that reaches them from the reference, within the renderer's limit.
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(1080, 240, 0, 32, 1000, 0), 5);
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(4320, 240, 0, 4, 1000, 0), 4) << "8k with the software limit";
    // Requests of 1, -1 and -2 are choices, not line counts: 1 ignores the 1080-line display,
    // while -1 and -2 take their target from it, 1440 / 240 = 6.
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(1, 240, 1080, 32, 1000, 0), 1) << "native";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(-1, 240, 1440, 32, 1000, 0), 6) << "match the display";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(-2, 240, 1440, 32, 1000, 0), 6) << "automatic matches the display";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(-1, 240, 1440, 32, 1000, 480), 2) << "the match-display cap";
    // The target is 720 * 1.5 = 1080 lines, and 1080 / 240 = 4.5 is rounded up to 5.
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(720, 240, 0, 32, 1500, 0), 5) << "supersampling raises the target";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(200, 240, 0, 32, 1000, 0), 1) << "below the reference";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(720, 0, 0, 32, 1000, 0), 3) << "no reference counts as 240";
    EXPECT_STREQ(psx_ir_label_for(2160), "4K");
    EXPECT_STREQ(psx_ir_label_for(-1), "Match display");
    EXPECT_EQ(psx_ir_label_for(777), nullptr);
}

TEST(VideoSettings, FirstWindowSizeFollowsTheAspect)
{
    i32 w = 0, h = 0;
    clamp_window_aspect(&w, &h, 4, 3, 1920, 1400);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    // A zero width asks for the default size. Without this the 960 written by the previous call
    // would count as a given width.
    w = 0;
    clamp_window_aspect(&w, &h, 4, 3, 1920, 1000);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    w = 500;
    clamp_window_aspect(&w, &h, 4, 3, 1920, 1000);
    EXPECT_EQ(w, 640) << "a given width is at least 640";
    // At 16:9 a width of 3000 would need about 1687 lines, more than the 1000 usable, so the
    // height sets the limit: 16 * 1000 / 9 = 1777.
    w = 3000;
    clamp_window_aspect(&w, &h, 16, 9, 1920, 1000);
    EXPECT_EQ(w, 16 * 1000 / 9) << "kept inside the usable area";
    w = 0;
    clamp_window_aspect(&w, &h, 16, 9, 0, 0);
    EXPECT_EQ(w, 853) << "without a display: 480 lines at the aspect";
    EXPECT_EQ(h, 479);
}

TEST(VideoSettings, SessionStartsFromTheGamesOwnResolution)
{
    video_state().title_resolution[0] = 1080;
    video_state().title_resolution[1] = 0;
    video_state().title_scale = 2;
    video_state().title_ss_milli = 1250;
    // 7 differs from the title's 2, so the check below shows that a session start overwrites an
    // older scale.
    video_state().video_scale = 7;
    session_internal_resolution();
    EXPECT_EQ(video_state().video_internal_res, 1080);
    EXPECT_EQ(video_state().video_scale, 2);
    EXPECT_EQ(video_state().video_ss_milli, 1250);
    video_state().video_renderer = 0;
    video_state().video_internal_res_env = 0;
    video_state().video_ss_milli = 1000;
    apply_internal_resolution(0);
    EXPECT_EQ(video_state().video_scale, 4) << "1080 lines at most 4x on the software renderer";
    // The session holds a copy of the title's values, so clearing them is not enough: the start
    // has to run again to bring the neutral ones into force.
    video_state().title_resolution[0] = 0;
    video_state().title_scale = 1;
    video_state().title_ss_milli = 1000;
    session_internal_resolution();
}

TEST(VideoSettings, APluginsResolutionRequestStartsTheSession)
{
    video_state().title_resolution[0] = 1080;
    video_state().title_resolution[1] = 0;
    // 1234 has no label, so the log shows a question mark while the lines are still taken as
    // asked. Of these cases only -2 turns dynamic resolution on. With no request the title's 1080
    // lines hold and nothing is logged.
    struct Case {
        i32 request;  // 0: none made
        i32 lines, dynamic;
        const char* line;
    } cases[] = {
        {2160, 2160, 0, "kivrel: host enhancements: Internal Resolution 4K\n"},
        {-2, -2, 1, "kivrel: host enhancements: Internal Resolution Auto\n"},
        {1234, 1234, 0, "kivrel: host enhancements: Internal Resolution ?\n"},
        {0, 1080, 0, ""},
    };
    for (const Case& c : cases) {
        // A request stays until it is reset, so each case first drops the one before. The last
        // case depends on this to have none.
        psx_host_enh_reset();
        if (c.request)
            psx_host_enh_request_resolution(c.request);
        testing::internal::CaptureStdout();
        session_internal_resolution();
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.request;
        EXPECT_EQ(video_state().video_internal_res, c.lines) << c.request;
        EXPECT_EQ(video_state().video_dynres, c.dynamic) << c.request;
    }
    // A mod's own line count comes before the session's resolution, the environment before both.
    video_state().video_renderer = 1;
    // Supersampling at 1x and no environment value leave the mod's 1440 lines to decide the scale.
    // Renderer 1 above avoids the software limit of 4x, which would hide the expected 6.
    video_state().video_ss_milli = 1000;
    video_state().video_internal_res_env = 0;
    psx_mod_set_internal_resolution(1440);
    apply_internal_resolution(0);
    EXPECT_EQ(video_state().video_scale, 6) << "1440 lines at 240 a scale step";
    // The mod's 1440 lines are still set here, so 480 / 240 = 2 shows that the environment value
    // wins.
    video_state().video_internal_res_env = 480;
    apply_internal_resolution(0);
    EXPECT_EQ(video_state().video_scale, 2);
    video_state().video_internal_res_env = 0;
    psx_mod_internal_resolution_reset();
    psx_host_enh_reset();
    video_state().title_resolution[0] = 0;
    session_internal_resolution();
}

TEST(VideoSettings, ThePluginsRequestsGoOverTheTitlesLook)
{
    // The title: CRT, scanlines off at 50 %, smoothing, bilinear textures, nearest movies, plain audio.
    const i32 title[7] = {1, 0, 50, 1, 1, 0, 0};
    std::copy(title, title + 7, video_state().title_look);
    // Each call applies the title values and requests again and hands back what was logged, so one
    // call lets a step check both the log and the state.
    const auto look = [] {
        testing::internal::CaptureStdout();
        session_host_look();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    };
    psx_host_enh_reset();
    EXPECT_EQ(look(), "") << "nothing asked, nothing logged";
    EXPECT_EQ(video_state().video_screen, 1);
    EXPECT_FALSE(video_state().video_scanlines);
    EXPECT_EQ(video_state().video_aa, 1);
    EXPECT_EQ(video_state().video_texfilter, 1);
    EXPECT_EQ(video_state().video_fmv_filter, 0);
    EXPECT_FALSE(video_state().audio_spu_hq);
    EXPECT_EQ(session_rewind_in_force().enabled, 0);
    EXPECT_EQ(session_rewind_in_force().depth, 50);
    EXPECT_EQ(session_rewind_in_force().interval, 15);
    // The player's choice is shared state, so it is saved and put back later. Its 200 and 8 differ
    // from the 50 and 15 before and from the plug-in's 150 and 4 after, so each check shows which
    // source won.
    const RewindChoice saved_choice = player_rewind_choice();
    player_rewind_choice() = {1, 200, 8};
    look();
    EXPECT_EQ(session_rewind_in_force().enabled, 1) << "without the rewind package, the player's own choice";
    EXPECT_EQ(session_rewind_in_force().depth, 200);
    EXPECT_EQ(session_rewind_in_force().interval, 8);

    // A 1 for scanlines turns them on, and 80 percent becomes a strength of 0.8. In the image
    // request -1 leaves the title's texture filter alone, while 0 is a real choice that turns
    // smoothing off.
    psx_host_enh_request_crt(3, 1, 80);
    psx_host_enh_request_image(0, -1, 3);
    psx_host_enh_request_audio();
    psx_host_enh_request_rewind(150, 4);
    EXPECT_EQ(look(), "kivrel: host enhancements: CRT Filter Image Filtering Enhanced Audio Rewind\n");
    EXPECT_EQ(video_state().video_screen, 3);
    EXPECT_TRUE(video_state().video_scanlines);
    EXPECT_FLOAT_EQ(video_state().video_scanline_strength, 0.8f);
    EXPECT_EQ(video_state().video_aa, 0);
    EXPECT_EQ(video_state().video_texfilter, 1) << "no preference keeps the title's";
    EXPECT_EQ(video_state().video_fmv_filter, 3);
    EXPECT_TRUE(video_state().audio_spu_hq);
    EXPECT_EQ(session_rewind_in_force().enabled, 1);
    EXPECT_EQ(session_rewind_in_force().depth, 150);
    EXPECT_EQ(session_rewind_in_force().interval, 4);
    player_rewind_choice() = saved_choice;

    psx_host_enh_reset();
    // With -1 for scanlines the 80 is ignored and the title's 50 percent holds. The package still
    // counts as requested, so its name is logged.
    psx_host_enh_request_crt(-1, -1, 80);
    EXPECT_EQ(look(), "kivrel: host enhancements: CRT Filter\n");
    EXPECT_EQ(video_state().video_screen, 1) << "no preference keeps the title's screen";
    EXPECT_FALSE(video_state().video_scanlines);
    EXPECT_FLOAT_EQ(video_state().video_scanline_strength, 0.5f) << "the strength comes with scanlines asked on";

    psx_host_enh_reset();
    // Requests are dropped before the look runs again, so later tests find the neutral title
    // values with 50 percent strength. The rewind depth and interval are cleared last because
    // look() writes them.
    std::fill(video_state().title_look, video_state().title_look + 7, 0);
    video_state().title_look[2] = 50;
    look();
    session_rewind_in_force().depth = session_rewind_in_force().interval = 0;
}

namespace {

// Receives what the replaced renderer calls are given. The lambdas in the test capture nothing, so
// they write here at file scope. The test never sends the starting -1 values, so a match shows
// that the call was made.
struct LookRecord {
    int scanlines = -1;
    float strength = -1.0f;
    int fmv_filter = -1;
} s_look;

}  // namespace

TEST(VideoSettings, APluginsLookChangeAppliesAtOnce)
{
    const RendererPresent* real = g_renderer_present;
    static RendererPresent ops;
    // Copying the real table keeps its other entries, and only the two calls under test are
    // replaced. The global pointer must be put back before the test ends, since it is shared.
    ops = *real;
    ops.set_scanlines = [](int on, float strength) {
        s_look.scanlines = on;
        s_look.strength = strength;
        return on;
    };
    ops.set_fmv_filter = [](int filter) { s_look.fmv_filter = filter; };
    g_renderer_present = &ops;
    video_state().gl_active = 1;
    g_mod_texfilter = -1;
    const i32 was_aa = video_state().video_aa, was_fmv_filter = video_state().video_fmv_filter;
    const float was_strength = video_state().video_scanline_strength;
    const i32 title[7] = {0, 0, 50, 1, 0, 0, 0};
    std::copy(title, title + 7, video_state().title_look);
    video_state().video_scanline_strength = 0.5f;
    psx_host_enh_reset();
    // The appliers have to be registered before psx_host_enh_apply_live(), which carries the
    // pending requests into the running session through them.
    video_settings_register_enh_appliers();

    psx_host_enh_request_crt(2, 1, 70);
    psx_host_enh_request_image(1, 1, 2);
    EXPECT_EQ(psx_host_enh_apply_live(0, 0, 0), 1);
    EXPECT_EQ(s_look.scanlines, 1);
    EXPECT_FLOAT_EQ(s_look.strength, 0.7f);
    EXPECT_EQ(s_look.fmv_filter, 2);
    EXPECT_EQ(video_state().video_screen, 2);
    EXPECT_EQ(gr_texture_filter(), 1);

    // A strength outside 0..100 percent keeps the one in force; a mod's texture filter stays.
    psx_host_enh_request_crt(2, 1, 150);
    // The plug-in now asks for texture filter 0 while a mod holds 1. The filter in force stays 1
    // and only the stored choice becomes 0. A g_mod_texfilter of -1 means that no mod holds one.
    psx_host_enh_request_image(1, 0, 2);
    g_mod_texfilter = 1;
    EXPECT_EQ(psx_host_enh_apply_live(0, 0, 0), 1);
    EXPECT_FLOAT_EQ(s_look.strength, 0.7f);
    EXPECT_EQ(gr_texture_filter(), 1) << "the mod's filter";
    EXPECT_EQ(video_state().video_texfilter, 0) << "the plug-in's choice is kept for when the mod lets go";

    g_mod_texfilter = -1;
    gr_set_texture_filter(0);
    // Requests and appliers outlive the test, so both are removed here; otherwise later tests
    // would start with them.
    psx_host_enh_reset();
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);
    g_renderer_present = real;
    video_state().gl_active = 0;
    std::fill(video_state().title_look, video_state().title_look + 7, 0);
    video_state().title_look[2] = 50;
    video_state().video_screen = 0;
    video_state().video_scanlines = false;
    // The look the software picture is shown with, as the tests after this one expect it.
    gpu_set_screen_kind(0);
    video_state().video_aa = was_aa;
    video_state().video_fmv_filter = was_fmv_filter;
    video_state().video_scanline_strength = was_strength;
}

TEST(VideoSettings, InternalResolutionTexts)
{
    // Names are accepted in mixed case and plain numbers up to 8640. 2160p is refused although
    // 1080P passes, since the name for 2160 lines is 4K. 1 is refused as a number although native
    // yields it, and the eleven-digit number is refused rather than wrapped into range.
    struct Case {
        const char* text;
        bool ok;
        i32 lines;
    } cases[] = {{"1080P", true, 1080}, {"4K", true, 2160}, {"Display", true, -1},    {"AUTO", true, -2},
                 {"native", true, 1},   {"720", true, 720}, {"2160", true, 2160},     {"8640", true, 8640},
                 {"2160p", false, 0},   {"1", false, 0},    {"0", false, 0},          {"8641", false, 0},
                 {"", false, 0},        {"12a", false, 0},  {"99999999999", false, 0}};
    for (const Case& c : cases) {
        i32 lines = 0;
        EXPECT_EQ(psx_ir_parse(c.text, &lines), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(lines, c.lines) << c.text;
        }
    }
}

TEST(VideoSettings, ScaleTableOfTheLiveSettings)
{
    // The fields stand in the order of the function's arguments. A line count is multiplied by the
    // supersampling, divided by the reference, rounded up and then limited: 8640 * 4 = 34,560
    // lines would need 144x and end at 32.
    struct Case {
        i32 r, ref, display, max_scale, ss, cap, scale;
    } cases[] = {
        {1080, 240, 0, 32, 1000, 0, 5},      // ceil(4.5)
        {1080, 240, 0, 32, 1500, 0, 7},      // ceil(1620 / 240)
        {1080, 240, 0, 4, 1500, 0, 4},       // the software renderer's cap
        {4320, 240, 0, 32, 4000, 0, 32},     // OpenGL's cap
        {-1, 240, 2160, 32, 1000, 1440, 6},  // match display under a 1440-line cap
        {-1, 240, 2160, 32, 1000, 1, 1},     // a cap below 2 lines gives 1x
        {-1, 240, 2160, 32, 1000, 240, 1},   // a cap at the reference gives 1x
        {1, 240, 2160, 32, 2000, 0, 1},      // native stays native with supersampling
        {8640, 240, 0, 32, 4000, 0, 32},     // 34,560 target lines, bounded
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_resolve_internal_scale_ss_cap(c.r, c.ref, c.display, c.max_scale, c.ss, c.cap), c.scale)
            << c.r << " lines, ss " << c.ss << ", cap " << c.cap;
}

namespace {

// A session with the software renderer, a known baseline and a settings file beside it.
struct LiveSettings : ::testing::Test {
    // GoogleTest builds a new fixture object for each test, so each one gets its own directory and
    // settings file.
    TempDir dir;
    void SetUp() override
    {
        // These values must be set before psx_video_reset_session(), which records the baseline
        // that requests are compared with. An environment value of 0 for the lines means no
        // override.
        video_state().gl_active = 0;
        video_state().video_renderer = 0;
        video_state().video_scale_applies = true;
        video_state().video_internal_res = 0;
        video_state().video_internal_res_env = 0;
        video_state().video_dynres = 0;
        video_state().video_dynres_env = -1;
        video_state().video_scale = 2;
        video_state().video_ss_milli = 1000;
        video_state().frame_generation = false;
        video_state().render_thread = false;
        video_state().present_thread = false;
        psx_window_fullscreen_start(0);
        g_overlay_settings_path = dir.file("settings.toml");
        psx_video_reset_session();
    }
    void TearDown() override
    {
        // The path is cleared so that nothing later in the run saves into this test's directory.
        // The renderer and scale are put back before the reset, so the new baseline is taken from
        // them.
        g_overlay_settings_path.clear();
        video_state().video_renderer = 1;
        video_state().video_scale = 1;
        psx_video_reset_session();
    }
    // Starting from the values in force means that a request differs only in the fields a test
    // sets, so the returned bits report just those.
    PsxHostVideoSettings current()
    {
        PsxHostVideoSettings r;
        psx_video_current(&r);
        return r;
    }
};

}  // namespace

TEST_F(LiveSettings, ASoftwareResolutionRequestKeepsTheScaleAndNeedsARelaunch)
{
    PsxHostVideoSettings want = current();
    EXPECT_EQ(want.scale, 2u) << "the baseline records the scale in force";
    want.internal_resolution = 1080;
    testing::internal::CaptureStdout();
    // The result is a set of bits: 1 for a renderer change, 2 for a resolution change that needs a
    // relaunch, 4 for thread options.
    const u32 bits = psx_video_apply_live(&want);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bits, 2u);
    EXPECT_EQ(video_state().video_scale, 2) << "the scale in force is restored";
    EXPECT_NE(out.find("kivrel: internal resolution change needs a relaunch (live change unavailable)\n"),
              std::string::npos);
    // Each starting value differs from the expected one, so an output left unwritten fails its
    // check.
    i32 lines = -9, ss = 0, capable = -1, failed = -1;
    psx_video_resolution_applied(&lines, &ss, &capable, &failed);
    EXPECT_EQ(lines, 0) << "the applied resolution is still the session's";
    EXPECT_EQ(ss, 1000);
    EXPECT_EQ(capable, 0);
    EXPECT_EQ(failed, 1);
}

TEST_F(LiveSettings, ARendererOnlyChangeAppliesNothingAndAsksForARestart)
{
    PsxHostVideoSettings want = current();
    want.renderer = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_video_apply_live(&want), 1u);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(video_state().video_renderer, 0) << "the renderer is the session's until a restart";
    i32 failed = -1;
    psx_video_resolution_applied(nullptr, nullptr, nullptr, &failed);
    EXPECT_EQ(failed, 0) << "no live resolution change was tried";
    // Thread options differ: bit 4.
    want.renderer = 0;
    // With the renderer back at 0 the result is 4 alone. A request is compared with the session in
    // force, not with the request before it, which would have given 1 + 4 = 5.
    want.render_thread = 1;
    EXPECT_EQ(psx_video_apply_live(&want), 4u);
}

TEST_F(LiveSettings, OnlyTheChangedChoicesAreSavedWithEveryOtherKeyKept)
{
    // The seed file holds keys the request does not touch, spread over three tables, and lacks
    // both keys to be saved, so the save has to add them to the existing video table.
    test_write_file(g_overlay_settings_path, "[video]\nwindow_width = 1600\nvsync = \"adaptive\"\n"
                                             "[netplay]\nplayer_name = \"Ann\"\n[memcard]\nenable2 = false\n");
    PsxHostVideoSettings want = current();
    want.renderer = 1;
    want.present_thread = 1;
    psx_video_apply_live(&want);
    const KivrelV4::UserSettings s = KivrelV4::load_user_settings(g_overlay_settings_path);
    ASSERT_FALSE(s.toml_syntax_error);
    EXPECT_TRUE(s.has_renderer);
    EXPECT_EQ(s.renderer, 1);
    EXPECT_TRUE(s.present_thread);
    EXPECT_FALSE(s.has_fullscreen) << "what the player left alone is not written";
    EXPECT_FALSE(s.has_render_thread);
    // The whole text is compared, so order, spacing and untouched values count. The new keys go at
    // the end of the video table, before the netplay header; after it they would belong to another
    // table.
    EXPECT_EQ(test_read_file(g_overlay_settings_path),
              "[video]\nwindow_width = 1600\nvsync = \"adaptive\"\nrenderer          = \"opengl\"\n"
              "present_thread = true\n[netplay]\nplayer_name = \"Ann\"\n[memcard]\nenable2 = false\n");
    EXPECT_EQ(s.window_width, 1600);
    EXPECT_EQ(s.vsync, -1);
    EXPECT_EQ(s.player_name, "Ann");
    EXPECT_FALSE(s.enable2);
}

TEST_F(LiveSettings, ASettingsFileThatDoesNotParseIsLeftByteForByte)
{
    // The table header is never closed, and the bytes 0xff and 0xfe cannot occur in UTF-8, which
    // TOML requires. Rewriting a file that cannot be read would lose the player's text, so it has
    // to stay as it was.
    const std::string broken = "[video\nrenderer = opengl\n\xff\xfe junk = = =\n";
    test_write_file(g_overlay_settings_path, broken);
    PsxHostVideoSettings want = current();
    want.renderer = 1;
    EXPECT_EQ(psx_video_apply_live(&want), 1u) << "the restart bits do not depend on the save";
    EXPECT_EQ(test_read_file(g_overlay_settings_path), broken);
}

TEST(WindowFullscreenX11, SwitchesRestoreTheSavedWindowedGeometryAndFlags)
{
    // The driver's name is read only after the environment has started. SDL returns null while no
    // video driver is initialised, and a std::string must not be built from null.
    if (!host_window_env_start() || std::string(SDL_GetCurrentVideoDriver()) != "x11")
        GTEST_SKIP() << "needs an X server (the Xvfb registration)";
    ASSERT_TRUE(host_window_open("fullscreen test", 640, 480, PSX_SDL_WINDOW_RESIZABLE));
    SDL_SetWindowPosition(sdl_window, 40, 30);
    // X11 handles moves and resizes asynchronously. Pumping events for about 200 ms lets the
    // window settle before its size is read as the one to restore.
    for (int i = 0; i < 20; i++) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    PsxWindowFullscreen fs{0, 0, 0, 0, 0, 0, 1, 1, 1};
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    SDL_GetWindowPosition(sdl_window, &x0, &y0);
    // The size is read from the window instead of assuming 640 by 480, since a window manager may
    // pick another one.
    SDL_GetWindowSize(sdl_window, &w0, &h0);
    for (int mode : {1, 2}) {
        ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &fs, mode), 0) << "mode " << mode;
        EXPECT_EQ(fs.mode, mode);
        // The structure holds the windowed state to return to, so its size and flags must still be
        // the windowed ones while the window is fullscreen.
        EXPECT_EQ(fs.w, w0);
        EXPECT_EQ(fs.h, h0);
        EXPECT_EQ(fs.bordered, 1);
        EXPECT_EQ(fs.resizable, 1);
        if (mode == 1) {
            const Uint32 flags = SDL_GetWindowFlags(sdl_window);
            EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS) << "borderless over the display";
            EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
        }
        ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &fs, 0), 0);
        // The same wait is needed on the way back; the size read too early could still be the
        // fullscreen one.
        for (int i = 0; i < 20; i++) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
        EXPECT_EQ(fs.mode, 0);
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl_window, &w, &h);
        EXPECT_EQ(w, w0) << "after mode " << mode;
        EXPECT_EQ(h, h0) << "after mode " << mode;
        const Uint32 flags = SDL_GetWindowFlags(sdl_window);
        EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS) << "the border is back after mode " << mode;
        EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE) << "resizable again after mode " << mode;
        EXPECT_FALSE(flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP));
    }
    // A switch that cannot be made returns -1 and keeps the mode.
    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &fs, 1), 0);
    // The window is in mode 1 here, so a failed call that changed the stored mode would show. 3 is
    // not an accepted mode, and a null window is refused even with the valid mode 0.
    EXPECT_EQ(psx_window_fullscreen_set(sdl_window, &fs, 3), -1);
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, &fs, 0), -1);
    EXPECT_EQ(fs.mode, 1);
    EXPECT_EQ(psx_window_fullscreen_set(sdl_window, &fs, 0), 0);
    host_window_env_close();
}
