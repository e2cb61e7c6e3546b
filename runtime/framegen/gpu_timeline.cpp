#include "framegen/gpu_timeline.h"

// Stand-in until the GPU timeline lands: events are not kept.
void gpu_timeline_note(u8, u32, u32) {}
