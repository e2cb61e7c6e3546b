// The active BIOS image's facts, which the bus and code tracking read: its record and the kernel bodies
// and patch ranges of its back end. The BIOS registry (execution) sets them when a back end is activated.
#pragma once

#include "psx_bios.h"

extern PsxBiosImage psx_bios_image;  // a copy of the active image record; zero when none is active
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern u32 psx_bios_kernel_body_count;
extern const PsxBiosPatchRange* psx_bios_kernel_patch_ranges;
extern u32 psx_bios_kernel_patch_range_count;
