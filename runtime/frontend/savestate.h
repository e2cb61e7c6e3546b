// Save states as the core sees them: requests are carried out at the interrupt check's safe point.
#pragma once

#include "frontend/savestate_image.h"
#include "psx_types.h"

struct CPUState;

extern i32 g_psx_savestate_pending;            // a save or load is requested

// Carries out a pending save or load; a load does not return (it resumes through the scheduler).
void savestate_poll(CPUState* cpu, u32 resume_pc);

// Multi-disc games name their slot files after the mounted disc (1-based; 0 = no disc part).
void savestate_set_disc_scope(int disc);
