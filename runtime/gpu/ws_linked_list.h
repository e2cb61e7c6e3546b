// The widescreen view of GPU linked lists: the UI prepass that walks a list before it is drawn and
// groups HUD primitives, its validation while the list is walked, and the per-primitive census.
#pragma once

#include "psx_types.h"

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
// The prepass item grouping the executing command, or -1.
int ws_auto_ui_item();

// The census: while on, the GP0 preamble appends one record per drawing command.
extern i32 ws_census_on;
void ws_census_record(u32 opcode);
