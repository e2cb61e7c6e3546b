#include "core/load_timing.h"

// Stand-in until the instruction-cache model lands: there are no cache lines to invalidate.
void psx_icache_isc_store(u32, u32, u32) {}
