// Rewind, on a guest of these tests' own: a back end of hand-written host functions at ROM addresses
// (support/test_backend.h), the reset vector's one only passing on to the routine that offers the safe
// point, and a console kept busy through the bus (support/busy_console.h). No BIOS image is involved.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/mod_arenas.h"
#include "execution/scheduler.h"
#include "frontend/menus/host_osd.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "frontend/states/snap_ring.h"
#include "gpu/gpu_regs.h"
#include "launcher/launcher_rewind.h"
#include "osd_run_out.h"
#include "psx_memory_map.h"
#include "support/busy_console.h"
#include "support/child_run.h"
#include "support/temp_dir.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

constexpr u32 kBios = 0xB105C4EC, kEntry = 0x80010000;
constexpr u32 kWork = 0xBFC00100, kResume = 0xBFC00200;

void* image_of(u8 fill, size_t n = 16)
{
    void* p = std::malloc(n);
    std::memset(p, fill, n);
    return p;
}

TEST(SnapRing, AFullRingReplacesItsSmallestTick)
{
    rbe_snap_ring* ring = rbe_snap_ring_create(3);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(rbe_snap_ring_depth(ring), 3u);
    EXPECT_EQ(rbe_snap_ring_store(ring, 10, image_of(1), 16), 1);
    EXPECT_EQ(rbe_snap_ring_store(ring, 20, image_of(2), 16), 1);
    EXPECT_EQ(rbe_snap_ring_store(ring, 30, image_of(3), 16), 1);
    EXPECT_EQ(rbe_snap_ring_store(ring, 20, image_of(4), 8), 1) << "the same tick replaces its image";
    u64 len = 0;
    EXPECT_EQ(static_cast<const u8*>(rbe_snap_ring_peek(ring, 20, &len))[0], 4);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(rbe_snap_ring_count(ring), 3u);
    EXPECT_EQ(rbe_snap_ring_store(ring, 40, image_of(5), 16), 1);
    EXPECT_EQ(rbe_snap_ring_has(ring, 10), 0) << "the smallest tick went";
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 20u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 40u);
    EXPECT_EQ(rbe_snap_ring_peek(ring, 10, &len), nullptr);
    EXPECT_EQ(len, 0u);

    EXPECT_EQ(rbe_snap_ring_drop_after(ring, 25), 2u);
    EXPECT_EQ(rbe_snap_ring_count(ring), 1u);
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 20), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 20), 0);
    EXPECT_EQ(rbe_snap_ring_store(ring, 5, nullptr, 16), 0);
    EXPECT_EQ(rbe_snap_ring_count(ring), 0u);

    struct Calls {
        int saved = 0;
        u64 loaded_len = 0;
    } calls;
    RbeSnapCallbacks cb{&calls,
                        [](void* user, u32, void** image, u64* n) {
                            static_cast<Calls*>(user)->saved++;
                            *image = image_of(9, 12);
                            *n = 12;
                            return 1;
                        },
                        [](void* user, u32, const void*, u64 n) {
                            static_cast<Calls*>(user)->loaded_len = n;
                            return 1;
                        }};
    EXPECT_EQ(rbe_snap_ring_save(ring, 7, &cb), 1);
    EXPECT_EQ(rbe_snap_ring_load(ring, 7, &cb), 1);
    EXPECT_EQ(calls.loaded_len, 12u);
    EXPECT_EQ(rbe_snap_ring_load(ring, 8, &cb), 0);
    rbe_snap_ring_clear(ring);
    EXPECT_EQ(rbe_snap_ring_count(ring), 0u);
    rbe_snap_ring_destroy(ring);

    rbe_snap_ring* small = rbe_snap_ring_create(0);
    EXPECT_EQ(rbe_snap_ring_depth(small), 40u);
    rbe_snap_ring_destroy(small);
    rbe_snap_ring* big = rbe_snap_ring_create(9999);
    EXPECT_EQ(rbe_snap_ring_depth(big), 512u);
    rbe_snap_ring_destroy(big);
    EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
    rbe_snap_ring_destroy(nullptr);
}

// Settings are resolved once per process, so each case runs in a fresh process of its own.
int in_child(void (*body)()) { return test_in_fresh_child(body); }

TEST(RewindSettings, ValuesSnapToTheNearestChoice)
{
    EXPECT_EQ(in_child([] {
                  psx_rewind_set_enabled(1);
                  psx_rewind_set_depth(75);
                  psx_rewind_set_interval(10);
                  testing::internal::CaptureStderr();
                  EXPECT_EQ(psx_rewind_configure(1, 2), 1);
                  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                                "kivrel: rewind on (interval=8 fmv=4 depth=50 ~6.7s)"),
                            std::string::npos);
                  psx_rewind_set_depth(125);
                  EXPECT_EQ(psx_rewind_depth(), 100u) << "a tie goes to the smaller";
                  psx_rewind_set_interval(2);
                  EXPECT_EQ(psx_rewind_interval(), 1u);
              }),
              0);
    EXPECT_EQ(in_child([] {
                  setenv("PSX_REWIND", "1", 1);
                  setenv("PSX_REWIND_DEPTH", "3", 1);
                  setenv("PSX_REWIND_INTERVAL", "40", 1);
                  setenv("PSX_REWIND_FMV_INTERVAL", "0", 1);
                  testing::internal::CaptureStderr();
                  EXPECT_EQ(psx_rewind_configure(1, 2), 1) << "the variable turns it on";
                  testing::internal::GetCapturedStderr();
                  EXPECT_EQ(psx_rewind_depth(), 50u);
                  EXPECT_EQ(psx_rewind_interval(), 30u) << "40 is nearest to the longest choice";
                  EXPECT_EQ(psx_rewind_fmv_interval(), 1u);
              }),
              0);
    EXPECT_EQ(in_child([] {
                  setenv("PSX_REWIND", "0", 1);
                  psx_rewind_set_enabled(1);
                  EXPECT_EQ(psx_rewind_configure(1, 2), 0) << "off by the variable";
                  EXPECT_EQ(psx_rewind_enabled(), 0);
                  EXPECT_EQ(psx_rewind_toggle(), 0);
              }),
              0);
}

// A value the launcher lets the user choose reaches the session as chosen, 30 frames included.
TEST(RewindSettings, EveryLauncherIntervalIsKept)
{
    EXPECT_EQ(in_child([] {
                  psx_rewind_set_enabled(1);
                  testing::internal::CaptureStderr();
                  EXPECT_EQ(psx_rewind_configure(1, 2), 1);
                  testing::internal::GetCapturedStderr();
                  for (i32 frames : k_launcher_rewind_intervals) {
                      psx_rewind_set_interval(static_cast<u32>(frames));
                      EXPECT_EQ(psx_rewind_interval(), static_cast<u32>(frames));
                  }
              }),
              0);
}

// The guest of the load tests: its routine gives the rewind poll its safe point; kResume counts resumes.
int s_resumes = 0;
void boot_fn(CPUState* cpu) { cpu->next_pc = kWork; }
void work_fn(CPUState* cpu)
{
    psx_rewind_poll(cpu, kResume);
    cpu->next_pc = 0;
}
void resumed_fn(CPUState* cpu)
{
    s_resumes++;
    cpu->next_pc = 0;
}

class Rewind : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        psx_rewind_set_enabled(1);
        psx_rewind_set_interval(4);
        psx_rewind_set_depth(50);
    }
    void SetUp() override
    {
        console.boot(dir);
        backend.add(0x1FC00000, boot_fn);
        backend.add(kWork & 0x1FFFFFFF, work_fn);
        backend.add(kResume & 0x1FFFFFFF, resumed_fn);
        backend.activate();
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_rewind_configure(kBios, kEntry), 1);
        testing::internal::GetCapturedStderr();
        psx_rewind_set_title_blocked(0);
        s_resumes = 0;
    }
    void TearDown() override
    {
        psx_rewind_shutdown();
        host_osd_run_out();  // the loads' toasts, left showing, would be drawn over a later test's picture
    }

    // A fresh console and an empty history.
    void restart()
    {
        console.boot(dir);
        backend.activate();
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_rewind_configure(kBios, kEntry), 1);
        testing::internal::GetCapturedStderr();
    }

    // One frame of the console, counted by rewind, with the safe point after it.
    void frame()
    {
        console.run_frame();
        psx_rewind_note_frame();
        psx_rewind_poll(&console.cpu, kResume);
    }

    // Opens the strip, selects the snapshot `back` places before the newest, loads it.
    void load_back(int back)
    {
        ASSERT_EQ(psx_rewind_toggle(), 1);
        psx_rewind_move(-back);
        ASSERT_EQ(psx_rewind_accept(), 1);
        EXPECT_EQ(psx_rewind_is_open(), 0);
        console.cpu.next_pc = 0xBFC00000;
        testing::internal::CaptureStderr();
        psx_scheduler_run(&console.cpu);
        testing::internal::GetCapturedStderr();
    }

    TempDir dir;
    BusyConsole console;
    TestBackend backend;
};

TEST_F(Rewind, TheHistoryKeepsItsDepthAndDropsTheOldest)
{
    size_t largest = 0;
    for (int i = 0; i < 4 * 60; i++) {
        frame();
        EXPECT_LE(psx_rewind_snap_count(), 50u);
    }
    EXPECT_EQ(psx_rewind_snap_count(), 50u) << "60 captures, 50 kept";
    void* image = nullptr;
    size_t len = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&console.cpu, kBios, kEntry, &image, &len), 1);
    std::free(image);
    largest = len;
    EXPECT_LE(50 * largest, 50u * 4u * 1024u * 1024u) << "a snapshot of a 2 MiB console is a few MiB";
}

TEST_F(Rewind, AnyKeptMomentResumesAndPlaysOnAsBefore)
{
    // Snapshots every 4 frames: snapshot k is taken after frame 4k + 1. For each kept moment, what the
    // live console did from there under the steps every load takes is what the rewound one must do.
    constexpr int kFrames = 4 * 12, kAfter = 24;
    for (int k : {11, 6, 0}) {
        SCOPED_TRACE(k);
        restart();
        for (int i = 0; i <= 4 * k; i++)
            frame();
        console.post_load_steps();
        const ConsoleTrace live = console.run(kAfter);

        restart();
        for (int i = 0; i < kFrames; i++)
            frame();
        ASSERT_EQ(psx_rewind_snap_count(), 12u);
        load_back(11 - k);
        EXPECT_EQ(s_resumes, 1) << "the guest resumed at the snapshot's PC";
        s_resumes = 0;
        EXPECT_EQ(psx_rewind_snap_count(), static_cast<u32>(k + 1)) << "newer snapshots are dropped";
        const ConsoleTrace rewound = console.run(kAfter);
        EXPECT_TRUE(rewound.vram == live.vram) << "VRAM hashes differ";
        EXPECT_TRUE(rewound.spu == live.spu) << "SPU output hashes differ";
        EXPECT_TRUE(rewound.ram == live.ram) << "RAM hashes differ";
    }
}

TEST_F(Rewind, TheNextCaptureComesAnIntervalAfterTheLoadedMoment)
{
    for (int i = 0; i < 4 * 5; i++)
        frame();
    ASSERT_EQ(psx_rewind_snap_count(), 5u);
    load_back(2);
    ASSERT_EQ(psx_rewind_snap_count(), 3u);
    for (int i = 0; i < 3; i++)
        frame();
    EXPECT_EQ(psx_rewind_snap_count(), 3u);
    frame();
    EXPECT_EQ(psx_rewind_snap_count(), 4u);
}

TEST_F(Rewind, TheStripOpensEmptyAndNavigatesWithRepeat)
{
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_accept(), 0) << "nothing to load";
    psx_rewind_nav_held(0, 0, 0, 0, 1000);
    psx_rewind_nav_held(0, 0, 1, 0, 1010);
    EXPECT_EQ(psx_rewind_is_open(), 1) << "accept with no snapshots leaves it open";
    psx_rewind_nav_held(0, 0, 0, 1, 1020);
    EXPECT_EQ(psx_rewind_is_open(), 0);

    for (int i = 0; i < 4 * 20; i++)
        frame();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // Held at the moment of opening: no action until released.
    psx_rewind_nav_held(1, 0, 0, 0, 0);
    const u32* px;
    int w, h;
    psx_rewind_present_tick(1);
    psx_rewind_present_tick(200);
    EXPECT_EQ(psx_rewind_slide(), 1.0f);
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 176);
    EXPECT_EQ(px[20 * 640 + 260 - 1], 0xFFFFD24Du) << "the selected snapshot's frame";
    EXPECT_EQ(px[0], 0xE0101218u);

    // Release, then hold left: a step now, one at 280 ms, then one every 70 ms.
    psx_rewind_nav_held(0, 0, 0, 0, 10);
    for (u32 t = 1000; t <= 1500; t += 10)
        psx_rewind_nav_held(1, 0, 0, 0, t);
    // Steps at 1000, 1280, 1350, 1420 and 1490 ms: five steps left from the newest (index 19) reach 14,
    // so loading it keeps 15 snapshots.
    ASSERT_EQ(psx_rewind_accept(), 1);
    console.cpu.next_pc = 0xBFC00000;
    testing::internal::CaptureStderr();
    psx_scheduler_run(&console.cpu);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_rewind_snap_count(), 15u);
}

TEST_F(Rewind, ACaptureOfADisabledDisplayKeepsABlackThumbnailAndBlockingStopsIt)
{
    gpu_write_gp1(0x03000001);
    for (int i = 0; i < 4; i++)
        frame();
    ASSERT_EQ(psx_rewind_snap_count(), 1u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(1);
    psx_rewind_present_tick(400);
    const u32* px;
    int w, h;
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(px[50 * 640 + 300], 0u) << "the thumbnail of a disabled display is all zero";
    psx_rewind_cancel();
    psx_rewind_present_tick(500);
    psx_rewind_present_tick(800);
    EXPECT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(psx_rewind_needs_present(), 0);

    psx_rewind_set_title_blocked(1);
    for (int i = 0; i < 8; i++)
        frame();
    EXPECT_EQ(psx_rewind_snap_count(), 1u) << "no captures while blocked";
    EXPECT_EQ(psx_rewind_toggle(), 0);
    psx_rewind_set_title_blocked(0);
    EXPECT_EQ(psx_rewind_discard_history(), 1u);
    EXPECT_EQ(psx_rewind_snap_count(), 0u);
}

// A snapshot the loader refuses (here: a mod took memory after it was captured, so the memory layouts
// differ) is no load at all: the player is told on screen and in the log, the guest goes on where it
// was with the console untouched, and the history stays whole.
TEST_F(Rewind, ALoadThatCannotBeMadeSaysSoAndLeavesTheGameAsItWas)
{
    // Mod arenas are never reset, so this runs in a fresh process of its own.
    if (!test_in_fresh_process())
        return;
    for (int i = 0; i < 8; i++)
        frame();
    ASSERT_EQ(psx_rewind_snap_count(), 2u);
    ASSERT_NE(psx_mod_memory_alloc(64, 4), 0u);
    console.cpu.next_pc = 0;  // where the guest's routine leaves it
    const std::vector<u8> before = console_fingerprint(console.cpu);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_move(-1);
    ASSERT_EQ(psx_rewind_accept(), 1);
    console.cpu.next_pc = 0xBFC00000;
    testing::internal::CaptureStderr();
    psx_scheduler_run(&console.cpu);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_resumes, 0);
    EXPECT_TRUE(console_fingerprint(console.cpu) == before) << "the console is untouched";
    EXPECT_EQ(psx_rewind_snap_count(), 2u);
    EXPECT_NE(err.find("kivrel: rewind load of F1 failed (the snapshot was refused); the game goes on as it was\n"),
              std::string::npos)
        << err;
    const u32* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    const std::vector<u32> shown(px, px + w * h);
    host_osd_push("Rewind failed: the game goes on as it was", 2000);
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(std::vector<u32>(px, px + w * h), shown) << "the toast already says so";
}

}  // namespace KV_TEST_FILE
