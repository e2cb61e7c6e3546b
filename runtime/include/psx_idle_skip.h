// The idle-loop skip's switch, which the quick interrupt check reads: while it is not 0, a check that
// finds nothing pending is left to the full check, which watches for the loop.
#pragma once

#include "psx_types.h"

extern int g_idle_skip_enabled;  // -1 until the start-up decides (then PSX_IDLE_SKIP)
