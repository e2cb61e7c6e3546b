// Stand-in until the debug server's host timeline lands: spans and frame stamps are not recorded.
#include "debug/host_timeline.h"

#include "platform/clock.h"

u64 host_span_begin() { return platform_monotonic_ns() / 1000; }
void host_span_end(int, u64, int) {}
void host_frame_stamp(u64, u32, int) {}
