// The latency ring: four moments of each of the last 4,096 host frames (input sampled, pacing done, swap
// begun, swap ended), stamped on the monotonic clock, and their summary or raw dump as JSON. The input
// and emulation threads stamp; any thread reads.
#pragma once

#include <cstddef>

#include "psx_types.h"

// The marks of a frame after its input stamp.
enum LatencyMark : int {
    LATENCY_MARK_PACED = 1,
    LATENCY_MARK_SWAP_BEGIN = 2,
    LATENCY_MARK_SWAP_END = 3,
};

// Starts the next frame and stamps its input time; returns the stamp.
u64 latency_ring_frame_begin();
// Stamps mark 1, 2 or 3 on the newest frame; other marks, or no frame yet, do nothing.
void latency_ring_mark(int mark);
// Stamps the newest frame's input time again, after input was sampled late.
void latency_ring_restamp_input();
// The renderer name the reports show (at most 15 characters; "?" until set); null is ignored.
void latency_ring_set_backend(const char* name);
// The present mode the reports show (the front end's effective swap interval).
void latency_ring_set_present_mode(int mode);
// The summary of the newest `window` frames (240 when 0 or less) as one JSON object; returns its length
// as the formatting reports it.
int latency_ring_summary_json(char* buffer, size_t size, int window);
// The raw stamps of the newest `count` frames (120 when 0 or less) as a JSON array, in microseconds from
// the first frame written; returns the length written.
int latency_ring_dump_json(char* buffer, size_t size, int count);
