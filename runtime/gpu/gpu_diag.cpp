#include "gpu/gpu_diag.h"

// Stand-in until the GPU diagnostics land: no transfer history is kept.
void gpu_diag_a0_begin(int, int, int, int) {}
void gpu_diag_a0_word(u32) {}
void gpu_diag_c0_begin(int, int, int, int) {}
void gpu_diag_c0_word(u32, int) {}
