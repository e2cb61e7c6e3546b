// What frame generation asks of the other services: a checkpoint keeps and restores the overlay loader's
// native nesting, and the motion smoothing reads and writes guest words through the mods' guarded guest
// memory access. No service names another; start-up fills this table with the others' routines
// (register_console_services). Each slot starts as one that does nothing and answers 0.
#pragma once

#include "psx_types.h"

struct FramegenServiceCalls {
    void (*overlay_native_nesting)(int* depth, u32* inprogress);
    void (*overlay_set_native_nesting)(int depth, u32 inprogress);
    u16 (*guest_read_half)(u32 address);
    u32 (*guest_read_word)(u32 address);
    void (*guest_write_half)(u32 address, u16 value);
    void (*guest_write_word)(u32 address, u32 value);
};

// Start-up sets the whole table at once; a program that never sets it keeps the empty slots.
extern FramegenServiceCalls g_framegen_service_calls;
