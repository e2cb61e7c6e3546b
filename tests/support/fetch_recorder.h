// Every instruction fetch that compiled code makes in a test program linked with kv_record_fetches
// (tests/CMakeLists.txt) passes through a recorder first (the link wraps psx_icache_fetch), so that a
// test can see where generated code fetches. Compiled code calls the fetch only where the cache does not
// hold the word, so the recorder starts with the cache emptied: from then on every fetch site the run
// passes on a line not fetched before in the record shows.
#pragma once

#include <vector>

#include "psx_types.h"

// Empties the instruction cache and starts a fresh record, kept until the next stop.
void fetch_recorder_start();
// The fetched addresses, in order.
std::vector<u32> fetch_recorder_stop();
