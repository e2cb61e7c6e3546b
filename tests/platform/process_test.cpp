#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/crash_signals.h"
#include "platform/process.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

// Arguments reach the child as separate words: nothing a shell would interpret is interpreted.
TEST(PlatformProcess, ArgumentsAreNeverSplitOrExpanded)
{
    std::string out;
    int status = platform_run_capture("printf", {"[%s][%s]", "a b; echo injected", "$HOME *"}, &out);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "[a b; echo injected][$HOME *]");
}

TEST(PlatformProcess, ExitStatusAndMissingPrograms)
{
    EXPECT_EQ(platform_run_capture("false", {}, nullptr), 1);
    EXPECT_EQ(platform_run_capture("kv-no-such-program-here", {}, nullptr), -1);
    EXPECT_EQ(platform_find_program("kv-no-such-program-here"), "");
    EXPECT_NE(platform_find_program("sh"), "");
}

TEST(PlatformProcess, OutputIsCappedAtTheLimit)
{
    std::string out;
    EXPECT_EQ(platform_run_capture("printf", {"0123456789"}, &out, 4), 0);
    EXPECT_EQ(out, "0123");
}

TEST(PlatformProcess, ADetachedProgramRunsInAGroupOfItsOwn)
{
    std::string sleep = platform_find_program("sleep");
    ASSERT_NE(sleep, "");
    long pid = platform_spawn_detached(sleep, {"sleep", "5"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(getpgid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid)) << "not in this process's group";
    EXPECT_NE(getpgid(static_cast<pid_t>(pid)), getpgrp());
    kill(static_cast<pid_t>(pid), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(pid), &status, 0);

    std::string error;
    EXPECT_EQ(platform_spawn_detached("/no/such/program", {"x"}, &error), -1);
    EXPECT_NE(error, "");
}

// A detached program given a folder starts in it; one it cannot enter is a failure, not a start elsewhere.
TEST(PlatformProcess, ADetachedProgramStartsInTheFolderGiven)
{
    TempDir tmp;
    const std::string folder = tmp.file("its folder");
    std::filesystem::create_directories(folder);
    long pid = platform_spawn_detached("/bin/sh", {"sh", "-c", "pwd > here.txt"}, nullptr, folder);
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(static_cast<pid_t>(pid), &status, 0);
    EXPECT_EQ(test_read_file(folder + "/here.txt"), folder + "\n");

    std::string error;
    EXPECT_EQ(platform_spawn_detached("/bin/sh", {"sh", "-c", "true"}, &error, tmp.file("missing")), -1);
    EXPECT_NE(error, "");
}

namespace KV_TEST_FILE {

// Everything the child wrote until its output ended.
std::string drain(int fd)
{
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
    return out;
}

// The pid a shell line printed first.
pid_t first_pid(const std::string& out) { return static_cast<pid_t>(std::stol(out)); }

}  // namespace KV_TEST_FILE

using namespace KV_TEST_FILE;

// The child sees only the environment it is given, and its error output arrives apart from its output.
TEST(PlatformChild, RunsWithItsOwnEnvironmentAndSeparateErrorOutput)
{
    setenv("KV_PARENT_ONLY", "leaked", 1);
    PlatformChild child;
    std::string error;
    ASSERT_TRUE(platform_spawn_child("/bin/sh",
                                     {"sh", "-c", "echo \"[$KV_GIVEN][$KV_PARENT_ONLY]\"; echo oops >&2; exit 3"},
                                     {"KV_GIVEN=a b;$(touch x)"}, "", false, &child, &error))
        << error;
    EXPECT_EQ(getpgid(static_cast<pid_t>(child.pid)), static_cast<pid_t>(child.pid)) << "a group of its own";
    EXPECT_EQ(drain(child.out_fd), "[a b;$(touch x)][]\n");
    EXPECT_EQ(drain(child.err_fd), "oops\n");
    EXPECT_EQ(platform_child_wait(&child), 3);
    platform_child_close(&child);
    unsetenv("KV_PARENT_ONLY");

    EXPECT_FALSE(platform_spawn_child("", {"x"}, {}, "", true, &child, &error));
    EXPECT_NE(error, "");
    ASSERT_TRUE(platform_spawn_child("/no/such/program", {"x"}, {}, "", true, &child, &error));
    EXPECT_EQ(platform_child_wait(&child), 127) << "a program that cannot be started exits 127";
    platform_child_close(&child);
}

// A group kill reaches what the child started; a deadline kills a child that runs past it.
TEST(PlatformChild, GroupKillAndDeadlineEndGrandchildrenToo)
{
    PlatformChild child;
    ASSERT_TRUE(platform_spawn_child("/bin/sh", {"sh", "-c", "sleep 300 & echo $!; wait"}, {"PATH=/usr/bin:/bin"}, "",
                                     true, &child));
    char line[32] = {};
    ASSERT_GT(read(child.out_fd, line, sizeof line - 1), 0);
    const pid_t grandchild = first_pid(line);
    platform_child_kill_group(child);
    EXPECT_EQ(platform_child_wait(&child), -1) << "killed with its group";
    platform_child_close(&child);
    EXPECT_TRUE(test_process_ended(grandchild)) << "the grandchild sleep was killed with the group";

    ASSERT_TRUE(platform_spawn_child("/bin/sh", {"sh", "-c", "sleep 300 & echo $!; wait"}, {"PATH=/usr/bin:/bin"}, "",
                                     true, &child));
    std::memset(line, 0, sizeof line);
    ASSERT_GT(read(child.out_fd, line, sizeof line - 1), 0);
    EXPECT_EQ(platform_child_wait(&child, 20), -2);
    platform_child_close(&child);
    EXPECT_TRUE(test_process_ended(first_pid(line)));
}

// A child that writes more than a pipe holds is read while it runs, so it ends by itself rather than
// stalling until its deadline; what it wrote is kept up to the limit.
TEST(PlatformChild, AChattyChildIsDrainedWhileItIsWaitedFor)
{
    PlatformChild child;
    ASSERT_TRUE(platform_spawn_child("/bin/sh",
                                     {"sh", "-c", "head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2; exit 3"},
                                     {"PATH=/usr/bin:/bin"}, "", false, &child));
    std::string output;
    EXPECT_EQ(platform_child_wait_draining(&child, 120000, &output, 5000), 3);
    EXPECT_EQ(output.size(), 5000u);
    EXPECT_EQ(child.out_fd, -1);
    EXPECT_EQ(child.err_fd, -1);
    platform_child_close(&child);

    ASSERT_TRUE(platform_spawn_child("/bin/sh", {"sh", "-c", "echo started; sleep 300"}, {"PATH=/usr/bin:/bin"}, "",
                                     true, &child));
    output.clear();
    EXPECT_EQ(platform_child_wait_draining(&child, 50, &output), -2) << "the deadline still holds";
    platform_child_close(&child);
}

// When this process dies, even by SIGKILL, no process of the child's group is left behind: also when a
// fork of this process (one that never execs) outlives it and holds the keeper's life pipe open.
TEST(PlatformChild, DiesWithItsParentEvenOnSigkill)
{
    for (const bool fork_holds_the_pipe : {false, true}) {
        SCOPED_TRACE(fork_holds_the_pipe ? "a fork holds the life pipe" : "nothing else holds it");
        int report[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        const pid_t runtime = test_fork();
        if (runtime == 0) {
            PlatformChild child;
            if (!platform_spawn_child("/bin/sh", {"sh", "-c", "sleep 300 & echo $!; wait"}, {"PATH=/usr/bin:/bin"}, "",
                                      true, &child))
                _exit(1);
            char line[32] = {};
            const ssize_t n = read(child.out_fd, line, sizeof line - 1);
            // The fork outlives the killed process; the test ends it once it has looked.
            const pid_t holder = fork_holds_the_pipe ? fork() : 0;
            if (holder == 0 && fork_holds_the_pipe) {
                sleep(120);
                _exit(0);
            }
            const std::string text = std::to_string(child.pid) + " " + std::string(line, n > 0 ? n : 0) + " " +
                                     std::to_string(holder) + "\n";
            if (write(report[1], text.data(), text.size()) < 0)
                _exit(1);
            pause();
            _exit(0);
        }
        close(report[1]);
        std::string pids;
        char buffer[64];
        ssize_t n;
        while (pids.find('\n') == std::string::npos && (n = read(report[0], buffer, sizeof buffer)) > 0)
            pids.append(buffer, static_cast<size_t>(n));
        close(report[0]);
        long keeper = 0, sleeper = 0, holder = 0;
        ASSERT_EQ(std::sscanf(pids.c_str(), "%ld %ld %ld", &keeper, &sleeper, &holder), 3) << pids;
        kill(runtime, SIGKILL);
        int status = 0;
        waitpid(runtime, &status, 0);
        EXPECT_TRUE(test_process_ended(sleeper)) << "the compile child's grandchild";
        EXPECT_TRUE(test_process_ended(keeper));
        if (holder > 0)
            kill(static_cast<pid_t>(holder), SIGKILL);
    }
}

// The thread that started a child may end before the child does (another thread waits for it): the
// child runs on to its own end.
TEST(PlatformChild, OutlivesTheThreadThatStartedIt)
{
    const ChildResult r = run_in_child([] {
        PlatformChild child;
        bool started = false;
        std::thread starter([&] {
            started = platform_spawn_child("/bin/sh", {"sh", "-c", "sleep 1; exit 5"}, {"PATH=/usr/bin:/bin"}, "", true,
                                           &child);
        });
        starter.join();
        if (!started)
            return 2;
        const int status = platform_child_wait(&child, 600000);
        platform_child_close(&child);
        return status == 5 ? 0 : 3;
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// The same for a program run for its output (a file dialog, a build): killed with this process, it
// takes what it started with it.
TEST(PlatformProcess, ARunForItsOutputDiesWithItsParentEvenOnSigkill)
{
    TempDir dir;
    const std::string pids = dir.file("pids");
    const pid_t runtime = test_fork();
    if (runtime == 0) {
        platform_run_capture(
            "sh", {"-c", "sleep 300 & echo $$ $! > " + pids + ".part; mv " + pids + ".part " + pids + "; wait"},
            nullptr);
        _exit(0);
    }
    ASSERT_GT(runtime, 0);
    std::string said;
    for (int i = 0; i < 12000 * kSanitizedWaitScale && said.empty(); i++) {
        said = test_read_file(pids);
        usleep(10000);
    }
    ASSERT_NE(said.find(' '), std::string::npos) << "the shell never said its pids";
    kill(runtime, SIGKILL);
    int status = 0;
    waitpid(runtime, &status, 0);
    EXPECT_TRUE(test_process_ended(std::stol(said))) << "the program itself";
    EXPECT_TRUE(test_process_ended(std::stol(said.substr(said.find(' ') + 1)))) << "what it started";
}

// A SIGTERM for this program ends what platform_run_capture is waiting on (a file dialog, a build step):
// the wait returns at once rather than when the child ends, and the child is gone, not left running.
TEST(PlatformProcess, ASigtermEndsTheProgramBeingWaitedFor)
{
    TempDir dir;
    const std::string pid_file = dir.file("pid");
    const ChildResult r = run_in_child([&] {
        if (!platform_crash_install(nullptr))
            return 2;
        std::thread signaller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(getpid(), SIGTERM);
        });
        const int status = platform_run_capture("sh", {"-c", "echo $$ > " + pid_file + "; exec sleep 30"}, nullptr);
        signaller.join();
        const long pid = std::atol(test_read_file(pid_file).c_str());
        // Not the grace's exit 0 of a run that waited for the whole sleep.
        return status == -1 && pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 ? 7 : 3;
    });
    EXPECT_EQ(r.exit_code, 7) << r.err;
}

// The same for a child waited on without a deadline: the SIGTERM ends the wait and the child's group.
TEST(PlatformChild, ASigtermEndsAWaitWithoutADeadline)
{
    const ChildResult r = run_in_child([] {
        if (!platform_crash_install(nullptr))
            return 2;
        PlatformChild child;
        if (!platform_spawn_child("/bin/sh", {"sh", "-c", "sleep 30"}, {"PATH=/usr/bin:/bin"}, "", true, &child))
            return 4;
        const long pid = child.pid;
        std::thread signaller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(getpid(), SIGTERM);
        });
        const int status = platform_child_wait(&child, -1);
        signaller.join();
        platform_child_close(&child);
        // Not the grace's exit 0 of a run that waited for the whole sleep.
        return status == -2 && kill(static_cast<pid_t>(pid), 0) != 0 ? 7 : 3;
    });
    EXPECT_EQ(r.exit_code, 7) << r.err;
}
