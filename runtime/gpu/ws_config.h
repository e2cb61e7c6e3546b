// Widescreen configuration: the mode, the squash ratio, the side margin and the native-wide offset
// every other widescreen step derives from, the split-screen local viewport and the back end's wide
// target.
#pragma once

#include "psx_types.h"

extern i32 ws_mode;          // 0 off, 1 squash, 2 native wide
extern i32 ws_xnum, ws_xden;  // squash ratio; 1/1 when not squashing
extern i32 ws_hud_sprt;       // HUD squash option for fixed sprites
extern i32 ws_clear_reveal;   // clear the revealed side margins each frame
extern i32 ws_local_viewport_cfg;  // split-screen local viewport on
extern u32 ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;  // left HUD packets, 29-bit addresses

// M: extra guest screen pixels on each side that culling must accept (0 when off).
int psx_ws_x_margin();
// O: the extra width per side of the wide surface in native-wide mode (0 when off).
int ws_nw_configured_offset();
// W: the local viewport's half width while the split-screen layout is active, else the display width;
// 0 counts as 320.
int gpu_ws_display_width();
// The widened viewport width the interpreter hands the guest (0 when the layout is not active).
int psx_ws_local_viewport_width();

// The split-screen layout: the local viewport's VRAM x, half width, presented width and offset. Any
// output may be null; returns whether the layout is active.
int ws_local_viewport_layout(i32* x, i32* half_width, i32* presented_width, i32* offset);

// Pushes the wide configuration and target to the back end (configuration and draw-area changes).
void ws_nw_sync_target();

int gpu_ws_precise_nclip_enabled();
