// Present telemetry: the intervals between the last 4,096 presents, stamped by the presenters as each
// present completes, and the cadence measured over them.
#pragma once

#include "psx_types.h"

struct PsxPresentCadence {
    u32 valid;
    u32 presents;  // intervals counted
    double fps;    // presents a second over them
    u32 hitches;   // intervals longer than 1.5 times the median
    u32 max_interval_us;
};

// Notes a finished present (the result of the swap or SDL present) and passes the result on.
bool psx_video_telemetry_present(bool swap_result);
// The cadence over the newest intervals whose sum stays within `window_ms` (all kept ones when it is
// below 1); a non-zero `reset` forgets the intervals afterwards.
void psx_video_telemetry_cadence(int window_ms, int reset, PsxPresentCadence* out);
