// Video timing: the frame and scanline lengths of the video standard the GPU is set to.
#pragma once

#include "psx_types.h"

extern u32 g_psx_vblank_cycles;    // 564,480 NTSC, 677,376 PAL
extern u32 g_psx_hblank_cycles;    // 2,146 NTSC, 2,157 PAL
extern u32 g_psx_lines_per_frame;  // 263 NTSC, 314 PAL

// Returns 1 when the standard changed, 0 when it was already set. A switch takes effect at once.
int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal();
// Counts switches, for readers that cache derived values.
u32 psx_video_timing_generation();
