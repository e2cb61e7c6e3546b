/*
 * Runs the video part of session start-up against seeded globals and PSX_ variables, then checks
 * the values it leaves behind and the text it prints. The fixture clears the variables and seeds
 * the globals; a test changes a few of them, calls settle(), and reads g_session_video,
 * video_state() and the returned text. That state belongs to the process, so a second settle() in
 * one test starts from what the first one left. The allocation failure is provoked in a child
 * process, which keeps the lowered memory limit out of the other tests.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "devices/gte_extensions.h"
#include "frontend/present/mod_presentation.h"

#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "startup/session.h"
#include "startup/session_video.h"
#include "support/child_run.h"
#include "support/saved_run_records.h"
#include "support/scoped_env.h"

namespace {

// Unset before each test, so that values exported in the developer's shell cannot sway a result. A
// variable that a new test sets belongs here too.
const char* const kVideoVariables[] = {
    "PSX_INTERNAL_RESOLUTION",
    "PSX_SUPERSAMPLE",
    "PSX_AA_MODE",
    "PSX_DYNRES",
    "PSX_DYNRES_MIN",
    "PSX_TEXTURE_FILTER",
    "PSX_PRESENT_THREAD_SLOTS",
    "PSX_RENDER_THREAD_FRAMES",
    "PSX_SCANLINE_STRENGTH",
    "PSX_FRAME_GEN_METHOD",
    "PSX_SCANLINES",
};

// The video settings from the game's defaults, with what they printed.
struct SessionVideo : testing::Test {
    // The seeds double as expected values: tests of refused overrides look for 3 slots, 2 frames
    // and strength 0.5 afterwards.
    void SetUp() override
    {
        for (const char* name : kVideoVariables)
            env.set(name, nullptr);
        g_session_video.title_resolution[0] = g_session_video.title_resolution[1] = 0;
        g_session_video.title_scale = 1;
        g_session_video.title_ss_milli = 1000;
        g_session_video.video_internal_res_env = 0;
        g_session_video.video_renderer = 0;
        video_state().video_aspect_num = 4;
        video_state().video_aspect_den = 3;
        g_session_video.video_post_aa = 0;
        g_session_video.present_thread_slots = 3;
        g_session_video.render_thread_frames = 2;
        g_session_video.video_scanline_strength = 0.5f;
        video_state().ws_engaged = 0;
    }
    std::string settle()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        session_video_settings(run, false);
        // Text from stdout comes first whatever the real printing order was, so tests search for
        // messages and do not compare their order across the two streams.
        return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }
    SavedRunRecords records;
    ScopedEnv env;
    StartupRun run;
};

}  // namespace

TEST_F(SessionVideo, OverridesThatDoNotParseAreReportedAndIgnored)
{
    // Upper case is refused although fxaa is on the list: the names are case-sensitive.
    env.set("PSX_AA_MODE", "FXAA");
    env.set("PSX_SUPERSAMPLE", "5");
    env.set("PSX_INTERNAL_RESOLUTION", "9000");
    env.set("PSX_FRAME_GEN_METHOD", "warp");
    std::string said = settle();
    EXPECT_NE(said.find("kivrel: PSX_AA_MODE=FXAA not understood (off, fxaa, fxaa_hq)\n"), std::string::npos) << said;
    EXPECT_NE(said.find("kivrel: PSX_SUPERSAMPLE=5 not understood (1.0..4.0)\n"), std::string::npos);
    EXPECT_NE(said.find("kivrel: PSX_INTERNAL_RESOLUTION=9000 not understood"), std::string::npos);
    EXPECT_NE(said.find("kivrel: PSX_FRAME_GEN_METHOD=warp ignored (redraw|reprojection)\n"), std::string::npos);
    EXPECT_EQ(g_session_video.video_post_aa, 0);
    EXPECT_EQ(g_session_video.video_internal_res_env, 0);
}

TEST_F(SessionVideo, CountsAndStrengthsKeepTheirRanges)
{
    // Refused counts are dropped, not clamped: 0 slots leaves the seeded 3, and -1 frames leaves
    // the seeded 2.
    env.set("PSX_PRESENT_THREAD_SLOTS", "0");
    env.set("PSX_RENDER_THREAD_FRAMES", "-1");
    env.set("PSX_SCANLINE_STRENGTH", "1.5");
    settle();
    EXPECT_EQ(g_session_video.present_thread_slots, 3);
    EXPECT_EQ(g_session_video.render_thread_frames, 2);
    EXPECT_FLOAT_EQ(g_session_video.video_scanline_strength, 0.5f) << "1.5 is outside 0..1";
    // Both ends of the range are valid. The expected number comes from the single digit itself:
    // '1' - '0' is 1.
    for (const char* edge : {"0", "1"}) {
        env.set("PSX_SCANLINE_STRENGTH", edge);
        settle();
        EXPECT_FLOAT_EQ(g_session_video.video_scanline_strength, static_cast<float>(edge[0] - '0')) << edge;
    }
}

TEST_F(SessionVideo, ScaleAboveTheRenderersLimitIsClamped)
{
    g_session_video.title_scale = 6;
    std::string said = settle();
    EXPECT_NE(said.find("kivrel: supersampling 6x clamped to 4x (software maximum)\n"), std::string::npos) << said;
    EXPECT_EQ(video_state().video_scale, 4);
    // The requested scale is lowered along with the one in force, so the 6 is not remembered.
    EXPECT_EQ(g_session_video.video_requested_scale, 4);
}

TEST_F(SessionVideo, OnlyAnAspectOtherThanFourThreeEngagesWidescreen)
{
    video_state().video_aspect_num = 8;
    video_state().video_aspect_den = 6;
    std::string said = settle();
    EXPECT_EQ(said.find("widescreen"), std::string::npos) << "8:6 is 4:3";
    EXPECT_EQ(video_state().ws_engaged, 0);
    video_state().video_aspect_num = 16;
    video_state().video_aspect_den = 9;
    said = settle();
    EXPECT_NE(said.find("kivrel: widescreen 16:9 ("), std::string::npos) << said;
    EXPECT_NE(video_state().ws_engaged, 0);
}

// The set-up line says what is in force: with the correction table out of reach the session runs
// without geometry correction and names the allocation that failed.
TEST_F(SessionVideo, GeometryCorrectionThatCannotBeAllocatedIsReportedOff)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a memory limit cannot be set under a sanitizer";
#else
    // A table that exists already would be present in the child as well, and no allocation could
    // fail there.
    if (gte_geometry_correction_table())
        GTEST_SKIP() << "the table exists already in this process";
    g_session_video.video_geometry_correction = 1;
    g_session_video.video_perspective_texturing = 0;
    const ChildResult r = run_in_child([this] {
        unsigned long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            // The first number in statm is the total virtual size in pages, which is the quantity
            // RLIMIT_AS limits.
            if (std::fscanf(f, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        // Room for what this process holds and a little more, far from the 64 MiB table.
        limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (24ul << 20);
        // Exit code 3 marks a limit that could not be set, apart from 1 for correction still
        // enabled and 0 for the expected result.
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            return 3;
        const std::string said = settle();
        // settle() captured the text inside the child; writing it to stderr again is what brings
        // it to the parent in r.err.
        std::fputs(said.c_str(), stderr);
        return gte_geometry_correction_enabled() ? 1 : 0;
    });
    // SetUp does not seed this field, so the test puts it back itself.
    g_session_video.video_geometry_correction = 0;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("kivrel: geometry correction unavailable: the 64 MiB correction table could not be "
                         "allocated\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("geometry correction on"), std::string::npos) << r.err;
#endif
}
