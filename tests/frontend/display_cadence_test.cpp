/*
 * Checks how the frame period follows the host panel's refresh rate and the guest's video
 * standard, and how the fast-forward multiplier is chosen. The fixture opens a window, passes a
 * panel rate in through PSX_HOST_REFRESH_HZ and captures the line printed to stdout. The tests
 * then compare that line with g_frame_period_ms and the two present functions, which also depend
 * on video_vsync. The video standard, the cadence and the environment are process-wide, so the
 * teardown sets them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "devices/video_timing.h"
#include "frontend/input/input_settings.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "host_window_env.h"

namespace {

struct Cadence : ::testing::Test {
    void SetUp() override
    {
        if (!host_window_env_start())
            GTEST_SKIP() << "no SDL video driver";
        psx_video_timing_set_pal(0);
        display_cadence_reset();
        sync_guest_cadence_to_video_standard();
        video_state().video_vsync = 1;
        ASSERT_TRUE(host_window_open("cadence", 320, 240, 0));
    }
    void TearDown() override
    {
        host_window_env_close();
        unsetenv("PSX_HOST_REFRESH_HZ");
        psx_video_timing_set_pal(0);
        display_cadence_reset();
    }
    std::string probe(const char* hz)
    {
        setenv("PSX_HOST_REFRESH_HZ", hz, 1);
        testing::internal::CaptureStdout();
        // Reads the variable set above, so the setenv has to come first.
        refresh_host_display_cadence(1, 1);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST_F(Cadence, APanelWithinTwoPercentOfTheGuestSetsThePace)
{
    // The guest runs at 59.94 Hz. A 59 Hz panel is 1.6 percent away and sets the pace; 50 Hz is 17
    // percent away and does not. The swap interval differs between the two mismatches: waiting for
    // a 50 Hz refresh would hold the guest back, while a 144 Hz refresh comes at least every 7 ms
    // and fits inside a frame.
    struct Case {
        const char* hz;
        double period_ms;
        int swap;
        bool vsync_owns;
        const char* line;
    } cases[] = {
        {"60", 1000.0 / 60, 1, true, "kivrel: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n"},
        {"59", 1000.0 / 59, 1, true, "pacing to 59.0 Hz panel"},
        {"50", 1000.0 / 59.94, 0, false,
         "kivrel: host panel 50.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n"},
        {"144", 1000.0 / 59.94, 1, false, "host panel 144.0 Hz does not match"},
    };
    for (const Case& c : cases) {
        const std::string out = probe(c.hz);
        EXPECT_NEAR(g_frame_period_ms, c.period_ms, 1e-9) << c.hz << " Hz";
        EXPECT_EQ(present_effective_swap_interval(), c.swap) << c.hz << " Hz";
        EXPECT_EQ(present_vsync_owns_cadence(), c.vsync_owns) << c.hz << " Hz";
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    // Immediate and variable refresh never swap in step with the panel.
    probe("60");
    for (int vsync : {0, 2}) {
        video_state().video_vsync = vsync;
        EXPECT_EQ(present_effective_swap_interval(), 0);
        EXPECT_FALSE(present_vsync_owns_cadence());
    }
    video_state().video_vsync = -1;
    EXPECT_EQ(present_effective_swap_interval(), -1) << "adaptive";
}

TEST_F(Cadence, APalSwitchPrintsOnceAndProbesAgainWithinTheSecond)
{
    probe("50");
    EXPECT_NEAR(g_frame_period_ms, 1000.0 / 59.94, 1e-9);
    psx_video_timing_set_pal(1);
    testing::internal::CaptureStdout();
    sync_guest_cadence_to_video_standard();
    sync_guest_cadence_to_video_standard();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "kivrel: guest video standard PAL: pacing 50.00 Hz\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    // The search starts one character past the first match, so a hit here would be a second copy
    // of the line.
    EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << "printed once";
    EXPECT_NE(out.find("sync-to-host-refresh: pacing to 50.0 Hz panel"), std::string::npos)
        << "the 50 Hz panel now matches: the display was probed again at once";
    EXPECT_NEAR(g_frame_period_ms, 20.0, 1e-9);
    EXPECT_TRUE(present_vsync_owns_cadence());
}

TEST(FastForwardSpeed, TheVariableThenThePreference)
{
    // The variable accepts 1 to 16, and "max" or 0 gives -1. Text that is out of range, empty or
    // followed by other characters falls back to the preference, which is held to 1 to 5, with NaN
    // giving 4. Results are rounded to tenths: 2.25 becomes 2.3.
    struct Case {
        const char* env;  // null: unset
        double preference;
        double multiplier;
    } cases[] = {
        {"2.25", 4.0, 2.3},  {"max", 4.0, -1.0},  {"MAX", 4.0, -1.0},   {"0", 4.0, -1.0}, {"16", 4.0, 16.0},
        {"17", 3.0, 3.0},    {"0.5", 3.0, 3.0},   {"2x", 3.0, 3.0},     {"", 2.0, 2.0},   {nullptr, 8.0, 5.0},
        {nullptr, 0.2, 1.0}, {nullptr, NAN, 4.0}, {nullptr, 2.44, 2.4},
    };
    for (const Case& c : cases) {
        if (c.env)
            setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
        else
            unsetenv("PSX_FAST_FORWARD_SPEED");
        input_settings().fast_forward_preference = c.preference;
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.multiplier) << (c.env ? c.env : "unset");
    }
    unsetenv("PSX_FAST_FORWARD_SPEED");
    input_settings().fast_forward_preference = 4.0;
}
