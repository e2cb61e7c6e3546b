// Automatic capture on a console whose RAM, interpreter counters and bitmaps the tests set, with a fake
// code provider and frames and times the tests pass: when it samples and snapshots, how a capture that
// would change nothing backs off, how a busy provider and a failing writer are retried.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/memory.h"
#include "execution/dirty_ram.h"
#include "execution/fntrace.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_capture_file.h"
#include "overlays/pump_hooks.h"
#include "psx_memory_map.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

constexpr u32 kRam = 0x200000;

// The provider the tick talks to: counts its calls, busy and accepting as the test says.
struct FakeProvider {
    static inline int busy_calls = 0, requests = 0;
    static inline bool busy = false, accept = true;
    static inline u32 cleans = 0;  // the runs that ended having built all they were asked to
    static int is_busy()
    {
        busy_calls++;
        return busy;
    }
    static int request()
    {
        requests++;
        return accept;
    }
    static u32 clean_runs() { return cleans; }
    static void reset()
    {
        busy_calls = requests = 0;
        cleans = 0;
        busy = false;
        accept = true;
    }
};
const PsxCodeProvider kProvider = {
    "fake", nullptr, FakeProvider::request, FakeProvider::is_busy, nullptr, FakeProvider::clean_runs};

int write_state()
{
    int state = -1;
    overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
    return state;
}

class OverlayAutocapture : public testing::Test {
protected:
    void SetUp() override
    {
        g_psx_ram_size = kRam;
        g_psx_ram_mask = kRam - 1;
        ram = memory_get_ram_ptr();
        std::memset(ram, 0, kRam);
        clear_bitmaps();
        g_dirty_window_dispatches = 0;
        g_dirty_ram_insns_run = 0;
        FakeProvider::reset();
        overlay_autocapture_reset();
        overlay_capture_reset();
        overlay_capture_configure_history(0, nullptr, nullptr);
        ASSERT_EQ(overlay_capture_set_path(capture.c_str()), 1);
        overlay_capture_set_enabled(1);
        fntrace_restore_game_started(1);
        overlay_autocapture_set_enabled(1);
    }
    void TearDown() override
    {
        overlay_autocapture_shutdown();
        overlay_capture_wait_pending();
        overlay_autocapture_reset();
        overlay_capture_set_enabled(0);
        overlay_capture_reset();
        fntrace_restore_game_started(saved_started);
        clear_bitmaps();
        g_psx_ram_size = saved_size;
        g_psx_ram_mask = saved_mask;
    }
    static void clear_bitmaps()
    {
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
        std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
        std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    }
    // The first CD-ROM transfer after the game's start, which sets the capture's started latch.
    void start_capture()
    {
        overlay_capture_before_dma(0x1F0000, 4);
        overlay_capture_on_dma(0x1F0000, 4, ram + 0x1F0000);
    }
    // The interpreter ran the same code as before, enough to be worth a snapshot.
    static void busy_interpreter()
    {
        g_dirty_window_dispatches += 500;
        g_dirty_ram_insns_run += 200000;
        g_dirty_ram_exec_pc_bitmap[0x100000 >> 7] |= 1;
        dirty_ram_mark_page_run(0x100000);
    }
    void tick(u64 frame) { overlay_autocapture_tick_at(&kProvider, frame, frame * 16); }
    // A sample at `frame` that snapshots, then the tick after the writer ended, which joins it.
    void capture_round(u64 frame)
    {
        busy_interpreter();
        tick(frame);
        ASSERT_STREQ(overlay_autocapture_gate_name(), "none");
        ASSERT_NE(write_state(), 0) << "the snapshot went to the writer";
        overlay_autocapture_wait_writer();
        tick(frame + 1);
        ASSERT_STREQ(overlay_autocapture_gate_name(), "write-join");
    }

    TempDir dir;
    const std::string capture = dir.file("overlay_captures.json");
    u8* ram = nullptr;
    const u32 saved_size = g_psx_ram_size, saved_mask = g_psx_ram_mask;
    const int saved_started = fntrace_is_game_started();
};

// Before any CD-ROM transfer since the game's start there is nothing to compare a capture with: every
// tick stops at once, however busy the interpreter is.
TEST_F(OverlayAutocapture, WithoutATransferSinceStartEveryTickIsDisabled)
{
    for (u64 frame = 0; frame <= 1200; frame += 120) {
        busy_interpreter();
        tick(frame);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    }
    int started = -1, job = -1;
    overlay_autocapture_get_gates(&started, nullptr, &job, nullptr, nullptr, nullptr);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(job, 0);
    EXPECT_EQ(write_state(), 0);
    EXPECT_FALSE(fs::exists(capture));
}

// Below 128 window dispatches and 100,000 instructions between samples the game is quiet: it is sampled
// every 120 frames and never snapshotted; between samples the tick waits on the interval.
TEST_F(OverlayAutocapture, AQuietGameIsSampledAndNeverSnapshotted)
{
    start_capture();
    for (u64 round = 1; round <= 6; round++) {
        g_dirty_window_dispatches += 127;
        g_dirty_ram_insns_run += 99999;
        tick(round * 120 - 1);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
        tick(round * 120);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
        EXPECT_EQ(write_state(), 0);
    }
    u64 dispatches = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &dispatches);
    EXPECT_EQ(dispatches, 127u);
    EXPECT_EQ(overlay_autocapture_last_insns_delta(), 99999u);
    EXPECT_EQ(FakeProvider::requests, 0);
    EXPECT_FALSE(fs::exists(capture));
}

// Whether the game is quiet is a matter of its frames, not of the machine's speed. At 1,000 interpreted
// instructions a frame, 120 frames are enough for a snapshot whether they come in 2 s or, on a loaded
// machine, in 6 (the clock then samples every 40 frames); at 800 a frame neither machine snapshots.
TEST_F(OverlayAutocapture, QuietIsJudgedOverTheSameFramesOnAnIdleAndALoadedMachine)
{
    struct Case {
        const char* name;
        u64 frames_per_2s, insns_per_frame;
        u64 snapshot_frame;  // 0: none in 600 frames
    };
    const Case cases[] = {
        {"idle, busy enough", 120, 1000, 120},
        {"loaded, busy enough", 40, 1000, 120},
        {"idle, quiet", 120, 800, 0},
        {"loaded, quiet", 40, 800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start_capture();
        u64 frame = 0, ms = 0, snapshot = 0;
        while (frame < 600 && !snapshot) {
            frame += c.frames_per_2s;
            ms += 2000;
            g_dirty_ram_insns_run += c.insns_per_frame * c.frames_per_2s;
            overlay_autocapture_tick_at(&kProvider, frame, ms);
            EXPECT_STREQ(overlay_autocapture_gate_name(), "none") << "sampled at frame " << frame;
            if (write_state() != 0)
                snapshot = frame;
        }
        EXPECT_EQ(snapshot, c.snapshot_frame);
        overlay_autocapture_wait_writer();
    }
}

// A capture equal to the one last handed over, while the loader holds as many valid functions as then,
// would make the compiler repeat itself: it is dropped and the cool-down doubles, up to 64 times.
TEST_F(OverlayAutocapture, ACaptureThatChangesNothingBacksOffToSixtyFour)
{
    start_capture();
    u64 frame = 1000;
    capture_round(frame);
    u32 triggers = 0, multiplier = 0, futile = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u) << "the first capture is handed over";
    EXPECT_EQ(FakeProvider::requests, 1);
    EXPECT_TRUE(fs::exists(capture));
    overlay_autocapture_get_futility(&multiplier, &futile);
    EXPECT_EQ(multiplier, 1u);
    std::vector<u32> seen;
    for (int round = 0; round < 8; round++) {
        frame += 300 * 64 + 10;
        capture_round(frame);
        overlay_autocapture_get_futility(&multiplier, nullptr);
        seen.push_back(multiplier);
        int pending = -1;
        overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, nullptr);
        EXPECT_EQ(pending, 0) << "a futile capture is dropped";
    }
    EXPECT_EQ(seen, (std::vector<u32>{2, 4, 8, 16, 32, 64, 64, 64}));
    overlay_autocapture_get_futility(nullptr, &futile);
    EXPECT_EQ(futile, 8u);
    EXPECT_EQ(FakeProvider::requests, 1) << "a futile capture never reaches the provider";
}

// While the provider compiles, the committed capture waits and is offered again on every tick; the
// first tick after the provider is free hands it over.
TEST_F(OverlayAutocapture, ABusyProviderIsOfferedThePendingCaptureEveryTick)
{
    start_capture();
    busy_interpreter();
    tick(500);
    ASSERT_NE(write_state(), 0);
    overlay_autocapture_wait_writer();
    FakeProvider::busy = true;
    tick(501);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    for (u64 frame = 502; frame < 512; frame++) {
        const int asked = FakeProvider::busy_calls;
        tick(frame);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
        EXPECT_EQ(FakeProvider::busy_calls, asked + 1) << "offered at frame " << frame;
    }
    EXPECT_EQ(FakeProvider::requests, 0);
    FakeProvider::busy = false;
    tick(512);
    EXPECT_EQ(FakeProvider::requests, 1);
    u32 triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
    int pending = -1;
    u32 attempts = 9;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, &attempts);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(attempts, 0u);
}

// A sample put off while the provider compiles, or in the cool-down after a snapshot, keeps the work it
// measured: the next sample counts it with what ran since, and a little more work is enough to snapshot.
TEST_F(OverlayAutocapture, ASamplePutOffKeepsTheWorkItMeasuredForTheNext)
{
    start_capture();
    for (const bool cool_down : {true, false}) {
        SCOPED_TRACE(cool_down ? "in the cool-down" : "while the provider compiles");
        const u64 frame = cool_down ? 1000 : 5000;
        if (cool_down) {
            capture_round(frame - 240);  // its cool-down runs to 60 frames past this sample
            g_dirty_window_dispatches += 500;
            g_dirty_ram_insns_run += 200000;
        } else {
            busy_interpreter();
            FakeProvider::busy = true;
        }
        const int written = write_state();
        tick(frame);
        EXPECT_EQ(write_state(), written) << "put off";
        FakeProvider::busy = false;
        g_dirty_window_dispatches += 10;
        g_dirty_ram_insns_run += 10;
        tick(frame + 120);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
        EXPECT_NE(write_state(), 0) << "the work put off was still counted";
        EXPECT_EQ(overlay_autocapture_last_insns_delta(), 200010u);
        overlay_autocapture_wait_writer();
        tick(frame + 121);
    }
}

// A commit that fails keeps its snapshot, which blocks new ones and is committed again after 6, 12, ...
// frames, never more than 60; a provider that refuses is asked again on the same steps.
TEST_F(OverlayAutocapture, FailedWritesAndRefusedRequestsAreRetriedOnGrowingSteps)
{
    start_capture();
    const std::string blocked = dir.file("blocked.json");
    fs::create_directory(blocked);
    ASSERT_EQ(overlay_capture_set_path(blocked.c_str()), 1);
    u64 frame = 700;
    capture_round(frame);
    frame++;
    std::vector<u64> waits;
    for (u32 failure = 1; failure <= 12; failure++) {
        u32 retries = 0;
        int job = 0;
        overlay_autocapture_get_gates(nullptr, nullptr, &job, &retries, nullptr, nullptr);
        ASSERT_EQ(job, 1);
        ASSERT_EQ(retries, failure);
        u64 wait = 0;
        while (write_state() == 0 && wait < 100) {
            wait++;
            tick(frame + wait);
            EXPECT_STREQ(overlay_autocapture_gate_name(), "write-retry");
        }
        waits.push_back(wait);
        frame += wait;
        overlay_autocapture_wait_writer();
        frame++;
        tick(frame);
        ASSERT_STREQ(overlay_autocapture_gate_name(), "write-join");
    }
    EXPECT_EQ(waits, (std::vector<u64>{6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 60, 60}));

    // The path works again: the retry commits, and the provider refuses twice before it accepts.
    ASSERT_EQ(overlay_capture_set_path(capture.c_str()), 1);
    FakeProvider::accept = false;
    while (write_state() == 0 && frame < 100000)
        tick(++frame);
    overlay_autocapture_wait_writer();
    frame += 100;
    tick(frame);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    EXPECT_EQ(FakeProvider::requests, 1);
    u32 attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, nullptr, &attempts);
    EXPECT_EQ(attempts, 1u);
    tick(frame + 5);
    EXPECT_EQ(FakeProvider::requests, 1) << "not before 6 frames";
    tick(frame + 6);
    EXPECT_EQ(FakeProvider::requests, 2);
    FakeProvider::accept = true;
    tick(frame + 6 + 11);
    EXPECT_EQ(FakeProvider::requests, 2) << "not before 12 frames";
    tick(frame + 6 + 12);
    EXPECT_EQ(FakeProvider::requests, 3);
    u32 triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
}

// The game's natural end takes a last sample and hands over what the provider has not had, one capture a
// call (the session waits for each compile in between), whatever the interval, the cool-down or a commit in
// flight would have put off; a quiet tail, a capture that changes nothing or a refusal hands nothing over.
TEST_F(OverlayAutocapture, TheGamesEndHandsOverWhatRanSinceTheLastCapture)
{
    // New code, at an address of its own each time, so that its capture differs from the last.
    u32 next_pc = 0x120000;
    const auto new_code = [&] {
        busy_interpreter();
        g_dirty_ram_exec_pc_bitmap[next_pc >> 7] |= 1;
        dirty_ram_mark_page_run(next_pc);
        next_pc += 0x4000;
    };
    std::string path;  // each case's own capture file, so that no case's history hides another's capture
    struct Case {
        const char* name;
        std::function<void()> before;  // the session up to the game's end, at frame 1000
        std::vector<int> ends;         // what each call at the end returns, to the first 0
        int requests;                  // the requests the provider had in all
        int said;                      // the "(autocap)" lines in all
    };
    const Case cases[] = {
        {"new code in the cool-down after a capture",
         [&] {
             capture_round(900);
             new_code();
         },
         {1, 0},
         2,
         2},
        {"a quiet tail after a quiet sample",
         [&] {
             tick(880);
             g_dirty_window_dispatches += 127;
             g_dirty_ram_insns_run += 99999;
         },
         {0},
         0,
         0},
        {"a commit in flight",
         [&] {
             new_code();
             tick(990);
         },
         {1, 0},
         1,
         1},
        {"a capture waiting for the provider's compile, then new code",
         [&] {
             new_code();
             tick(960);
             overlay_autocapture_wait_writer();
             FakeProvider::busy = true;
             tick(961);
             new_code();
             FakeProvider::busy = false;
         },
         {1, 1, 0},
         2,
         2},
        {"a commit that failed, tried again",
         [&] {
             const std::string blocked = path + ".blocked";
             fs::create_directory(blocked);
             ASSERT_EQ(overlay_capture_set_path(blocked.c_str()), 1);
             capture_round(900);
             ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
         },
         {1, 0},
         1,
         1},
        {"a capture that changes nothing",
         [&] {
             capture_round(900);
             busy_interpreter();
         },
         {0},
         1,
         1},
        {"a provider that refuses",
         [&] {
             new_code();
             FakeProvider::accept = false;
         },
         {0},
         1,
         1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        path = dir.file("case" + std::to_string(n++) + ".json");
        ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
        start_capture();
        testing::internal::CaptureStdout();
        c.before();
        std::vector<int> ends;
        while (ends.size() < 4 && (ends.empty() || ends.back()))
            ends.push_back(overlay_autocapture_game_ended(&kProvider, 1000));
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(FakeProvider::requests, c.requests);
        int autocaps = 0;
        for (size_t at = said.find("(autocap)\n"); at != std::string::npos; at = said.find("(autocap)\n", at + 1))
            autocaps++;
        EXPECT_EQ(autocaps, c.said) << said;
        EXPECT_EQ(write_state(), 0) << "no writer is left running";
    }
}

// Shutdown while a snapshot waits for its retry loses nothing: the preserve writer commits it.
TEST_F(OverlayAutocapture, ShutdownHandsAWaitingSnapshotToThePreserveWriter)
{
    start_capture();
    const std::string blocked = dir.file("blocked.json");
    fs::create_directory(blocked);
    ASSERT_EQ(overlay_capture_set_path(blocked.c_str()), 1);
    capture_round(900);
    ASSERT_EQ(overlay_capture_set_path(capture.c_str()), 1);
    const u64 preserved = overlay_capture_status().preserved;
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    EXPECT_EQ(overlay_capture_status().preserved, preserved + 1);
    EXPECT_TRUE(fs::exists(capture));
    int job = -1;
    overlay_autocapture_get_gates(nullptr, nullptr, &job, nullptr, nullptr, nullptr);
    EXPECT_EQ(job, 0);
}

// A session that ends while a capture waits for a busy or refusing provider must not lose it: shutdown's
// capture, which replaces the capture file the next compile reads, also holds the regions of that capture
// (a region it holds itself, once). So must one whose compile the end stopped. One whose compile ended
// having built it all is not carried: shutdown's capture is what ran since, as before.
TEST_F(OverlayAutocapture, ShutdownsCaptureKeepsTheRegionsOfACaptureNeverHandedOver)
{
    struct Case {
        const char* name;
        bool busy, accept, again;  // again: the first capture's code ran again before the end
        bool compiled;             // a compile ended cleanly before the end
        bool futile;               // its compile failed, then the same capture was dropped as futile
        int requests;
        bool first_kept;
        int regions;
    };
    const Case cases[] = {
        {"the provider busy at the hand-over", true, true, false, false, false, 0, true, 2},
        {"the provider refusing", false, false, false, false, false, 1, true, 2},
        {"the provider busy, the same code run again", true, true, true, false, false, 0, true, 2},
        {"the provider taking it, its compile stopped", false, true, false, false, false, 1, true, 2},
        {"the provider taking it, its compile ended", false, true, false, true, false, 1, false, 1},
        {"its compile failed, the same capture again", false, true, false, false, true, 1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start_capture();
        busy_interpreter();  // the code at 0x100000
        tick(900);
        overlay_autocapture_wait_writer();
        FakeProvider::busy = c.busy;
        FakeProvider::accept = c.accept;
        tick(901);
        ASSERT_STREQ(overlay_autocapture_gate_name(), "write-join");
        FakeProvider::busy = c.busy || c.accept;  // the compile it started runs
        if (c.compiled) {
            FakeProvider::busy = false;
            FakeProvider::cleans++;
        }
        tick(902);
        if (c.futile) {
            FakeProvider::busy = false;
            capture_round(1200);
        }
        if (c.again)
            busy_interpreter();
        g_dirty_ram_exec_pc_bitmap[0x120000 >> 7] |= 1;
        dirty_ram_mark_page_run(0x120000);
        overlay_autocapture_shutdown();
        overlay_capture_wait_pending();
        ASSERT_NE(overlay_capture_write_json(), 0u);
        EXPECT_EQ(FakeProvider::requests, c.requests);
        const std::string text = test_read_file(capture);
        EXPECT_NE(text.find("\"load_addr\": \"0x80120000\""), std::string::npos) << text;
        EXPECT_EQ(text.find("\"load_addr\": \"0x80100000\"") != std::string::npos, c.first_kept) << text;
        int regions = 0;
        for (size_t at = text.find("\"schema\""); at != std::string::npos; at = text.find("\"schema\"", at + 1))
            regions++;
        EXPECT_EQ(regions, c.regions) << text;
        EXPECT_EQ(text.substr(0, 5), "[\n  {") << text;
        EXPECT_EQ(text.substr(text.size() - 7), "\n  }\n]\n") << text;
        EXPECT_EQ(text.find("}\n  {"), std::string::npos) << "every record follows a separator: " << text;
    }
}

}  // namespace KV_TEST_FILE
