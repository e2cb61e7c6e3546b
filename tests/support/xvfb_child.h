// The test that calls it, run again by this test program as the child of an X server of its own: xvfb-run
// with a screen of 1280 by 1024 in 24-bit colour, so that a window opens as on a desktop. The caller's
// body tells the inner run by a variable of its own in `env`.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/child_run.h"

// The inner run with `env` added to the child's environment, from the current folder `cwd`: its exit code,
// and in `out` what it wrote on standard output (the outer child passes it on).
inline ChildResult run_this_test_under_xvfb(const std::string& cwd, const std::vector<std::string>& env)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return run_in_child(
        [&] {
            std::string out;
            const std::vector<std::string> args = {"-a", "-s", "-screen 0 1280x1024x24", self, filter};
            const int code = platform_run_capture("xvfb-run", args, &out, 1 << 20);
            std::fputs(out.c_str(), stdout);
            return code;
        },
        cwd, env);
}
