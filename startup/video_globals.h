// The session's video and presentation values (those the front end owns come from its headers): the game's own defaults ("title" values, which the
// player's settings never overwrite) and the values in force, which game.toml sets, settings.toml and
// the launcher override, the PSX_* variables override for one run, and the session build reads.
#pragma once

#include <string>

#include "core/session_video_state.h"
#include "frontend/present/host_video.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/pump/pump_standins.h"
#include "psx_types.h"

// Start-up's record of these values, handed to the front end (video_state_set) as the program starts.
extern SessionVideoState g_session_video;

extern i32 g_title_scale;
extern i32 g_video_requested_scale;
extern bool g_video_scale_applies;
extern i32 g_video_internal_res;  // internal-resolution code; 0 none
extern i32 g_video_internal_res_env;
extern i32 g_title_resolution[2];  // internal resolution, dynamic resolution
extern i32 g_video_dynres;
extern i32 g_video_dynres_env;  // -1 unset
extern i32 g_video_dynres_min;
extern i32 g_video_dynres_min_env;
extern i32 g_video_ref_lines;
extern i32 g_video_match_max_lines;
extern i32 g_video_ss_disable_at_lines;
extern i32 g_video_win_w;
extern i32 g_video_post_aa;  // 0 off, 1 FXAA, 2 high-quality FXAA
extern float g_video_bloom;
extern std::string g_video_post_shader;
extern i32 g_video_ss_milli;  // supersampling in thousandths
extern i32 g_title_ss_milli;
extern i32 g_video_texfilter;
extern i32 g_video_geometry_correction;
extern i32 g_video_perspective_texturing;
extern i32 g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern i32 g_video_pgxp_tolerance_set;
extern i32 g_video_pgxp_position_fallback;
extern i32 g_video_pgxp_position_fallback_set;
extern i32 g_video_pgxp_preserve_projection;
extern i32 g_video_pgxp_mod_only;
extern i32 g_video_pgxp_depth_buffer;
extern i32 g_video_fmv_chroma;
extern i32 g_video_texture_lod;
extern i32 g_video_aniso;
extern i32 g_video_accurate_blending;
extern i32 g_video_dithering;
extern i32 g_video_pgxp_color_correction;
extern i32 g_video_pgxp_seam;
extern float g_video_pgxp_depth_threshold;
extern i32 g_video_renderer;  // 0 software, 1 opengl, 2 vulkan
extern i32 g_video_screen;    // screen-colour model: 0 none, 1 crt, 2 composite, 3 trinitron
extern bool g_video_scanlines;
extern float g_video_scanline_strength;
extern bool g_video_hidpi_window;
extern std::string g_bezel_path;  // bezel artwork a mod chose, resolved against the executable's folder
extern float g_fov_scale;
extern i32 g_fullscreen;

extern bool g_render_thread;
extern i32 g_render_thread_frames;
extern bool g_present_thread;
extern i32 g_present_thread_slots;
extern bool g_offer_render_pipeline;
extern bool g_launcher_quick_controls;
extern bool g_frame_generation;
extern i32 g_frame_generation_method;  // 0 redraw, 1 reprojection
extern bool g_frame_interpolation;
extern i32 g_frame_interpolation_fps;
extern bool g_turbo_loads_flag;
extern i32 g_fmv_skip_total_table;
extern i32 g_fmv_skip_movie_id;
extern i32 g_fmv_skip_end_total;
extern bool g_fmv_skip_no_xa;
extern i32 g_fmv_skip_no_xa_hold;
extern i32 g_auto_skip_fmv;
extern bool g_audio_spu_hq;
extern bool g_turbo_audio_sink_config_enabled;
extern i32 g_turbo_audio_sink_enabled;

// The game's own look: crt filter, scanlines, scanline strength in percent, antialiasing, texture
// filtering, FMV filter, SPU high quality.
extern i32 g_title_look[7];
extern i32 g_title_direct_shortcut;  // -1 none, else the action index of game.toml's direct shortcut
extern i32 g_title_direct_button;
