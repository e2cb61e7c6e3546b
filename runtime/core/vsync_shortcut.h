// The VSync-query shortcut: a known guest routine that asks for the VBlank count is answered by the host.
#pragma once

#include "psx_types.h"

struct CPUState;

// Non-zero when it has done the routine's work for the call at `a`.
int psx_vsync_query_hle_try(CPUState* cpu, u32 a);
