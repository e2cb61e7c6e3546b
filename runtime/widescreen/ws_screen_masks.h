// Widescreen screen masks, margin effects and shared split-screen UI: in native-wide mode the game's
// full-screen effects stop at the 4:3 edges, so mods tag such packets by guest address and the drawing
// commands clear, fill, repeat or scale them into the widened side margins. Also the squash-mode screen
// tag of a command and the x offset of the second copy of UI shared by the halves of a split screen.
#pragma once

#include "psx_types.h"
#include "widescreen/ws_tags.h"

// ---- tags (p is the packet's header address; the command follows at p + 4) ----

void gpu_ws_tag_black_reveal_rect(u32 packet);
void gpu_ws_tag_repeat_rect(u32 packet, i32 period);
void gpu_ws_tag_feedback_rect(u32 packet);
void gpu_ws_tag_screen_mask_quad(u32 packet);
void gpu_ws_tag_radial_screen_mask_quad(u32 packet, float factor);

enum : int { WS_RECT_TAG_ENTRIES = 256 };

// A repeat or feedback tag.
struct WsRectTag {
    u32 key;
    u32 frame;
    i32 value;  // the repeat period; 1 for feedback
    u8 used;
    WsGuard guard;
};
// A radial screen-mask tag: the anchor tag's fields followed by the scale factor.
struct WsRadialTag {
    u32 key;
    u32 frame;
    s8 side;
    u8 used;
    u8 projected;
    WsGuard guard;
    float factor;
};
inline bool ws_tag_slot_used(const WsRectTag& e) { return e.used != 0; }
inline bool ws_tag_slot_used(const WsRadialTag& e) { return e.used != 0; }

extern WsAnchorTag ws_reveal_clear_tags[WS_TAG_ENTRIES];
extern WsAnchorTag ws_screen_mask_tags[WS_TAG_ENTRIES];
extern WsRadialTag ws_radial_screen_mask_tags[WS_TAG_ENTRIES];
extern WsRectTag ws_repeat_rect_tags[WS_RECT_TAG_ENTRIES];
extern WsRectTag ws_feedback_rect_tags[WS_RECT_TAG_ENTRIES];

// A null table does nothing; the lookup gives the value of a fresh entry whose guard matches the
// executing command's first `word_count` words, else 0.
void ws_repeat_rect_tag_insert(WsRectTag* table, u32 key, i32 value, const WsGuard& guard, u32 frame);
i32 ws_repeat_rect_tag_lookup(const WsRectTag* table, u32 key, u32 word_count, u32 frame);

// ---- what the drawing commands ask ----

// 1 when the executing quad is a radial screen mask (its vertices may have been scaled in place).
int ws_nw_radial_mask_transform(i32 xs[4], i32 ys[4]);
// 1 when the executing quad is tagged as a screen mask this frame.
int ws_screen_mask_tagged();
// The executing command's screen tag in squash mode, or null.
const WsTag* ws_screen_tag();

// Spans {x, texture x, width} of a feedback rectangle [x, x + w) (texture x tx at its left) that continue
// it into the margins of a display at [L, L + D) with margins m wide; returns how many (0..2).
int ws_feedback_rect_spans(i32 x, i32 w, i32 tx, i32 display_left, i32 display_width, i32 margin, i32 spans[6]);

// The textured rectangle's margin effects (positions with the draw offset added):
// the reveal clear of the rows it covers;
void ws_reveal_clear_rect(i32 y, i32 h);
// a screen tag's row of tiles across the widened display (1 when it drew them and the command ends);
int ws_screen_tag_tiles(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y, i32 page);
// repeated copies filling the margins, and feedback spans continued into them.
void ws_repeat_rect_margins(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y, i32 page);
void ws_feedback_rect(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 page);

// ---- shared split-screen UI ----

// The copy of a shared UI element being drawn: 0 or 1, -1 when none.
extern i32 ws_shared_ui_copy;
// The x offset of the copy being drawn.
i32 ws_shared_ui_delta();
// How many times the executing command is dispatched for the split-screen shared UI: 1, or 2 when it
// is a shared element (drawn once per half).
int ws_shared_ui_dispatch_count(u32 opcode);

// ---- lifecycle (through the tag tables') ----
void ws_mask_tables_clear();
u32 ws_mask_checkpoint_bytes();
void ws_mask_checkpoint_save(u8* out);
void ws_mask_checkpoint_restore(const u8* in);
