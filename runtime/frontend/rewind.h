// Rewind: a ring of recent snapshots, stored and loaded at the interrupt check's safe point.
#pragma once

#include "psx_types.h"

struct CPUState;

void psx_rewind_poll(CPUState* cpu, u32 resume_pc);
int psx_rewind_needs_present();
void psx_rewind_nav_held(int left, int right, int accept, int cancel, u32 now_ms);
float psx_rewind_slide();
int psx_rewind_overlay_image(const u32** pixels, int* width, int* height);
