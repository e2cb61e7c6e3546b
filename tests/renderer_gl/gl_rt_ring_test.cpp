// The render ring and the present kit with fake callbacks: no GL. The fake context counts its holders,
// so a hand-over that lets two threads hold it at once fails the test that makes it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "renderer_gl/gl_present_kit.h"
#include "renderer_gl/gl_rt_ring.h"

namespace KV_TEST_FILE {

using namespace std::chrono_literals;

// A gate the render or present thread can be held at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // reached records that a thread has arrived at pass(), whether or not the gate then held it.
    bool closed = false, reached = false;

    // Clears reached as well, so that a reused gate makes wait_reached() wait for a new arrival
    // and not return on one left from an earlier round.
    void close()
    {
        std::lock_guard<std::mutex> g(m);
        closed = true;
        reached = false;
    }
    void open()
    {
        std::lock_guard<std::mutex> g(m);
        closed = false;
        cv.notify_all();
    }
    // Announces the arrival before it waits, so wait_reached() returns while the caller is still
    // held here. With the gate open it marks the arrival and goes straight through.
    void pass()
    {
        std::unique_lock<std::mutex> g(m);
        reached = true;
        cv.notify_all();
        cv.wait(g, [this] { return !closed; });
    }
    void wait_reached()
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [this] { return reached; });
    }
};

// What the fake callbacks record. They reach it through s_fake and run on the render thread as
// well as the test thread, hence the atomics.
struct FakeRenderer {
    std::atomic<int> holders{0}, overlaps{0};
    std::atomic<int> executed{0};
    std::vector<u32> seqs;  // written on the render thread, read after rt_stop
    // Not atomic: the tests read it only after a hand-over has given the context back to the test
    // thread.
    std::thread::id last_binder;
    Gate gate;
    std::atomic<bool> gate_on_exec{false};
};
FakeRenderer* s_fake = nullptr;

// Counts the command before it stops at the gate, so executed already includes a command that is
// being held.
void fake_exec(void*, const RtCommandHeader* h, const void*)
{
    s_fake->seqs.push_back(h->seq);
    ++s_fake->executed;
    if (s_fake->gate_on_exec.load())
        s_fake->gate.pass();
}

void fake_ctx(void*, int current)
{
    if (current) {
        // fetch_add returns the count from before this bind. Anything but 0 means another thread
        // had not released yet, for example 1 when the render thread binds while the test thread
        // still holds.
        if (s_fake->holders.fetch_add(1) != 0)
            ++s_fake->overlaps;
        s_fake->last_binder = std::this_thread::get_id();
    } else {
        s_fake->holders.fetch_sub(1);
    }
}

class RenderRing : public testing::Test {
protected:
    FakeRenderer fake;

    void SetUp() override
    {
        s_fake = &fake;
        fake.holders = 1;  // the test thread starts with the context, as the renderer's thread does
    }
    // rt_stop comes first, so that no callback can run once s_fake is cleared, and the counters
    // are final when they are checked. It also runs after tests that stopped the ring themselves.
    // One holder at the end means the context came back exactly once.
    void TearDown() override
    {
        rt_stop();
        EXPECT_EQ(fake.overlaps.load(), 0) << "the context was current on two threads at once";
        EXPECT_EQ(fake.holders.load(), 1);
        s_fake = nullptr;
    }
    bool start(u64 ring = 1u << 20, int frames_ahead = 2)
    {
        const RtConfig cfg = {ring, frames_ahead, fake_exec, fake_ctx, nullptr, nullptr};
        return rt_start(&cfg) == 1;
    }
};

TEST_F(RenderRing, RecordSizesRoundUpToSixteenAndHalfTheRingIsTheLimit)
{
    ASSERT_TRUE(start());
    // A record is a 16-byte header plus its payload, rounded up to 16: 17 + 16 = 33 becomes 48.
    // The largest case, 524272 + 16 = 524288, is exactly half of the 1 MiB ring.
    const struct {
        u32 payload, size;
    } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {524272, 524288}};
    for (const auto& c : cases) {
        auto* payload = static_cast<u8*>(rt_cmd_begin(7, 0, c.payload));
        ASSERT_NE(payload, nullptr) << c.payload;
        // rt_cmd_begin returns the payload's address, and the header lies directly in front of it.
        const auto* h = reinterpret_cast<const RtCommandHeader*>(payload - sizeof(RtCommandHeader));
        EXPECT_EQ(h->size, c.size) << c.payload;
        EXPECT_EQ(h->payload, c.payload);
        rt_cmd_commit();
    }
    // One byte more makes 524289, which rounds up to 524304 and passes half the ring.
    EXPECT_EQ(rt_cmd_begin(7, 0, 524273), nullptr);
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr) << "op 0 is no command";
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.oversize, 1u) << "only the record over half the ring counts as oversize";
    rt_stop();
    // The two refused calls left nothing in the queue: just the five committed records are
    // replayed.
    EXPECT_EQ(fake.executed.load(), 5);
}

TEST_F(RenderRing, RefusesBadConfigurations)
{
    const RtConfig small = {1u << 19, 2, fake_exec, fake_ctx, nullptr, nullptr};
    // 1 MiB + 16 is large enough and a multiple of 16, but no power of two.
    const RtConfig odd = {(1u << 20) + 16, 2, fake_exec, fake_ctx, nullptr, nullptr};
    const RtConfig no_ctx = {1u << 20, 2, fake_exec, nullptr, nullptr, nullptr};
    EXPECT_EQ(rt_start(nullptr), 0);
    EXPECT_EQ(rt_start(&small), 0);
    EXPECT_EQ(rt_start(&odd), 0);
    EXPECT_EQ(rt_start(&no_ctx), 0);
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(fake.holders.load(), 1) << "a refused start leaves the context on the caller";
}

TEST_F(RenderRing, WrapPadsWithoutTakingSequenceNumbers)
{
    ASSERT_TRUE(start());
    // 0.4 MiB records: the third does not fit before the end and goes after a padding record.
    for (int i = 0; i < 6; ++i) {
        // Each record takes 400000 + 16 = 400016 bytes. Two of them end past 800032, and a third
        // would end past 1200048, beyond the 1048576 bytes of the ring.
        ASSERT_NE(rt_cmd_begin(1, 0, 400000), nullptr);
        rt_cmd_commit();
        rt_frame_end();
    }
    // Stopping first makes it safe to read seqs, a plain vector that the render thread fills.
    rt_stop();
    ASSERT_EQ(fake.seqs.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fake.seqs[i], static_cast<u32>(2 * i)) << "commands and markers number consecutively";
}

// With limit L the producer returns from the end of frame N only once the marker of frame N - L has been
// replayed. The render thread is held inside the first command, so no marker is replayed meanwhile.
TEST_F(RenderRing, FramesAheadLimitHoldsTheProducer)
{
    for (int limit : {1, 2, 5}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(start(1u << 20, limit));
        // The gate is closed before the flag is set and before any command is queued, so the first
        // command is certain to be held.
        fake.gate.close();
        fake.gate_on_exec = true;
        std::atomic<int> frames_returned{0};
        std::atomic<u64> consumed_at_last{0};
        // The frames are ended on a thread of their own, because the last rt_frame_end blocks
        // until this thread opens the gate.
        std::thread producer([&] {
            rt_cmd_begin(1, 0, 4);
            rt_cmd_commit();
            for (int n = 1; n <= limit + 1; ++n) {
                rt_frame_end();
                // Read straight after the blocked call returns, to show that a marker had been
                // replayed by then and not merely some time later.
                if (n == limit + 1) {
                    RtStats st;
                    rt_get_stats(&st);
                    consumed_at_last = st.frames_consumed;
                }
                frames_returned = n;
            }
        });
        fake.gate.wait_reached();
        // Gives the producer time to run into the limit. With limit 2, frames 1 and 2 return and
        // the end of frame 3 is still waiting.
        std::this_thread::sleep_for(60ms);
        EXPECT_EQ(frames_returned.load(), limit) << "frame L + 1 must wait for the marker of frame 1";
        // Cleared before the gate opens, so that later commands do not stop there.
        fake.gate_on_exec = false;
        fake.gate.open();
        producer.join();
        EXPECT_EQ(frames_returned.load(), limit + 1);
        EXPECT_GE(consumed_at_last.load(), 1u);
        RtStats st;
        rt_get_stats(&st);
        // Only the last frame end had to wait. The count is 1 in every round, so it starts afresh
        // with each rt_start.
        EXPECT_EQ(st.frame_waits, 1u);
        EXPECT_EQ(st.frames_ahead_limit, limit);
        rt_stop();
    }
}

TEST_F(RenderRing, LimitBelowTwoIsOne)
{
    for (int asked : {0, 1, -3}) {
        ASSERT_TRUE(start(1u << 20, asked));
        RtStats st;
        rt_get_stats(&st);
        EXPECT_EQ(st.frames_ahead_limit, 1) << asked;
        rt_stop();
    }
}

TEST_F(RenderRing, AcquireLogKeepsTheNewestSixtyFour)
{
    // Static, so the strings are still valid when the logged names are read after the loop.
    static std::string names[70];
    for (int i = 0; i < 70; ++i)
        names[i] = "reason" + std::to_string(i);
    ASSERT_TRUE(start());
    for (int i = 0; i < 70; ++i) {
        rt_acquire(names[i].c_str());
        EXPECT_EQ(fake.last_binder, std::this_thread::get_id());
        rt_acquire("again");  // a second acquire while held does nothing
        rt_frame_end();       // held: produced and consumed at once, no marker
        rt_release();
        rt_release();  // and a release while not held does nothing
    }
    RtAcquireEvent out[100];
    // The newest event comes first: entry 0 is reason69 and entry 63 is reason6, while the six
    // oldest have been overwritten. The frame is the number of frames ended before the acquire,
    // which here equals the loop index.
    ASSERT_EQ(rt_acquire_events(out, 100), 64);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(std::string(out[k].name), names[69 - k]);
        EXPECT_EQ(out[k].frame, static_cast<u64>(69 - k));
    }
    // A shorter output array limits the count.
    EXPECT_EQ(rt_acquire_events(out, 3), 3);
    RtStats st;
    rt_get_stats(&st);
    // Each round calls acquire and release twice, yet 70 are counted and not 140: the calls that
    // do nothing are left out.
    EXPECT_EQ(st.acquires, 70u);
    EXPECT_EQ(st.releases, 70u);
    EXPECT_EQ(st.frames_produced, 70u);
    EXPECT_EQ(st.frames_consumed, 70u);
    EXPECT_EQ(st.records, 0u) << "frame ends while held write no marker";
}

TEST_F(RenderRing, StopReplaysWhatIsQueued)
{
    ASSERT_TRUE(start());
    for (int i = 0; i < 100; ++i) {  // under both wake thresholds: the render thread may sleep through them
        rt_cmd_begin(3, 0, 8);
        rt_cmd_commit();
    }
    rt_stop();
    EXPECT_EQ(fake.executed.load(), 100);
    EXPECT_EQ(fake.last_binder, std::this_thread::get_id()) << "the context comes back to the caller";
}

TEST_F(RenderRing, StopWhileHeldDrainsNothingAndLeavesTheContext)
{
    ASSERT_TRUE(start());
    rt_cmd_begin(3, 0, 8);
    rt_cmd_commit();
    rt_acquire("test");  // drains the one record and parks the thread
    ASSERT_EQ(fake.executed.load(), 1);
    // The caller already has the context, so stop must not bind it again. A second bind would
    // raise the overlap count that TearDown checks.
    rt_stop();
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(fake.last_binder, std::this_thread::get_id());
}

TEST_F(RenderRing, StalledRenderThreadIsNamedOnce)
{
    // A short threshold, so that the 200 ms hold below spans it five times. A report repeated at
    // each interval would then show up as a second line.
    rt_set_stall_report_ms(40);
    ASSERT_TRUE(start());
    fake.gate.close();
    fake.gate_on_exec = true;
    rt_cmd_begin(1, 0, 4);
    rt_cmd_commit();
    testing::internal::CaptureStdout();
    // rt_drain blocks this thread until the held command finishes, so another thread has to open
    // the gate.
    std::thread opener([&] {
        fake.gate.wait_reached();
        std::this_thread::sleep_for(200ms);
        fake.gate_on_exec = false;
        fake.gate.open();
    });
    rt_drain();
    opener.join();
    const std::string out = testing::internal::GetCapturedStdout();
    // The threshold outlives the ring, so it is put back for the tests that follow.
    rt_set_stall_report_ms(10000);
    EXPECT_NE(out.find("kivrel: render thread stalled: the emulation thread has waited"), std::string::npos) << out;
    EXPECT_NE(out.find("for the queue to drain"), std::string::npos) << out;
    EXPECT_EQ(out.find("stalled", out.find("stalled") + 1), std::string::npos) << "one line per wait";
}

// ---- the present kit ----

struct FakePresenter {
    Gate gate;
    std::atomic<bool> hold{false};
    std::atomic<int> presented{0}, disposed{0};
    // Starts at 100 so that a present's result cannot be mistaken for the 0 that a slot without an
    // earlier present gives.
    std::atomic<u64> next_result{100};
};
FakePresenter* s_pres = nullptr;

int pres_ctx(void*, int) { return 1; }
// Fails the bind alone; giving the context up still succeeds.
int pres_ctx_fails(void*, int bind) { return bind ? 0 : 1; }
// Counts after the gate, unlike fake_exec: a present that is being held is not yet in presented.
u64 pres_present(void*, int, u64)
{
    if (s_pres->hold.load())
        s_pres->gate.pass();
    ++s_pres->presented;
    return s_pres->next_result++;
}
void pres_dispose(void*, u64) { ++s_pres->disposed; }

TEST(PresentKit, RefusesBadStarts)
{
    // Five slots and one slot are both refused; the tests below start with two and three.
    PtConfig cfg = {5, pres_ctx, pres_present, pres_dispose, nullptr};
    EXPECT_EQ(pt_start(&cfg), 0);
    cfg.slots = 1;
    EXPECT_EQ(pt_start(&cfg), 0);
    cfg = {3, pres_ctx, nullptr, pres_dispose, nullptr};
    EXPECT_EQ(pt_start(&cfg), 0);
    cfg = {3, pres_ctx_fails, pres_present, pres_dispose, nullptr};
    EXPECT_EQ(pt_start(&cfg), 0) << "a context that cannot bind fails the start";
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), -1);
    EXPECT_EQ(pt_current(), -1);
}

TEST(PresentKit, TwoSlotsMakeASecondSubmitWaitForThePresent)
{
    FakePresenter fp;
    s_pres = &fp;
    PtConfig cfg = {2, pres_ctx, pres_present, pres_dispose, nullptr};
    ASSERT_EQ(pt_start(&cfg), 1);
    fp.gate.close();
    fp.hold = true;
    // Both start at 7, so the zeros expected below must have been written by pt_submit.
    u64 result = 7, waited = 7;
    // Submits slot 0 and returns the slot to draw into next, 1, which is free at once.
    EXPECT_EQ(pt_submit(11, &result, &waited), 1);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(waited, 0u);
    fp.gate.wait_reached();  // slot 0 is being presented
    // -2 stands for "not returned yet", since pt_submit itself uses -1 for failure.
    std::atomic<int> second{-2};
    // result and waited are written on this thread and may be read again only after the join.
    std::thread drawer([&] { second = pt_submit(12, &result, &waited); });
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(second.load(), -2) << "no slot is free while slot 0 is presented";
    fp.hold = false;
    fp.gate.open();
    drawer.join();
    EXPECT_EQ(second.load(), 0);
    EXPECT_EQ(result, 100u) << "the slot comes back with its last present's result";
    EXPECT_GT(waited, 0u);
    PtStats st;
    pt_get_stats(&st);
    EXPECT_EQ(st.waits, 1u);
    EXPECT_GT(st.wait_ns, 0u);
    EXPECT_EQ(st.queued_high, 1);
    EXPECT_EQ(st.slots, 2);
    // The kit is stopped before s_pres is cleared, because the callbacks go through that pointer.
    pt_stop();
    s_pres = nullptr;
}

TEST(PresentKit, StopPresentsWhatIsQueuedAndDisposesLeftResults)
{
    FakePresenter fp;
    s_pres = &fp;
    // The third slot keeps the second submit from blocking. With two slots it would wait for the
    // held present, and this thread, which opens the gate, would never get there.
    PtConfig cfg = {3, pres_ctx, pres_present, pres_dispose, nullptr};
    ASSERT_EQ(pt_start(&cfg), 1);
    fp.gate.close();
    fp.hold = true;
    pt_submit(1, nullptr, nullptr);
    fp.gate.wait_reached();
    pt_submit(2, nullptr, nullptr);  // queued behind the one being presented
    fp.hold = false;
    fp.gate.open();
    pt_stop();
    EXPECT_EQ(fp.presented.load(), 2);
    // The two submits handed out slots 1 and 2, which had not been presented before, so neither
    // took a result back. Both results are left for pt_stop.
    EXPECT_EQ(fp.disposed.load(), 2) << "results no submit took back are released at the end";
    EXPECT_EQ(pt_running(), 0);
    s_pres = nullptr;
}

}  // namespace KV_TEST_FILE
