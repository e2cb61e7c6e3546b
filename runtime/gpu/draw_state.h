// The drawing state that every renderer reads: the VRAM array being drawn into, the drawing area and the
// texture window in force, the mask bits, and the count of perspective-correct triangles. The software
// rasteriser sets it (its setters and its init); the OpenGL back end takes it over when it becomes the
// active renderer, so that it goes on from the same state, and the GPU reads the count for its reports.
//
// Plain globals of the thread that runs the software rasteriser: the emulation thread, or the thread to
// which the OpenGL renderer handed the rasteriser (which rebinds g_vram on each hand-over).
#pragma once

#include "psx_types.h"

extern u16* g_vram;                                          // the 1024x512 VRAM array drawn into
extern i32 g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;       // drawing area, inclusive, inside VRAM
extern i32 g_mask_set_bit;                                   // force bit 15 on in every pixel written
extern i32 g_mask_check_bit;                                 // skip pixels whose destination has bit 15 set
extern u8 g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;  // texture window, 5 bits each, units of 8 texels
extern u64 g_perspective_triangles;                          // accepted perspective requests (a statistic)
