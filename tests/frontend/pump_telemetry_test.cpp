// The pump's diagnostics: the FPS readout, the environment parsers of the frame report, the runtime
// performance diagnostics and the benchmark window, the post-load probe and the readiness receipt.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "core/frame_count.h"
#include "frontend/diag/openxr_receipt.h"
#include "frontend/diag/post_load_probe.h"
#include "frontend/menus/host_osd.h"
#include "frontend/pump/host_ticks.h"
#include "frontend/pump/pump_telemetry.h"
#include "gpu/gp0.h"
#include "host_window_env.h"
#include "osd_run_out.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace {

constexpr u64 kSecond = 1000000000ull;

TEST(PumpTelemetry, FrameReportIntervals)
{
    // Zero is the result for text that is no positive number as well as for an unset variable, so
    // callers cannot tell a bad value from an absent one.
    const struct {
        const char* text;
        int ms;
    } cases[] = {{"250", 250}, {"1", 1}, {"0", 0}, {"-5", 0}, {"abc", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(frame_report_interval_parse(c.text), c.ms) << (c.text ? c.text : "(unset)");
}

TEST(PumpTelemetry, PerfIntervalsAreWholeNumbersClampedAndBenchWindowsOrdered)
{
    // Bad text and out-of-range numbers are treated differently: a whole number is accepted and
    // clamped to 250..600000, so 100 and even -1 give 250, while a trailing letter or space
    // refuses the text. The value is compared only for accepted text.
    const struct {
        const char* text;
        bool ok;
        u32 ms;
    } intervals[] = {{"100", true, 250}, {"1000", true, 1000}, {"9999999", true, 600000}, {"10m", false, 0},
                     {"", false, 0},     {"5 ", false, 0},     {"-1", true, 250}};
    for (const auto& c : intervals) {
        u32 ms = 0;
        EXPECT_EQ(runtime_perf_interval_parse(c.text, &ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
    // A window needs a start of at least 1 and an end strictly after it: 1:2 is the tightest
    // accepted here, while 5:5 is empty and 0:10 starts too early.
    const struct {
        const char* text;
        bool ok;
    } windows[] = {{"5:10", true}, {"1:2", true}, {"5:5", false}, {"0:10", false}, {"10:5", false},
                   {"5", false},   {"5:", false}, {":5", false},  {"a:b", false},  {"5:10x", false}};
    for (const auto& c : windows) {
        u64 s = 0, e = 0;
        EXPECT_EQ(bench_window_parse(c.text, &s, &e), c.ok) << c.text;
    }
    u64 s = 0, e = 0;
    ASSERT_TRUE(bench_window_parse("300:600", &s, &e));
    EXPECT_EQ(s, 300u);
    EXPECT_EQ(e, 600u);
}

// Kept at namespace scope so that the tick source, a lambda without captures, can read it.
u32 s_fake_ms = 1000;

TEST(PumpTelemetry, TheReadoutTitlesTheWindowAndGivesItsTitleBack)
{
    if (!host_window_env_start())
        GTEST_SKIP() << "no SDL video driver";
    host_ticks_set_source([] { return s_fake_ms; });  // so that the readout's toasts can be let run out
    ASSERT_TRUE(host_window_open("Kelvarion Test", 640, 480, PSX_SDL_WINDOW_HIDDEN));
    ASSERT_FALSE(fps_telemetry_enabled()) << "PSX_FPS_TELEMETRY is not set here";
    fps_telemetry_toggle();
    ASSERT_TRUE(fps_telemetry_enabled());

    const u64 t0 = 5 * kSecond;
    fps_telemetry_step(t0);  // the first active frame marks the start
    // The global frame count is moved on by hand instead of running frames. The readout works from
    // differences: 60 frames between t0 and t0 + 1 s make 60.0 fps, shown as 1.00x. The step at
    // half a second must not restart the measurement, or the one at a full second would cover too
    // short a span.
    s_frame_count += 60;
    fps_telemetry_step(t0 + kSecond / 2);
    EXPECT_STREQ(host_window_title(), "Kelvarion Test") << "nothing before a second has passed";
    testing::internal::CaptureStderr();
    fps_telemetry_step(t0 + kSecond);
    const std::string line = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 makes this a starts-with test, which leaves the
    // presentation figures at the end of the title free to vary.
    EXPECT_EQ(std::string(host_window_title()).rfind("Kelvarion Test  [Game 60 fps 1.00x] [Present ", 0), 0u)
        << host_window_title();
    EXPECT_EQ(line, "[FPS] game: 60.0 fps (1.00x) | frames: " + std::to_string(s_frame_count) + "\n");

    // The second measurement starts at the last report, not at t0: 30 frames in one second give 30
    // fps and 0.50x, whereas counting from t0 would give 90 frames in two seconds, or 45 fps.
    s_frame_count += 30;
    testing::internal::CaptureStderr();
    fps_telemetry_step(t0 + 2 * kSecond);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(host_window_title()).rfind("Kelvarion Test  [Game 30 fps 0.50x]", 0), 0u)
        << "the base title stays the window's own: " << host_window_title();

    fps_telemetry_toggle();
    EXPECT_FALSE(fps_telemetry_enabled());
    EXPECT_STREQ(host_window_title(), "Kelvarion Test");
    fps_telemetry_step(t0 + 4 * kSecond);
    EXPECT_STREQ(host_window_title(), "Kelvarion Test") << "off, the readout leaves the title alone";
    // The window closes first and the toasts run out next, with the replacement tick source still
    // installed until both are done.
    host_window_env_close();
    host_osd_run_out();
    host_ticks_set_source(nullptr);
}

// Collects the VBlank numbers of the regular probe lines. The STALL_END and DONE lines do not
// match the pattern, since it needs the number directly after the probe's name. Being a set, the
// result hides a line printed twice.
std::set<int> probe_lines(const std::string& err)
{
    std::set<int> lines;
    static const std::regex line_re("post_load_probe #(\\d+): live=");
    for (std::sregex_iterator it(err.begin(), err.end(), line_re), end; it != end; ++it)
        lines.insert(std::stoi((*it)[1]));
    return lines;
}

TEST(PostLoadProbe, ThreeHundredVblanksPrintTheFirst32EveryFifteenthAndTheLast)
{
    post_load_probe_arm();
    testing::internal::CaptureStderr();
    for (int i = 0; i < POST_LOAD_PROBE_VBLANKS; ++i) {
        // Three writes a frame give both figures checked below: gp0=3 on a single line, and 3 x
        // 300 = 900 in the closing total.
        gp0_write_count += 3;  // the guest draws every frame: no stalls
        post_load_probe_frame_end(0, 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::set<int> want;
    for (int n = 1; n <= 32; ++n)
        want.insert(n);
    // 45 is the first multiple of 15 past the opening 32. The steps run to 300, so the last VBlank
    // is also a fifteenth one, and 32 + 18 = 50 lines are expected.
    for (int n = 45; n <= 300; n += 15)
        want.insert(n);
    EXPECT_EQ(probe_lines(err), want);
    EXPECT_NE(err.find("post_load_probe #1: live=0x00000000 "), std::string::npos);
    EXPECT_NE(err.find(" turbo=0 reached=1 "), std::string::npos);
    EXPECT_NE(err.find(" gp0=3 "), std::string::npos) << "counters are differences from the line before";
    EXPECT_NE(err.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=900\n"),
              std::string::npos);
    EXPECT_EQ(post_load_probe_remaining(), 0);
    testing::internal::CaptureStderr();
    // One call past the end shows that the finished probe stays silent until it is armed again.
    post_load_probe_frame_end(0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "disarmed";
}

TEST(PostLoadProbe, StalledVblanksArePrintedAndTheirEndIsReported)
{
    post_load_probe_arm();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) {
        // The loop counts from 0 and the probe from 1, so leaving the counter alone for i = 33 to
        // 35 stalls VBlanks #34 to #36. The write at i = 36 ends the stall at #37, which gets no
        // regular line because it is past 32 and no multiple of 15.
        if (i < 33 || i > 35)
            gp0_write_count += 1;
        post_load_probe_frame_end(0, 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::set<int> lines = probe_lines(err);
    EXPECT_TRUE(lines.count(34) && lines.count(35) && lines.count(36)) << "every stalled VBlank is printed";
    EXPECT_FALSE(lines.count(37));
    EXPECT_NE(err.find("post_load_probe STALL_END at #37 after 3 vblanks"), std::string::npos) << err;
    // The literal is split before the 3 because a hex escape takes in every hex digit that
    // follows, so \x97 and the 3 would otherwise be read as one escape.
    EXPECT_NE(err.find("post_load_probe stall_pcs (end): 0x00000000\xC3\x97"
                       "3\n"),
              std::string::npos)
        << err;
    // 40 of the 300 VBlanks are used so far. The remaining 260 are run down here with their output
    // swallowed, so that the probe is not still armed in a later test; the counter keeps moving to
    // avoid a new stall.
    while (post_load_probe_remaining() > 0) {
        testing::internal::CaptureStderr();
        gp0_write_count += 1;
        post_load_probe_frame_end(0, 1);
        testing::internal::GetCapturedStderr();
    }
}

// The receipt reads its variables once per process: each case runs in a fresh process.
TEST(OpenxrReceipt, AFailedStartupLoadRequestPublishesNotReadyOnceAndExistingPathsAreRefused)
{
    TempDir dir;
    const std::string receipt = dir.file("ready.json");
    // The slot text is not a number, so the first tick publishes the error. The receipt must still
    // say frame 5 after ticks 6 and 7, which shows that the later ticks did not write it again.
    ChildResult r = run_in_fresh_child(
        [] {
            openxr_ready_report_tick(5);
            openxr_ready_report_tick(6);
            openxr_ready_report_tick(7);
            return 0;
        },
        "", {"PSX_OPENXR_READY_FILE=" + receipt, "PSX_LOAD_SLOT=abc"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = test_read_file(receipt);
    EXPECT_EQ(text.rfind("{\"schema\":2,\"ready\":0,\"error\":\"state_load_request_invalid\",\"frame\":5,\"openxr\":{"
                         "\"session_generation\":0,",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(",\"savestate\":{\"generation\":"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');

    ChildResult again = run_in_fresh_child(
        [] {
            openxr_ready_report_tick(1);
            return 0;
        },
        "", {"PSX_OPENXR_READY_FILE=" + receipt, "PSX_LOAD_SLOT"});
    EXPECT_EQ(again.err, "kivrel: refusing existing OpenXR readiness path '" + receipt + "'\n");
    EXPECT_EQ(test_read_file(receipt), text) << "an existing file is never replaced";

    // With neither a failed request nor an OpenXR session, the ticks write no file and print
    // nothing, so a missing receipt means not ready yet rather than failed.
    ChildResult fine = run_in_fresh_child(
        [] {
            openxr_ready_report_tick(1);
            openxr_ready_report_tick(2);
            return 0;
        },
        "", {"PSX_OPENXR_READY_FILE=" + dir.file("none.json"), "PSX_LOAD_SLOT"});
    EXPECT_EQ(fine.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.json"))) << "without an OpenXR session nothing is ready";
}

}  // namespace

TEST(OpenxrReceipt, LoadRequestIdsSkipZeroWhenTheyWrap)
{
    // The request and the generation are globals, so both are copied here and put back at the end.
    // The checks in between are EXPECTs, which do not leave the test early and skip the restore.
    OpenxrReadyLoadRequest saved = g_openxr_ready_load_request;
    const u64 saved_generation = g_openxr_ready_execution_generation;
    g_openxr_ready_execution_generation = 5;
    // The largest id plus one wraps to 0, which is skipped, so the next request gets 1 and the one
    // after it 2.
    g_openxr_ready_load_request.id = ~0ull;
    openxr_ready_record_load_request(3, "state_load_request_refused");
    EXPECT_EQ(g_openxr_ready_load_request.id, 1u);
    EXPECT_EQ(g_openxr_ready_load_request.execution_generation, 5u);
    EXPECT_EQ(g_openxr_ready_load_request.slot, 3);
    EXPECT_STREQ(g_openxr_ready_load_request.error, "state_load_request_refused");
    // A null error is recorded as an empty string, so the text of the request before it does not
    // linger.
    openxr_ready_record_load_request(-1, nullptr);
    EXPECT_EQ(g_openxr_ready_load_request.id, 2u);
    EXPECT_STREQ(g_openxr_ready_load_request.error, "");
    g_openxr_ready_load_request = saved;
    g_openxr_ready_execution_generation = saved_generation;
}
