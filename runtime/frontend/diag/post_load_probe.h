// The post-load probe (PSX_POST_LOAD_PROBE=1): for 300 VBlanks after a save-state load, one line per
// VBlank on standard error describing what the console did since the previous one, with stall tracking
// (a VBlank without new GP0 words is a stall). Lines 1 to 32, every 15th, every stalled one and the last
// are printed, then a DONE line with the totals. Emulation thread.
#pragma once

#include "psx_types.h"

enum : int { POST_LOAD_PROBE_VBLANKS = 300 };

// The save-state load path arms the probe for 300 VBlanks.
void post_load_probe_arm();
// Runs at every exit of the host pump: `turbo` is the frame's accelerated flag, `presented` whether it
// presented.
void post_load_probe_frame_end(int turbo, int presented);
int post_load_probe_remaining();

// The stall and live PC histograms (at most 8 PCs each): "post_load_probe stall_pcs (label):" or
// "post_load_probe live_pcs (label):" and " 0x%08X×%u" per PC, when they hold any.
void post_load_probe_stall_pc_dump(const char* label);
void post_load_probe_live_pc_dump(const char* label);
