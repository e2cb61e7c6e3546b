// The host timeline: which spans are kept and for how long the ring holds them, the span kinds' names,
// the frame stamps with the process's page faults and bytes read, and the clock's origin at its first
// reading.
#include "debug/host_timeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/diag_rings.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace {

TEST(HostTimeline, ShortSpansAndSpansStartingLaterAreNotRecordedAndUseNoNumber)
{
    const struct {
        const char* rule;
        u64 duration;  // recorded as measured elsewhere
        bool kept;
    } cases[] = {
        {"49 us is under the floor", 49, false},
        {"50 us is kept", 50, true},
        {"0 us is not", 0, false},
        {"a duration past 32 bits is kept, capped", 0x1FFFFFFFFull, true},
    };
    for (const auto& c : cases) {
        const u64 before = host_span_total();
        host_span_record(HOST_SPAN_DISC_READ, 1234, c.duration, 99);
        ASSERT_EQ(host_span_total(), before + (c.kept ? 1 : 0)) << c.rule;
        HostSpan s{};
        EXPECT_EQ(host_span_get(before, &s), c.kept ? 1 : 0) << c.rule;
        if (c.kept) {
            EXPECT_EQ(s.start_us, 1234u);
            EXPECT_EQ(s.duration_us, c.duration > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(c.duration));
            EXPECT_EQ(s.extra, 99u);
            EXPECT_EQ(s.kind, HOST_SPAN_DISC_READ);
        }
    }
    const u64 before = host_span_total();
    host_span_end(HOST_SPAN_MOD_WORK, host_clock_us() + 60000000, 1);
    EXPECT_EQ(host_span_total(), before) << "a start after the end reading is a span of 0";
    const u64 start = host_span_begin();
    usleep(2000);
    host_span_end(HOST_SPAN_MOD_WORK, start, 2);
    ASSERT_EQ(host_span_total(), before + 1) << "2 ms measured by the span's own clock";
    HostSpan s{};
    ASSERT_EQ(host_span_get(before, &s), 1);
    EXPECT_GE(s.duration_us, 2000u);
    EXPECT_EQ(host_span_get(before, nullptr), 0) << "no output, no record";
    EXPECT_EQ(host_span_get(host_span_total(), &s), 0) << "not written yet";
}

TEST(HostTimeline, TheRingHoldsTheLast65536Spans)
{
    const u64 first = host_span_total();
    for (u64 i = 0; i < kHostSpanSlots + 1; ++i)
        host_span_record(HOST_SPAN_LAZY_LOAD, i, 50, static_cast<u32>(i));
    HostSpan s{};
    EXPECT_EQ(host_span_get(first, &s), 0) << "overwritten by the 65,537th";
    if (first == 0) {
        EXPECT_EQ(host_span_get(0, &s), 0);
    }
    ASSERT_EQ(host_span_get(first + 1, &s), 1) << "the oldest still held";
    EXPECT_EQ(s.extra, 1u);
    ASSERT_EQ(host_span_get(first + kHostSpanSlots, &s), 1);
    EXPECT_EQ(s.extra, static_cast<u32>(kHostSpanSlots));
}

TEST(HostTimeline, SpanKindsHaveTheirNames)
{
    const struct {
        unsigned kind;
        const char* name;
    } cases[] = {{HOST_SPAN_NONE, "none"},
                 {HOST_SPAN_AUTOCAPTURE_TICK, "autocapture_tick"},
                 {HOST_SPAN_CAPTURE_BEFORE_DMA, "capture_before_dma"},
                 {HOST_SPAN_AC_PREPARE_IMAGE, "ac_prepare_image"},
                 {HOST_SPAN_FRAME_PRESENT, "frame_present"},
                 {HOST_SPAN_DISC_READ, "disc_read"},
                 {17, "?"},
                 {0xFFFF, "?"}};
    for (const auto& c : cases)
        EXPECT_STREQ(host_span_kind_name(c.kind), c.name) << c.kind;
}

TEST(HostTimeline, StampsCarryTheFrameAndTheProcessCountersThatGrow)
{
    host_frame_stamp(41, 7, 9);
    const u64 seq = host_frame_stamp_total() - 1;
    u32 frame = 0, a = 0, b = 0, faults = 0, kib = 0;
    u64 time = 0;
    ASSERT_EQ(host_frame_stamp_get(seq, &frame, &time, &a, &b, &faults, &kib), 1);
    EXPECT_EQ(frame, 41u);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 9u);
    EXPECT_GT(faults, 0u);

    // A span ends on the thread that stamps frames, another on a thread of its own.
    const u64 spans = host_span_total();
    host_span_record(HOST_SPAN_FRAME_PRESENT, 1, 60, 0);
    std::thread([] { host_span_record(HOST_SPAN_DISC_READ, 1, 60, 0); }).join();
    HostSpan mine{}, other{};
    ASSERT_EQ(host_span_get(spans, &mine), 1);
    ASSERT_EQ(host_span_get(spans + 1, &other), 1);
    EXPECT_EQ(mine.frame, 41u) << "a span carries the last stamped frame";
    EXPECT_EQ(mine.on_emu_thread, 1);
    EXPECT_EQ(other.on_emu_thread, 0);

    // Read 4 MiB through the file system and touch 16 MiB of fresh memory.
    TempDir dir;
    const std::string path = dir.write("read_me.bin", std::vector<unsigned char>(4u << 20, 0x5A));
    ASSERT_EQ(test_read_file(path).size(), 4u << 20);
    std::vector<char> fresh(16u << 20);
    for (size_t i = 0; i < fresh.size(); i += 4096)
        fresh[i] = static_cast<char>(i);
    host_frame_stamp(42, 0, 0);
    u32 faults2 = 0, kib2 = 0;
    u64 time2 = 0;
    ASSERT_EQ(host_frame_stamp_get(host_frame_stamp_total() - 1, &frame, &time2, nullptr, nullptr, &faults2, &kib2), 1);
    EXPECT_EQ(frame, 42u);
    EXPECT_GE(time2, time);
    EXPECT_GT(faults2, faults) << "touching new pages faults them in";
    EXPECT_GE(kib2, kib + 4096) << "the 4 MiB read shows as read KiB";
    EXPECT_EQ(host_frame_stamp_get(host_frame_stamp_total(), &frame, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
        << "not stamped yet";
    EXPECT_EQ(host_frame_stamp_get(seq, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1)
        << "every output is optional";
}

// Without a debug server nothing reads the timeline: no span or stamp is kept, but spans still carry the
// frame once the histories are back on.
TEST(HostTimeline, WithTheHistoriesOffNothingIsKept)
{
    const u64 spans = host_span_total(), stamps = host_frame_stamp_total();
    debug_histories_set(false);
    host_frame_stamp(77, 1, 2);
    host_span_record(HOST_SPAN_DISC_READ, 1, 60, 0);
    debug_histories_set(true);
    EXPECT_EQ(host_span_total(), spans);
    EXPECT_EQ(host_frame_stamp_total(), stamps);
    host_span_record(HOST_SPAN_DISC_READ, 1, 60, 0);
    HostSpan span{};
    ASSERT_EQ(host_span_get(spans, &span), 1);
    EXPECT_EQ(span.frame, 77u);
}

TEST(HostTimeline, TheHostSamplerIsNotSupported)
{
    host_sampler_start();
    unsigned char record[16] = {};
    EXPECT_EQ(host_sampler_supported(), 0);
    EXPECT_EQ(host_sampler_image_base(), nullptr);
    EXPECT_EQ(host_sampler_seq(), 0u);
    EXPECT_EQ(host_sampler_get(0, record), 0);
}

// The first reading sets the origin: in a fresh process, where nothing has read the clock yet.
TEST(HostTimeline, TheFirstClockReadingIsZero)
{
    if (!test_in_fresh_process())
        return;
    EXPECT_EQ(host_clock_us(), 0u);
    usleep(3000);
    EXPECT_GE(host_clock_us(), 3000u) << "later readings are the microseconds since the first";
}

}  // namespace
