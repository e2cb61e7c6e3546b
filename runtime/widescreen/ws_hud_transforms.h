// The per-primitive widescreen geometry changes that keep the HUD in shape: in squash mode a HUD element
// is pre-squeezed about its anchor so that it shows at its own size after the picture is stretched; in
// native-wide mode HUD elements of a screen side move outward by the offset and full-screen rectangles
// cover the wide surface. The drawing commands call them for every primitive, so each starts with one
// test that is false while widescreen is off.
#pragma once

#include "psx_types.h"

// v * xnum / xden rounded to nearest, halves away from zero.
i32 ws_squash_round(i32 v);
// The proportional size factor (1 unless the HUD shrinks in both directions).
double ws_auto_ui_size();
i32 ws_ui_x(i32 x, i32 anchor, double s);

// Squash-mode HUD transforms; each returns 1 when it changed the primitive.
int ws_auto_ui_transform_part(i32* xs, i32* ys, int vertices);
int ws_auto_ui_transform_quad(i32 xs[4], i32 ys[4]);
int ws_auto_ui_transform_rect(i32* x, i32* y, i32* w, i32* h);
extern u64 ws_auto_ui_transform_count;

// The anchor of an explicit HUD tag of the executing command; 1 when it has one.
int ws_projection_hud_anchor_ex(i32* anchor, i32* projected);
i32 ws_projected_hud_shift(i32 anchor);
// The anchor of the executing command's sprite or screen tag; 1 when it has one.
int ws_tagged_anchor(i32* anchor);
// A fixed-size sprite: may move x and change the height; returns the new width, 0 when untouched.
int ws_sprt_fixed_transform(i32* x, i32 y, i32 width, i32* height);
// Applies the executing command's screen tag to a quad's x.
void ws_screen_transform_quad(i32 xs[4]);

// Native-wide HUD shift of a box, and of every vertex of a primitive.
int ws_nw_hud_shift(i32 x, i32 width);
void ws_nw_hud_shift_vertices(i32* xs, int vertices);
// Widens a full-screen rectangle in native-wide mode.
void ws_expand_fullscreen_rect(i32* x, i32 y, i32* w, i32 h);
// m: the native-wide offset when the drawing area targets the displayed picture, else 0.
int draw_area_wide_x_margin();
// Draws the executing textured polygon with precise projected vertices; 1 when it drew it.
int native_wide_projective_draw();
