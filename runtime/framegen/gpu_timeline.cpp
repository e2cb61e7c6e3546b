#include "framegen/gpu_timeline.h"

// Stand-in until the GPU timeline lands: events are not kept, and with nothing kept there is nothing to
// freeze.
void gpu_timeline_note(u8, u32, u32) {}
void present_image_ring_set_frozen(int) {}
void gpu_timeline_set_frozen(int) {}
