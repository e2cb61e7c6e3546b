// Present telemetry: how many presents succeeded or failed, the geometry of the latest one, and the
// intervals between the last 4,096 successful presents with the cadence measured over them. The
// presenting thread writes; any thread reads, through sequence counters, without a lock.
#pragma once

#include <cstddef>

#include "psx_types.h"

// The cadence over a recent window of present intervals (microseconds).
struct VideoCadence {
    u32 valid;  // 1 when a consistent copy of the intervals was read
    u32 swaps;  // intervals used
    u32 mean_us;
    u32 p50_us;
    u32 p95_us;
    u32 p99_us;
    u32 max_us;
    u32 hitches;  // intervals longer than one and a half medians
    double span_ms;
    double fps;
};

// The counts and the geometry of the latest present.
struct VideoTelemetrySnapshot {
    u64 presents;
    u64 errors;
    u32 geometry_valid;      // 1 when a consistent copy of the geometry was read
    i32 path;                // 1 software renderer, 2 OpenGL
    i32 scale;               // internal resolution scale
    u32 status_available;    // 1 once a present call was counted
    i32 first_w, first_h;    // the first pair of sizes the presenting path passes (0 on the software path)
    i32 output_w, output_h;  // the window's or renderer output's pixels
    i32 second_w, second_h;  // the second pair (0 on the software path)
};

// Publishes the geometry of the present about to happen.
void psx_video_telemetry_compose(i32 path, i32 scale, i32 first_w, i32 first_h, i32 output_w, i32 output_h,
                                 i32 second_w, i32 second_h);
// Counts one present call stamped now (the steady clock); `swap_result` is the swap's result, passed on.
bool psx_video_telemetry_present(bool swap_result);
// The same with the time given in microseconds.
void psx_video_telemetry_present_at(bool ok, u64 time_us);
// The cadence over the newest intervals whose sum stays within `window_ms` (all kept ones when it is
// below 1); a non-zero `reset_after` makes the next present start the intervals afresh. A null out is
// ignored.
void psx_video_telemetry_cadence(int window_ms, int reset_after, VideoCadence* out);
// The same cadence as a JSON member list without braces; returns the length the formatting reports.
int psx_video_telemetry_cadence_json(int window_ms, int reset_after, char* buffer, size_t size);
// The counts and geometry; a null out is ignored.
void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out);
