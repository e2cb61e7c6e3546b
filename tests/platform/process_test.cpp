#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"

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
