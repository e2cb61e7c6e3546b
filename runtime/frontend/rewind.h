// Rewind: a ring of recent snapshots, stored and loaded at the interrupt check's safe point.
#pragma once

#include "psx_types.h"

struct CPUState;

void psx_rewind_poll(CPUState* cpu, u32 resume_pc);
int psx_rewind_needs_present();
float psx_rewind_slide();
int psx_rewind_overlay_image(const u32** pixels, int* width, int* height);
