/*
 * Checks the helpers behind the video settings (supersampling text, internal scale, window size)
 * and then the start of a session, where the title's values reach the globals in force. The first
 * three tests pass their inputs as arguments. The last one works on shared globals:
 * session_internal_resolution() copies the title's choice, apply_internal_resolution() turns lines
 * into a scale, and the closing assignments bring neutral title values back into force.
 */
#include <gtest/gtest.h>

#include "frontend/video_settings_session.h"
#include "startup/video_globals.h"

TEST(VideoSettingsSession, SupersampleTexts)
{
    // Digits past the third decimal are cut, not rounded: 1.2345 gives 1234. A value outside 1 to
    // 4, leftover text or a leading space yields 0.
    struct Case {
        const char* text;
        i32 milli;
    } cases[] = {{"1.5", 1500}, {"2x", 2000}, {"2X", 2000}, {"1.2345", 1234}, {"4", 4000}, {"1", 1000},
                 {"0.5", 0}, {"4.5", 0}, {"", 0}, {"x2", 0}, {"1.5xx", 0}, {"101", 0}, {" 2", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(psx_ss_parse_milli(c.text), c.milli) << c.text;
    EXPECT_EQ(psx_ss_parse_milli(nullptr), 0);
}

TEST(VideoSettingsSession, InternalScaleForADisplay)
{
    // Lines: the smallest scale that reaches them from the reference, within the renderer's limit.
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(1080, 240, 0, 32, 1000, 0), 5);
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(4320, 240, 0, 4, 1000, 0), 4) << "8k with the software limit";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(1, 240, 1080, 32, 1000, 0), 1) << "native";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(-1, 240, 1440, 32, 1000, 0), 6) << "match the display";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(-2, 240, 1440, 32, 1000, 0), 6) << "automatic matches the display";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(-1, 240, 1440, 32, 1000, 480), 2) << "the match-display cap";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(720, 240, 0, 32, 1500, 0), 5) << "supersampling raises the target";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(200, 240, 0, 32, 1000, 0), 1) << "below the reference";
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(720, 0, 0, 32, 1000, 0), 3) << "no reference counts as 240";
    EXPECT_STREQ(psx_ir_label_for(2160), "4K");
    EXPECT_STREQ(psx_ir_label_for(-1), "Match display");
    EXPECT_EQ(psx_ir_label_for(777), nullptr);
}

TEST(VideoSettingsSession, FirstWindowSizeFollowsTheAspect)
{
    i32 w = 0, h = 0;
    clamp_window_aspect(&w, &h, 4, 3, 1920, 1400);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    w = 0;
    clamp_window_aspect(&w, &h, 4, 3, 1920, 1000);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    w = 500;
    clamp_window_aspect(&w, &h, 4, 3, 1920, 1000);
    EXPECT_EQ(w, 640) << "a given width is at least 640";
    w = 3000;
    clamp_window_aspect(&w, &h, 16, 9, 1920, 1000);
    EXPECT_EQ(w, 16 * 1000 / 9) << "kept inside the usable area";
    // With no usable area the width is 480 * 16 / 9 = 853 in whole numbers, and the height follows
    // from that width: 853 * 9 / 16 = 479.
    w = 0;
    clamp_window_aspect(&w, &h, 16, 9, 0, 0);
    EXPECT_EQ(w, 853) << "without a display: 480 lines at the aspect";
    EXPECT_EQ(h, 479);
}

TEST(VideoSettingsSession, SessionStartsFromTheGamesOwnResolution)
{
    g_title_resolution[0] = 1080;
    g_title_resolution[1] = 0;
    g_title_scale = 2;
    g_title_ss_milli = 1250;
    g_video_scale = 7;
    session_internal_resolution();
    EXPECT_EQ(g_video_internal_res, 1080);
    EXPECT_EQ(g_video_scale, 2);
    EXPECT_EQ(g_video_ss_milli, 1250);
    g_video_renderer = 0;
    g_video_internal_res_env = 0;
    // Supersampling goes back to 1x so that the lines alone decide: 1080 / 240 = 4.5 needs 5x,
    // which the software limit cuts to 4x.
    g_video_ss_milli = 1000;
    apply_internal_resolution(0, 0);
    EXPECT_EQ(g_video_scale, 4) << "1080 lines at most 4x on the software renderer";
    g_title_resolution[0] = 0;
    g_title_scale = 1;
    g_title_ss_milli = 1000;
    session_internal_resolution();
}
