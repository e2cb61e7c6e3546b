// What the renderer and the GP0 commands ask of the widescreen backdrop machinery: whether the primitive
// being drawn belongs to the widened backdrop, the backdrop-stretch switch and percentage, the
// background host ring whose packets carry wide coordinates, the backdrop tracker and the backdrop
// phase of a frame.
#pragma once

#include "psx_types.h"

extern i32 g_ws_bd_stretch_on;   // backdrop stretch on (initially 1)
extern i32 g_ws_bd_stretch_pct;  // stretch percentage; 0 stretches the 4:3 region to the full wide width

// Non-zero when the primitive now being executed is part of the widened backdrop.
int psx_ws_prim_in_backdrop();

// Until the backdrop tracker exists, the answer psx_ws_prim_in_backdrop gives (0 unless a test sets it).
extern i32 g_ws_prim_in_backdrop_standin;

// The background host ring: a 29-bit base and a size in bytes (0 = none configured).
extern u32 g_bg2d_host_base;
extern u32 g_bg2d_host_size;
// The slot start (source - 4) when the executing command is a host packet of the ring, else 0.
u32 ws_bg2d_host_packet();

// The GP0 preamble's backdrop-tracker step for a drawing command (native-wide mode with an offset).
void ws_bdx_track_command(u32 opcode);
// Stretches a screen-covering backdrop quad.
void ws_nw_backdrop_stretch_quad(i32 xs[4], i32 ys[4]);

// The backdrop veto: the backdrop stopped short of the wide edges on frames close together, lately.
int ws_bd_veto_active();

// The backdrop phase: a new frame starts it, a shaded polygon (0x30-0x3F) ends it and stamps
// ws_last_3d_stamp with the frame.
void ws_bg_phase_note(u32 opcode);
extern u32 s_bg_phase_frame;
extern i32 s_bg_phase_over;
