// A run held by a dialog: the program, started as a player starts it on an X server of the test's own, asks
// about a disc image that is not the game's (the disc-image warning) through the desktop's dialog, which a
// stand-in keeps open as a user who has not answered would. SIGTERM then, or the X server going away, ends
// the run in order: a normal exit, never an abort.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/child_env.h"
#include "support/dialog_recorder.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

// An X server on a display it chooses itself: its number, read from its output (-1 when it did not start).
int start_x_server(PlatformChild* server)
{
    const std::string xvfb = platform_find_program("Xvfb");
    std::string error;
    if (xvfb.empty() ||
        !platform_spawn_child(xvfb, {"Xvfb", "-displayfd", "1", "-nolisten", "tcp"}, {}, "", false, server, &error))
        return -1;
    std::string said;
    for (int i = 0; i < 100 && said.find('\n') == std::string::npos; ++i) {
        pollfd p{server->out_fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[64];
        const long n = read(server->out_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, static_cast<size_t>(n));
    }
    return said.find('\n') == std::string::npos ? -1 : std::atoi(said.c_str());
}

// The program a spawned child runs: the first child of the keeper that leads its group.
pid_t program_of(const PlatformChild& child)
{
    const std::string pid = std::to_string(child.pid);
    return static_cast<pid_t>(std::atol(test_read_file("/proc/" + pid + "/task/" + pid + "/children").c_str()));
}

bool warning_asked(const DialogRecorder& dialog)
{
    for (const std::vector<std::string>& run : dialog.runs())
        for (const std::string& arg : run)
            if (arg == "Disc Image Warning")
                return true;
    return false;
}

TEST(HeldDialogRun, SigtermOrALostDisplayWhileTheDiscWarningIsOpenEndsTheRunInOrder)
{
    if (platform_find_program("Xvfb").empty())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const bool lose_display : {false, true}) {
        TempDir dir;
        const std::string program = dir.file("Kelvarion");
        fs::copy_file(KV_PROGRAM_PATH, program);
        ::chmod(program.c_str(), 0755);
        fs::create_directories(dir.file("bios"));
        fs::copy_file(KV_BUNDLED_BIOS, dir.file("bios/videdozu.bin"));
        const std::string disc = dir.write("other.iso", std::vector<unsigned char>(2 << 20, 0));

        PlatformChild server;
        const int display = start_x_server(&server);
        ASSERT_GE(display, 0) << "the X server did not start";
        DialogRecorder dialog("zenity");
        const std::string display_socket = "/tmp/.X11-unix/X" + std::to_string(display);
        ASSERT_TRUE(fs::exists(display_socket)) << "the stand-in holds its question while this exists";
        dialog.hold_while(display_socket);
        const std::vector<std::string> env = {std::string("PATH=") + std::getenv("PATH"),
                                              std::string("KV_DIALOG_RECORD=") + std::getenv("KV_DIALOG_RECORD"),
                                              std::string("KV_DIALOG_HOLD_WHILE=") +
                                                  std::getenv("KV_DIALOG_HOLD_WHILE"),
                                              "HOME=" + dir.path(),
                                              "XDG_DATA_HOME=" + dir.path(),
                                              "DISPLAY=:" + std::to_string(display),
                                              "SDL_VIDEODRIVER=x11",
                                              "SDL_AUDIODRIVER=dummy"};
        PlatformChild run;
        std::string error;
        ASSERT_TRUE(platform_spawn_child(program,
                                         {program, "--no-launcher", "--disc", disc, "--memcard-dir", dir.path()},
                                         test_child_environment(env), dir.path(), true, &run, &error))
            << error;
        for (int i = 0; i < 600 && !warning_asked(dialog); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool asked = warning_asked(dialog);
        if (lose_display)
            kill(program_of(server), SIGTERM);  // the server takes its socket with it
        else
            kill(program_of(run), SIGTERM);
        // The program's own end, not its pipe's: the dialog it leaves behind holds that until the group
        // is killed. What it said before fits in the pipe.
        const int code = platform_child_wait(&run, 60000);
        platform_child_kill_group(run);
        std::string said;
        for (char buf[4096];;) {
            pollfd p{run.out_fd, POLLIN, 0};
            const long n = poll(&p, 1, 5000) > 0 ? read(run.out_fd, buf, sizeof buf) : 0;
            if (n <= 0)
                break;
            said.append(buf, static_cast<size_t>(n));
        }
        platform_child_close(&run);
        platform_child_kill_group(server);
        platform_child_wait(&server, 10000);
        platform_child_close(&server);

        const char* what = lose_display ? "the display lost" : "SIGTERM";
        EXPECT_TRUE(asked) << what << ": the warning was asked\n" << said;
        EXPECT_NE(said.find("Disc Image Warning: "), std::string::npos) << what << "\n" << said;
        EXPECT_GE(code, 0) << what << ": the run exits, never by a signal (an abort) nor by the test's kill\n" << said;
        if (!lose_display) {
            EXPECT_EQ(code, 0) << said;
        }
        EXPECT_EQ(said.find("terminate called"), std::string::npos) << what << "\n" << said;
    }
}

}  // namespace KV_TEST_FILE
