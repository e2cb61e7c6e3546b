/*
 * Runs the dynamic resolution controller and the live resolution settings against a recorded
 * renderer. The fixture copies the two renderer function tables, replaces the entries under test
 * with lambdas that read and write s_gl, and points the global tables at the copies until
 * teardown. A test sets s_gl and video_state(), calls dynres_setup() to derive the floor and the
 * ceiling, then forces levels, feeds VBlanks or applies settings. Results are read back from s_gl,
 * g_dynres, the status JSON and the captured stdout.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "execution/fntrace.h"
#include "frontend/present/dynres.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "gpu/gpu_regs.h"
#include "gpu/renderer_dynres.h"
#include "gpu/renderer_pacing.h"
#include "mods/host_enh.h"
#include "platform/clock.h"

namespace {

// What the renderer was asked, and what it answers.
struct RendererRecord {
    // Levels are whole multiples of the 240 reference lines that the fixture sets, so 6 stands for
    // 1440 lines.
    int ceiling = 6;
    int level = 6;
    int live_capable = 1;
    std::vector<int> steps;
    std::vector<int> live_scales;
    int ledger_reads = 0;
    GlDynresStats stats{};  // the step figures the renderer keeps
    int render_thread = 0;
    u64 ring_wait_ns = 0;
    // Running totals, like ring_wait_ns: a test adds to them, and the feed is expected to use only
    // the growth since the last VBlank.
    u64 rt_frames = 0, rt_cpu_ns = 0;
    // The arguments of each frame_gen_hold call, in call order.
    std::vector<std::pair<int, double>> fg_holds;
} s_gl;

// Starts from the table in force, so entries that are not replaced still reach the real renderer.
// The table holds plain function pointers, which is why the lambdas capture nothing and work
// through the global s_gl.
RendererDynres recorder()
{
    RendererDynres ops = *g_renderer_dynres;
    ops.internal_scale_live_capable = [] { return s_gl.live_capable; };
    ops.set_internal_scale_live = [](int scale) {
        s_gl.live_scales.push_back(scale);
        return scale;
    };
    ops.dynamic_resolution_ceiling = [] { return s_gl.ceiling; };
    // The level and ceiling are written over the copied figures, so a test that changes s_gl.level
    // or s_gl.ceiling need not keep s_gl.stats in step.
    ops.dynres_stats = [](GlDynresStats* out) {
        *out = s_gl.stats;
        out->level = s_gl.level;
        out->ceiling = s_gl.ceiling;
    };
    ops.step_internal_scale_now = [](int level) {
        s_gl.steps.push_back(level);
        s_gl.stats.steps++;
        // Taken before the level is overwritten below; the other way round, last_from would equal
        // last_to.
        s_gl.stats.last_from = s_gl.level;
        s_gl.stats.last_to = level;
        s_gl.level = level;
        return 1;
    };
    ops.host_ledger = [](u64 out[6]) {
        s_gl.ledger_reads++;
        for (int i = 0; i < 6; i++)
            out[i] = 0;
    };
    ops.render_thread_measure = [](int) { return 0; };
    // Only the frame count and the CPU time are filled in; the other entries stay zero.
    ops.render_thread_costs = [](u64 out[6]) {
        for (int i = 0; i < 6; i++)
            out[i] = 0;
        out[0] = s_gl.rt_frames;
        out[2] = s_gl.rt_cpu_ns;
    };
    ops.frame_gen_costs = [](u64* generated, u64* measured, u64* cost) {
        // The caller may pass null for a figure it does not want.
        for (u64* out : {generated, measured, cost})
            if (out)
                *out = 0;
    };
    ops.frame_gen_hold = [](int hold, double seconds) { s_gl.fg_holds.push_back({hold, seconds}); };
    return ops;
}

RendererPacing thread_recorder()
{
    RendererPacing ops = *g_renderer_pacing;
    ops.render_thread_active = [] { return s_gl.render_thread; };
    ops.render_thread_stats = [](RtStats* out) {
        *out = RtStats{};
        out->space_wait_ns = s_gl.ring_wait_ns;
    };
    return ops;
}

// The replaced tables are static because the global pointers keep their addresses while a test
// runs.
struct Dynres : ::testing::Test {
    static inline const RendererDynres* s_real = nullptr;
    static inline RendererDynres s_recorder{};
    static inline const RendererPacing* s_real_threads = nullptr;
    static inline RendererPacing s_thread_recorder{};

    void SetUp() override
    {
        s_gl = RendererRecord{};
        // The real table is saved, then copied by recorder(), and only then replaced. recorder()
        // copies whatever g_renderer_dynres points at, so it has to run while the real table is
        // still installed.
        s_real = g_renderer_dynres;
        s_recorder = recorder();
        g_renderer_dynres = &s_recorder;
        s_real_threads = g_renderer_pacing;
        s_thread_recorder = thread_recorder();
        g_renderer_pacing = &s_thread_recorder;
        video_state().gl_active = 1;
        video_state().video_renderer = 1;
        video_state().video_ref_lines = 240;
        // A floor of 720 lines over 240 reference lines is level 3.
        video_state().video_dynres_min = 720;
        video_state().video_dynres_min_env = 0;
        video_state().video_dynres = 1;
        video_state().video_dynres_env = -1;
        video_state().video_internal_res = 0;
        video_state().video_internal_res_env = 0;
        video_state().video_match_max_lines = 0;
    }
    void TearDown() override
    {
        // The real tables return before the dynres_setup() below, so that last call does not run
        // against the recorder.
        g_renderer_dynres = s_real;
        g_renderer_pacing = s_real_threads;
        video_state().gl_active = 0;
        video_state().video_renderer = 1;
        video_state().video_dynres = 0;
        dynres_setup();
        psx_video_reset_session();
        fntrace_restore_game_started(0);
    }
    // Runs the setup and returns what it printed, which is empty when the setup has nothing to
    // report.
    std::string setup_line()
    {
        testing::internal::CaptureStdout();
        dynres_setup();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST_F(Dynres, FloorAndCeilingFromTheSettings)
{
    EXPECT_EQ(setup_line(), "kivrel: dynamic resolution on: 3x..6x (720..1440 lines)\n");
    EXPECT_EQ(dynres_enabled(), 1);
    i32 enabled = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&enabled, &level, &floor, &ceiling);
    EXPECT_EQ(floor, 3);
    EXPECT_EQ(ceiling, 6);

    // The floor asks for 1440 / 240 = 6, but the ceiling is 4, so the floor comes down to 4. With
    // nothing between the two there is no level to move to, and the controller counts as off.
    video_state().video_dynres_min = 1440;
    s_gl.ceiling = 4;
    EXPECT_EQ(setup_line(), "kivrel: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n");
    EXPECT_EQ(dynres_enabled(), 0);
    EXPECT_EQ(psx_dynres_force(2), -1) << "an inert controller forces nothing";

    // With a minimum of -1 the floor comes from the internal resolution: 480 / 240 = 2.
    video_state().video_dynres_min = -1;
    video_state().video_internal_res = 480;
    s_gl.ceiling = 6;
    EXPECT_EQ(setup_line(), "kivrel: dynamic resolution on: 2x..6x (480..1440 lines)\n")
        << "the floor follows the internal resolution";

    s_gl.ceiling = 1;
    EXPECT_EQ(setup_line(),
              "kivrel: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution window, "
              "or dual raster)\n");
    EXPECT_EQ(dynres_enabled(), 0);

    video_state().gl_active = 0;
    EXPECT_EQ(setup_line(), "") << "nothing without OpenGL";
}

TEST_F(Dynres, ForcingTheLevelInForceRecordsNoStep)
{
    setup_line();
    s_gl.level = 6;
    // Asking for the current level returns that level without calling the renderer, so neither the
    // recorder nor g_dynres.stepped shows a step.
    EXPECT_EQ(psx_dynres_force(6), 6);
    EXPECT_TRUE(s_gl.steps.empty());
    EXPECT_EQ(g_dynres.stepped, 0);
    EXPECT_EQ(psx_dynres_force(4), 4);
    ASSERT_EQ(s_gl.steps, std::vector<int>{4});
    EXPECT_EQ(g_dynres.step_from, 6);
    EXPECT_EQ(g_dynres.step_to, 4);
    EXPECT_EQ(g_dynres.stepped, 1);
    // These figures exist only in the renderer's record, so finding them in the JSON below shows
    // that the status asks the renderer for them.
    s_gl.stats.deferred = 2;
    s_gl.stats.hr_reallocs = 1;
    s_gl.stats.last_prep_ms = 0.5;
    g_dynres.ctl.load = 0.75;
    EXPECT_DOUBLE_EQ(dynres_load(), 0.75) << "the load is the controller's estimate";
    char json[1024];
    const int n = psx_dynres_status_json(json, sizeof json);
    ASSERT_GT(n, 0);
    const std::string text(json, static_cast<size_t>(n));
    // rfind with position 0 can match only at the start, so this is a prefix test. The text begins
    // with a key and not with a brace, and level 4 gives 4 x 240 = 960 lines.
    EXPECT_EQ(
        text.rfind("\"enabled\":1,\"requested\":1,\"ceiling\":6,\"floor\":3,\"level\":4,\"internal_lines\":960,", 0),
        0u)
        << text;
    EXPECT_NE(text.find("\"steps\":1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"last_from\":6,\"last_to\":4,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"load\":0.750,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"deferred\":2,"), std::string::npos) << "the renderer's step figures: " << text;
    EXPECT_NE(text.find("\"last_prep_ms\":0.50,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"hr_reallocs\":1,"), std::string::npos) << text;
    EXPECT_EQ(psx_dynres_force(1), 3) << "bounded by the floor";
}

TEST_F(Dynres, TheFeedRecordsFirstAndHoldsFiveSecondsAtGameStart)
{
    setup_line();
    display_disabled = 0;  // a picture is shown: no FMV-or-no-display hold
    fntrace_restore_game_started(0);
    // Static because the hooks capture nothing and can reach only objects of static duration. The
    // count is set to zero by hand, since the initializer of a static runs once.
    static int s_fed;
    static DynresSample s_last;
    s_fed = 0;
    dynres_set_feed_hook([](DynresScriptedFrame* frame) {
        s_fed++;
        s_last = frame->direct;
        // This hook only looks at the frame and returns 0; the scripted hook in the render thread
        // test fills the frame in and returns 1.
        return 0;
    });
    dynres_feed_vblank();
    EXPECT_EQ(s_fed, 0) << "the first VBlank only records";
    EXPECT_NE(g_dynres.last_counter, 0u);
    dynres_feed_vblank();
    EXPECT_EQ(s_fed, 1);
    EXPECT_STREQ(g_dynres.reason, "boot");
    EXPECT_EQ(s_last.skip, 1) << "a frame before the game starts does not count";
    dynres_set_feed_hook(nullptr);
    // The feed sees the game go from not started to started between two VBlanks, which begins the
    // five second hold.
    fntrace_restore_game_started(1);
    // The feed reads the clock somewhere between these two readings, so the end of the hold must
    // lie between before + 5 and after + 5.
    const double before = platform_monotonic_ns() / 1e9;
    dynres_feed_vblank();
    const double after = platform_monotonic_ns() / 1e9;
    EXPECT_STREQ(g_dynres.reason, "game entry");
    EXPECT_GE(g_dynres.ctl.hold_until_s, before + 5.0);
    EXPECT_LE(g_dynres.ctl.hold_until_s, after + 5.0);
    // A pause loop's pending hold names the reason on the next VBlank and is consumed.
    dynres_hold_pending(2.0);
    dynres_feed_vblank();
    EXPECT_STREQ(g_dynres.reason, "savestate load");
    EXPECT_EQ(g_dynres.pending_hold_s, 0.0);
    // One read for each of the four feeds, including the first, which only records.
    EXPECT_EQ(s_gl.ledger_reads, 4);
}

TEST_F(Dynres, AResolutionChangeIsLiveWhereTheRendererTakesIt)
{
    video_state().video_dynres = 0;
    video_state().video_scale = 2;
    video_state().video_scale_applies = true;
    video_state().video_ss_milli = 1000;
    psx_video_reset_session();
    PsxHostVideoSettings want;
    psx_video_current(&want);
    // 1080 / 240 is 4.5, and the scale applied is 5. The settings still report the 1080 lines
    // asked for, not the 1200 that 5x renders.
    want.internal_resolution = 1080;
    testing::internal::CaptureStdout();
    const u32 bits = psx_video_apply_live(&want);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bits, 0u) << "applied live: nothing waits for a restart";
    EXPECT_NE(out.find("kivrel: internal scale 5x (live)\n"), std::string::npos) << out;
    ASSERT_EQ(s_gl.live_scales, std::vector<int>{5});
    EXPECT_EQ(video_state().video_scale, 5);
    // Each value starts out different from the one expected, so an output left unwritten fails the
    // checks.
    i32 lines = 0, capable = 0, failed = 1;
    psx_video_resolution_applied(&lines, nullptr, &capable, &failed);
    EXPECT_EQ(lines, 1080);
    EXPECT_EQ(capable, 1);
    EXPECT_EQ(failed, 0);
    // Asking for automatic resolution turns the controller on.
    want.internal_resolution = static_cast<u32>(-2);
    testing::internal::CaptureStdout();
    psx_video_apply_live(&want);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dynres_enabled(), 1);
}

TEST_F(Dynres, APluginsResolutionChangeGoesLiveThroughItsApplier)
{
    video_state().video_scale_applies = true;
    video_state().video_ss_milli = 1000;
    video_state().video_dynres_env = -1;
    psx_video_reset_session();
    video_settings_register_enh_appliers();
    psx_host_enh_reset();
    // The request alone changes nothing; the scale moves when the apply call below runs. 1440 /
    // 240 gives 6x.
    psx_host_enh_request_resolution(1440);
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_host_enh_apply_resolution_live(0), 1);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("kivrel: internal scale 6x (live)\n"), std::string::npos) << out;
    EXPECT_EQ(s_gl.live_scales, std::vector<int>{6});
    EXPECT_EQ(video_state().video_internal_res, 1440);
    // A refusal must also leave the renderer alone: the count of live scales stays at 1.
    s_gl.live_capable = 0;
    EXPECT_EQ(psx_host_enh_apply_resolution_live(0), 0) << "the renderer cannot change its scale live";
    EXPECT_EQ(s_gl.live_scales.size(), 1u);
    psx_host_enh_reset();
    // The appliers are registered for the whole process, so they are taken out again for the tests
    // that follow.
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);
    video_state().video_internal_res = 0;
}

TEST_F(Dynres, TheRenderThreadSampleCarriesTheRingWaitsAndAStepDownRestsFrameGeneration)
{
    setup_line();
    display_disabled = 0;
    fntrace_restore_game_started(1);
    s_gl.render_thread = 1;
    s_gl.ring_wait_ns = 7000000;  // waits before the feed starts are not this frame's
    dynres_feed_vblank();         // the first VBlank only records
    ASSERT_EQ(g_dynres.use_rt, 1) << "the render thread runs from the start";
    static DynrtSample s_measured;
    dynres_set_feed_hook([](DynresScriptedFrame* frame) {
        s_measured = frame->rt;
        return 0;
    });
    // The total is now 10 ms, but 7 ms were there when the first VBlank recorded its starting
    // point, so the sample holds 3 ms. The frame count and the 5 ms of CPU time are likewise
    // growth since that VBlank.
    s_gl.ring_wait_ns += 3000000;
    s_gl.rt_frames += 1;
    s_gl.rt_cpu_ns += 5000000;
    dynres_feed_vblank();
    EXPECT_NEAR(s_measured.backpressure_s, 0.003, 1e-12) << "the growth of the ring's waits";
    EXPECT_EQ(s_measured.frames, 1);
    EXPECT_NEAR(s_measured.busy_s, 0.005, 1e-12);

    // A scripted window of heavy frames steps down; frame generation rests a quarter second.
    static double s_now;
    s_now = 1000.0;
    dynres_set_feed_hook([](DynresScriptedFrame* frame) {
        // The clock is scripted too, so the 15 feeds below cover exactly a quarter second however
        // fast the test runs.
        s_now += 1.0 / 60;
        frame->now_s = s_now;
        // Each frame costs 1.2 / 60 s, or 20 ms, in an interval of 16.7 ms.
        frame->rt = DynrtSample{1.0 / 60, 1.0 / 60, 1, 1.2 / 60, 0.0, 0, 0.0};
        return 1;
    });
    // Drops whatever the feeds above recorded, so the final comparison sees only the holds of the
    // scripted window.
    s_gl.fg_holds.clear();
    for (int i = 0; i < 15; i++)
        dynres_feed_vblank();
    dynres_set_feed_hook(nullptr);
    // Cost is predicted by area, the square of the level. Level 5 would still take 25 x 1.2 / 36 =
    // 0.83 of the frame, above 0.78, while level 4 takes 0.53, so the descent skips 5.
    EXPECT_EQ(s_gl.level, 4) << "the descent armed at the start goes by area: 16 x 1.2 / 36 is within 0.78";
    EXPECT_STREQ(g_dynres.rt.reason, "fast descent (predicted from area)");
    // The step rests frame generation a quarter second; a window over budget afterwards, a tenth.
    const std::vector<std::pair<int, double>> want = {{0, 0.25}, {1, 0.1}};
    EXPECT_EQ(s_gl.fg_holds, want);
    s_gl.render_thread = 0;
}

TEST_F(Dynres, TheStatusNamesTheBlockedLevelsAndTheControllersCounters)
{
    setup_line();
    const double now = platform_monotonic_ns() / 1e9;
    // Blocks are stored as absolute times on the monotonic clock, while the status prints the
    // seconds that remain. This one reads 100.0 as long as the status is asked for within a few
    // hundredths of a second.
    g_dynres.ctl.up_blocked_until_s[5] = now + 100.0;
    g_dynres.ctl.up_blocked_until_s[2] = now - 1.0;   // passed
    g_dynres.ctl.up_blocked_until_s[9] = now + 50.0;  // above the ceiling: not listed
    g_dynres.ctl.downs = 3;
    g_dynres.ctl.reason = "busy with late frames";
    char json[2048];
    // The status call is an argument of the constructor, so the buffer is already filled when the
    // string copies from it.
    std::string text(json, static_cast<size_t>(psx_dynres_status_json(json, sizeof json)));
    EXPECT_NE(text.find("\"up_blocked\":{\"5\":100.0}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"downs\":3,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"last_reason\":\"busy with late frames\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"scaled_share\":0.600,"), std::string::npos) << text;

    // The render thread's variant, with every level blocked: the object stays under 232 characters.
    s_gl.ceiling = 32;
    setup_line();
    g_dynres.use_rt = 1;
    // Listing levels 3 to 32 in full would take about 350 characters, so the status has to cut the
    // list short. Adding the level to each time makes every entry recognisable: level 3 prints
    // 1003.0.
    for (int level = 0; level < kDynLevels; level++)
        g_dynres.rt.up_blocked_until_s[level] = now + 1000.0 + level;
    text.assign(json, static_cast<size_t>(psx_dynres_status_json(json, sizeof json)));
    const size_t at = text.find("\"up_blocked\":{");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find('}', at);
    ASSERT_NE(end, std::string::npos) << text;
    // The key, its quotes and the colon are 13 characters, so at + 13 is the opening brace and the
    // difference is the object's length with both braces.
    EXPECT_LT(end + 1 - (at + 13), 232u) << text;
    EXPECT_NE(text.find("\"3\":1003.0,\"4\":1004.0"), std::string::npos) << "from the floor up: " << text;
    EXPECT_EQ(text.rfind("\"mode\":\"render_thread\",", 0), 0u) << text;
    // g_dynres outlives the test, so the mode is put back by hand.
    g_dynres.use_rt = 0;
}
