// Load timing and latency models, with the instruction-cache model.
#pragma once

#include "psx_types.h"

// A store made while the data cache is isolated: the instruction-cache model sees it.
void psx_icache_isc_store(u32 cache_control, u32 address, u32 value);
