/*
 * Drives disc changes from request to effect: a request is checked against the roster, the image
 * is opened, the drive's lid is cycled, and the outcome goes to the host hook and a log ring. The
 * same path is entered directly, through the automatic poll and through the in-game menu, and a
 * last test follows it into the rewind history. The drive, roster, hook and menu are shared by the
 * whole process, so each test that mounts discs must clear them again. Disc numbers start at 1,
 * and 0 stands for no particular disc.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_snapshot.h"
#include "frontend/menus/disc_tray.h"
#include "frontend/menus/game_menu.h"
#include "frontend/states/rewind.h"
#include "launcher/runtime_ui.h"
#include "support/busy_console.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

namespace fx = disc_fixture;

namespace {

// The path is kept as a string of its own, so the record does not depend on how long the hook's
// pointer stays valid.
struct HookCall {
    int disc;
    std::string path;
};
std::vector<HookCall> s_hook_calls;
// The vector's address doubles as the context, so the check shows that the pointer given at
// registration comes back unchanged. A null path is recorded as an empty string, because a
// std::string cannot be built from null.
void record_hook(void* context, int disc, const char* path)
{
    EXPECT_EQ(context, &s_hook_calls);
    s_hook_calls.push_back({disc, path ? path : ""});
}

// A roster of three synthetic discs (an ISO, a BIN and a CUE sheet), disc `mounted` in the drive.
struct Tray : ::testing::Test {
    TempDir dir;
    std::vector<std::string> paths;
    // Puts the first `count` images in the roster, with disc `mounted` in the drive. It needs
    // count from 1 to 3 and mounted from 1 to count, since the list is cut to `count` before it is
    // indexed with mounted - 1.
    void mount(int count, int mounted)
    {
        paths = {fx::write_iso(dir, "one.iso"), fx::write_bin(dir, "two.bin"), fx::write_cue_bin(dir, "three")};
        paths.resize(static_cast<size_t>(count));
        // These pointers refer to the strings in `paths`, which therefore must not change while
        // they are in use.
        std::vector<const char*> p;
        for (const std::string& s : paths)
            p.push_back(s.c_str());
        // The drive and the roster are set separately and must name the same disc: the drive gets
        // the path, the roster the number.
        cdrom_init(paths[static_cast<size_t>(mounted - 1)].c_str());
        cdrom_disc_roster_set(p.data(), count, mounted);
        // Calls are cleared before the hook is set, so a test sees only those its own requests
        // cause.
        s_hook_calls.clear();
        psx_disc_tray_set_host_hook(record_hook, &s_hook_calls);
        psx_disc_tray_reset_session();
    }
    // The roster is emptied before the menu is set up again, so the menu does not keep the discs
    // of this test.
    void TearDown() override
    {
        psx_disc_tray_set_host_hook(nullptr, nullptr);
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_runtime_menu_init();
        cdrom_init(nullptr);
    }
    // The log returns the number of entries ever written, so the newest sits at (n - 1) % size;
    // with one entry more than the ring holds, that is slot 0 again. At least one request must
    // have been logged. The reference points into the live ring, so copy the entry to keep it.
    const DiscTrayLogEntry& last_log()
    {
        const DiscTrayLogEntry* ring = nullptr;
        const u64 n = psx_disc_tray_log(&ring);
        return ring[(n - 1) % kDiscTrayLogSize];
    }
};

}  // namespace

TEST_F(Tray, CyclingSwapsTellsTheHookAndLogsEveryRequest)
{
    mount(3, 1);
    EXPECT_EQ(psx_disc_tray_disc_count(), 3u);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 1u);
    EXPECT_EQ(psx_disc_tray_disc_path(2), paths[1]);

    EXPECT_EQ(psx_disc_tray_cycle(3, DISC_TRAY_ORIGIN_MENU), DISC_TRAY_OK);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 3u);
    EXPECT_EQ(cdrom_mounted_track_count(), 3u) << "the CUE sheet's three tracks are in the drive";
    ASSERT_EQ(s_hook_calls.size(), 1u);
    EXPECT_EQ(s_hook_calls[0].disc, 3);
    EXPECT_EQ(s_hook_calls[0].path, paths[2]);
    // A copy, because all the fields checked below must belong to this one request.
    const DiscTrayLogEntry e = last_log();
    EXPECT_EQ(e.origin, DISC_TRAY_ORIGIN_MENU);
    EXPECT_EQ(e.requested, 3);
    EXPECT_EQ(e.before, 1);
    EXPECT_EQ(e.after, 3);
    EXPECT_EQ(e.result, 0);

    // The mounted disc again: the lid cycle runs, nobody hears of a change.
    EXPECT_EQ(psx_disc_tray_cycle(3, DISC_TRAY_ORIGIN_DEBUG_SELECT), DISC_TRAY_OK);
    // Still the one call from the swap above: the hook reports a change of disc, not each lid
    // cycle.
    EXPECT_EQ(s_hook_calls.size(), 1u);
    EXPECT_EQ(cdrom_has_disc(), 0) << "the lid is open";

    // Both ends of the range are refused: 4 is one past the roster, and -1 is not taken for the
    // reinsert that 0 asks for. Refusals are logged like other requests.
    EXPECT_EQ(psx_disc_tray_cycle(4, DISC_TRAY_ORIGIN_MENU), DISC_TRAY_OUT_OF_RANGE);
    EXPECT_EQ(psx_disc_tray_cycle(-1, DISC_TRAY_ORIGIN_MENU), DISC_TRAY_OUT_OF_RANGE);
    EXPECT_EQ(last_log().after, 3) << "a refusal changes nothing";
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 3u);
}

TEST_F(Tray, AFailedSwapKeepsTheDiscAndReportsOpenFailed)
{
    mount(3, 2);
    // The image disappears after the roster was set, so the number is still valid and the failure
    // comes from opening the file.
    std::remove(paths[0].c_str());
    EXPECT_EQ(psx_disc_tray_cycle(1, DISC_TRAY_ORIGIN_MENU), DISC_TRAY_OPEN_FAILED);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2u) << "the disc in the drive stays";
    // The drive still reports its disc, whereas a successful cycle leaves it reporting none while
    // the lid is open. A failed open therefore never reaches the lid.
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_TRUE(s_hook_calls.empty());
    EXPECT_EQ(last_log().after, 2);
    EXPECT_EQ(last_log().result, 4);
}

TEST_F(Tray, ASingleDiscGameHasNoTray)
{
    // A roster of one offers nothing to choose, so the tray reports 0 discs and no mounted number,
    // although the drive does hold a disc.
    mount(1, 1);
    EXPECT_EQ(psx_disc_tray_disc_count(), 0u);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 0u);
    EXPECT_EQ(psx_disc_tray_disc_path(1), nullptr);
    EXPECT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_ORIGIN_MENU), DISC_TRAY_NO_ROSTER);
    EXPECT_EQ(last_log().after, 0);
    // Disc 0 means the disc already in the drive, so this request needs no roster.
    EXPECT_EQ(psx_disc_tray_cycle(0, DISC_TRAY_ORIGIN_DEBUG_REINSERT), DISC_TRAY_OK) << "a reinsert";
    EXPECT_EQ(cdrom_has_disc(), 0) << "the lid opened";
    // Without a tray the menu has no page to show: setting it up builds no model, and opening it
    // is refused.
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_model(), nullptr);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
}

TEST_F(Tray, TheAutomaticPollTriesEachAskedForDiscOnce)
{
    mount(3, 1);
    // The arguments are the disc asked for and whether automatic changes are on. -1 means no
    // attempt was made, which differs from 0, a swap that worked.
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 0), -1) << "not enabled";
    EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), -1) << "the mounted disc";
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), DISC_TRAY_OK);
    EXPECT_EQ(last_log().origin, DISC_TRAY_ORIGIN_AUTO);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1) << "tried once";
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), DISC_TRAY_OK);
    EXPECT_EQ(psx_disc_tray_auto_poll(0, 1), -1);
    std::remove(paths[1].c_str());
    // Disc 2 is tried again although it was tried at the start, because other requests came in
    // between. Only an unbroken repeat of the same request is held back.
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), DISC_TRAY_OPEN_FAILED) << "a positive result for the pump's toast";
    // Disc 3 is still mounted after the failure, so this -1 can only come from remembering the
    // attempt, not from disc 2 being in the drive. Without that memory a missing image would be
    // retried at each poll.
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1);
}

TEST(DiscTrayNames, ResultAndOriginNames)
{
    // Results run from 0 to 4 and origins start at 1, so origin 0 is unknown while result 0 is a
    // success. Values outside the tables get a name too, never a null pointer.
    EXPECT_STREQ(psx_disc_tray_result_name(0), "ok");
    EXPECT_STREQ(psx_disc_tray_result_name(4), "open_failed");
    EXPECT_STREQ(psx_disc_tray_result_name(5), "unknown");
    EXPECT_STREQ(psx_disc_tray_result_name(-1), "unknown");
    EXPECT_STREQ(psx_disc_tray_origin_name(0), "unknown");
    EXPECT_STREQ(psx_disc_tray_origin_name(1), "menu");
    EXPECT_STREQ(psx_disc_tray_origin_name(6), "auto");
}

TEST_F(Tray, TheGameMenuChangesDiscsAndShowsWhyItCouldNot)
{
    mount(3, 2);
    psx_runtime_menu_init();
    ASSERT_NE(psx_runtime_menu_model(), nullptr);
    // The same call returns 1 once the menu is open, so this refusal comes from the menu's state
    // and not from the number.
    EXPECT_EQ(psx_runtime_menu_select_disc(3), 0) << "closed: nothing is chosen";
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_subtitle(), "Mounted: Disc 2");
    // Opening the menu puts the selector on the mounted disc, and the two refused numbers below
    // leave it there.
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    EXPECT_EQ(psx_runtime_menu_select_disc(0), 0);
    EXPECT_EQ(psx_runtime_menu_select_disc(4), 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);

    // Through the menu's own input: right on the selector, down to the action, confirm.
    psx_runtime_menu_input(5, 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 3);
    psx_runtime_menu_input(5, 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 3) << "the selector stops at the disc count";
    const u32* px = nullptr;
    int w = 0, h = 0;
    // The image is asked for through the host's general menu call while the menu is open; once it
    // has closed, the menu's own call answers 0.
    ASSERT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The menu's backdrop dimmed to 125/255 behind the panel.
    EXPECT_EQ(px[0], 0xFF070A0Du);
    psx_runtime_menu_input(3, 0);
    psx_runtime_menu_input(6, 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0) << "a successful insert closes the menu";
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 3u);
    EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 0);

    // A missing image: result 4, the status text, the menu stays open and the disc stays.
    std::remove(paths[0].c_str());
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_subtitle(), "Mounted: Disc 3");
    // Choosing a disc only moves the selector. The image is opened by the insert that follows,
    // which is why the choice succeeds with the file gone.
    ASSERT_EQ(psx_runtime_menu_select_disc(1), 1);
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_EQ(last_log().result, DISC_TRAY_OPEN_FAILED);
    EXPECT_STREQ(psx_runtime_menu_status(), "Could not open that disc. Check its image files and try again.");
    EXPECT_STREQ(trenlo_runtime_ui_status(psx_runtime_menu_model()),
                 "Could not open that disc. Check its image files and try again.")
        << "the whole notice reaches the menu's status line";
    EXPECT_EQ(psx_runtime_menu_is_open(), 1);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1) << "the choice stays";
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 3u);

    // Resume (back to the page list, down to the game's page, into it, confirm) closes; switching the
    // fallback off closes and keeps it shut.
    psx_runtime_menu_input(1, 0);
    psx_runtime_menu_input(3, 0);
    psx_runtime_menu_input(6, 0);
    psx_runtime_menu_input(6, 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    // Opened once more so that switching the fallback off acts on an open menu.
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    // The switch outlives the test, and left off it would keep the menu shut for later ones.
    psx_runtime_menu_set_fallback_enabled(1);
}

namespace {
// The address where the rewind polls find the guest. The backend registers it with the top three
// bits masked off, as physical address 0x1FC00200.
constexpr u32 kResume = 0xBFC00200;
void rewind_resume_fn(CPUState* cpu) { cpu->next_pc = 0; }
}  // namespace

// Works without the fixture, so it sets its own roster and has to clear it and shut the rewind
// down at the end.
TEST(TrayRewind, ADiscChangeDiscardsTheHistoryAndTheSameDiscKeepsIt)
{
    TempDir dir;
    BusyConsole console;
    TestBackend backend;
    console.boot(dir);
    backend.add(kResume & 0x1FFFFFFF, rewind_resume_fn);
    backend.activate();
    psx_rewind_set_enabled(1);
    // A short interval yields snapshots within the 12 frames run below, and a depth of 50 is far
    // more than they can fill, so the count changes only through the disc change.
    psx_rewind_set_interval(4);
    psx_rewind_set_depth(50);
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_rewind_configure(0xB105C4EC, 0x80010000), 1);
    testing::internal::GetCapturedStderr();
    const std::string a = fx::write_iso(dir, "a.iso"), b = fx::write_iso(dir, "b.iso");
    const char* paths[2] = {a.c_str(), b.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    // One pass does what a frame of the pump does for the rewind: run the console, count the
    // frame, then poll at an address where the guest can resume.
    auto frames = [&](int n) {
        for (int i = 0; i < n; i++) {
            console.run_frame();
            psx_rewind_note_frame();
            psx_rewind_poll(&console.cpu, kResume);
        }
    };
    frames(12);
    const u32 before = psx_rewind_snap_count();
    // Without at least one snapshot, the comparisons below would hold even if nothing was ever
    // kept or discarded.
    ASSERT_GT(before, 0u);
    EXPECT_EQ(psx_disc_tray_cycle(1, DISC_TRAY_ORIGIN_MENU), DISC_TRAY_OK);
    EXPECT_EQ(psx_rewind_snap_count(), before) << "the mounted disc again keeps the history";
    EXPECT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_ORIGIN_MENU), DISC_TRAY_OK);
    EXPECT_EQ(psx_rewind_snap_count(), 0u);
    const DiscTrayLogEntry* ring = nullptr;
    const u64 n = psx_disc_tray_log(&ring);
    // The log entry of the swap records how many snapshots it cost, which must be all of those
    // counted before it.
    EXPECT_EQ(ring[(n - 1) % kDiscTrayLogSize].discarded, static_cast<i32>(before));
    psx_rewind_shutdown();
    cdrom_disc_roster_set(nullptr, 0, 0);
}

}  // namespace KV_TEST_FILE
