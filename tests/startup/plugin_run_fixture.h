// Main's whole path in a child for the tests of compiled-in plug-ins: the test's folder stands in for the
// executable's (the project's BIOS in bios/, a game.toml for a guest boot program in game/, the mods
// folder), and the user's home and data folders are the test's too.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host_paths.h"
#include "startup/program_entry.h"
#include "support/child_run.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"

class PluginRunFixture : public testing::Test {
protected:
    // The BIOS beside the "executable" and game/game.toml for `program`, loaded at its base and entered
    // at _start.
    void write_game(const char* name)
    {
        std::filesystem::create_directories(dir.file("bios"));
        std::filesystem::copy_file(KV_BUNDLED_BIOS, dir.file("bios/videdozu.bin"));
        std::filesystem::create_directories(dir.file("game"));
        char toml[384];
        std::snprintf(toml, sizeof toml,
                      "[game]\nname = \"%s\"\nexe = \"TEST.EXE\"\nload_address = \"%08X\"\n"
                      "entry_pc = \"%08X\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n"
                      "[recompiler]\nseeds = \"s.toml\"\n",
                      name, program.base, program.symbol("_start"));
        test_write_file(dir.file("game/game.toml"), toml);
    }
    // Main's path on `disc` in a child, ended by the guest's return to the BIOS. In the child `setup`
    // runs first (it registers the plug-ins, through the registry built-in plug-ins use, in the child
    // alone; false ends the child with 90) and `report` at its exit.
    ChildResult run_main(const std::function<bool()>& setup, void (*report)())
    {
        const std::string game = dir.file("game/game.toml");
        ChildResult r = run_in_child(
            [&] {
                platform_set_executable_folder_override(dir.path());
                if (!setup())
                    return 90;
                std::atexit(report);
                std::vector<std::string> args = {"Kelvarion", "--headless", "--no-launcher", "--bios", KV_BUNDLED_BIOS,
                                                 "--game",    game,         "--disc",        disc};
                if (cards_in_cwd) {
                    args.push_back("--memcard-dir");
                    args.push_back(cwd.path());
                }
                std::vector<char*> argv;
                for (std::string& a : args)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                return kivrel_main(static_cast<int>(args.size()), argv.data());
            },
            cwd.path(),
            {"PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NETPLAY", "PSX_NO_LAUNCHER", "PSX_GAME_MODE", "PSX_LANG",
             "PSX_RESIDENT_CACHE", "HOME=" + dir.path(), "XDG_DATA_HOME=" + dir.path(), "SDL_VIDEODRIVER=offscreen",
             "SDL_AUDIODRIVER=dummy"});
        EXPECT_NE(r.err.find("tty: program ended\n"), std::string::npos) << r.out << r.err;
        return r;
    }
    // The cards in the child's current folder (--memcard-dir); off, the settings file beside the
    // "executable" names them, as the launcher's choice would.
    bool cards_in_cwd = true;
    TempDir dir, cwd;
    GuestImage program;
    std::string disc;
};
