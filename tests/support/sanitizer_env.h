// The sanitizers' options of this test program as "NAME=value" entries, for a child started with an
// environment of its own: the program a test starts runs under the same suppressions and halt-on-error
// switches as the test, so that its reports fail the test.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

inline std::vector<std::string> test_sanitizer_env()
{
    std::vector<std::string> env;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    return env;
}
