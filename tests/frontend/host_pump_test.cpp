/*
 * Drives the host's per-VBlank step directly, mostly without a window, and checks whether frames
 * were counted, skipped, paced or presented. A test sets the globals the step works on (turbo
 * latch, frame period, pacer, skip counter), calls it a known number of times and compares totals.
 * The last tests check the pacing decision, the view's aspect and the mouse gate on their own.
 * These globals outlive a test, so the fixture puts back the ones it lists, and a test that
 * changes others clears up after itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "debug/overrides.h"
#include "devices/pads.h"
#include "frontend/input/hotkey_actions.h"
#include "frontend/input/input_settings.h"
#include "frontend/present/host_window.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/states/savestate.h"
#include "gpu/vblank.h"
#include "host_window_env.h"

namespace {

class HostPump : public testing::Test {
protected:
    void TearDown() override
    {
        video_state().headless = 0;
        g_manual_turbo_latched = 0;
        input_settings().fast_forward_preference = 4.0;
        // The normal frame period, 1000 / 59.94 = 16.68 ms; tests shorten it to 1 ms or set it to
        // 0.
        g_frame_period_ms = 1000.0 / 59.94;
        s_frame_pacer = FramePacer{0};
        gpu_set_vblank_callback(nullptr);
        host_window_env_close();
    }
};

TEST_F(HostPump, HeadlessFramesRunWithoutAWindowAreSkippedAndPaceNothing)
{
    video_state().headless = 1;
    sio_set_pad_state_slot(0, 0x1234);
    const u64 first = s_frame_count;
    for (int i = 0; i < 5; ++i) {
        // The 9s match none of the expected values, so a field the step left unwritten would fail
        // below.
        VblankOutcome outcome{9, 9, 9};
        sdl_vblank_present_body(&outcome);
        EXPECT_EQ(outcome.skipped, 1u) << "a headless frame is never presented";
        EXPECT_EQ(outcome.netplay_active, 0u);
        EXPECT_EQ(outcome.barrier_slot, -1);
    }
    EXPECT_EQ(s_frame_count, first + 5) << "every VBlank is counted";
    EXPECT_EQ(s_frame_pacer.deadline, 0u) << "headless frames are not paced";
    EXPECT_EQ(sdl_window, nullptr);
    EXPECT_EQ(sdl_renderer, nullptr) << "no present surface was created";
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "headless pads are released";

    // Through the VBlank tick as the GPU calls it.
    gpu_set_vblank_callback(sdl_vblank_present);
    gpu_vblank_tick();
    EXPECT_EQ(s_frame_count, first + 6);
    EXPECT_EQ(s_frame_pacer.deadline, 0u);
    EXPECT_EQ(sdl_renderer, nullptr);
}

TEST_F(HostPump, FastForwardPresentsOneFrameInCeilOfTheMultiplier)
{
    if (!host_window_env_start())
        GTEST_SKIP() << "no SDL video driver";
    // No window: fast forward still decides which frames are presented; the presents themselves find no
    // window and are abandoned.
    struct Case {
        double multiplier;
        // Of 12 frames, 12 / ceil(multiplier) are presented: 2.5 rounds up to 3, so 4 are shown
        // and 8 skipped; 4.0 shows 3 and skips 9. The unlimited row shows one in four as well, but
        // sets no deadline.
        int skipped_of_12;
        bool paced;
    } cases[] = {{-1.0, 9, false}, {2.5, 8, true}, {1.0, 0, true}, {4.0, 9, true}};
    g_frame_period_ms = 1.0;  // short enough that pacing the test costs nothing
    for (const Case& c : cases) {
        g_manual_turbo_latched = 1;
        input_settings().fast_forward_preference = c.multiplier;
        // The unlimited row also sets the environment variable; the other rows clear it so that
        // the preference decides. The last row is one of those, so the variable is not left set.
        if (c.multiplier < 0)
            setenv("PSX_FAST_FORWARD_SPEED", "max", 1);
        else
            unsetenv("PSX_FAST_FORWARD_SPEED");
        // Each row starts with no deadline and a fresh skip count, so neither result is carried
        // over from the row before.
        s_frame_pacer = FramePacer{0};
        s_turbo_present_skip = 0;
        int skipped = 0;
        for (int i = 0; i < 12; ++i) {
            VblankOutcome outcome;
            sdl_vblank_present_body(&outcome);
            skipped += outcome.skipped ? 1 : 0;
            EXPECT_EQ(s_presentation_fast_forward, 1u);
        }
        EXPECT_EQ(skipped, c.skipped_of_12) << "multiplier " << c.multiplier;
        EXPECT_EQ(s_frame_pacer.deadline != 0, c.paced) << "multiplier " << c.multiplier;
    }
    // Off again: frames are presented (not skipped) and paced at the normal period.
    g_manual_turbo_latched = 0;
    // The last row left a deadline behind; it is cleared so that the one frame below has to set
    // it.
    s_frame_pacer = FramePacer{0};
    VblankOutcome outcome;
    sdl_vblank_present_body(&outcome);
    EXPECT_EQ(outcome.skipped, 0u);
    EXPECT_EQ(s_presentation_fast_forward, 0u);
    EXPECT_NE(s_frame_pacer.deadline, 0u);
}

TEST_F(HostPump, TheDebugTurboFlagFastForwardsOnlyWhileTheServerRuns)
{
    if (!host_window_env_start())
        GTEST_SKIP() << "no SDL video driver";
    g_frame_period_ms = 1.0;
    input_settings().fast_forward_preference = 4.0;
    unsetenv("PSX_FAST_FORWARD_SPEED");
    // The flag stays set for both rows, so the difference in skipped frames comes from
    // g_debug_overrides_live alone.
    debug_server_set_turbo(1);
    const struct {
        int live;
        int skipped_of_12;
    } cases[] = {{1, 9}, {0, 0}};
    for (const auto& c : cases) {
        g_debug_overrides_live = c.live;
        s_frame_pacer = FramePacer{0};
        s_turbo_present_skip = 0;
        int skipped = 0;
        for (int i = 0; i < 12; ++i) {
            VblankOutcome outcome;
            sdl_vblank_present_body(&outcome);
            skipped += outcome.skipped ? 1 : 0;
        }
        EXPECT_EQ(skipped, c.skipped_of_12) << "server running: " << c.live << ": turbo as the hotkey's 4x";
    }
    // TearDown does not touch these two, so they are cleared here; the checks above are EXPECTs,
    // which let the test run on to this point.
    debug_server_set_turbo(0);
    g_debug_overrides_live = 0;
}

TEST_F(HostPump, WindowedFramesArePacedAndPresented)
{
    if (!host_window_env_start())
        GTEST_SKIP() << "no SDL video driver";
    GpuPorts gpu;
    gpu.boot();
    show_test_display(gpu, false);
    ASSERT_TRUE(host_window_open("pump test", 640, 480, PSX_SDL_WINDOW_HIDDEN)) << host_window_error();
    g_frame_period_ms = 1.0;
    for (int i = 0; i < 3; ++i) {
        VblankOutcome outcome;
        sdl_vblank_present_body(&outcome);
        EXPECT_EQ(outcome.skipped, 0u);
    }
    EXPECT_NE(s_frame_pacer.deadline, 0u);
    EXPECT_NE(sdl_renderer, nullptr) << "the first present created the surfaces";
    EXPECT_EQ(s_sw_hold_valid, 1);
}

TEST_F(HostPump, NoPeriodMeansNoWallPacing)
{
    g_frame_period_ms = 0;
    EXPECT_FALSE(present_should_wall_pace());
    g_frame_period_ms = 20.0;
    EXPECT_TRUE(present_should_wall_pace());
}

TEST_F(HostPump, AdaptiveViewFollowsTheWindowUpToTheLimit)
{
    struct Case {
        int w, h, max_num, max_den, num, den;
    } cases[] = {
        {800, 800, 16, 9, 4, 3},     // narrower than 4:3
        {641, 480, 16, 9, 4, 3},     // 3 x (641 - 1) is not above 4 x 480
        {1366, 768, 16, 9, 16, 9},   // its width x 9 is not below its height x 16
        {1000, 600, 16, 9, 5, 3},    // between 4:3 and the limit: its own shape, reduced
        {3440, 1440, 16, 9, 16, 9},  // wider than the limit
        {3440, 1440, 0, 0, 43, 18},  // no limit
    };
    for (const Case& c : cases) {
        // Both start at 0, which is no row's answer, so outputs left unwritten fail. Worked rows:
        // 1366 x 9 = 12294 is not below 768 x 16 = 12288, so the limit applies; 1000:600 divides
        // by 200 to 5:3; 3440:1440 divides by 80 to 43:18.
        int num = 0, den = 0;
        adaptive_view_aspect(c.w, c.h, c.max_num, c.max_den, &num, &den);
        EXPECT_EQ(num, c.num) << c.w << "x" << c.h;
        EXPECT_EQ(den, c.den) << c.w << "x" << c.h;
    }
}

TEST_F(HostPump, LiveInputIsBlockedWhileHeadless)
{
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;  // no state just loaded
    // Headless is all that changes between the two checks, so it alone turns the mouse off.
    video_state().headless = 0;
    EXPECT_TRUE(local_mouse_live());
    video_state().headless = 1;
    EXPECT_FALSE(local_mouse_live());
}

}  // namespace
