// The self-check: snapshots, replays and compares state windows at the safe point.
#pragma once

#include "psx_types.h"

struct CPUState;

void psx_selfcheck_poll(CPUState* cpu, u32 resume_pc);
i32 psx_selfcheck_enabled();
// The self-check is replaying: host output (SPU output, mouse input) is held back by its callers.
i32 psx_selfcheck_resim_active();
