#include "framegen/gpu_timeline.h"

#include <initializer_list>

// Stand-in until the GPU timeline lands: events and presented images are not kept, so the ring is empty
// and its freeze is only the flag.
namespace {
int s_present_ring_frozen = 0;
}

void gpu_timeline_note(u8, u32, u32) {}
void present_image_ring_set_frozen(int frozen) { s_present_ring_frozen = frozen ? 1 : 0; }
int present_image_ring_frozen() { return s_present_ring_frozen; }
void gpu_timeline_set_frozen(int) {}
u64 gpu_timeline_total() { return 0; }
int gpu_timeline_get(u64, GpuTimelineEvent*) { return 0; }

void present_image_ring_span(u32* oldest, u32* newest, u32* count)
{
    for (u32* out : {oldest, newest, count})
        if (out)
            *out = 0;
}

void present_image_ring_sequence_span(u32* oldest, u32* newest)
{
    for (u32* out : {oldest, newest})
        if (out)
            *out = 0;
}

int present_image_ring_get_rgb(int, u8**, int*, int*) { return 0; }
int present_image_ring_get_sequence_rgb(int, u8**, int*, int*, u32*) { return 0; }
