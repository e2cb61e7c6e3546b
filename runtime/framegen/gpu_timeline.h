// The GPU timeline: a ring of GPU events (VBlank, display start, drawing area, list start and end,
// fills) stamped with the guest cycle and the frame, which frame generation and the traces read.
#pragma once

#include "core/service_hooks.h"
#include "psx_types.h"

// The events' kinds (GPU_TL_*) are the console's (core/service_hooks.h), which stamps them.
void gpu_timeline_note(u8 kind, u32 value, u32 value2);
// Hold the present-image ring and the timeline as they are (1) or let them record again (0), for a
// debugger's capture mark.
void present_image_ring_set_frozen(int frozen);
void gpu_timeline_set_frozen(int frozen);
