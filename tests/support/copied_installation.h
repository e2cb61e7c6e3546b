// The build's installation in a folder of its own, as a player copies it: the program (linked, it is
// large), the bundled game.toml and BIOS image, the assets, the toolchain and the mods folder, as the build
// lays them out beside it. Header-only: the test programs that include it know the build's paths
// (KV_PROGRAM_PATH, KV_BUNDLED_BIOS).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/child_run.h"
#include "support/program_child.h"
#include "support/temp_dir.h"

struct Installation {
    Installation()
    {
        namespace fs = std::filesystem;
        const fs::path build = fs::path(KV_PROGRAM_PATH).parent_path();
        fs::create_hard_link(KV_PROGRAM_PATH, home() / "Kelvarion");
        fs::copy_file(build / "game.toml", home() / "game.toml");
        fs::create_directories(home() / "bios");
        fs::copy_file(KV_BUNDLED_BIOS, home() / "bios" / "videdozu.bin");
        for (const char* folder : {"assets", "overlay_toolchain", "mods/bundled"}) {
            fs::create_directories(home() / folder);
            fs::copy(build / folder, home() / folder, fs::copy_options::recursive);
        }
    }
    std::filesystem::path home() const { return dir.path(); }
    std::string program() const { return (home() / "Kelvarion").string(); }

    // The installed program started with `args` from a clean environment (with `more` added), in a current
    // folder of its own; with `until` it is ended once its standard error holds that text. `before` runs in
    // the child first: a result other than 0 ends the child with it, and the program is not started.
    ChildResult start(std::vector<std::string> args, const std::string& until = "",
                      const std::vector<std::string>& more = {}, const std::function<int()>& before = {}) const
    {
        const std::string exe = program();
        auto body = [exe, args, before]() mutable {
            if (const int code = before ? before() : 0; code != 0)
                return code;
            std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            return 127;
        };
        const std::vector<std::string> env = program_child_env(more);
        return until.empty() ? run_in_child(body, cwd.path(), env) : run_in_child_until(body, until, cwd.path(), env);
    }

    TempDir dir, cwd;
};
