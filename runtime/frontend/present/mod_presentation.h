// Presentation settings for mods and the widescreen projection. Mods and built-in plug-ins change how
// the game is presented through the psx_mod_set_* entry points: each validates its arguments, stores a
// value the pump, the presenters or the devices read, and logs its decision (rejections to stderr,
// acceptances to stdout). The widescreen projection chooses between a 4:3, a stretched and a native wide
// projection and hands it to the GTE and the GPU's widescreen machinery; until the game starts it holds
// the boot phase at 4:3.
#pragma once

#include "frontend/present/video_state.h"
#include "psx_types.h"

// The adaptive display aspect: follow the window's shape up to the widest aspect allowed (0 = no limit).
extern i32 g_ws_adaptive_view;
extern i32 g_ws_adaptive_max_num, g_ws_adaptive_max_den;
// The widescreen options of the session, which the projection hands to the GPU's widescreen configuration.

extern i32 g_ws_projection_mode, g_ws_projection_num, g_ws_projection_den;  // last handed over; -1 forces
extern i32 g_frame_interpolation_blend, g_frame_interpolation_source;

// Each returns 1 when accepted and 0 when rejected.
int psx_mod_set_fixed_display_aspect(u32 num, u32 den);
int psx_mod_set_adaptive_display_aspect(u32 max_num, u32 max_den);
int psx_mod_set_native_vblank_rate(u32 fps);
int psx_mod_set_frame_interpolation(u32 fps);
int psx_mod_set_frame_interpolation_blend(u32 blend);
int psx_mod_set_frame_interpolation_source(u32 source);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(u32 multiplier, u32 release_frames);
int psx_mod_set_disc_speed(u32 divisor, u32 instant_budget);
int psx_mod_set_host_rumble(u32 player, u32 on, u32 strength);
void psx_mod_set_texture_filter(int filter);
int psx_mod_set_widescreen_hud_size(int mode);
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_set_rewind_blocked(int blocked);

// Frame functions that mods register, called once per VBlank in registration order.
typedef void (*PsxModFrameHook)();
int mod_register_frame_hook(PsxModFrameHook hook);
int mod_frame_hook_count();
PsxModFrameHook mod_frame_hook_at(int index);

int psx_smooth_60fps_set(int on);
void psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide();
u32 psx_presentation_fast_forward();
void debug_get_fmv_config(i32* auto_skip, i32* total_table, i32* movie_id, i32* no_xa_hold, const char** config_path);

// The projection choice from what it depends on: mode 0 (4:3), 1 (the GTE projects at num:den) or 2
// (native wide, the GTE keeps 4:3), and the projection aspect.
struct WsProjectionInputs {
    int num, den;     // display aspect
    int native_wide;  // video_state().ws_native_wide
    int netplay_active;
    int local_viewport;    // g_netplay_local_viewport
    int local_projection;  // g_netplay_local_viewport_projection
    int vertical_split;    // the last frame was a vertical split screen
    int local_view_only;   // the GPU widens only the local view
    int display_blanked, display_depth24, display_width, display_height;
};
struct WsProjection {
    int mode, num, den;
};
WsProjection widescreen_projection_choice(const WsProjectionInputs& in);

// Runs the projection choice again (the setters above, the debug interface's aspect setters and the
// pump when the aspect or the game phase changes).
void refresh_widescreen_projection();

// The local split-screen viewport's display aspect for a netplay session (off without one).
void apply_netplay_local_viewport_aspect(bool netplay);
