// PGXP: precise shadows of guest values.
#pragma once

#include "psx_types.h"

// A store that did not come from the CPU (DMA, host) made the shadow of this word stale.
void pgxp_invalidate_word(u32 physical_address);
