// Frame interpolation's switches: which rates switch it on, what the messages say, when the state starts
// over, and the desktop mirror modes read from the environment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_present.h"
#include "support/gl_test_context.h"

namespace KV_TEST_FILE {

// The fields start at -1, a value that no test here expects, so an output the diagnostics call
// leaves unwritten fails its comparison instead of passing as 0.
struct Diag {
    int enabled = -1, suspended = -1, sources = -1;
    double host = -1, target = -1;
};

Diag diag()
{
    Diag d;
    gl_renderer_interpolation_diag(&d.enabled, &d.suspended, &d.sources, &d.host, &d.target, nullptr);
    return d;
}

// Formats a rate the way the disable message prints it, with one decimal: 144 becomes "144.0".
std::string one_place(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Makes the switch and returns what it printed to stdout. GoogleTest allows one stdout capture at
// a time, so this must not be called while a test has its own capture open.
std::string switched(int on, double host, double target, double source, int blend)
{
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(on, host, target, source, blend);
    return testing::internal::GetCapturedStdout();
}

// Each test leaves interpolation as the program starts it: off, following every VBlank.
class GlInterpolation : public testing::Test {
protected:
    void TearDown() override
    {
        // The settings are global and outlive the fixture, so they are put back by hand. Going
        // through switched() also keeps the disable message out of the test log.
        switched(0, 60, 0, 0, 0);
        gl_renderer_set_interpolation_source(0);
    }
};

TEST_F(GlInterpolation, RatesDecideWhetherItRunsAndAtWhichTarget)
{
    // The rows run in order with no reset between them, so a refused row after an accepted one
    // also proves that the old target is cleared to 0. In the third row the target 50 lies below
    // the source 59.94 and becomes 59.94; in the sixth, target 0 takes the host's 2000, which is
    // over the limit.
    const struct {
        int on;
        double host, target, source;
        int enabled;
        double want_target;
    } cases[] = {
        {1, 144, 120, 59.94, 1, 120},  // the wanted rate
        {1, 144, 0, 59.94, 1, 144},    // 0: the host's
        {1, 60, 50, 59.94, 1, 59.94},  // a source above the target raises it
        {1, 144, 120, 0.5, 0, 0},      // below 1 frame a second
        {1, 144, 120, 1001, 0, 0},     // above 1000 (the raised target too)
        {1, 2000, 0, 60, 0, 0},        // a target above 1000
        {0, 144, 120, 59.94, 0, 0},    // off
    };
    for (const auto& c : cases) {
        const std::string said = switched(c.on, c.host, c.target, c.source, 0);
        const Diag d = diag();
        EXPECT_EQ(d.enabled, c.enabled) << c.host << " " << c.target << " " << c.source;
        // A target raised to 59.94 must come back at double precision; a detour through float
        // would miss by more than this check allows.
        EXPECT_DOUBLE_EQ(d.target, c.want_target) << c.source;
        // The host rate is reported even when the rates are refused or the switch is off.
        EXPECT_DOUBLE_EQ(d.host, c.host);
        EXPECT_EQ(gl_interpolation_enabled(), c.enabled);
        // Only the start of the enable message is checked here, as its tail depends on the blend.
        // The disable message is compared whole, and it is the same for refused rates as for a
        // plain switch-off.
        if (c.enabled)
            EXPECT_NE(said.find("kivrel: GL temporal frame blending enabled: "), std::string::npos) << said;
        else
            EXPECT_EQ(said, "kivrel: GL temporal frame blending disabled (host " + one_place(c.host) + " Hz)\n");
    }
}

TEST_F(GlInterpolation, TheEnableMessageNamesTheBlendAndTheEmulationThread)
{
    // The target is printed with one decimal and the source with three, so 59.94 reads 59.940.
    EXPECT_EQ(switched(1, 144, 120, 59.94, 0),
              "kivrel: GL temporal frame blending enabled: 120.0 presents/s from 59.940 "
              "guest frames/s on the emulation thread (linear blend; no motion vectors)\n");
    EXPECT_NE(switched(1, 144, 120, 59.94, 1).find("(change-adaptive blend; "), std::string::npos);
    EXPECT_NE(switched(1, 144, 120, 59.94, 2).find("(hold, in-between frames from render passes; "), std::string::npos);
    // The result does not tell whether the blend changed: it is 1 here although blend 2 is already
    // set by the call above, and 0 for the real change to 1.
    EXPECT_EQ(gl_renderer_set_interpolation_blend(2), 1);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(1), 0);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(0), 0);

    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation_source(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kivrel: GL temporal blending follows guest frame flips (flip-aware source)\n");
    // Starts at -1 so that a call which writes nothing cannot pass for source 1.
    int source = -1;
    gl_renderer_interpolation_source_diag(&source, nullptr, nullptr, nullptr);
    EXPECT_EQ(source, 1);
    // An unknown source falls back to 0. As source 1 was in force just before, reading 0 shows
    // that the value 7 was not simply ignored.
    gl_renderer_set_interpolation_source(7);
    gl_renderer_interpolation_source_diag(&source, nullptr, nullptr, nullptr);
    EXPECT_EQ(source, 0);
}

TEST_F(GlInterpolation, ItOwnsTheCadenceOnlyWithAContextWhileOnAndNotSuspended)
{
    // Interpolation goes on before any context exists, so the 0 that follows can only come from
    // the missing renderer.
    switched(1, 144, 120, 59.94, 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0) << "no GL renderer set up";
    ASSERT_TRUE(gl_test_start(1));
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(diag().suspended, 1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    gl_renderer_set_interpolation_suspended(0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    // Switched off while the context is still up, so the switch alone takes the cadence away.
    switched(0, 144, 0, 0, 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    gl_test_stop();
}

// The clock callback takes no arguments, so its time lives at file scope and moves only when a
// test assigns it.
u64 s_ticks = 0;
u64 fake_ticks() { return s_ticks; }

TEST_F(GlInterpolation, ATestClockReplacesThePerformanceCounter)
{
    const u64 real_frequency = gl_renderer_perf_frequency();
    EXPECT_GT(real_frequency, 0u);
    gl_renderer_set_perf_clock(fake_ticks, 1200000, nullptr);
    s_ticks = 12345;
    EXPECT_EQ(gl_renderer_perf_ticks(), 12345u);
    EXPECT_EQ(gl_renderer_perf_frequency(), 1200000u);
    // A null callback brings the real counter back. TearDown does not do this, so without this
    // line later tests would run on the frozen clock.
    gl_renderer_set_perf_clock(nullptr, 0, nullptr);
    EXPECT_EQ(gl_renderer_perf_frequency(), real_frequency);
}

// The mode is read once per process, so each value runs in a child of its own.
TEST_F(GlInterpolation, TheDesktopMirrorModeFollowsTheVariable)
{
    // "0x" still counts as 0 while "2x", "rx" and "33" fall back to mode 1: zero is told by its
    // first character, the other values need the whole word.
    const struct {
        const char* value;
        int mode;
    } cases[] = {{nullptr, 1}, {"", 1},      {"0", 0}, {"0x", 0}, {"sbs", 2}, {"both", 2}, {"2", 2},
                 {"2x", 1},    {"right", 3}, {"3", 3}, {"r", 3},  {"rx", 1},  {"left", 1}, {"33", 1}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_VR_DESKTOP_MIRROR", c.value, 1);
        else
            unsetenv("PSX_VR_DESKTOP_MIRROR");
        // The variable is set in the parent so that the child inherits it, and the child reports
        // through its exit code. Calling xr_mirror_mode() in the parent would fix the mode there
        // before the children start.
        EXPECT_EXIT({ std::exit(xr_mirror_mode() == c.mode && xr_mirror_active() == 0 ? 0 : 1); },
                    testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "(unset)");
    }
    unsetenv("PSX_VR_DESKTOP_MIRROR");
}

}  // namespace KV_TEST_FILE
