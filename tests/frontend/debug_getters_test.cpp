// What the debug server reads of the front end: the stack-profile and display-timing JSON, the
// configuration reports, the window-size request and the display-aspect request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devices/gte_extensions.h"
#include "execution/fntrace.h"
#include "frontend/diag/debug_getters.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/host_pump.h"
#include "host_window_env.h"
#include "support/widescreen_reset.h"
#include "widescreen/ws_config.h"

namespace {

// Sample i goes to slot i % 512 with frame 128 * (i + 1) and i KB, so a sample's values tell its
// place in the sequence. With n = 600, samples 512 to 599 replace slots 0 to 87, and sample 88 is
// the oldest one left.
void fill_stack_samples(u32 n)
{
    // The sequence counts samples ever written, not slots in use, so it may pass 512. Setting it
    // to 0 first drops what was recorded before.
    g_stack_prof_seq.store(0);
    for (u32 i = 0; i < n; ++i) {
        g_stack_prof[i % 512].frame.store(128 * (i + 1));
        g_stack_prof[i % 512].kb.store(i);
        g_stack_prof_seq.store(i + 1);
    }
    g_stack_frame_now = 7;
    g_stack_used_now_kb = 12;
    g_stack_used_max_kb = 40;
}

TEST(DebugGetters, StackProfileKeepsRoomForItsEndAndNeverWritesPastTheBuffer)
{
    fill_stack_samples(600);
    char big[65536];
    ASSERT_GT(stack_profile_json(big, sizeof big), 0);
    const std::string all(big);
    // The oldest sample left is i = 88, with frame 128 * 89 = 11392. The count member gives the
    // 512 samples kept, not the 600 written.
    EXPECT_EQ(all.rfind("{\"now\":{\"f\":7,\"kb\":12},\"max_kb\":40,\"stride\":128,\"count\":512,\"samples\":[{\"f\":"
                        "11392,\"kb\":88},",
                        0),
              0u)
        << "the last 512 of 600 samples, oldest first: " << all.substr(0, 120);
    // The newest sample, i = 599, must come last with frame 128 * 600 = 76800. The expected tail
    // is 23 characters long, hence the offset.
    EXPECT_EQ(all.substr(all.size() - 23), ",{\"f\":76800,\"kb\":599}]}");

    // The array is longer than the size passed below, and the 'Z' fill makes a write that reaches
    // its last byte visible.
    char small[200];
    std::memset(small, 'Z', sizeof small);
    const int n = stack_profile_json(small, 150);
    const std::string cut(small);
    // The return value is the length of the text without its terminator, also when samples were
    // left out, so 149 is the most a size of 150 allows.
    EXPECT_EQ(static_cast<int>(cut.size()), n);
    EXPECT_LE(n, 149);
    EXPECT_EQ(cut.substr(cut.size() - 2), "]}") << "samples stop while 48 bytes remain: " << cut;
    EXPECT_EQ(small[199], 'Z');

    char tiny[20];
    std::memset(tiny, 'Z', sizeof tiny);
    // Ten bytes hold nine characters and the terminator, less than the opening part needs. The
    // result is then no complete JSON, but it is still terminated and byte 10 is untouched.
    stack_profile_json(tiny, 10);
    EXPECT_EQ(std::string(tiny), "{\"now\":{\"") << "the opening part, cut";
    EXPECT_EQ(tiny[10], 'Z');
    g_stack_prof_seq.store(0);
}

TEST(DebugGetters, DisplayTimingNamesTheRatesTheShadowMixAndTheSwaps)
{
    // The text starts with a member name instead of a brace: it is a run of members to be placed
    // inside an object, not a document of its own.
    char text[8192];
    ASSERT_GT(psx_display_timing_json(text, sizeof text), 0);
    const std::string json(text);
    EXPECT_EQ(json.rfind("\"pal\":false,\"guest_hz\":59.940000,\"pacer_hz\":59.940000,", 0), 0u) << json;
    for (const char* member : {"\"vsync_owns_clock\":false,", "\"spu_hq_enabled\":", "\"spu_hq_gain\":",
                               "\"fast_forward_target\":", "\"swaps\":{\"measured\":"})
        EXPECT_NE(json.find(member), std::string::npos) << member << " in " << json;
    EXPECT_EQ(json.back(), '}');
}

TEST(DebugGetters, WindowSizesAreBoundedAndNeedAWindow)
{
    // These checks must run before a window is opened below, since they cover the answers given
    // without one.
    EXPECT_EQ(psx_debug_window_size(800, 600), 0) << "no window";
    i32 out[5];
    psx_video_config_telemetry(out);
    EXPECT_EQ(out[0], 0) << "software without a window reports 0";
    char text[64];
    EXPECT_EQ(psx_debug_toggle_key("overlay", text, sizeof text), 0);
    EXPECT_STREQ(text, "unavailable (debug tools not built)");
    if (!host_window_env_start())
        GTEST_SKIP() << "no SDL video driver";
    ASSERT_TRUE(host_window_open("size test", 640, 480, PSX_SDL_WINDOW_HIDDEN));
    // Each refusal breaks one dimension only: width 63 is too small and height 16385 too large,
    // while 800 and 600 are accepted together on the next request.
    EXPECT_EQ(psx_debug_window_size(63, 600), 0);
    EXPECT_EQ(psx_debug_window_size(800, 16385), 0);
    EXPECT_EQ(psx_debug_window_size(800, 600), 1);
    i32 w = 0, h = 0, pw = 0, ph = 0;
    psx_video_resolution_info(nullptr, nullptr, nullptr, nullptr, &w, &h, &pw, &ph);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_GT(pw, 0);
    psx_video_config_telemetry(out);
    EXPECT_EQ(out[0], 1) << "software with a window";
    host_window_env_close();
}

// One request and the state expected after it. The last five fields are absolute values, not
// changes, so a rejected request repeats those of the row before it.
struct AspectCase {
    u32 num, den;
    int adaptive;
    int result;
    i32 aspect_num, aspect_den, adaptive_view, logical_w;
    int projection_mode;
};

// Fixed aspects follow the mods' checks and move the window's logical width; adaptive ones keep the
// aspect for the pump to fit. An accepted request reaches the projection at once, a rejected one changes
// nothing.
TEST(DebugGetters, DisplayAspectRequestsReachTheProjectionAtOnce)
{
    if (!host_window_env_start())
        GTEST_SKIP() << "no SDL video driver";
    ASSERT_TRUE(host_window_open("aspect test", 640, 480, PSX_SDL_WINDOW_HIDDEN));
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    // Scale 2 makes the logical height 480 * 2 = 960, from which the expected widths follow.
    video_state().video_scale = 2;
    widescreen_reset();
    fntrace_restore_game_started(1);
    video_state().ws_engaged = 0;  // the game runs: no boot hold, whatever a present before this one left
    // At height 960, 16:9 gives 16 * 960 / 9 = 1706 in integer division and 4:3 gives 1280. The
    // 5:4 request is refused because 1.25 is below 1.33, and 3:4 shows that an adaptive request
    // has a lower limit too.
    const AspectCase cases[] = {
        {16, 9, 0, 1, 16, 9, 0, 16 * 960 / 9, 1},  // wider than 4:3: the wide projection
        {5, 4, 0, 0, 16, 9, 0, 16 * 960 / 9, 1},   // narrower than 4:3: rejected, unchanged
        {21, 9, 1, 1, 16, 9, 1, 16 * 960 / 9, 1},  // adaptive keeps the aspect in force until fitted
        {3, 4, 1, 0, 16, 9, 1, 16 * 960 / 9, 1},  {4, 3, 0, 1, 4, 3, 0, 1280, 0},  // back to 4:3, fixed again
    };
    // The order of the rows matters: nothing is reset between them, so each starts from the state
    // the previous one left.
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << ":" << c.den << (c.adaptive ? " adaptive" : " fixed"));
        EXPECT_EQ(psx_debug_display_aspect(c.num, c.den, c.adaptive), c.result);
        EXPECT_EQ(video_state().video_aspect_num, c.aspect_num);
        EXPECT_EQ(video_state().video_aspect_den, c.aspect_den);
        EXPECT_EQ(g_ws_adaptive_view, c.adaptive_view);
        EXPECT_EQ(video_state().logical_w, c.logical_w);
        // The renderer is asked as well, because the stored logical width alone would not show
        // that SDL received the new size.
        int w = 0, h = 0;
        psx_sdl_get_render_logical_presentation(sdl_renderer, &w, &h);
        EXPECT_EQ(w, c.logical_w);
        EXPECT_EQ(h, 960);
        EXPECT_EQ(g_ws_projection_mode, c.projection_mode);
        EXPECT_EQ(ws_mode, c.projection_mode);
    }
    // The last row put 4:3 back, so the squeeze ratio must be 1, whatever pair of equal numbers
    // expresses it.
    u32 num = 0, den = 0;
    gte_ws_squeeze(&num, &den);
    EXPECT_EQ(num, den) << "4:3 leaves the GTE unsqueezed";

    // The same 16:9 request as in the first row, now with the game not started: it is accepted,
    // but the projection mode stays 0 instead of becoming 1.
    fntrace_restore_game_started(0);
    video_state().ws_engaged = 0;
    EXPECT_EQ(psx_debug_display_aspect(16, 9, 0), 1);
    EXPECT_EQ(video_state().ws_engaged, 1) << "before the game starts the boot hold keeps 4:3";
    EXPECT_EQ(ws_mode, 0);

    // The aspect, scale and projection are global, so they are put back by hand for the tests that
    // run later in this process.
    video_state().ws_engaged = 0;
    g_ws_projection_mode = -1;
    video_state().video_aspect_num = 4;
    video_state().video_aspect_den = 3;
    video_state().video_scale = 1;
    widescreen_reset();
    gte_set_display_aspect(4, 3);
    sw_present_release_surfaces();
    video_state().logical_w = 640;
    host_window_env_close();
}

}  // namespace
