// Present telemetry: which presents leave an interval, how the window and the percentiles pick their
// values, and that a reader never sees a torn copy while the presenter writes.
// The telemetry is the program's own, from its start to its end: each test runs in a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "framegen/video_telemetry.h"
#include "support/child_run.h"
#include "support/json_query.h"

namespace KV_TEST_FILE {

// Presents at `t`, `t + step`, ... and returns the time after the last.
u64 present_every(u64 t, u64 step, int count)
{
    for (int i = 0; i < count; ++i, t += step)
        psx_video_telemetry_present_at(true, t);
    return t;
}

VideoCadence cadence(int window_ms = 0, int reset_after = 0)
{
    VideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset_after, &c);
    return c;
}

TEST(VideoTelemetry, OnlyTheSecondSuccessfulPresentLeavesAnIntervalAndFailuresCountAsErrors)
{
    if (!test_in_fresh_process())
        return;
    VideoTelemetrySnapshot s;
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.status_available, 0u);
    EXPECT_EQ(s.geometry_valid, 0u);

    psx_video_telemetry_present_at(false, 1000);
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.status_available, 1u);
    EXPECT_EQ(s.errors, 1u);
    EXPECT_EQ(s.presents, 0u);
    EXPECT_EQ(cadence().swaps, 0u);

    psx_video_telemetry_present_at(true, 2000);
    EXPECT_EQ(cadence().swaps, 0u);
    psx_video_telemetry_present_at(false, 2500);  // a failed swap between two good ones records nothing
    psx_video_telemetry_present_at(true, 3000);
    VideoCadence c = cadence();
    EXPECT_EQ(c.valid, 1u);
    EXPECT_EQ(c.swaps, 1u);
    EXPECT_EQ(c.max_us, 1000u);

    // A reset request hands out the current data; the next present empties the ring without an interval.
    c = cadence(0, 1);
    EXPECT_EQ(c.swaps, 1u);
    c = cadence();
    EXPECT_EQ(c.valid, 1u);
    EXPECT_EQ(c.swaps, 0u);
    psx_video_telemetry_present_at(true, 4000);
    EXPECT_EQ(cadence().swaps, 0u);
    psx_video_telemetry_present_at(true, 5000);
    EXPECT_EQ(cadence().swaps, 1u);

    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.presents, 4u);
    EXPECT_EQ(s.errors, 2u);
}

TEST(VideoTelemetry, TheWindowStopsBeforeTheIntervalThatWouldExceedIt)
{
    if (!test_in_fresh_process())
        return;
    present_every(1, 16667, 121);
    EXPECT_EQ(cadence(1000).swaps, 59u);  // 60 intervals are 1,000,020 us
    EXPECT_EQ(cadence(0).swaps, 120u);
    EXPECT_EQ(cadence(-5).swaps, 120u);
    const VideoCadence c = cadence(1000);
    EXPECT_EQ(c.mean_us, 16667u);
    EXPECT_NEAR(c.fps, 59.998, 0.001);
    EXPECT_NEAR(c.span_ms, 983.353, 1e-9);
}

TEST(VideoTelemetry, PercentilesAndHitchesFollowTheSortedIntervals)
{
    if (!test_in_fresh_process())
        return;
    struct Case {
        int n;
        u32 p50, p95, p99;
    };
    // Intervals 1..n ms in a shuffled order: the k-th smallest is (k + 1) ms.
    const Case cases[] = {{10, 6000, 9000, 9000}, {101, 51000, 96000, 100000}};
    for (const Case& k : cases) {
        cadence(0, 1);
        u64 t = 1000000;
        psx_video_telemetry_present_at(true, t);
        for (int i = 0; i < k.n; ++i) {
            const int v = (i * 7) % k.n + 1;  // 7 is coprime with 10 and 101
            t += static_cast<u64>(v) * 1000;
            psx_video_telemetry_present_at(true, t);
        }
        const VideoCadence c = cadence();
        EXPECT_EQ(c.swaps, static_cast<u32>(k.n)) << k.n;
        EXPECT_EQ(c.p50_us, k.p50) << k.n;
        EXPECT_EQ(c.p95_us, k.p95) << k.n;
        EXPECT_EQ(c.p99_us, k.p99) << k.n;
        EXPECT_EQ(c.max_us, static_cast<u32>(k.n) * 1000) << k.n;
    }

    // Exactly one and a half medians is no hitch; one microsecond more is.
    cadence(0, 1);
    u64 t = present_every(10, 10000, 6);
    psx_video_telemetry_present_at(true, t - 10000 + 15000);
    EXPECT_EQ(cadence().hitches, 0u);
    t = t - 10000 + 15000;
    psx_video_telemetry_present_at(true, t + 15001);
    EXPECT_EQ(cadence().hitches, 1u);
}

TEST(VideoTelemetry, TheRingKeepsTheNewest4096AndSaturatesLongIntervals)
{
    if (!test_in_fresh_process())
        return;
    u64 t = present_every(0, 1000, 4097);
    t = present_every(t, 2000, 10);
    const VideoCadence c = cadence();
    EXPECT_EQ(c.swaps, 4096u);
    EXPECT_EQ(c.max_us, 2000u);
    EXPECT_EQ(c.mean_us, (4087u * 1000 + 9 * 2000) / 4096);
    psx_video_telemetry_present_at(true, t + 0x1'0000'0000ull * 2);
    EXPECT_EQ(cadence().max_us, 0xFFFFFFFFu);
    // A clock that went back records nothing.
    psx_video_telemetry_present_at(true, 5);
    EXPECT_EQ(cadence().swaps, 4096u);
}

TEST(VideoTelemetry, TheCadenceJsonParsesAndTheSnapshotCarriesTheGeometry)
{
    if (!test_in_fresh_process())
        return;
    present_every(100, 16000, 4);
    char text[512];
    const int n = psx_video_telemetry_cadence_json(1000, 0, text, sizeof text);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, static_cast<int>(sizeof text));
    EXPECT_EQ(json_query_text("{" + std::string(text) + "}",
                              "[d['valid'], d['measurement'], d['swaps'], d['p50_us'], d['hitches'], d['fps']]"),
              "[True, 'host_api_completion', 3, 16000, 0, 62.5]");
    // A too-small buffer still reports the whole length.
    char small[8];
    EXPECT_EQ(psx_video_telemetry_cadence_json(1000, 0, small, sizeof small), n);

    psx_video_telemetry_compose(2, 3, 960, 720, 1280, 720, 320, 240);
    VideoTelemetrySnapshot s;
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.geometry_valid, 1u);
    EXPECT_EQ(s.path, 2);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.first_w, 960);
    EXPECT_EQ(s.output_w, 1280);
    EXPECT_EQ(s.output_h, 720);
    EXPECT_EQ(s.second_h, 240);
    psx_video_telemetry_cadence(0, 0, nullptr);
    psx_video_telemetry_snapshot(nullptr);
}

// Under the thread sanitizer this is the check that readers and the presenter share no plain word.
TEST(VideoTelemetry, ReadersSeeConsistentCopiesWhileThePresenterWrites)
{
    if (!test_in_fresh_process())
        return;
    std::atomic<bool> done{false};
    std::thread presenter([&] {
        u64 t = 0;
        for (int i = 0; i < 100000; ++i) {
            psx_video_telemetry_compose(2, i, i, i, i, i, i, i);
            t += 1000;
            psx_video_telemetry_present_at(true, t);
        }
        done = true;
    });
    u64 valid_reads = 0;
    while (!done) {
        VideoCadence c;
        psx_video_telemetry_cadence(0, 0, &c);
        if (c.valid && c.swaps) {
            ++valid_reads;
            EXPECT_EQ(c.max_us, 1000u);
            EXPECT_EQ(c.p50_us, 1000u);
        }
        VideoTelemetrySnapshot s;
        psx_video_telemetry_snapshot(&s);
        if (s.geometry_valid) {
            EXPECT_EQ(s.scale, s.first_w);
            EXPECT_EQ(s.scale, s.second_h);
        }
    }
    presenter.join();
    VideoTelemetrySnapshot s;
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.presents, 100000u);
    EXPECT_EQ(s.scale, 99999);
    EXPECT_EQ(cadence().swaps, 4096u);
}

}  // namespace KV_TEST_FILE
