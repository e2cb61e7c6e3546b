#include "core/vsync_shortcut.h"

// Stand-in until the shortcut's sites are configured: no site is known, so the routine always runs.
int psx_vsync_query_hle_try(CPUState*, u32) { return 0; }
