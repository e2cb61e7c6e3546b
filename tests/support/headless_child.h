// Main's path run headless in a child process, and the reset-vector function of the ROMs of the crash
// and freeze tests, written in the generated-function shape: it spins like a guest loop until the test
// asks for something by creating a file in the child's current folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "execution/interrupt_check.h"
#include "psx_cycles.h"
#include "startup/program_entry.h"
#include "support/child_run.h"
#include "support/test_backend.h"

// Runs main's path headless in this process, with `cwd` as its current folder and the card files (and
// the writable state) in `cards`, and the arguments `more` behind the others: its exit code (90 when the
// folder cannot be entered).
inline int headless_session_main(const std::string& rom_path, const std::string& cwd, const std::string& cards,
                                 const std::vector<std::string>& more = {})
{
    if (chdir(cwd.c_str()) != 0)
        return 90;
    for (const char* name : {"PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NETPLAY", "PSX_NO_LAUNCHER", "PSX_GAME_MODE"})
        unsetenv(name);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::string> args = {"Kelvarion",  "--bios",        rom_path, "--no-launcher",
                                     "--headless", "--memcard-dir", cards};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return kivrel_main(static_cast<int>(args.size()), argv.data());
}

// The same, ending the process with the exit code; for a child already forked.
[[noreturn]] inline void run_headless_session(const std::string& rom_path, const std::string& cwd,
                                              const std::string& cards, const std::vector<std::string>& more = {})
{
    _exit(headless_session_main(rom_path, cwd, cards, more));
}

// Forks (test_fork: never while another thread runs; the child ends with the test) and runs main's path
// headless in the child, as run_headless_session; the child's pid (negative when no child was made).
inline pid_t start_headless_session(const std::string& rom_path, const std::string& cwd, const std::string& cards)
{
    const pid_t child = test_fork();
    if (child != 0)
        return child;
    run_headless_session(rom_path, cwd, cards);
}

constexpr u32 kSpinReset = 0xBFC00000;

// One round of the reset vector's spin: 64 steps. Every 4096th round it looks for `request` in the
// current folder and runs `act` when the file is there; then it goes back to itself.
template <typename Act>
inline void spin_round_until_requested(CPUState* cpu, const char* request, Act act)
{
    static u32 s_rounds = 0;
    g_psx_cyc_bb_defer++;
    for (int i = 0; i < 64; i++)
        psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    if ((++s_rounds & 4095) == 0 && access(request, F_OK) == 0)
        act();
    psx_check_interrupts_at(cpu, kSpinReset);
    cpu->next_pc = kSpinReset;
    test_fn_exit();
}
