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
int present_image_ring_frozen();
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

// The presented-image ring: thumbnails of the last 600 presented frames, 120 lines high.
constexpr int kPresentImageRingSlots = 600;
constexpr int kPresentImageRingHeight = 120;
// The lowest and highest frame of the held images (0 when none) and their number.
void present_image_ring_span(u32* oldest, u32* newest, u32* count);
// The lowest and highest present sequence of the held images (0 when none).
void present_image_ring_sequence_span(u32* oldest, u32* newest);
// A new copy (3 bytes a pixel; the caller frees it with std::free) of the thumbnail of `frame`, or of
// present sequence `sequence` (which also reports its frame): 1, or 0 when no such image is held.
int present_image_ring_get_rgb(int frame, u8** rgb, int* width, int* height);
int present_image_ring_get_sequence_rgb(int sequence, u8** rgb, int* width, int* height, u32* frame);
