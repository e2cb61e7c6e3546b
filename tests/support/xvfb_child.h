// The test that calls it, run again by this test program as the child of an X server of its own: a
// TestXServer with a screen of 1280 by 1024 in 24-bit colour, so that a window opens as on a desktop, on a
// display no other test's server can take; the server ends with the call. The caller's body tells the
// inner run by a variable of its own in `env`.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/child_run.h"
#include "support/x_server.h"

// Whether a test can have an X server of its own here: a test skips without one.
inline bool test_x_server_installed() { return !platform_find_program("Xvfb").empty(); }

// The inner run with `env` added to the child's environment, from the current folder `cwd`: its exit code,
// and in `out` what it wrote on standard output (the outer child passes it on). When the server does not
// start, the result says so in `err` with exit code -1.
inline ChildResult run_this_test_under_xvfb(const std::string& cwd, std::vector<std::string> env)
{
    TestXServer x(false, "1280x1024x24");
    if (x.display() < 0)
        return ChildResult{-1, "", "the test's X server did not start\n"};
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The server keeps no list of who may connect, so no cookie of another display is needed or used.
    env.insert(env.end(), {"DISPLAY=" + x.name(), "XAUTHORITY", "WAYLAND_DISPLAY"});
    return run_in_child(
        [&] {
            std::string out;
            const int code = platform_run_capture(self.c_str(), {filter}, &out, 4 << 20);
            std::fputs(out.c_str(), stdout);
            return code;
        },
        cwd, env);
}
