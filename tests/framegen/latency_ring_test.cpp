// The latency ring: which marks land on which frame, what the summary measures, and how the dump and the
// summary skip frames the ring no longer holds. Every JSON text is parsed as an outside tool would.
// The ring is the program's own, from its start to its end: each test runs in a fresh process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framegen/latency_ring.h"
#include "support/child_run.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

std::string summary(int window)
{
    std::vector<char> buffer(8192);
    const int n = latency_ring_summary_json(buffer.data(), buffer.size(), window);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<int>(buffer.size()));
    return std::string(buffer.data());
}

std::string dump(int count, size_t size = 1 << 20)
{
    std::vector<char> buffer(size);
    const int n = latency_ring_dump_json(buffer.data(), buffer.size(), count);
    EXPECT_EQ(static_cast<size_t>(n), std::string(buffer.data()).size());
    return std::string(buffer.data());
}

void full_frame()
{
    latency_ring_frame_begin();
    latency_ring_mark(LATENCY_MARK_PACED);
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    latency_ring_mark(LATENCY_MARK_SWAP_END);
}

TEST(LatencyRing, MarksBeforeAnyFrameOrOutsideOneToThreeDoNothing)
{
    if (!test_in_fresh_process())
        return;
    latency_ring_mark(LATENCY_MARK_PACED);
    latency_ring_restamp_input();
    EXPECT_EQ(dump(0), "[]");
    EXPECT_EQ(json_query_text(summary(0), "[d['frames'], d['backend'], d['input_to_paced']['n']]"), "[0, '?', 0]");

    latency_ring_frame_begin();
    latency_ring_mark(0);
    latency_ring_mark(4);
    latency_ring_mark(-1);
    EXPECT_EQ(
        json_query_text(dump(0), "[d[0]['f'], d[0]['input'], d[0]['paced'], d[0]['swap_begin'], d[0]['swap_end']]"),
        "[0, 0.0, -1.0, -1.0, -1.0]");
    latency_ring_mark(LATENCY_MARK_SWAP_END);
    EXPECT_EQ(json_query_text(dump(0), "[d[0]['paced'], d[0]['swap_end'] >= 0]"), "[-1.0, True]");
}

TEST(LatencyRing, TheSummaryMeasuresEachStatisticFromItsTwoStamps)
{
    if (!test_in_fresh_process())
        return;
    latency_ring_set_backend("opengl-with-a-long-name");
    latency_ring_set_present_mode(2);
    latency_ring_set_backend(nullptr);
    for (int i = 0; i < 10; ++i)
        full_frame();
    latency_ring_frame_begin();  // only input: counted in frame_period, nowhere else
    const std::string s = summary(0);
    EXPECT_EQ(json_query_text(s, "[d['backend'], d['present_mode'], d['frames']]"), "['opengl-with-a-l', 2, 11]");
    EXPECT_EQ(
        json_query_text(s, "[d[k]['n'] for k in ('frame_period', 'input_to_swap', 'swap_block', 'input_to_paced')]"),
        "[10, 10, 10, 10]");
    EXPECT_EQ(
        json_query_text(s, "all(0 <= d[k]['min_us'] <= d[k]['p50_us'] <= d[k]['p95_us'] <= d[k]['max_us'] for k in d "
                           "if isinstance(d[k], dict))"),
        "True");
    // A window of 3 takes the newest three frames; the oldest of them still finds its predecessor.
    EXPECT_EQ(json_query_text(summary(3), "[d['frame_period']['n'], d['input_to_swap']['n']]"), "[3, 2]");
}

TEST(LatencyRing, FramesTheRingNoLongerHoldsAreSkipped)
{
    if (!test_in_fresh_process())
        return;
    for (int i = 0; i < 4100; ++i)
        full_frame();
    // The newest 5000 asked for: 4096 are held, from frame 4.
    const std::string d = dump(5000);
    EXPECT_EQ(d.rfind("[{\"f\":4,", 0), 0u) << d.substr(0, 40);
    EXPECT_EQ(json_query_text(d, "[len(d), d[0]['f'], d[0]['input'], d[-1]['f']]"), "[4096, 4, 0.0, 4099]");
    const std::string s = summary(5000);
    // Frame 4's predecessor is gone, so the frame period has one sample fewer.
    EXPECT_EQ(json_query_text(s, "[d['frames'], d['frame_period']['n'], d['swap_block']['n']]"), "[4100, 4095, 4096]");

    // The default dump is the newest 120.
    EXPECT_EQ(json_query_text(dump(0), "[len(d), d[0]['f']]"), "[120, 3980]");
}

TEST(LatencyRing, ADumpStopsEarlyInASmallBufferAndStillParses)
{
    if (!test_in_fresh_process())
        return;
    for (int i = 0; i < 50; ++i)
        full_frame();
    const std::string d = dump(50, 600);
    EXPECT_LT(d.size(), 600u);
    const std::string n = json_query_text(d, "len(d)");
    EXPECT_GE(std::stoi(n), 1);
    EXPECT_LT(std::stoi(n), 50);
    char tiny[2];
    EXPECT_EQ(latency_ring_dump_json(tiny, sizeof tiny, 10), 0);
    // The summary reports its full length even when cut.
    char small[16];
    EXPECT_EQ(latency_ring_summary_json(small, sizeof small, 0), static_cast<int>(summary(0).size()));
    EXPECT_EQ(latency_ring_summary_json(nullptr, 0, 0), static_cast<int>(summary(0).size()));
}

}  // namespace KV_TEST_FILE
