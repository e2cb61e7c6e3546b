// What the host pump calls of overlay capture and the code provider once per frame.
#pragma once

#include <cstddef>

#include "psx_types.h"

void overlay_autocapture_tick();
// The toast a failed compile run left (once; at most `capacity` - 1 bytes): 1 when there was one.
int autocompile_take_notice(char* out, size_t capacity);
// The operations through which the runtime drives the overlay compiler; any may be null.
struct PsxCodeProvider {
    const char* name;
    int (*configured)();  // non-zero when it can run at all
    int (*request)();     // starts a compile run; non-zero when one started
    int (*busy)();        // non-zero while a run is in progress
    void (*poll)();       // once a frame, on the emulation thread
    u32 (*clean_runs)();  // the runs that ended having built all the capture file asked for
};
// The active provider (the autocompile pipeline).
const PsxCodeProvider* code_provider_active();
