// The queries and drawing entries of the OpenGL renderer that the GPU commands use besides the back-end
// table. Each is asked only while the OpenGL back end is active.
#pragma once

#include "devices/gte_precision.h"
#include "psx_types.h"

int gl_renderer_projective_supported();
// A triangle that native-wide recovery may rescue.
void gl_renderer_note_wide_triangle_recovery(int flag);
int gl_renderer_pgxp_render_wanted();
int gl_renderer_texture_banks_supported();
// 1 when the bank is selected for the following draws (0 deselects); the second with the live CLUT.
int gl_renderer_select_texture_bank(u32 bank);
int gl_renderer_select_texture_bank_live_clut(u32 bank);
int gl_renderer_frame_generation();
// A triangle's frame-generation sources (one per vertex, empty records for undecided ones) with the
// vertices' final positions.
void gl_renderer_fg_source(const GteFgSource sources[3], const i32 xs[3], const i32 ys[3]);
