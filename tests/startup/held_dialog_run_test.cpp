// Runs held by a message box: the program, started as a player starts it on an X server of the test's own,
// warns about a disc image that is not the game's (the disc-image warning) in a box nobody answers. The
// program chooses how a box is shown (the desktop's zenity or kdialog where one is on PATH, else SDL's own
// box drawn by a child of its own), and each case stands in for one of those choices: a stand-in dialog
// that holds its question while its display lives, or SDL's box on a server whose fonts let it draw, or on
// one whose fonts do not. SIGTERM or SIGINT then, or the X server going away, ends the run at once and in
// order, and nothing the program started outlives it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/child_env.h"
#include "support/child_run.h"
#include "support/copied_installation.h"
#include "support/dialog_recorder.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The bound for an end while a box is open; a sanitized program takes longer over the same steps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kEndBoundSeconds = 3.0;
#else
constexpr double kEndBoundSeconds = 1.0;
#endif

// How the program shows its box in a case, which the case's PATH and X server decide.
enum class Way { zenity, kdialog, own_drawn, own_undrawable };
enum class End { sigterm, sigint, display_lost, none };

const char* way_name(Way way)
{
    return way == Way::zenity      ? "a zenity stand-in"
           : way == Way::kdialog   ? "a kdialog stand-in"
           : way == Way::own_drawn ? "SDL's box, which can draw"
                                   : "SDL's box, which finds no font";
}

// Every living process whose environment holds `mark`: all that the run started, however deep.
std::vector<long> processes_with(const std::string& mark)
{
    std::vector<long> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long pid = std::atol(name.c_str());
        if (pid == getpid())
            continue;
        const std::string environ = test_read_file("/proc/" + name + "/environ");
        if (environ.find(mark) != std::string::npos && !test_process_ended(pid))
            found.push_back(pid);
    }
    return found;
}

// The run's output so far, read without waiting.
void read_available(int fd, std::string* said)
{
    for (char buf[4096];;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return;
        const long n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return;
        said->append(buf, static_cast<size_t>(n));
    }
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool warning_asked(const DialogRecorder& dialog)
{
    for (const std::vector<std::string>& run : dialog.runs())
        for (const std::string& arg : run)
            if (contains(arg, "Disc Image Warning"))
                return true;
    return false;
}

struct Case {
    Way way;
    End end;
};

// One run of a case: the program's end, checked; `end_seconds` gets how long it took from the signal or
// the server's end (left as it is for a case without a box to end).
void run_held(const Case& c, const std::string& program, double* end_seconds)
{
    TempDir dir;
    const std::string disc = dir.write("other.iso", std::vector<unsigned char>(2 << 20, 0));

    TestXServer x(c.way == Way::own_drawn);
    ASSERT_GE(x.display(), 0) << "the X server did not start";
    const bool stand_in = c.way == Way::zenity || c.way == Way::kdialog;
    // A PATH with the stand-in, or with no dialog program at all: the program's own box then.
    DialogRecorder dialog(c.way == Way::zenity ? "zenity" : c.way == Way::kdialog ? "kdialog" : nullptr);
    ASSERT_TRUE(fs::exists(x.socket_path())) << "the stand-in holds its question while this exists";
    dialog.hold_while(x.socket_path());
    const std::string mark = "KV_TEST_RUN_MARK=" + dir.path();
    const std::vector<std::string> env = {std::string("PATH=") + std::getenv("PATH"),
                                          std::string("KV_DIALOG_RECORD=") + std::getenv("KV_DIALOG_RECORD"),
                                          std::string("KV_DIALOG_HOLD_WHILE=") + std::getenv("KV_DIALOG_HOLD_WHILE"),
                                          "HOME=" + dir.path(),
                                          "XDG_DATA_HOME=" + dir.path(),
                                          "DISPLAY=" + x.name(),
                                          "SDL_AUDIODRIVER=dummy",
                                          mark};
    PlatformChild run;
    std::string error;
    ASSERT_TRUE(platform_spawn_child(program, {program, "--no-launcher", "--disc", disc, "--memcard-dir", dir.path()},
                                     test_child_environment(env), dir.path(), true, &run, &error))
        << error;
    const pid_t pid = static_cast<pid_t>(test_spawned_program(run));
    ASSERT_GT(pid, 0) << "the program did not start";

    // The way's own sign that the box is up (or, where SDL finds no font, that it could not be).
    std::string said;
    auto box_up = [&] {
        if (stand_in)
            return warning_asked(dialog);
        if (c.way == Way::own_drawn)
            return x.anything_drawn();
        return contains(said, "kivrel: cannot show the message box");
    };
    bool up = false;
    for (auto start = Clock::now(); !up && Clock::now() - start < std::chrono::minutes(kSanitizedWaitScale);) {
        read_available(run.out_fd, &said);
        up = box_up();
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up) << "the box's sign never came\n" << said;

    // The bound counts from the signal, or from the moment the server is gone: how long the server
    // itself takes to end on a loaded machine is not the program's time.
    auto acted = Clock::now();
    if (c.end == End::display_lost) {
        x.stop();  // the server takes its socket with it
        acted = Clock::now();
    } else if (c.end != End::none) {
        kill(pid, c.end == End::sigterm ? SIGTERM : SIGINT);
    }
    const int code = platform_child_wait(&run, 60000L * kSanitizedWaitScale);
    const double seconds = std::chrono::duration<double>(Clock::now() - acted).count();
    read_available(run.out_fd, &said);
    platform_child_kill_group(run);
    platform_child_close(&run);

    // Nothing the run started is left: its box and the box's helpers ended with it.
    const std::vector<long> left = processes_with(mark);
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the run are left, the first " << left.front();

    EXPECT_TRUE(contains(said, "Disc Image Warning: ")) << said;
    EXPECT_FALSE(contains(said, "terminate called")) << said;
    if (c.way == Way::own_undrawable) {
        // No box could be shown: the run said so and went on at once to its own end, the disc refused
        // at its mount.
        EXPECT_EQ(code, 1) << said;
        EXPECT_TRUE(contains(said, "Disc Cannot Boot: ")) << said;
        return;
    }
    *end_seconds = seconds;
    if (c.end == End::display_lost) {
        EXPECT_EQ(code, 1) << said;
        EXPECT_TRUE(contains(said, "kivrel: the display " + x.name() +
                                       " went away while a message box was open; run with --headless"))
            << said;
    } else {
        EXPECT_EQ(code, 0) << "an end in order, never by a signal nor by the test's kill\n" << said;
        EXPECT_TRUE(contains(said, std::string("kivrel: ") + (c.end == End::sigterm ? "SIGTERM" : "SIGINT") +
                                       " while a message box was open; exiting.\n"))
            << said;
    }
}

TEST(HeldDialogRun, SigtermOrALostDisplayWhileTheDiscWarningIsOpenEndsTheRunInOrder)
{
    if (platform_find_program("Xvfb").empty())
        GTEST_SKIP() << "Xvfb is not installed";
    const Case cases[] = {
        {Way::zenity, End::sigterm},         {Way::zenity, End::sigint},       {Way::zenity, End::display_lost},
        {Way::kdialog, End::sigterm},        {Way::own_drawn, End::sigterm},   {Way::own_drawn, End::sigint},
        {Way::own_drawn, End::display_lost}, {Way::own_undrawable, End::none},
    };
    const Installation install;
    for (const Case& c : cases) {
        const char* end_name = c.end == End::sigterm  ? "SIGTERM"
                               : c.end == End::sigint ? "SIGINT"
                               : c.end == End::none   ? "no box to end"
                                                      : "the display lost";
        SCOPED_TRACE(testing::Message() << way_name(c.way) << ", " << end_name);
        // A loaded machine may hold up any one end (its exit handlers write through to the disk): the
        // bound holds when one of three runs keeps it. A program that waits out a grace never does.
        double best = -1;
        for (int run = 0; run < 3 && (run == 0 || best > kEndBoundSeconds) && !HasFailure(); run++) {
            double seconds = -1;
            run_held(c, install.program(), &seconds);
            best = best < 0 ? seconds : std::min(best, seconds);
        }
        if (c.end != End::none) {
            EXPECT_LE(best, kEndBoundSeconds) << "the end while a box is open, the best of the runs";
        }
    }
}

}  // namespace KV_TEST_FILE
