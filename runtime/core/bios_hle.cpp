#include "core/bios_hle.h"

// Stand-in until high-level emulation lands: both tiers stay off and no routine is replaced.
int (*g_psx_bios_hle_hook)(CPUState*, u32) = nullptr;

void psx_bios_hle_configure(int, int) { g_psx_bios_hle_hook = nullptr; }
