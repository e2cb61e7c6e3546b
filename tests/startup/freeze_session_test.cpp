// A wedged guest end to end: main's path runs a ROM that spins for ever with interrupts off in one
// compiled function, headless, in a child. The watchdog classifies it as a spin freeze and dumps it with
// eight stack samples, the heartbeat keeps its samples, and SIGTERM ends the run with code 0 and leaves
// the last-run report, the card files and settings.toml whole, with no temporary file behind. A guest
// whose emulation thread is then held in host code is a hard freeze, dumped with one capture of its stack.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gen_freeze_rom_decls.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/exe_side.h"
#include "support/guest_image.h"
#include "support/headless_child.h"
#include "support/json_query.h"
#include "support/rom_backend.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string find_dump(const std::string& folder)
{
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0 && e.path().extension() == ".json")
            return e.path().string();
    return "";
}

TEST(FreezeSession, ASpinningGuestIsDumpedAndSigtermEndsTheRunCleanly)
{
    SavedExeSideFile bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml");
    GuestImage program;
    std::string error;
    ASSERT_TRUE(guest_image_load("freeze_rom", &program, &error)) << error;
    std::vector<unsigned char> rom(PSX_BIOS_ROM_SIZE, 0);
    std::copy(program.bytes.begin(), program.bytes.end(), rom.begin());
    TempDir dir, cwd, cards;
    const std::string rom_path = dir.write("freeze_rom.bin", rom);
    test_register_rom_backend(rom, "FREEZEROM", gen_freeze_rom::dispatch_table, gen_freeze_rom::dispatch_table_count);

    const pid_t child = start_headless_session(rom_path, cwd.path(), cards.path());
    ASSERT_GE(child, 0);
    std::string dump;
    for (int waited = 0; waited < 1200 * kSanitizedWaitScale && dump.empty(); waited++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dump = find_dump(cwd.path());
    }
    // The heartbeat counts the dump at its first write after the dump's rename: wait for that write, not
    // for a time a loaded machine may not keep.
    const std::string heartbeat = cwd.file("psx_freeze_heartbeat.json");
    for (int waited = 0; waited < 1200 * kSanitizedWaitScale && !dump.empty() &&
                         json_query(heartbeat, "d['automatic_freeze_dumps'] >= 1") != "True";
         waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto cards_before = test_folder_files(cards.path(), ".mcd");
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_FALSE(dump.empty()) << "no freeze dump within two minutes";
    EXPECT_EQ(json_query(dump, "d['wedge_kind'], d['wedge_kind_name'], len(d['main_stack_samples'])"),
              "(5, 'spin_freeze', 8)");
    EXPECT_EQ(json_query(dump, "d['current_func'], d['heartbeat_ring'][-1]['frame'] > d['heartbeat_ring'][0]['frame']"),
              "('0x1FC00008', True)")
        << "the loop head, where the compiled function resumes";
    EXPECT_EQ(json_query(heartbeat, "len(d['ring']) >= 20, d['automatic_freeze_dumps']"), "(True, 1)");
    EXPECT_EQ(json_query(cwd.file("psx_last_run_report.json"), "d['reason'], d['exit_origin']"),
              "('atexit', 'signal_sigterm')");
    for (const auto& e : fs::directory_iterator(cards.path())) {
        if (e.path().extension() == ".mcd") {
            EXPECT_EQ(fs::file_size(e.path()), 131072u) << e.path();
        }
    }
    EXPECT_EQ(test_folder_files(cards.path(), ".mcd"), cards_before) << "the cards hold their last complete save";
    EXPECT_EQ(test_temporary_files(cwd.path()), std::vector<std::string>{});
    EXPECT_EQ(test_temporary_files(cards.path()), std::vector<std::string>{});
    for (const auto& e : fs::directory_iterator(fs::path(settings.path).parent_path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("settings.toml", 0) == 0 && name.find(".kv-test-saved-") == std::string::npos) {
            EXPECT_EQ(name, "settings.toml") << "a temporary of the settings is left";
        }
    }
}

// The reset vector's function: a spin that, once the test asks, stays in host code for good, as a native
// call that never returns would.
void hang_on_request(CPUState* cpu)
{
    spin_round_until_requested(cpu, "hang.now", [] {
        for (;;)
            pause();
    });
}

const PsxBiosDispatchEntry kHangRows[] = {{kSpinReset & 0x1FFFFFFF, 0, hang_on_request}};

TEST(FreezeSession, AnEmulationThreadHeldInHostCodeIsAHardFreezeWithOneCapture)
{
    SavedExeSideFile bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml");
    std::vector<unsigned char> rom(PSX_BIOS_ROM_SIZE, 0);
    rom[PSX_BIOS_ROM_SIZE - 1] = 0xC9;  // contents of its own, for a back end of its own
    TempDir dir, cwd, cards;
    const std::string rom_path = dir.write("hang_rom.bin", rom);
    test_register_rom_backend(rom, "HANGROM", kHangRows, 1);

    const pid_t child = start_headless_session(rom_path, cwd.path(), cards.path());
    ASSERT_GE(child, 0);
    const std::string heartbeat = cwd.file("psx_freeze_heartbeat.json");
    for (int waited = 0; waited < 1200 * kSanitizedWaitScale && !fs::exists(heartbeat); waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    test_write_file(cwd.file("hang.now"), "1");
    // The guest spins until it sees the request, so a spin dump may come first: wait for the hard one.
    std::string dump;
    for (int waited = 0; waited < 1200 * kSanitizedWaitScale && dump.empty(); waited++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const auto& e : fs::directory_iterator(cwd.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("psx_freeze_dump_", 0) == 0 && e.path().extension() == ".json" &&
                json_query(e.path().string(), "d['wedge_kind_name']") == "hard_freeze")
                dump = e.path().string();
        }
    }
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "SIGTERM ends the run while the emulation thread is held";

    ASSERT_FALSE(dump.empty()) << "no hard-freeze dump within two minutes";
    EXPECT_EQ(json_query(dump, "len(d['main_stack']) > 0, d['main_stack_samples']"), "(True, [])")
        << "one capture of the held thread's stack, no samples";
    EXPECT_EQ(json_query(cwd.file("psx_last_run_report.json"), "d['exit_origin']"), "signal_sigterm");
}

}  // namespace
