// Rewind: a ring of recent snapshots, stored and loaded at the interrupt check's safe point.
#pragma once

#include "psx_types.h"

struct CPUState;

void psx_rewind_poll(CPUState* cpu, u32 resume_pc);
