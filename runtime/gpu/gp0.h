// The GP0 command stream.
#pragma once

#include "psx_types.h"

// The guest address the next GP0 word came from (a packet in RAM or the GP0 port itself).
void gpu_set_gp0_source(u32 guest_address);
void gpu_write_gp0(u32 word);
