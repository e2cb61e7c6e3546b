// Compiled into every test program (kv_folder_tests), not into benchmarks, whose figures must be the
// program's own: the heap keeps what the tests free. A test's machines, lockstep runs and recordings
// allocate and free buffers of megabytes over and over; left to the allocator's defaults each of them is
// mapped anew, or trimmed off the heap when freed, and every page of it faults again when it is next
// touched. Those faults were half of the CPU time of the game text's tests. Blocks below 32 MiB now come
// from the heap, and freed memory stays there for the next buffer.
#include <malloc.h>

namespace {
const bool s_heap_kept = (mallopt(M_MMAP_THRESHOLD, 32 << 20), mallopt(M_TRIM_THRESHOLD, 1 << 30), true);
}  // namespace
