// Background streaming for tile-map backgrounds in native-wide mode: hooks for a game's column
// streaming sites make it stream extra columns on both sides of its ring, a once-per-frame refill
// rewrites every column of the widened range from the game's map, and per-layer view records let each
// parallax layer reveal what it has. A host arena lets a plug-in draw the background in fixed 32-byte
// packets instead. Recompiled code with such sites calls the psx_ws_* entry points.
#pragma once

#include "psx_types.h"
#include "widescreen/ws_view.h"

// ---- configuration (game.toml [widescreen.bg2d]) ----

extern u32 g_bg2d_layer_base, g_bg2d_ring_base, g_bg2d_map_size_addr, g_bg2d_layer_stride_addr;
extern u32 g_bg2d_ring_cols, g_bg2d_layer_count, g_bg2d_layer_struct_stride, g_bg2d_packet_cap;
extern i32 g_bg2d_parent_links;
extern u32 g_bg2d_native_cols;

void gpu_ws_bg2d_configure(u32 layer_base, u32 ring_base, u32 map_size_addr, u32 layer_stride_addr, u32 ring_cols,
                           u32 layer_count, u32 layer_struct_stride, u32 packet_cap);
int gpu_ws_bg2d_set_parent_links(int on);

// ---- the host arena ----

// A 29-bit base and a size in bytes (0 = none configured).
extern u32 g_bg2d_host_base;
extern u32 g_bg2d_host_size;
extern u32 g_bg2d_host_generation;
enum : u32 { WS_HOST_PACKET_MARKER = 0x4A344247, WS_HOST_PACKET_MARKER_BANKED = 0x4A344248 };
int gpu_ws_bg2d_set_host_arena(u32 base, u32 size);
// 1 when a command at guest address `source` is a host packet of the arena.
int ws_bg2d_is_host_packet(u32 source);
// The slot start (source - 4) when the executing command is a host packet, else 0.
u32 ws_bg2d_host_packet();

// ---- streaming hooks ----

int psx_ws_bg2d_cols(int native_cols);
int psx_ws_bg2d_startcol(int column, int mask);
int psx_ws_bg2d_startx(int x);
int psx_ws_bg2d_stream_left(int x);
int psx_ws_bg2d_stream_right(int x);
int psx_ws_bg2d_undercap(int count, int cap);
int psx_ws_qvy6_bg_cols(int native_cols);
int psx_ws_qvy6_bg_stream_right(int x);
int psx_ws_qvy6_bg_startx(int x);
int psx_ws_qvy6_bg_stream_left(int x);
int psx_ws_qvy6_bg_startcol(int column);
int psx_ws_qvy6_bg_undercap(int count);
u32 psx_ws_qvy6_bg_bufbase(u32 address);
void psx_ws_qvy6_bg_stage_init();
void gpu_ws_qvy6_set_freshfix(int on);
int gpu_ws_qvy6_freshfix_get();
int gpu_ws_qvy6_refill_cols();
// Compares the ring's native columns with the map: entries compared, mismatches written out.
int gpu_ws_qvy6_validate(int* mismatches);
// The once-per-frame rewrite of the widened columns of every layer.
void psx_ws_qvy6_bg_refill_all();
// One ring column from the map: 0 when x < 0 or the map is not set, 2 outside the layer, 1 done. With
// `write` off it only compares, counting entries and mismatches.
int bg2d_fill_column(int layer, int x, int y, int reference_x, int write, int* compared = nullptr,
                     int* mismatches = nullptr);

// ---- view layers ----

void gpu_ws_bg2d_begin_view_layer(int layer, u32 start, u32 independent_mask);
void gpu_ws_bg2d_end_view_layer(int layer, u32 end);
// Fills the layer's view; returns W (0 when not applicable).
int gpu_ws_bg2d_get_view(int layer, WsView* out);
// The view of the first fresh layer whose packet range holds `source` (29-bit); 1 when found.
int ws_bg2d_view_layer_lookup(u32 source, WsView* out);
// Per-frame streaming state back to its start (the GPU reset).
void ws_bg2d_reset();
