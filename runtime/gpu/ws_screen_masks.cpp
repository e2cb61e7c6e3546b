#include "gpu/ws_screen_masks.h"

// Stand-in until screen masks and margin effects land: no packet is tagged, so nothing is extended into
// the margins, and no UI is shared between split-screen halves.
i32 ws_shared_ui_copy = -1;

int ws_shared_ui_dispatch_count(u32) { return 1; }
int ws_nw_radial_mask_transform(i32*, i32*) { return 0; }
int ws_screen_mask_tagged() { return 0; }
void ws_reveal_clear_rect(i32, i32) {}
int ws_screen_tag_tiles(i32, i32, i32, i32, i32, i32, i32, i32, i32) { return 0; }
void ws_repeat_rect_margins(i32, i32, i32, i32, i32, i32, i32, i32, i32) {}
void ws_feedback_rect(i32, i32, i32, i32, i32, i32, i32) {}
const WsTag* ws_screen_tag() { return nullptr; }
