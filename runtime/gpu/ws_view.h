// The widescreen view anchor and HUD transforms: the horizontal view of the wide picture, and the
// transforms that keep HUD elements in shape when the picture is squashed or drawn native wide. Each
// transform works on the executing GP0 command (gp0_cmd_buf and its source address).
#pragma once

#include "psx_types.h"

// A camera view anchor or a manual view is configured; the GP0 preamble then keeps the wide view.
int ws_view_configured();
// The GP0 preamble's wide-view step for a command: the widened margins of the drawing area's rows,
// the view packet and the back end's wide view.
void ws_view_prepare_command(u32 opcode);
// The view for the executing command: shift, left pad, right pad.
void ws_view_packet(i32 out[3]);
// m: the native-wide offset when the drawing area targets the displayed picture, else 0.
int draw_area_wide_x_margin();

// Squash-mode HUD transforms; each returns 1 when it changed the primitive.
int ws_auto_ui_transform_part(i32* xs, i32* ys, int vertices);
int ws_auto_ui_transform_quad(i32 xs[4], i32 ys[4]);
int ws_auto_ui_transform_rect(i32* x, i32* y, i32* w, i32* h);
// The anchor of the executing command's sprite or screen tag; 1 when it has one.
int ws_tagged_anchor(i32* anchor);
// A fixed-size sprite: may move x and change the height; returns the new width, 0 when untouched.
int ws_sprt_fixed_transform(i32* x, i32 y, i32 width, i32* height);
void ws_screen_transform_quad(i32 xs[4]);
// Native-wide HUD shift of a box, and of every vertex of a primitive.
int ws_nw_hud_shift(i32 x, i32 width);
void ws_nw_hud_shift_vertices(i32* xs, int vertices);
// Widens a full-screen rectangle in native-wide mode.
void ws_expand_fullscreen_rect(i32* x, i32 y, i32* w, i32 h);
// Draws the executing textured polygon with precise projected vertices; 1 when it drew it.
int native_wide_projective_draw();
