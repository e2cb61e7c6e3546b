// Widescreen screen masks, margin effects and shared split-screen UI: tagged packets whose drawing is
// extended into (or cleared in) the widened side margins, and the second copy of UI shared by the two
// halves of a split screen.
#pragma once

#include "psx_types.h"

// The copy of a shared UI element being drawn: 0 or 1, -1 when none.
extern i32 ws_shared_ui_copy;
// How many times the executing command is dispatched for the split-screen shared UI: 1, or 2 when it
// is a shared element (drawn once per half).
int ws_shared_ui_dispatch_count(u32 opcode);

// 1 when the executing quad is a radial screen mask (its vertices may have been scaled in place).
int ws_nw_radial_mask_transform(i32 xs[4], i32 ys[4]);
// 1 when the executing quad is tagged as a screen mask this frame.
int ws_screen_mask_tagged();

// The textured rectangle's margin effects, at (x, y) of size (w, h) with texture (u, v), CLUT and page:
// each returns 1 when it drew the rectangle itself (the command then ends).
void ws_reveal_clear_rect(i32 y, i32 h);
int ws_screen_tag_tiles(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y, i32 page);
void ws_repeat_rect_margins(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y, i32 page);
void ws_feedback_rect(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 page);

struct WsTag;
// The executing command's screen tag in squash mode, or null.
const WsTag* ws_screen_tag();
