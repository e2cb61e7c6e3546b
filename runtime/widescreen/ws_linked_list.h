// The widescreen view of GPU linked lists: the UI prepass that walks an ordering table before it is
// drawn, collects the boxes of the primitives in its front-most slots and groups them into HUD elements
// with a horizontal anchor each; the validation of every header and node while the list is then sent
// (a list the game rewrote in between is drawn without HUD handling); and the lookup of the executing
// command's item. The census is ws_census.h.
#pragma once

#include "psx_types.h"

enum : int { WS_UI_NODES = 8192, WS_UI_ITEMS = 2048 };

struct WsUiNode {
    u32 key;
    u32 header;
    u32 word_count;
    u64 fingerprint;
};

struct WsUiItem {
    u32 key;   // grouping key
    i32 x, w;  // x relative to the local viewport x
    i32 y, h;
    i32 anchor;  // horizontal anchor (screen coordinate)
    u32 root;    // the item's group
    u32 src;     // packet key of the primitive's first word
    u16 rank;
    i32 y2, h2;  // as recorded
    u8 op, full_width, shared, not_axis;
    i32 vertical_anchor;
    u32 word_count;
    u64 fingerprint;
};

// What grouping works on.
struct WsUiGroupRecord {
    u32 key;
    i32 x, w, y, h;
    i32 anchor;
    u32 root;
};

enum : int {
    WS_UI_REJECT_OPCODE,
    WS_UI_REJECT_NOT_AXIS,
    WS_UI_REJECT_DEGENERATE,
    WS_UI_REJECT_TOO_BIG,
    WS_UI_REJECT_CAP,
    WS_UI_REJECT_RANK,
    WS_UI_REJECT_STALE,
    WS_UI_REJECT_BACKING_PANELS,
    WS_UI_REJECT_ENCLOSED_PARTS,
    WS_UI_REJECTS
};

extern WsUiNode ws_ui_prepass_nodes[WS_UI_NODES];
extern u32 ws_ui_prepass_node_count;
extern WsUiItem ws_ui_prepass[WS_UI_ITEMS];
extern u32 ws_ui_prepass_count;
extern u32 ws_ui_prepass_gen;
extern u16 ws_ui_prepass_rank;  // 0xFFFF none
extern i32 ws_auto_ui_dense;
extern u64 ws_auto_ui_candidate_count;
extern u32 ws_ui_reject[WS_UI_REJECTS];
extern u32 ws_ui_stale_why[6];  // reasons 1..5
extern u32 ws_ui_stale_addr;

// List start and end: the GP0 ordering-table rank becomes none (0xFFFF); a DMA snapshot restores it.
void gpu_ws_begin_linked_list();
void gpu_ws_end_linked_list();
void gpu_ws_restore_linked_list_rank(i32 rank);
// Walks the list at `start` in guest memory without drawing.
void gpu_ws_prepass_linked_list(u32 start);
// Forgets the prepass's items and nodes (a new generation; the list rank none).
void gpu_ws_ui_prepass_reset();
// The walker's notes of each header it follows and each node it sends.
void gpu_ws_validate_linked_list_header(u32 address, u32 header);
void gpu_ws_validate_linked_list_node(u32 address, u32 word_count);

// 1 when the four vertices are the four corners of an axis-aligned rectangle, in any order.
int ws_axis_aligned_quad(const i32 xs[4], const i32 ys[4]);
// The prepass item of the executing command, or null.
const WsUiItem* ws_auto_ui_item();

// Groups records; sets every anchor (0, W/2 or W; the group's middle in place; W/2 for all when dense)
// and root.
void ws_ui_group_assign(WsUiGroupRecord* records, int count, int width, int dense, int in_place);
int ws_ui_anchor_for_bounds(int x, int w, int width);

// The items as JSON text (without the outer braces) for the debug server; returns the length.
int psx_ws_ui_groups_json(char* buffer, int size);
