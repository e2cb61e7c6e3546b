// The session's renderer is chosen in one place: the run's sources ask in turn and the last one wins, with
// every fallback and its line decided by renderer_request, and the GPU's table follows only the session
// build, a refused window and netplay's forcing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/present/renderer_choice.h"
#include "frontend/present/video_state.h"
#include "gpu/gr_backend.h"

namespace {

// The kind is 0 for software, 1 for OpenGL and 2 for Vulkan. The session build, the refused window
// and netplay are passed -1 here, as they bring no choice of their own.
struct Request {
    RendererSource source;
    int kind;
};

// Gives each test its own session record in place of the current one. The renderer requests write
// their outcome into it, so the tests read the fields directly.
struct RendererChoice : testing::Test {
    SessionVideoState record;
    void SetUp() override { video_state_set(&record); }
    void TearDown() override
    {
        // The record is a member of the fixture and dies with it, so it is detached first. The
        // GPU's table is process-wide and goes back to software, which the first test relies on
        // when it expects the table to be untouched.
        video_state_set(nullptr);
        gr_set_backend(GR_SOFTWARE);
    }
    // The requests in turn, with what they printed.
    std::string run(const std::vector<Request>& requests)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (const Request& r : requests)
            renderer_request(r.source, r.kind);
        // Output and errors are captured separately and joined in that order, so the result does
        // not show how lines of the two streams were interleaved.
        const std::string out = testing::internal::GetCapturedStdout();
        return out + testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(RendererChoice, TheLastSourceToAskWinsAndOnlySettingsVulkanNeedsTheGamesOffer)
{
    // In the first case the choice goes 1, 0, 1, so the launcher brings back what the settings had
    // turned off. The text is compared whole, so an empty line means that the requests printed
    // nothing.
    struct Case {
        const char* rule;
        bool offer_vulkan;
        std::vector<Request> requests;
        int renderer;
        const char* line;  // a line the requests print, or "" for none
    } cases[] = {
        {"the launcher's choice over settings.toml's",
         false,
         {{RENDERER_FROM_GAME, 1}, {RENDERER_FROM_SETTINGS, 0}, {RENDERER_FROM_LAUNCHER, 1}},
         1,
         ""},
        {"the command line over a mod's request",
         false,
         {{RENDERER_FROM_MOD, 1}, {RENDERER_FROM_COMMAND_LINE, 0}},
         0,
         ""},
        {"settings.toml's Vulkan without the game's offer",
         false,
         {{RENDERER_FROM_SETTINGS, 2}},
         1,
         "kivrel: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.\n"},
        {"settings.toml's Vulkan with the offer stands until the session build",
         true,
         {{RENDERER_FROM_SETTINGS, 2}},
         2,
         ""},
        {"game.toml's Vulkan needs no offer", false, {{RENDERER_FROM_GAME, 2}}, 2, ""},
    };
    for (const Case& c : cases) {
        // Assigned in place, so the pointer given out in SetUp stays valid while the choice of the
        // previous case is forgotten.
        record = SessionVideoState{};
        record.offer_vulkan = c.offer_vulkan;
        const std::string out = run(c.requests);
        EXPECT_EQ(record.video_renderer, c.renderer) << c.rule;
        EXPECT_EQ(out, c.line) << c.rule;
        EXPECT_EQ(gr_backend(), GR_SOFTWARE) << c.rule << ": the GPU's table waits for the session build";
    }
}

TEST_F(RendererChoice, TheSessionBuildSettlesTheGpusTableFromTheSwitches)
{
    // The expected renderer and backend are separate because they can differ: a headless run that
    // asked for 1 keeps 1 in the record but draws with GR_SOFTWARE. The hidden validation goes the
    // other way and turns a request for 0 into OpenGL.
    struct Case {
        const char* rule;
        int asked, headless, headless_opengl;
        int renderer, backend;
        const char* line;
    } cases[] = {
        {"a windowed OpenGL run", 1, 0, 0, 1, GR_OPENGL, "kivrel: renderer backend requested: opengl\n"},
        {"Vulkan is not in this build", 2, 0, 0, 1, GR_OPENGL,
         "kivrel: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n"},
        {"a headless run draws in software and keeps what it asked", 1, 1, 0, 1, GR_SOFTWARE,
         "kivrel: renderer backend requested: software (headless)\n"},
        {"the hidden OpenGL validation is OpenGL", 0, 1, 1, 1, GR_OPENGL,
         "kivrel: renderer backend requested: opengl (hidden context)\n"},
        {"the software renderer asked for", 0, 0, 0, 0, GR_SOFTWARE, "kivrel: renderer backend requested: software\n"},
    };
    for (const Case& c : cases) {
        // The GPU's table is not reset between cases, so the headless case has to move it back
        // from the OpenGL left by the case before.
        record = SessionVideoState{};
        record.headless = c.headless;
        record.headless_opengl = c.headless_opengl;
        const std::string out = run({{RENDERER_FROM_GAME, c.asked}, {RENDERER_FOR_SESSION, -1}});
        EXPECT_EQ(record.video_renderer, c.renderer) << c.rule;
        EXPECT_EQ(gr_backend(), c.backend) << c.rule;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.rule << ": " << out;
    }
}

TEST_F(RendererChoice, ARefusedWindowAndNetplaysForcingLeaveTheSoftwareRenderer)
{
    for (RendererSource source : {RENDERER_FROM_WINDOW, RENDERER_FROM_NETPLAY}) {
        record = SessionVideoState{};
        // Set beforehand so that the two sources can be told apart at the end: the refused window
        // clears it and netplay leaves it at 1.
        record.netplay_gl_present = 1;
        // Each round builds an OpenGL session first. The check after it matters in the second
        // round, because the first one left the table on software and the final check would then
        // pass without any forcing.
        run({{RENDERER_FROM_GAME, 1}, {RENDERER_FOR_SESSION, -1}});
        ASSERT_EQ(gr_backend(), GR_OPENGL);
        run({{source, -1}});
        EXPECT_EQ(gr_backend(), GR_SOFTWARE) << source;
        EXPECT_EQ(record.gl_fbo_present, 1) << source << ": the software path presents from its own buffer";
        EXPECT_EQ(record.video_renderer, 1) << source << ": the record keeps what the run asked for";
        // A refused window also ends any dual raster; netplay's forcing keeps its flags for its own steps.
        EXPECT_EQ(record.netplay_gl_present, source == RENDERER_FROM_WINDOW ? 0 : 1) << source;
    }
}
