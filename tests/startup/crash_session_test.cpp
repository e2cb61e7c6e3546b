// A crash end to end: main's path runs, headless in a child, a ROM whose reset-vector function (written
// here in the generated-function shape) loops like a guest spin and, once the test asks, writes through
// a null pointer on the emulation thread (after the watchdog has dumped the loop as a spin). The fatal-signal
// handler leaves the last-run report and a
// fatal freeze dump that parse, and settings.toml and the card files still hold their last complete
// save, with no temporary file behind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/exe_side.h"
#include "support/headless_child.h"
#include "support/json_query.h"
#include "support/rom_backend.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The reset vector's function: a spin that, once the test asks, writes through a null pointer.
void fault_on_request(CPUState* cpu)
{
    spin_round_until_requested(cpu, "fault.now", [] { child_write_through_null(); });
}

const PsxBiosDispatchEntry kRows[] = {{kSpinReset & 0x1FFFFFFF, 0, fault_on_request}};

TEST(CrashSession, ANullWriteOnTheEmulationThreadLeavesAReportAndKeepsTheSavedFiles)
{
    SavedExeSideFile bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml");
    std::vector<unsigned char> rom(PSX_BIOS_ROM_SIZE, 0);
    rom[PSX_BIOS_ROM_SIZE - 1] = 0xC7;  // contents of its own, for a back end of its own
    TempDir dir, cwd, cards;
    const std::string rom_path = dir.write("crash_rom.bin", rom);
    test_register_rom_backend(rom, "CRASHROM", kRows, 1);

    const pid_t child = start_headless_session(rom_path, cwd.path(), cards.path());
    ASSERT_GE(child, 0);
    // The loop looks like a spin freeze to the watchdog: the fault waits until that dump is written, so
    // that the two dumps do not meet. The files hold their last save once they stay the same for half a
    // second.
    auto spin_dumped = [&] {
        for (const auto& e : fs::directory_iterator(cwd.path()))
            if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0 && e.path().extension() == ".json")
                return true;
        return false;
    };
    for (int waited = 0; waited < 1200 * kSanitizedWaitScale && !spin_dumped(); waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(spin_dumped()) << "the run did not reach the watchdog's verdict within two minutes";
    const fs::path exe_folder = fs::path(settings.path).parent_path();
    auto cards_before = test_folder_files(cards.path(), ".mcd");
    auto settings_before = test_folder_files(exe_folder, ".toml");
    for (int tries = 0; tries < 40; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto cards_now = test_folder_files(cards.path(), ".mcd");
        const auto settings_now = test_folder_files(exe_folder, ".toml");
        if (cards_now == cards_before && settings_now == settings_before)
            break;
        cards_before = cards_now;
        settings_before = settings_now;
    }
    test_write_file(cwd.file("fault.now"), "1");

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the fault ends the process by its signal, status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const std::string report = cwd.file("psx_last_run_report.json");
    EXPECT_EQ(json_query(report, "d['reason'], d['seh']['signal'], d['seh']['access'], d['seh']['fault_addr']"),
              "('seh', 11, 'write', '0x0000000000000000')");
    EXPECT_EQ(json_query(report, "len(d['seh']['registers']) > 0, len(d['seh']['stack_scan']) > 0, "
                                 "d['native_stack']['total_frames'] > 0, len(d['cpu']['gpr'])"),
              "(True, True, True, 32)");
    // The spin dump came first; the fatal dump is the crash's.
    std::string fatal;
    for (const auto& e : fs::directory_iterator(cwd.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("psx_freeze_dump_", 0) == 0 && json_query(e.path().string(), "d['wedge_kind_name']") == "fatal")
            fatal = e.path().string();
    }
    ASSERT_FALSE(fatal.empty()) << "no fatal freeze dump";
    EXPECT_EQ(json_query(fatal, "d['wedge_kind'], d['main_stack'], d['main_stack_samples']"), "(4, [], [])");

    EXPECT_EQ(test_folder_files(cards.path(), ".mcd"), cards_before) << "the card files changed after their last save";
    EXPECT_EQ(test_folder_files(exe_folder, ".toml"), settings_before);
    EXPECT_EQ(test_temporary_files(cwd.path()), std::vector<std::string>{});
    EXPECT_EQ(test_temporary_files(cards.path()), std::vector<std::string>{});
}

}  // namespace
