// What the debug server asks of the other services: the overlay loader's native nesting for the phase
// sampler, and frame generation's GPU timeline and present-image ring, which a capture mark freezes and
// a recorded frame notes. No service names another; start-up fills this table with the others' routines
// (register_console_services). Each slot starts as one that does nothing and answers 0.
#pragma once

#include "psx_types.h"

struct DebugServiceCalls {
    u32 (*overlay_native_inprogress)();
    void (*gpu_timeline_note)(u8 kind, u32 value, u32 value2);
    void (*gpu_timeline_set_frozen)(int frozen);
    void (*present_image_ring_set_frozen)(int frozen);
};

// Start-up sets the whole table at once; a program that never sets it keeps the empty slots.
extern DebugServiceCalls g_debug_service_calls;
