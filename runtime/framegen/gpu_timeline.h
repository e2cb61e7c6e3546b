// The GPU timeline: a ring of GPU and present events (VBlank, display start, drawing area, list start and
// end, presents, fills) stamped with the guest cycle and the frame. The debug server reads it beside the
// present-image ring, whose declarations come with this header; its capture mark freezes both. It records
// only while the debug histories are on (debug_histories_on, core/diag_rings.h): 768 KiB at most.
#pragma once

#include "framegen/present_image_ring.h"
#include "psx_types.h"

// The events' kinds (GpuTimelineKind, GPU_TL_*) are the console's (core/service_framegen.h), which stamps
// them. Any thread may note: each note claims its own slot.
void gpu_timeline_note(u8 kind, u32 value, u32 value2);
// The calling thread replays work the emulation thread queued (1) or no longer does (0): its notes take
// the emulation thread's latest noted cycle and never read the cycle counter, which that thread moves.
void gpu_timeline_set_replay_thread(int replays);
// Hold the timeline as it is (1) or let it record again (0), for a debugger's capture mark. Notes made
// while frozen are lost, not queued.
void gpu_timeline_set_frozen(int frozen);

// One kept event: the guest cycle count and frame at the event, two values that depend on the kind (the
// list address of a list start, ...) and the kind (GPU_TL_*).
struct GpuTimelineEvent {
    u64 cycle;
    u32 frame;
    i32 value, value2;
    u8 kind;
};
constexpr u64 kGpuTimelineKept = 32768;
// Every event ever noted; event `seq` is copied (1) while it is one of the last kGpuTimelineKept, else 0.
u64 gpu_timeline_total();
int gpu_timeline_get(u64 seq, GpuTimelineEvent* out);
// "vblank", "disp_start", ... for the kinds above; "?" for any other.
const char* gpu_timeline_kind_name(u8 kind);
