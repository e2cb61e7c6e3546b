#include <gtest/gtest.h>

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
