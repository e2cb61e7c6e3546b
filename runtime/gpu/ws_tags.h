// Widescreen primitive tags, with the memory of recently projected screen coordinates. Tags are kept by
// packet key and asked about the executing GP0 command.
#pragma once

#include "psx_types.h"

// The GTE projected a vertex to screen position (x, y).
void gpu_ws_note_gte_sxy(int x, int y);

// The executing packet carries a usable sprite or screen tag.
int psx_ws_prim_is_tagged();
// The executing packet carries a fresh world flag.
int ws_tagged_world_primitive();
// The HUD anchor tag of the executing command; 1 when found valid.
int ws_explicit_hud_anchor_ex(i32* side, i32* projected);
// Empties every tag table (HUD anchor, background, reveal-clear, screen-mask, radial screen-mask,
// repeat-rectangle and feedback-rectangle tags); the GPU reset calls it.
void ws_tag_tables_clear();

// A sprite or screen tag entry.
struct WsTag {
    u32 key;
    u32 frame;
    i32 anchor;  // or mode
    i32 width;
    i32 count;
    i32 kind;    // 0 sprite, 1 screen
    u32 guard_count;
    u64 guard_fingerprint;
    i32 stretch_left, stretch_right, stretch_mode, stretch_value;
};
