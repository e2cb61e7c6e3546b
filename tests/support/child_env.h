// The environment of a program a test starts with an environment of its own (platform_spawn_child passes
// nothing else): the test's entries with this process's sanitizer options added, so that a sanitized
// build's child reads the same suppressions and stops on the same errors as the test that started it.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// `entries` ("NAME=value") and, unless an entry names it already, each sanitizer variable this process
// has: the options of the address, leak, undefined-behaviour and thread sanitizers, and the number of
// Mesa's rasteriser threads the thread sanitizer's run fixes.
inline std::vector<std::string> test_child_environment(std::vector<std::string> entries)
{
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LP_NUM_THREADS"}) {
        const std::string prefix = std::string(name) + "=";
        bool given = false;
        for (const std::string& entry : entries)
            given = given || entry.compare(0, prefix.size(), prefix) == 0;
        if (const char* value = std::getenv(name); value && !given)
            entries.push_back(prefix + value);
    }
    return entries;
}
