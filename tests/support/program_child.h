// Main's path (kivrel_main) run in a child process with the arguments given, as the program runs when a
// player starts it, from a clean environment.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "startup/program_entry.h"
#include "support/child_run.h"
#include "support/system_path.h"

// The environment of a program child: none of the caller's run-mode variables, SDL's dummy audio, the
// video driver this test run chose (SDL's offscreen driver when it chose none) and the system's programs
// without the desktop's dialogs (support/system_path.h), which the program would otherwise open where a
// machine has them. `more` comes last, so its entries win.
inline std::vector<std::string> program_child_env(const std::vector<std::string>& more = {})
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    std::vector<std::string> env = {
        "PSX_HEADLESS",          "PSX_HIDDEN_WINDOW",
        "PSX_NETPLAY",           "PSX_NO_LAUNCHER",
        "PSX_GAME_MODE",         "ZUZ_SCRIPT",
        "ZUZ_SMOKE_FRAMES",      "ZUZ_FORCE_SCALE",
        "TRENLO_NETPLAY_LAUNCH", std::string("SDL_VIDEODRIVER=") + (driver && *driver ? driver : "offscreen"),
        "SDL_AUDIODRIVER=dummy", "PATH=" + test_system_path()};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// Runs main's path as "Kelvarion" with `args` in a child in `cwd`, with `env` added to the environment
// (program_child_env gives a clean one). With `until` the run is ended once its standard error holds
// that text (run_in_child_until); `before` runs in the child first. With `fresh` the child is this test
// program run again (run_in_fresh_child), for a run that must not meet what earlier tests left in this
// process (plug-ins registered, settings read once).
inline ChildResult run_program_in_child(std::vector<std::string> args, const std::vector<std::string>& env,
                                        const std::string& cwd, const std::string& until = "",
                                        const std::function<void()>& before = {}, bool fresh = false)
{
    auto body = [args, before]() mutable {
        if (before)
            before();
        args.insert(args.begin(), "Kelvarion");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return kivrel_main(static_cast<int>(args.size()), argv.data());
    };
    if (fresh)
        return until.empty() ? run_in_fresh_child(body, cwd, env) : run_in_fresh_child_until(body, until, cwd, env);
    return until.empty() ? run_in_child(body, cwd, env) : run_in_child_until(body, until, cwd, env);
}
