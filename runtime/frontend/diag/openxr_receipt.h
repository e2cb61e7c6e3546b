// The OpenXR readiness receipt for start-up automation: PSX_OPENXR_READY_FILE names a file that must not
// exist yet; once the start-up save-state load (PSX_LOAD_SLOT) has settled and an OpenXR session submits
// frames, one line of JSON is published there by atomic replacement. The OpenXR back end of this system
// is empty, so only a failed start-up load publishes a receipt (ready 0).
#pragma once

#include "psx_types.h"

// The start-up load request the receipt waits for.
struct OpenxrReadyLoadRequest {
    u64 id;                    // advances with every request, skipping 0
    u64 execution_generation;  // g_openxr_ready_execution_generation when it was made
    u32 baseline;              // the save-state status generation then
    i32 slot;                  // -1 for an invalid request
    char error[64];            // empty when the request was accepted
};
extern OpenxrReadyLoadRequest g_openxr_ready_load_request;
extern u64 g_openxr_ready_execution_generation;  // advanced by every session build, skipping 0

// Start-up records its PSX_LOAD_SLOT request (reason null when accepted).
void openxr_ready_record_load_request(int slot, const char* reason);
// A session build begins: its loads are a new execution.
void openxr_ready_new_execution();
// Once per VBlank.
void openxr_ready_report_tick(u64 frame);
