// The widescreen view anchor: how much of the extra width of a native-wide picture is revealed on each
// side. A 2D game's camera and level bounds (or a manual view, or a mod's host ring of background
// packets) move the reveal toward the side where there is still level to show. The GP0 preamble hands
// the view of every drawing command to the back end. The per-primitive HUD transforms are
// ws_hud_transforms.h.
#pragma once

#include "psx_types.h"

struct WsView {
    i32 left, right;  // reveal on each side
    i32 shift;
    i32 pad_left, pad_right;
};

extern i32 ws_view_manual;
extern u32 ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
extern i32 ws_view_bounds_override, ws_view_bounds_min, ws_view_bounds_max;
extern WsView ws_view;
extern i32 ws_view_frame;  // -1 never

// Configuration (start-up and mods).
void gpu_ws_set_view_anchor(u32 camera, u32 min, u32 max, u32 active);
int gpu_ws_set_view_bounds_override(int enable, int min, int max);
void gpu_ws_set_manual_view_anchor(int enable, int anchor);

// A camera view anchor or a manual view is configured; the GP0 preamble then keeps the wide view.
int ws_view_configured();
// A view applies now: configured, native wide, not native 4:3 and W <= 384.
int ws_view_enabled();
// The view is enabled and was set this frame or the previous one.
int ws_view_fresh();
// Samples the camera into ws_view (the background streaming calls it each frame).
void ws_view_sample();
// The view for the executing command.
void ws_view_packet(WsView* out);
// The GP0 preamble's wide-view step for a command: the widened margins of the drawing area's rows, the
// view packet and the back end's wide view.
void ws_view_prepare_command(u32 opcode);
// The row-clear memory forgotten (the GPU reset).
void ws_view_reset_rows();
