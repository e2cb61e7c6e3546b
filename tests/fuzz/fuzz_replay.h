// The harnesses that the replay program (fuzz_replay.cpp) holds: every fuzz target's harness compiled into
// the suite's own build, its entry points renamed after its target (tests/fuzz/CMakeLists.txt writes the
// table).
#pragma once

#include <cstddef>

struct FuzzReplayTarget {
    const char* name;
    int (*one_input)(const unsigned char* data, size_t size);
    int (*initialize)(int* argc, char*** argv);  // null for a harness without one
};

extern const FuzzReplayTarget g_fuzz_replay_targets[];
extern const size_t g_fuzz_replay_target_count;
