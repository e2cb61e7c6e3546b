// Every instruction fetch that compiled code makes in a test program linked with kv_record_fetches
// (tests/CMakeLists.txt) passes through a recorder first (the link wraps psx_icache_fetch), so that a
// test can see where generated code fetches. Compiled code calls the fetch only where the cache does not
// hold the word, so while recording the cache is emptied before the first fetch and after every one: each
// fetch site the run passes then shows, and costs a miss.
#pragma once

#include <vector>

#include "psx_types.h"

// Starts a fresh record, kept until the next stop.
void fetch_recorder_start();
// The fetched addresses, in order.
std::vector<u32> fetch_recorder_stop();
