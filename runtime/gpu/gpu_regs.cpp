#include "gpu/gpu_regs.h"

// Stand-in until the GPU registers land: nothing to read back yet, and GP1 commands have no effect.
u32 gpu_read_gpuread() { return 0; }
u32 gpu_read_gpustat() { return 0; }
void gpu_write_gp1(u32) {}
