#include "gpu/gpu_snapshot.h"

// Stand-in until the GPU's section lands: the GPU registers are not kept, so the section is empty and only
// an empty one is accepted.
u32 gpu_snapshot_bytes() { return 0; }
void gpu_snapshot_write(u8*) {}
int gpu_snapshot_read(const u8*, u32 length) { return length == 0 ? 1 : 0; }
