// Save-state slots, on a guest of these tests' own: a back end of hand-written host functions at ROM
// addresses (support/test_backend.h), the reset vector's one only passing on to the routine that offers
// the safe point, and a console kept busy through the bus (support/busy_console.h). No BIOS image is
// involved.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_snapshot.h"
#include "devices/host_polls.h"
#include "execution/interrupt_check.h"
#include "execution/scheduler.h"
#include "frontend/menus/host_osd.h"
#include "frontend/pump/console_hooks.h"
#include "frontend/pump/host_ticks.h"
#include "frontend/states/savestate.h"
#include "gpu/gpu_regs.h"
#include "osd_run_out.h"
#include "platform/atomic_file.h"
#include "psx_memory_map.h"
#include "support/busy_console.h"
#include "support/child_run.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/test_backend.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// Both values go to savestate_configure and to the direct boot_state_save and boot_state_load
// calls, so an image built by hand carries the same identity as the slots. The entry also appears
// in the file names, as in state_80010000.
constexpr u32 kBios = 0xB105C4EC, kEntry = 0x80010000;
// These are uncached ROM addresses. The back end is given physical ones, so SetUp masks them with
// 0x1FFFFFFF: 0xBFC00100 becomes 0x1FC00100.
constexpr u32 kWork = 0xBFC00100, kResume = 0xBFC00200;

// The host clock stands still unless a test moves it, so time limits can be checked to the tick.
// It is not reset between tests, so compare differences and not absolute values.
u32 s_now = 5000;
u32 fake_ticks() { return s_now; }

// The guest of these tests: the reset vector goes to a routine that gives the save-state poll its safe
// point with `kResume` as the place to go on; the routine at kResume counts how often it runs.
u32 s_poll_hint = kResume;
// A resumed run is the sign that a load took effect: a guest that merely saved, or whose load
// failed, ends in work_fn and leaves s_resumed_runs at 0.
int s_work_runs = 0, s_resumed_runs = 0;
std::vector<u8> s_before_poll;  // the console as the poll found it
void boot_fn(CPUState* cpu) { cpu->next_pc = kWork; }
// The fingerprint must be taken before the poll, as a failed load is judged by whether the console
// matches it afterwards. The zero PC ends a run in which no load took effect; after a load the
// scheduler goes on at the loaded PC, in resumed_fn.
void work_fn(CPUState* cpu)
{
    s_work_runs++;
    s_before_poll = console_fingerprint(*cpu);
    savestate_poll(cpu, s_poll_hint);
    cpu->next_pc = 0;
}
void resumed_fn(CPUState* cpu)
{
    s_resumed_runs++;
    cpu->next_pc = 0;
}

// The message is identified by the width of its picture, which is 16 pixels a character plus 8.
// "Load failed slot 8" has 18 characters and so gives "296". With no message showing, the result
// is an empty string.
std::string toast()
{
    const u32* px;
    int w, h;
    return host_osd_image(&px, &w, &h) ? std::to_string(w) : std::string();
}

// Each test gets a new folder, console and back end, but the save-state module's settings and
// flags are process-wide. SetUp therefore puts them back to known values and TearDown takes the
// hooks out again.
class SaveStateSlots : public testing::Test {
protected:
    void SetUp() override
    {
        host_ticks_set_source(fake_ticks);
        frontend_register_console_hooks();  // as the session does: a disc swap reaches the slot names
        console.boot(dir);
        backend.add(0x1FC00000, boot_fn);
        backend.add(kWork & 0x1FFFFFFF, work_fn);
        backend.add(kResume & 0x1FFFFFFF, resumed_fn);
        backend.activate();
        // Tests change the block and both scopes, and a scope left over would alter file names or
        // refuse requests in the next test.
        savestate_set_title_blocked(0);
        savestate_set_content_scope(nullptr);
        savestate_set_disc_scope(0);
        savestate_configure(dir.file("states").c_str(), kBios, kEntry, "scph1001", 0);
        s_poll_hint = kResume;
        s_work_runs = s_resumed_runs = 0;
        // Reading one of these flags also clears it, so these calls drop whatever an earlier test
        // left unread.
        savestate_take_load_completed();
        savestate_take_load_failed();
        savestate_take_save_failed();
    }
    void TearDown() override
    {
        // The input guard a load raised runs on the test's clock: it ends with the test.
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        host_osd_run_out();  // so do the saves' and loads' toasts
        host_ticks_set_source(nullptr);
        psx::atomic_write_set_before_rename_hook(nullptr);
        psx_host_polls_set(nullptr);
        cdrom_set_disc_swap_hooks(nullptr);
    }

    // From the reset vector, as at power-on.
    void run_guest()
    {
        // A request has to be made before this call: the guest passes through the poll once, by
        // way of boot_fn and work_fn, and then ends or resumes at kResume.
        console.cpu.next_pc = 0xBFC00000;
        psx_scheduler_run(&console.cpu);
    }
    std::string slot_path(int slot)
    {
        char p[SAVESTATE_PATH_MAX];
        EXPECT_EQ(savestate_slot_path(slot, p, sizeof p), 1);
        return p;
    }
    std::string capture(void (*what)(SaveStateSlots*))
    {
        testing::internal::CaptureStderr();
        what(this);
        return testing::internal::GetCapturedStderr();
    }

    // The folder is declared first so that it is destroyed last, after the console that was booted
    // from its files.
    TempDir dir;
    BusyConsole console;
    TestBackend backend;
};

TEST_F(SaveStateSlots, SlotFilesAreNamedByEntryDiscAndContentInTheBiosFolder)
{
    const std::string base = dir.file("states") + "/scph1001/state_80010000";
    EXPECT_EQ(slot_path(0), base + "_slot00.pst");
    savestate_set_disc_scope(2);
    EXPECT_EQ(slot_path(0), base + "_disc2_slot00.pst");
    // A content scope is a print of 64 lower-case hexadecimal digits; the next test shows that an
    // upper-case digit or a 63-digit print is refused.
    const std::string print(64, 'a');
    ASSERT_EQ(savestate_set_content_scope(print.c_str()), 1);
    EXPECT_EQ(slot_path(11), base + "_disc2_mods_" + print + "_slot11.pst");
    // The buffer starts with text in it to show that a refused slot number empties it and does not
    // leave an old path behind. Slots run from 0 to 11.
    char p[SAVESTATE_PATH_MAX] = "x";
    EXPECT_EQ(savestate_slot_path(12, p, sizeof p), 0);
    EXPECT_STREQ(p, "");
    EXPECT_EQ(savestate_slot_path(-1, p, sizeof p), 0);
    EXPECT_EQ(savestate_slot_path(0, p, 20), 0) << "a buffer too small gives no path";
    EXPECT_TRUE(fs::is_directory(dir.file("states") + "/scph1001"));

    // A swap on a roster of two discs names the files after the new disc.
    savestate_set_content_scope(nullptr);
    // The copied cue sheet lies in the same folder as the first, so the file names inside it still
    // resolve and no second disc image is needed.
    const std::string cue = dir.file("disc.cue"), copy = dir.file("copy.cue");
    fs::copy_file(cue, copy);
    const char* paths[2] = {cue.c_str(), copy.c_str()};
    // Disc numbers count from 1. Selecting disc 2 changes the slot names with no call to
    // savestate_set_disc_scope here: the hook registered in SetUp does it.
    cdrom_disc_roster_set(paths, 2, 1);
    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(slot_path(0), base + "_disc2_slot00.pst");
    cdrom_disc_roster_set(paths, 1, 1);
    ASSERT_EQ(cdrom_disc_select(1), 1);
    EXPECT_EQ(slot_path(0), base + "_slot00.pst") << "one disc: no disc part";
}

TEST_F(SaveStateSlots, AnInvalidContentScopeRefusesEveryRequest)
{
    std::string print(64, 'b');
    // A single upper-case digit makes the print invalid. The refusal does not fall back to
    // unscoped names: until a valid scope is set there is no path at all, so a state cannot land
    // among those of other content.
    print[10] = 'B';
    EXPECT_EQ(savestate_set_content_scope(print.c_str()), 0);
    char p[SAVESTATE_PATH_MAX];
    EXPECT_EQ(savestate_slot_path(0, p, sizeof p), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_save(0), 0);
    EXPECT_EQ(savestate_request_load(0), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: Save states require a verified content plan"), std::string::npos) << err;
    // The refusal is shown to the player as well as logged. The message has 43 characters, so the
    // expected width is 43 * 16 + 8 = 696.
    EXPECT_EQ(toast(), std::to_string(std::strlen("Save states require a verified content plan") * 16 + 8));
    EXPECT_EQ(savestate_set_content_scope(std::string(63, 'c').c_str()), 0) << "63 digits";
    EXPECT_EQ(savestate_set_content_scope(""), 1);

    savestate_set_title_blocked(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_save(3), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unavailable in this game mode"), std::string::npos);
    savestate_set_title_blocked(0);
    // The block is lifted first, so the slot number alone causes this refusal. Index 12 would be
    // shown to the player as slot 13.
    EXPECT_EQ(savestate_request_save(12), 0) << "no slot 13";
}

TEST_F(SaveStateSlots, ASaveAtTheSafePointThenALoadResumesTheSavedMoment)
{
    // The console is stopped in the middle of a disc read, so the state has to carry a transfer
    // under way and not just an idle drive.
    console.run(5);
    EXPECT_EQ(cdrom_data_read_active(), 1) << "the drive is reading";
    ASSERT_EQ(savestate_request_save(2), 1);
    EXPECT_EQ(g_psx_savestate_pending, 1);
    EXPECT_NE(g_psx_irq_check_special, 0u) << "a waiting savestate leaves every check to the full one";
    testing::internal::CaptureStderr();
    run_guest();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: SAVED slot 2 @ pc=0xBFC00200 -> " + slot_path(2)), std::string::npos) << err;
    // The saved PC is the hint that work_fn passed to the poll, not the address of the poll
    // itself.
    EXPECT_EQ(savestate_last_save_pc(), kResume);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    EXPECT_EQ(g_psx_irq_check_special, 0u);
    EXPECT_EQ(savestate_slot_exists(2), 1);
    EXPECT_EQ(fs::file_size(dir.file("states/scph1001/state_80010000_slot02.thumb")),
              size_t{SAVESTATE_THUMB_FILE_BYTES});
    EXPECT_EQ(savestate_slot_compatible(2, nullptr, 0), 1);
    // What the saved moment does under the steps every load takes (the drive's post-load boost too).
    console.post_load_steps();
    const ConsoleTrace first = console.run(30);

    // The console is moved on again before the load, so that a load which restored nothing could
    // not produce the same trace.
    console.run(3);
    ASSERT_EQ(savestate_request_load(2), 1);
    testing::internal::CaptureStderr();
    run_guest();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: LOADED slot 2 -> resuming pc=0xBFC00200"), std::string::npos) << err;
    EXPECT_EQ(s_resumed_runs, 1) << "the scheduler went on at the loaded PC";
    EXPECT_EQ(savestate_take_load_completed(), 1);
    // The second read gives 0 because the first one took the flag.
    EXPECT_EQ(savestate_take_load_completed(), 0);
    // The fake clock did not move during the load, so both ends of the input guard are exact: 90
    // and 700 ticks after it.
    EXPECT_EQ(g_savestate_input_guard_min_until, s_now + 90);
    EXPECT_EQ(g_savestate_input_guard_max_until, s_now + 700);
    // Both traces start after the same post-load steps and cover 30 runs, so a difference means
    // that some part of the console was not restored.
    EXPECT_TRUE(console.run(30) == first) << "the loaded moment plays out as the saved one did";

    SavestateStatus st;
    savestate_get_status(&st);
    // The save and the load each count as a finished operation, so the generation is at least 2.
    // Operation 1 is the one that the JSON calls "load".
    EXPECT_EQ(st.generation >= 2, true);
    EXPECT_EQ(st.last_ok, 1u);
    EXPECT_EQ(st.last_op, 1u);
    EXPECT_EQ(st.last_slot, 2u);
    char json[256];
    savestate_status_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"pending\":0,\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":2"),
              std::string::npos)
        << json;
}

TEST_F(SaveStateSlots, ASaveAndALoadInOnePollSaveFirst)
{
    console.run(2);
    ASSERT_EQ(savestate_request_save(4), 1);
    // Slot 4 is empty at this point, so the load can succeed only if the save is carried out
    // first.
    ASSERT_EQ(savestate_request_load(4), 1);
    testing::internal::CaptureStderr();
    run_guest();
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t saved = err.find("SAVED slot 4"), loaded = err.find("LOADED slot 4");
    ASSERT_NE(saved, std::string::npos) << err;
    ASSERT_NE(loaded, std::string::npos) << err;
    EXPECT_LT(saved, loaded);
    EXPECT_EQ(s_resumed_runs, 1);
}

TEST_F(SaveStateSlots, ASaveWithoutASafeResumePointWaitsTwoSecondsThenFails)
{
    s_poll_hint = 0;
    // The hint, the next PC and the return address register are all zero, so the poll is offered
    // no address at which the game could resume.
    console.cpu.next_pc = 0;
    console.cpu.gpr[31] = 0;
    ASSERT_EQ(savestate_request_save(0), 1);
    ASSERT_EQ(savestate_request_load(1), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&console.cpu, 0);
    // The limit is 2000 ticks. At 1999 the save still waits; further down, a step of exactly 2000
    // makes it fail.
    s_now += 1999;
    savestate_poll(&console.cpu, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: deferring slot 0 — no safe resume PC (hint=0x00000000"), std::string::npos) << err;
    // The second search starts one character after the first match, so it finds any repeat. Two
    // polls must log the wait once, or a waiting save would fill the log.
    EXPECT_EQ(err.find("deferring", err.find("deferring") + 1), std::string::npos) << "one deferring line";
    EXPECT_EQ(savestate_pending(), 1) << "the load waits behind the save";
    char json[256];
    savestate_status_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"wait\":\"resume_pc\""), std::string::npos) << json;

    // A safe point within the two seconds saves at once.
    testing::internal::CaptureStderr();
    savestate_poll(&console.cpu, kResume);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SAVED slot 0"), std::string::npos) << err;
    ASSERT_EQ(savestate_take_save_failed(), 0);

    // Without one, the save fails after two seconds.
    savestate_set_title_blocked(1);  // drops the pending load
    savestate_set_title_blocked(0);
    ASSERT_EQ(savestate_request_save(0), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&console.cpu, 0);
    s_now += 2000;
    savestate_poll(&console.cpu, 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 0 — no safe resume PC"), std::string::npos) << err;
    EXPECT_EQ(savestate_take_save_failed(), 1);
    // The earlier save in this test left kResume here, so zero shows that the failure cleared it.
    EXPECT_EQ(savestate_last_save_pc(), 0u);
    EXPECT_EQ(g_psx_savestate_pending, 0);
}

TEST_F(SaveStateSlots, AFailedSaveKeepsTheOldSlot)
{
    ASSERT_EQ(savestate_request_save(1), 1);
    testing::internal::CaptureStderr();
    run_guest();
    testing::internal::GetCapturedStderr();
    const std::string path = slot_path(1);
    const std::string old = test_read_file(path);
    // The console moves on so that the second image would differ from the first, and a slot
    // overwritten by mistake would be noticed.
    console.run(2);
    ASSERT_EQ(savestate_request_save(1), 1);
    testing::internal::CaptureStderr();
    {
        // The limit applies to the whole process, so it is held in a scope of its own and ends
        // before the files are read back. The write breaks off part of the way through the image.
        FileSizeLimit limit(4000);  // the image is larger than this
        run_guest();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SAVE FAILED slot 1"), std::string::npos) << err;
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_TRUE(test_read_file(path) == old) << "the slot holds the earlier save";
    // A failed save must also remove its temporary file, or failures would pile up in the state
    // folder.
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

int s_signal_fd = -1;
// Runs in the child once the new contents are written but not yet renamed into place. It reports
// by one byte and then sleeps, so the parent can kill the writer at exactly this point.
void stop_before_rename(const char*)
{
    const char c = 'r';
    if (write(s_signal_fd, &c, 1) == 1)
        pause();
}

TEST_F(SaveStateSlots, AWriterKilledBeforeTheRenameLeavesTheOldSlotWhole)
{
    // The writers are forked, which only a process without other threads may do: the rasteriser's and
    // SDL's threads an earlier test started would run on here.
    if (!test_in_fresh_process())
        return;
    ASSERT_EQ(savestate_request_save(5), 1);
    testing::internal::CaptureStderr();
    run_guest();
    testing::internal::GetCapturedStderr();
    const std::string image = slot_path(5);
    const std::string thumb = dir.file("states/scph1001/state_80010000_slot05.thumb");
    const std::string old_image = test_read_file(image), old_thumb = test_read_file(thumb);
    // The image written by the child must differ from the old one, or the comparison below would
    // prove nothing.
    console.run(3);

    // The three rounds stop the three ways of writing in turn: the picture, a whole state written
    // straight to the slot's path, and raw bytes written to the slot.
    for (int which = 0; which < 3; which++) {
        SCOPED_TRACE(which);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = test_fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            s_signal_fd = fds[1];
            psx::atomic_write_set_before_rename_hook(stop_before_rename);
            if (which == 0)
                savestate_capture_thumb(5);
            else if (which == 1)
                boot_state_save(&console.cpu, kBios, kEntry, image.c_str());
            else
                savestate_write_slot(5, "new image bytes", 15);
            _exit(3);  // the hook never returns: reaching here means no write happened
        }
        // The parent must close its own write end. Otherwise the read below would block for good
        // if the child died without reporting; as it is, the read returns 0 and the test fails.
        close(fds[1]);
        char c = 0;
        ASSERT_EQ(read(fds[0], &c, 1), 1) << "the child reached the rename";
        close(fds[0]);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Death by signal tells the killed writer from one that ran on to _exit(3).
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(test_read_file(image) == old_image);
        EXPECT_TRUE(test_read_file(thumb) == old_thumb);
    }
    EXPECT_EQ(savestate_slot_compatible(5, nullptr, 0), 1);
}

// A save's picture and its state are one unit: a saver killed at any moment leaves a slot whose picture,
// when one is shown, is the picture of the state that the slot holds. The kills fall at random moments near
// the writes' renames, where one file of the two is new and the other not yet.
int s_rename_fd = -1;
// Unlike stop_before_rename, this reports and lets the save go on. If the write fails the child
// exits, so a saver whose parent is gone does not loop on.
void note_rename(const char*)
{
    const char c = 'r';
    if (write(s_rename_fd, &c, 1) != 1)
        _exit(4);
}

TEST_F(SaveStateSlots, ASaverKilledAtRandomNeverLeavesThePictureOfAnotherSave)
{
    // The writers are forked, which only a process without other threads may do: the rasteriser's and
    // SDL's threads an earlier test started would run on here.
    if (!test_in_fresh_process())
        return;
    // Every save gets a VRAM pattern of its own: save k starts at k * 0x0421 and each band of four
    // lines adds one. Save 2 starts at 0x0842 and its second band is 0x0843. The factor is odd, so
    // in 15 bits a pattern returns only after 32768 saves.
    const auto save = [&](u32 k) {
        u16* vram = gpu_get_vram();
        for (int i = 0; i < 1024 * 512; i++)
            vram[i] = static_cast<u16>((k * 0x0421u + static_cast<u32>(i / 4096)) & 0x7FFF);
        savestate_request_save(5);
        run_guest();
    };
    gpu_write_gp1(0x03000000);  // display on, so that each save's picture is its own
    testing::internal::CaptureStderr();
    // This first save gives the slot a whole state, which must survive even a kill in the first
    // round before any image is replaced.
    save(1);
    testing::internal::GetCapturedStderr();
    const std::string image = slot_path(5);
    // The seed is fixed, so the chosen counts and delays repeat from run to run; where exactly a
    // kill falls still depends on the host's scheduling.
    std::mt19937 random(211);
    int shown = 0;
    for (int kill_round = 0; kill_round < 20; kill_round++) {
        SCOPED_TRACE(kill_round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = test_fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            s_rename_fd = fds[1];
            std::freopen("/dev/null", "w", stderr);
            psx::atomic_write_set_before_rename_hook(note_rename);
            // Each round starts its numbers 1000 higher, round 3 at 3002, so a picture left from
            // an earlier round does not look like one of this round's. The loop has no end: the
            // kill stops it.
            for (u32 k = 2 + 1000 * static_cast<u32>(kill_round);; k++)
                save(k);
        }
        close(fds[1]);
        // The kill follows 1 to 6 reported renames and then up to 399 microseconds, which spreads
        // it over both files of a save and over several saves.
        const int renames = 1 + static_cast<int>(random() % 6);
        char c = 0;
        for (int i = 0; i < renames; i++)
            ASSERT_EQ(read(fds[0], &c, 1), 1);
        usleep(static_cast<useconds_t>(random() % 400));
        kill(child, SIGKILL);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        ASSERT_EQ(savestate_slot_compatible(5, nullptr, 0), 1) << "the slot holds a whole state";
        std::vector<u32> picture(128 * 96), expected(128 * 96);
        // No picture is an allowed outcome: a kill between the two renames may leave one that does
        // not belong to the state. Showing a wrong picture is the failure.
        if (savestate_read_thumb(5, picture.data(), 128, 96) != 1)
            continue;
        shown++;
        // The load puts the slot's VRAM back, and the expected picture is then drawn from that.
        // The registers go to a copy, so console.cpu stays as it was.
        CPUState loaded = console.cpu;
        testing::internal::CaptureStderr();
        ASSERT_EQ(boot_state_load(image.c_str(), kBios, kEntry, &loaded), 1);
        testing::internal::GetCapturedStderr();
        savestate_thumb_pixels(expected.data(), 0xFF000000u);
        EXPECT_TRUE(picture == expected) << "the picture shown is of another save";
    }
    // Without this count the test would pass even if every round skipped the comparison.
    EXPECT_GT(shown, 0) << "no kill left a picture to compare";
}

TEST_F(SaveStateSlots, ALoadWhoseResumePointIsUnusablePutsTheConsoleBack)
{
    console.run(2);
    void* image = nullptr;
    size_t len = 0;
    CPUState bad = console.cpu;
    // No host function is registered at 0x80000080. The image is otherwise valid, so the load gets
    // as far as the resume point and has to undo what it restored.
    bad.next_pc = 0x80000080;
    ASSERT_EQ(boot_state_save_buffer(&bad, kBios, kEntry, &image, &len), 1);
    ASSERT_EQ(savestate_write_slot(7, image, len), 1);
    std::free(image);
    console.run(4);
    ASSERT_EQ(savestate_request_load(7), 1);
    testing::internal::CaptureStderr();
    run_guest();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("savestate: LOAD FAILED slot 7 — resume pc=0x80000080 (null/undispatchable)"), std::string::npos)
        << err;
    EXPECT_EQ(s_resumed_runs, 0);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_TRUE(console_fingerprint(console.cpu) == s_before_poll) << "the console runs on as the poll found it";
    // Slot numbers in messages count from 1 and in the log from 0, so index 7 is "slot 8" here and
    // "slot 7" above.
    EXPECT_EQ(toast(), std::to_string(std::strlen("Load failed slot 8") * 16 + 8));

    // A missing slot fails the same way, without touching anything.
    ASSERT_EQ(savestate_request_load(9), 1);
    testing::internal::CaptureStderr();
    run_guest();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("LOAD FAILED slot 9"), std::string::npos);
    EXPECT_TRUE(console_fingerprint(console.cpu) == s_before_poll);
}

TEST_F(SaveStateSlots, AnImageHandedOverInMemoryLoadsLikeASlot)
{
    console.run(3);
    void* image = nullptr;
    size_t len = 0;
    CPUState at = console.cpu;
    // The image needs a PC that the back end can run, and kResume is what a save through the poll
    // would have stored.
    at.next_pc = kResume;
    ASSERT_EQ(boot_state_save_buffer(&at, kBios, kEntry, &image, &len), 1);
    console.post_load_steps();
    const ConsoleTrace first = console.run(20);
    ASSERT_EQ(savestate_request_load_blob_protocol(image, len), 1);
    // The image is freed before the poll that loads it, so the request has to hold bytes of its
    // own. The refused null request that follows must not drop the one already waiting.
    std::free(image);
    EXPECT_EQ(savestate_request_load_blob_protocol(nullptr, 10), 0);
    testing::internal::CaptureStderr();
    run_guest();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[blob]"), std::string::npos) << err;
    EXPECT_EQ(s_resumed_runs, 1);
    EXPECT_TRUE(console.run(20) == first);
}

TEST_F(SaveStateSlots, ThumbnailsAreTheScaledDisplayAndADisabledOneIsBlack)
{
    ASSERT_EQ(savestate_capture_thumb(0), 0) << "no state in the slot to be the picture of";
    // The picture is tied to the slot's bytes, not to a valid state, so any short text will do as
    // the image.
    ASSERT_EQ(savestate_write_slot(0, "an image", 8), 1);
    gpu_write_gp1(0x03000001);  // display off
    ASSERT_EQ(savestate_capture_thumb(0), 1);
    std::vector<u32> px(128 * 96);
    ASSERT_EQ(savestate_read_thumb(0, px.data(), 128, 96), 1);
    for (u32 p : px)
        ASSERT_EQ(p, 0xFF000000u);
    const std::string bytes = test_read_file(dir.file("states/scph1001/state_80010000_slot00.thumb"));
    EXPECT_EQ(bytes.substr(0, 4), "PSTH");
    EXPECT_EQ(savestate_read_thumb(0, px.data(), 128, 95), 0);
    EXPECT_EQ(savestate_read_thumb(0, nullptr, 128, 96), 0);
    EXPECT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 0) << "no file";

    gpu_write_gp1(0x03000000);  // display on: VRAM at (0, 0), 320 x 240 by default
    // The left half of the display is red and the right half blue. Scaling 320 pixels to 128 makes
    // each output pixel 2.5 wide, so pixel 10 comes from about x = 25 and pixel 120 from about x =
    // 300.
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++)
            gpu_get_vram()[y * 1024 + x] = static_cast<u16>(x < 160 ? 0x001F : 0x7C00);
    ASSERT_EQ(savestate_capture_thumb(0), 1);
    ASSERT_EQ(savestate_read_thumb(0, px.data(), 128, 96), 1);
    EXPECT_EQ(px[0] >> 24, 0xFFu);
    EXPECT_NE(px[10], px[120]) << "left and right halves differ";
    // The same column in the top and bottom rows must agree, as the colour does not depend on the
    // line.
    EXPECT_EQ(px[10], px[95 * 128 + 10]);

    test_write_file(dir.file("states/scph1001/state_80010000_slot00.thumb"), bytes.substr(0, 1000));
    EXPECT_EQ(savestate_read_thumb(0, px.data(), 128, 96), 0) << "a short file";
    // These are the bytes of the earlier black picture. They are accepted again because the slot
    // still holds the same image; replacing the image below is what makes the picture invalid.
    test_write_file(dir.file("states/scph1001/state_80010000_slot00.thumb"), bytes);
    EXPECT_EQ(savestate_read_thumb(0, px.data(), 128, 96), 1);
    ASSERT_EQ(savestate_write_slot(0, "another image", 13), 1);
    EXPECT_EQ(savestate_read_thumb(0, px.data(), 128, 96), 0) << "the picture of the state replaced";
}

TEST_F(SaveStateSlots, LegacySlotFilesMoveOnceIntoTheirBiosFolder)
{
    const std::string root = dir.file("legacy");
    fs::create_directories(root);
    // Builds the twelve bytes that decide the move, as three little-endian words. The last one is
    // the BIOS checksum, which chooses the folder: 0x1111 is the value configured below, so such a
    // file goes to the configured BIOS's folder.
    auto header = [](u32 bios) {
        std::string h(12, '\0');
        psx_store_le32(reinterpret_cast<u8*>(h.data()), 0x50535842);
        psx_store_le32(reinterpret_cast<u8*>(h.data()) + 4, 9);
        psx_store_le32(reinterpret_cast<u8*>(h.data()) + 8, bios);
        return h + "rest";
    };
    test_write_file(root + "/state_80010000_slot00.pst", header(0x1111));
    // This checksum does not match the configured BIOS, so the file goes to scph1001. The entry
    // part of a legacy name need not have eight digits.
    test_write_file(root + "/state_ABC_slot01.pst", header(0x2222));
    test_write_file(root + "/state_80010000_disc2_slot00.pst", header(0x1111));  // not a legacy name
    // Four bytes are too few to hold a checksum. The file is still moved and counted, which makes
    // three with the two above.
    test_write_file(root + "/state_80010000_slot02.pst", "tiny");
    testing::internal::CaptureStdout();
    savestate_configure(root.c_str(), kBios, kEntry, "videdozu", 0x1111);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("migrated 3 legacy .pst (skipped 0)"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(root + "/videdozu/state_80010000_slot00.pst"));
    EXPECT_TRUE(fs::exists(root + "/scph1001/state_ABC_slot01.pst"));
    EXPECT_TRUE(fs::exists(root + "/scph1001/state_80010000_slot02.pst")) << "unreadable headers go to scph1001";
    EXPECT_TRUE(fs::exists(root + "/state_80010000_disc2_slot00.pst"));
    EXPECT_EQ(test_read_file(root + "/.pst_bios_isolated"), "kivrel-pst-bios-isolated-v1\nmoved=3\nskipped=0\n");
    EXPECT_STREQ(savestate_dir(), (root + "/videdozu").c_str());

    // The marker file now exists, so a file with a legacy name that appears later stays where it
    // is.
    test_write_file(root + "/state_80010000_slot03.pst", header(0x1111));
    testing::internal::CaptureStdout();
    // The doubled slash at the end is trimmed: the root directory reported below equals the plain
    // path.
    savestate_configure((root + "//").c_str(), kBios, kEntry, "videdozu", 0x1111);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::exists(root + "/state_80010000_slot03.pst")) << "the migration ran once";
    EXPECT_STREQ(savestate_root_dir(), root.c_str());
}

}  // namespace KV_TEST_FILE
