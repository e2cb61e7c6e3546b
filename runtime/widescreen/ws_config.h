// Widescreen configuration: the mode, the squash ratio, the side margin and the native-wide offset
// every other widescreen step derives from, the split-screen local viewport and the back end's wide
// target, the configuration setters start-up and the front end call, and the widescreen debug record.
// Derived quantities are computed on every call, so they follow display-mode changes at once.
#pragma once

#include "psx_types.h"

// ---- configuration (process-wide; written at start-up, at game entry and by mods) ----

extern i32 ws_mode;                                           // 0 off, 1 squash, 2 native wide
extern i32 ws_cfg_num, ws_cfg_den;                            // configured display aspect, 4:3 until configured
extern i32 ws_xnum, ws_xden;                                  // squash ratio; 1/1 when not squashing
extern i32 ws_margin_override;                                // fixed margin in pixels; negative = computed
extern i32 ws_cull_guard_pixels, ws_activation_guard_pixels;  // 0..256
extern i32 ws_local_view_only, ws_local_view_scope;
extern u32 ws_anchor_addr;  // sprite anchor routine; sprite tagging is off while 0
extern i32 ws_hud_sprt;     // HUD squash option for fixed sprites
extern i32 ws_full_2d;
extern i32 ws_auto_ui_squash, ws_auto_ui_in_place, ws_auto_ui_proportional;
extern i32 ws_clear_reveal;       // clear the revealed side margins each frame
extern i32 ws_gte_game_mode_cfg;  // GTE projection counts decide game mode
extern i32 ws_precise_nclip_cfg;
extern i32 ws_nw_phase_backdrop, ws_nw_flat_backdrop, ws_nw_backdrop;
extern i32 ws_nw_textured_edges, g_ws_tex_edge_pct;
extern i32 ws_nw_hud_corners, ws_nw_hud_tag_rects;
extern u32 ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;  // left HUD packets, 29-bit addresses
extern i32 g_ws_bd_margin;                                      // backdrop margin mode: -2 adaptive, 0 none
extern i32 ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;
extern i32 ws_local_viewport_cfg, ws_local_viewport_native, ws_local_viewport_slot;

enum : int { WS_GATE_VALUES = 16 };
extern u32 ws_gameplay_state_addr;
extern i32 ws_gameplay_state_value_count;
extern u32 ws_gameplay_state_values[WS_GATE_VALUES];

// Set while the interpreter's widescreen hooks may change anything: a mode or a margin override, and a
// site table, an automatic detector or the backdrop preload to act on. The interpreter tests it once
// per instruction of a hooked kind.
extern i32 g_psx_ws_hooks;
// The setters of every table call this after a change.
void ws_hooks_refresh();

// ---- setters ----

// num <= 0 becomes 4 and den <= 0 becomes 3; mode 1 squashes by (4 den)/(3 num) reduced, other modes
// keep 1/1. Then the wide target follows.
void gpu_ws_configure(int num, int den, u32 anchor_addr, int hud_sprt, int mode);
void gpu_ws_set_margin_override(int pixels);          // negative: computed again
void gpu_ws_set_cull_guard_pixels(int pixels);        // clamped to 0..256
void gpu_ws_set_activation_guard_pixels(int pixels);  // clamped to 0..256
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_auto_ui_squash(int on);  // also resets the UI prepass
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_proportional(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_local_view_only(int on);
void gpu_ws_set_local_view_scope(int on);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_hud_corners(int on);
int gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_precise_nclip(int on);     // PGXP follows
void psx_mod_set_native_wide_near_clip();  // does nothing
void gpu_ws_set_nw_textured_edges(int on, int percent);
void gpu_ws_set_nw_left_hud_packet_range(u32 lo, u32 hi);
void gpu_ws_set_adaptive_backdrop_preload(int on);
void gpu_ws_set_auto_hooks(int cull, int backdrop);
// Up to 16 values each; the local viewport gate keeps its address only with values.
void gpu_ws_set_gameplay_state_gate(u32 address, const u32* values, int count);
void gpu_ws_set_local_viewport_state_gate(u32 address, const u32* values, int count);
void gpu_ws_set_local_viewport_width_sites(const u32* addresses, int count);
void gpu_ws_set_netplay_local_viewport(int on, int slot);

// ---- queries ----

// M: extra guest screen pixels on each side that culling must accept (0 when off).
int psx_ws_x_margin();
// M converted to a 320-wide screen; every hook that scales by the margin uses it.
int psx_ws_x_margin_320();
// A pixel amount in the same 320-pixel units.
int psx_ws_pixels_to_320(int pixels);
// 0 when M <= 0, else M plus the activation guard.
int psx_ws_activation_margin();
int gpu_ws_precise_nclip_enabled();
int gpu_ws_local_view_only();
int gpu_ws_nw_flat_backdrop_enabled();
// O: the extra width per side of the wide surface in native-wide mode (0 when off).
int ws_nw_configured_offset();
int gpu_ws_configured_x_reveal();
// 2 O in native-wide mode when the frame is not presented native 4:3, else 0.
int ws_nw_extra();
int ws_nw_present_width();
// W: the local viewport's half width while the split-screen layout is active, else the display width;
// 0 counts as 320.
int gpu_ws_display_width();
int ws_disp_w();
int ws_disp_x();
int gpu_ws_netplay_local_viewport_base_x();
int gpu_ws_netplay_local_viewport_width();
// The split-screen layout: the local viewport's VRAM x, half width, presented width and offset. Any
// output may be null; returns whether the layout is active.
int ws_local_viewport_layout(i32* x, i32* half_width, i32* presented_width, i32* offset);
int psx_ws_is_local_viewport_width_site(u32 address);
// The widened viewport width the interpreter hands the guest in squash mode (w unchanged otherwise).
u32 psx_ws_local_viewport_width(u32 w);
// Both halves of a split screen seen lately and the local viewport state gate passes.
int ws_vertical_split_active();
int gpu_last_frame_vertical_split_screen();
void gpu_vertical_split_debug(int* active, int* left_age, int* right_age);
// The local viewport state gate: no address, no values, or the guest word equals one of them.
int ws_local_viewport_gate_passes();
// Pushes the wide configuration and target to the back end (configuration and draw-area changes).
void ws_nw_sync_target();

// Guest memory as the widescreen steps read it: main RAM and the scratchpad, 0 elsewhere. Never a device
// register, so a read has no effect.
u32 ws_guest_read32(u32 address);
u16 ws_guest_read16(u32 address);
u8 ws_guest_read8(u32 address);

// ---- the widescreen debug record ----

struct GpuWsDebug {
    i32 configured, active, game_mode, native_43;
    i32 margin, activation_margin, squash_num, squash_den, mode, nw_extra;
    i32 view_anchor, view_left, view_right, view_shift, view_pad_left, view_pad_right;
    u64 frame;
    u32 host_bg_generation;
    i32 last_tag_frame, last_3d_frame, gte_prev_verts, sust_world3d_frame, ovh_prev, sust_ovh_frame;
    i32 ui_configured, ui_in_place, ui_dense, ui_list_rank;
    u64 ui_candidates, ui_transforms;
    u64 cone[8];  // calls, 4:3 identity, vanilla, visible, guard, hysteresis, outside reject, queue reject
    u32 cone_queue_high[3];
    u64 angle_calls, angle_identity;
    u32 angle_max_vanilla, angle_max_widened;
    i32 bd_veto, bd_eval_frame, bd_rect_count, bd_last_short_frame, bd_full, bd_short;
    i32 bd_rect_x0, bd_rect_x1, bd_reveal, bd_cover_pct, bd_cover_left_pct, bd_cover_right_pct;
    u64 bd_evaluations, bd_short_frames;
};
void gpu_ws_get_debug(GpuWsDebug* out);
