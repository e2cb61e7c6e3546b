// Stand-in until the precise slices land: every compiled block runs natively.
#include "core/precise_slice.h"

int g_precise_mode = 0;

int psx_slice_block_impl(CPUState*, u32, u32, int) { return 0; }
