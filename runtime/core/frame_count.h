// The presented-frame counter. The host pump adds one at the start of every VBlank; the console's records
// stamp themselves with its low 32 bits. A console run without the pump keeps it at 0.
#pragma once

#include "psx_types.h"

extern u64 s_frame_count;
