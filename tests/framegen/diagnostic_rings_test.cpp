// The debug server's look back: the present-image ring (thumbnails of the presented images, reduced and
// packed to 16 bits, 600 kept) and the GPU timeline (the last 32,768 events, noted from two threads).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_count.h"
#include "core/service_framegen.h"
#include "framegen/gpu_timeline.h"
#include "psx_cycles.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

// The ring's own allocations, counted, and refused on request.
struct Blocks {
    static inline int made;
    static inline bool refuse;
    static void* allocate(size_t bytes)
    {
        // The count goes up before the refusal is looked at, so a refused request counts too. The
        // test of a block that cannot be allocated needs this to show that there was one attempt.
        made++;
        return refuse ? nullptr : std::calloc(1, bytes);
    }
};

// The ring is one per process, not one per fixture. Every test therefore starts from a reset ring
// with the counting allocator in place, and TearDown resets it again before the default allocator
// returns.
class PresentImageRing : public testing::Test {
protected:
    void SetUp() override
    {
        Blocks::made = 0;
        Blocks::refuse = false;
        present_image_ring_reset();
        present_image_ring_set_allocator(Blocks::allocate);
    }
    void TearDown() override
    {
        present_image_ring_reset();
        present_image_ring_set_allocator(nullptr);
    }
    // A reduced image of `width` columns and 120 rows, every pixel (r, g, b), rows packed.
    void push_plain(int frame, int width, u8 r = 10, u8 g = 20, u8 b = 30)
    {
        // A width of 0 or below still gets a buffer one column wide, so the pointer passed on is
        // valid and the push can only be refused for its width.
        std::vector<u8> px(static_cast<size_t>(width > 0 ? width : 1) * kPresentImageRingHeight * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = r;
            px[i + 1] = g;
            px[i + 2] = b;
        }
        // The stride is in bytes here, four to a pixel, and the closing 0 says the first row in
        // memory is the top one.
        present_image_ring_push(frame, px.data(), width, width * 4, 0);
    }
    // The thumbnail of `frame` as RGB, or empty.
    std::vector<u8> rgb_of(int frame, int* width = nullptr)
    {
        // The getter hands over a buffer that the caller must release with free. The pixels are
        // copied out first, and a frame that is not kept returns early with `width` untouched.
        u8* rgb = nullptr;
        int w = 0, h = 0;
        if (!present_image_ring_get_rgb(frame, &rgb, &w, &h))
            return {};
        EXPECT_EQ(h, kPresentImageRingHeight);
        std::vector<u8> out(rgb, rgb + static_cast<size_t>(w) * h * 3);
        std::free(rgb);
        if (width)
            *width = w;
        return out;
    }
    // Members are constructed before SetUp runs and destroyed after TearDown, so both resets
    // happen while this object still governs the variable.
    ScopedEnv env{"PSX_PRESENT_IMAGE_RING", nullptr};
};

TEST(PresentImageRingWidth, IsTheRoundedWidthAt120RowsWithin1To720)
{
    // The width is w x 120 / h, rounded and then clamped: 640 x 120 / 480 = 160, 4000 x 120 / 100
    // = 4800 is cut to 720, 0.12 is raised to 1, and 160.5 rounds up to 161. A side of zero or
    // less gives 0, which a push refuses.
    const struct {
        int w, h, want;
    } cases[] = {{640, 480, 160}, {4000, 100, 720}, {1, 1000, 1}, {321, 240, 161},
                 {0, 480, 0},     {640, 0, 0},      {-5, 480, 0}, {640, -1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.want) << c.w << " x " << c.h;
}

TEST_F(PresentImageRing, QueriesAloneAllocateNothingAndTheFirstPushAllocatesOnce)
{
    EXPECT_EQ(present_image_ring_accepting(), 1);
    // Starting from 9 shows that an empty ring writes zeros to all three outputs instead of
    // leaving them alone.
    u32 lo = 9, hi = 9, n = 9;
    EXPECT_EQ(present_image_ring_span(&lo, &hi, &n), 0u);
    EXPECT_EQ(lo + hi + n, 0u);
    EXPECT_TRUE(rgb_of(0).empty());
    EXPECT_EQ(Blocks::made, 0) << "accepting and the readers allocate nothing";
    push_plain(5, 160);
    push_plain(6, 160);
    EXPECT_EQ(Blocks::made, 1);
    EXPECT_EQ(present_image_ring_span(&lo, &hi, &n), 2u);
    EXPECT_EQ(lo, 5u);
    EXPECT_EQ(hi, 6u);
}

TEST_F(PresentImageRing, RefusedPushesStoreNothingAndTakeNoSequence)
{
    // 721 is one past the widest thumbnail and 0 is below the narrowest. All six refusals come
    // before the block is allocated, which is why the count is still 0 afterwards.
    push_plain(1, 721);
    push_plain(1, 0);
    present_image_ring_push(1, nullptr, 160, 640, 0);
    present_image_ring_push_argb(1, nullptr, 640, 480, 640);
    // One real pixel is enough: with a valid pointer, only the zero width or height can cause the
    // refusal, and nothing may be read through it.
    const u32 pixel = 0;
    present_image_ring_push_argb(1, &pixel, 0, 480, 640);
    present_image_ring_push_argb(1, &pixel, 1, 0, 1);
    EXPECT_EQ(present_image_ring_span(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(Blocks::made, 0);
    push_plain(2, 720);
    u32 lo = 0, hi = 0;
    // The return value is the newest sequence number, not a count of kept images; the test with
    // 601 pushes tells the two apart.
    EXPECT_EQ(present_image_ring_sequence_span(&lo, &hi), 1u) << "the first stored push is sequence 1";
    u8* rgb = nullptr;
    int w = 0, h = 0;
    u32 frame = 0;
    ASSERT_EQ(present_image_ring_get_sequence_rgb(1, &rgb, &w, &h, &frame), 1);
    std::free(rgb);
    EXPECT_EQ(frame, 2u);
    EXPECT_EQ(w, 720);

    present_image_ring_set_frozen(1);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    // Frame 3 is lost for good: thawing the ring does not bring it back, and the span still holds
    // just frame 2.
    push_plain(3, 100);
    present_image_ring_set_frozen(0);
    EXPECT_EQ(present_image_ring_span(nullptr, nullptr, nullptr), 1u) << "a frozen ring took nothing";
    // Frame 2 is in the ring, so the 0 comes from the null output pointer alone.
    EXPECT_EQ(present_image_ring_get_rgb(2, nullptr, &w, &h), 0);
}

TEST_F(PresentImageRing, The601stPushOverwritesTheOldest)
{
    // With 600 slots, push 601 lands in the slot of frame 1, which leaves frames 2 to 601. The
    // narrow width only keeps the loop quick.
    for (int f = 1; f <= 601; f++)
        push_plain(f, 8);
    u32 lo = 0, hi = 0, n = 0;
    EXPECT_EQ(present_image_ring_span(&lo, &hi, &n), 600u);
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 601u);
    EXPECT_TRUE(rgb_of(1).empty()) << "frame 1 was overwritten";
    EXPECT_FALSE(rgb_of(601).empty());
    // The sequence goes on counting past the capacity: 601 is the newest and 2 the oldest still
    // kept, while the frame span reports 600 images.
    EXPECT_EQ(present_image_ring_sequence_span(&lo, &hi), 601u);
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(Blocks::made, 1);
}

TEST_F(PresentImageRing, SwitchedOffByTheEnvironmentItTakesAndAllocatesNothing)
{
    // SetUp has already reset the ring, so the variable has to be looked up after a reset, not
    // during it, for this to take effect.
    env.set("PSX_PRESENT_IMAGE_RING", "0");
    EXPECT_EQ(present_image_ring_accepting(), 0);
    push_plain(1, 160);
    EXPECT_EQ(present_image_ring_span(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(Blocks::made, 0);
    EXPECT_EQ(g_present_image_ring_open, 0) << "the presents stop offering pictures";
    present_image_ring_reset();
    EXPECT_EQ(g_present_image_ring_open, 0) << "at start-up no reader keeps the history";
    // The variable is still "0" here. The flag only tells the presents to offer pictures again;
    // whether one is taken is decided when the ring is next asked.
    present_image_ring_keep_history(1);
    EXPECT_EQ(g_present_image_ring_open, 1) << "a reader's ring is asked again";
}

TEST_F(PresentImageRing, AReadersLeaseKeepsTheHistoryUntilItRunsOut)
{
    // A minute is far longer than the test runs, so this lease cannot lapse between the two
    // checks.
    present_image_ring_keep_history_for(60000);
    EXPECT_EQ(g_present_image_ring_open, 1);
    EXPECT_EQ(present_image_ring_accepting(), 1) << "within the lease";
    // The newer lease replaces the one of 60 s even though it ends sooner. The sleep lasts at
    // least 5 ms, which outlives it.
    present_image_ring_keep_history_for(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(present_image_ring_accepting(), 0) << "the lease ran out";
    EXPECT_EQ(g_present_image_ring_open, 0) << "the presents stop reading back";
    present_image_ring_keep_history(1);
    EXPECT_EQ(present_image_ring_accepting(), 1) << "a reader that keeps it without a lease keeps it";
}

TEST_F(PresentImageRing, ABlockThatCannotBeAllocatedSwitchesTheRingOffWithOneLine)
{
    Blocks::refuse = true;
    testing::internal::CaptureStderr();
    push_plain(1, 160);
    push_plain(2, 160);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Blocks::made, 1) << "no retry each frame";
    // The whole captured text is compared, so a second line from the second push would fail. 600
    // thumbnails of 720 x 120 pixels at 2 bytes make 103,680,000 bytes, 98.9 MiB, printed without
    // the fraction.
    EXPECT_EQ(err, "kivrel: present-image ring off: its 98 MiB could not be allocated\n");
    EXPECT_EQ(present_image_ring_accepting(), 0);
    EXPECT_EQ(present_image_ring_span(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(g_present_image_ring_open, 0) << "the presents stop offering pictures";
}

TEST_F(PresentImageRing, PixelsArePackedTo16BitsAndComeBackWithoutTheirLowBits)
{
    // Red and blue keep 5 bits and green 6: 255 >> 3 = 31 comes back as 31 << 3 = 248, and 255 >>
    // 2 = 63 as 63 << 2 = 252.
    push_plain(1, 2, 255, 255, 255);
    int w = 0;
    const std::vector<u8> white = rgb_of(1, &w);
    ASSERT_EQ(w, 2);
    EXPECT_EQ(white[0], 248);
    EXPECT_EQ(white[1], 252);
    EXPECT_EQ(white[2], 248);

    // Bottom up: the thumbnail's first row is the source's last.
    std::vector<u8> px(1 * kPresentImageRingHeight * 4, 0);
    px[(kPresentImageRingHeight - 1) * 4] = 0xFF;  // red in the last row
    // The same bytes go in twice and only the last argument differs: 1 flips the rows, so red
    // comes out on top, and 0 leaves it at the bottom.
    present_image_ring_push(2, px.data(), 1, 4, 1);
    present_image_ring_push(3, px.data(), 1, 4, 0);
    EXPECT_EQ(rgb_of(2)[0], 248);
    EXPECT_EQ(rgb_of(3)[0], 0);
    EXPECT_EQ(rgb_of(3)[(kPresentImageRingHeight - 1) * 3], 248);
}

TEST_F(PresentImageRing, AFullImageIsReducedByABoxFilter)
{
    // 480 x 240 in rows of 500 pixels: each thumbnail pixel averages two columns and two rows.
    const int w = 480, h = 240, step = 500;
    // The 20 pixels past the width in each row stay white. Reading them, or stepping by the width
    // instead of the row length, would lift the averages checked below.
    std::vector<u32> px(static_cast<size_t>(step) * h, 0xFFFFFFFF);
    // Each 2 x 2 box holds red 0 and 100, mean 50, packed as 50 >> 3 = 6 and read back as 48.
    // Green 0 and 200 average 100, and blue is 40 throughout; both survive packing unchanged.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[y * step + x] = 0xFF000000u | (x % 2 ? 100u : 0u) << 16 | (y % 2 ? 200u : 0u) << 8 | 40u;
    // The step of this call counts pixels, unlike the byte stride of `present_image_ring_push`.
    present_image_ring_push_argb(7, px.data(), w, h, step);
    int tw = 0;
    const std::vector<u8> rgb = rgb_of(7, &tw);
    ASSERT_EQ(tw, 240);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_EQ(rgb[i], 48) << "red 50, packed to 5 bits";
        ASSERT_EQ(rgb[i + 1], 100);
        ASSERT_EQ(rgb[i + 2], 40);
    }

    // A bottom-up image, as GL reads a window, given by its top row with a negative step: the same
    // thumbnail as the image stored top row first.
    std::vector<u32> top_down(static_cast<size_t>(w) * h), bottom_up(top_down.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Red carries the row number and green the column, so a picture flipped either way
            // could not pass for the right one.
            const u32 p = 0xFF000000u | static_cast<u32>(y) << 16 | static_cast<u32>(x % 256) << 8 | 7u;
            top_down[static_cast<size_t>(y) * w + x] = p;
            bottom_up[static_cast<size_t>(h - 1 - y) * w + x] = p;
        }
    present_image_ring_push_argb(8, top_down.data(), w, h, w);
    // The pointer is to the start of the last stored row, which is the top of the picture, and
    // each step of -w goes back one row in memory.
    present_image_ring_push_argb(9, bottom_up.data() + static_cast<size_t>(h - 1) * w, w, h, -w);
    const std::vector<u8> first = rgb_of(8), second = rgb_of(9);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    // The top thumbnail row averages red 0 and 1, the bottom one 238 and 239, so equal ends would
    // mean the rows were not told apart.
    EXPECT_NE(first[0], first[(kPresentImageRingHeight - 1) * tw * 3]) << "the rows differ, top to bottom";
}

TEST(GpuTimeline, KeepsTheLast32768EventsWithTheirCycleAndFrame)
{
    gpu_timeline_set_frozen(0);
    frame_count_set(77);
    psx_cycle_count = 123456;
    // The timeline is shared by all tests of the process, so positions are taken relative to the
    // total, which is also the sequence number of the next note.
    const u64 start = gpu_timeline_total();
    gpu_timeline_note(GPU_TL_FILL, 0x00100020, 0xFFFFFFFF);
    EXPECT_EQ(gpu_timeline_total(), start + 1);
    GpuTimelineEvent e{};
    ASSERT_EQ(gpu_timeline_get(start, &e), 1);
    EXPECT_EQ(e.cycle, 123456u);
    EXPECT_EQ(e.frame, 77u);
    EXPECT_EQ(e.value, 0x00100020);
    EXPECT_EQ(e.value2, -1);
    EXPECT_EQ(e.kind, GPU_TL_FILL);
    EXPECT_EQ(gpu_timeline_get(start + 1, &e), 0) << "not yet noted";
    EXPECT_EQ(gpu_timeline_get(start, nullptr), 0);

    // A full ring's worth of notes pushes out the fill event at `start`; the oldest one left is
    // `start + 1`, which equals the total less the capacity.
    for (u32 i = 0; i < kGpuTimelineKept; i++)
        gpu_timeline_note(GPU_TL_VBLANK, i, 0);
    const u64 total = gpu_timeline_total();
    EXPECT_EQ(gpu_timeline_get(total - kGpuTimelineKept, &e), 1);
    EXPECT_EQ(gpu_timeline_get(total - kGpuTimelineKept - 1, &e), 0) << "overwritten";

    gpu_timeline_set_frozen(1);
    gpu_timeline_note(GPU_TL_VBLANK, 1, 0);
    EXPECT_EQ(gpu_timeline_total(), total) << "a frozen timeline keeps its total";
    gpu_timeline_set_frozen(0);
    // This note gets the sequence number `total`, so freezing leaves no gap in the numbering.
    gpu_timeline_note(GPU_TL_DRAW_AREA, 5, 6);
    ASSERT_EQ(gpu_timeline_get(total, &e), 1);
    EXPECT_EQ(e.kind, GPU_TL_DRAW_AREA) << "the frozen note was dropped, not queued";
    frame_count_set(0);
}

// Once the VBlank has named the emulation thread, a note from another thread takes that thread's latest
// cycle and never reads the counter the emulation thread is moving.
TEST(GpuTimeline, ANoteFromAnotherThreadTakesTheEmulationThreadsLatestCycle)
{
    gpu_timeline_set_frozen(0);
    psx_cycle_count = 1000;
    // The VBlank note names this thread as the emulation thread and records cycle 1000. The
    // counter then moves to 5000 without a note, so the two sources of a cycle can be told apart.
    gpu_timeline_note(GPU_TL_VBLANK, 0, 0);
    psx_cycle_count = 5000;
    const u64 start = gpu_timeline_total();
    // Joining before the next note fixes the order, the present at `start` and the draw area after
    // it, and keeps the threads from touching the counter together.
    std::thread([] { gpu_timeline_note(GPU_TL_PRESENT, 2, 0); }).join();
    gpu_timeline_note(GPU_TL_DRAW_AREA, 1, 2);
    GpuTimelineEvent e{};
    ASSERT_EQ(gpu_timeline_get(start, &e), 1);
    EXPECT_EQ(e.kind, GPU_TL_PRESENT);
    EXPECT_EQ(e.cycle, 1000u) << "the render thread's present";
    ASSERT_EQ(gpu_timeline_get(start + 1, &e), 1);
    EXPECT_EQ(e.cycle, 5000u) << "the emulation thread reads its counter";
    psx_cycle_count = 0;
}

// A thread that replays the emulation's work may present before any VBlank has named the emulation
// thread: its notes still take the latest noted cycle, never the counter, until it stops replaying.
TEST(GpuTimeline, AReplayThreadsNoteTakesTheLatestNotedCycleBeforeAnyVBlank)
{
    gpu_timeline_set_frozen(0);
    psx_cycle_count = 2000;
    gpu_timeline_note(GPU_TL_DRAW_AREA, 0, 0);
    psx_cycle_count = 7000;
    const u64 start = gpu_timeline_total();
    std::thread([] {
        // The mark is set and taken back by the replaying thread itself, around its note.
        gpu_timeline_set_replay_thread(1);
        gpu_timeline_note(GPU_TL_PRESENT, 1, 0);
        gpu_timeline_set_replay_thread(0);
    }).join();
    GpuTimelineEvent e{};
    ASSERT_EQ(gpu_timeline_get(start, &e), 1);
    EXPECT_EQ(e.kind, GPU_TL_PRESENT);
    EXPECT_EQ(e.cycle, 2000u) << "the replayed present takes the last noted cycle";
    psx_cycle_count = 0;
}

TEST(GpuTimeline, KindsHaveTheirNames)
{
    const char* const names[] = {"?",      "vblank",  "disp_start",   "draw_area",    "ll_start",
                                 "ll_end", "present", "present_skip", "disp_capture", "fill"};
    for (u8 kind = 0; kind < 10; kind++)
        EXPECT_STREQ(gpu_timeline_kind_name(kind), names[kind]);
    EXPECT_STREQ(gpu_timeline_kind_name(10), "?");
    EXPECT_STREQ(gpu_timeline_kind_name(255), "?");
}

// The emulation thread and the render thread note while the debug server reads: every note gets a slot
// of its own, and each writer's events stay in its order.
TEST(GpuTimeline, TwoWritersAndAReaderShareTheRing)
{
    gpu_timeline_set_frozen(0);
    // Two writers make 24,000 events, fewer than the 32,768 kept, so none is overwritten and all
    // can be checked once the threads have ended.
    constexpr u32 kEach = 12000;
    const u64 start = gpu_timeline_total();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        GpuTimelineEvent e;
        while (!done.load()) {
            const u64 total = gpu_timeline_total();
            // A total of 0 would wrap round in `total - 1`. The event read is not checked: the
            // reader is there to read the newest slot while writers are busy.
            if (total > 0)
                gpu_timeline_get(total - 1, &e);
        }
    });
    const auto write = [](u32 who) {
        for (u32 i = 0; i < kEach; i++)
            gpu_timeline_note(GPU_TL_LIST_START, who, i);
    };
    std::thread a(write, 1), b(write, 2);
    a.join();
    b.join();
    // The reader is stopped only after both writers have ended, so it overlaps with all of their
    // notes.
    done = true;
    reader.join();
    ASSERT_EQ(gpu_timeline_total(), start + 2 * kEach);
    // Indexed by the writer's number, 1 or 2. The two may interleave in any way, but each one's
    // own counter must rise by one from event to event; a lost or doubled slot breaks the run.
    u32 next[3] = {0, 0, 0};
    for (u64 seq = start; seq < start + 2 * kEach; seq++) {
        GpuTimelineEvent e{};
        ASSERT_EQ(gpu_timeline_get(seq, &e), 1);
        ASSERT_TRUE(e.value == 1 || e.value == 2) << seq;
        ASSERT_EQ(static_cast<u32>(e.value2), next[e.value]) << "writer " << e.value;
        next[e.value]++;
    }
    EXPECT_EQ(next[1], kEach);
    EXPECT_EQ(next[2], kEach);
}

}  // namespace KV_TEST_FILE
