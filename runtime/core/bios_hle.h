// BIOS high-level emulation: kernel calls and the boot shell replaced by host code.
#pragma once

#include "psx_types.h"

struct CPUState;

// Optional hook the dispatcher consults with the physical address; non-zero when it emulated the routine.
extern int (*g_psx_bios_hle_hook)(CPUState* cpu, u32 phys);

void psx_bios_hle_configure(int kernel_calls_on, int boot_skip_on);
