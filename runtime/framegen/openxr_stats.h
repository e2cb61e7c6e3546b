// The OpenXR back end's statistics record (864 bytes). The OpenXR back end of this system is empty, so
// the record stays all zero: no session ever runs.
#pragma once

#include "psx_types.h"

struct PsxOpenxrStats {
    u32 compiled, enabled, initialized, running, state, tracking, frame_open;
    i32 result, last_failure_result;
    const char* last_failure;
    u64 view_flags;
    const char* stage;
    u64 waits, submitted, empty, failures, predicted_time, session_generation, submitted_session_generation;
    u8 rest[864 - 120];
};
static_assert(sizeof(PsxOpenxrStats) == 864, "the OpenXR statistics record is 864 bytes");

void psx_openxr_stats(PsxOpenxrStats* out);
// Non-zero while a session runs (the record's running word): never in this build.
int psx_openxr_session_running();
