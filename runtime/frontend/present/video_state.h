// The session's video and presentation values as one record: the game's own defaults ("title" values,
// which the player's settings never overwrite) and the values in force, which game.toml sets, settings.toml
// and the launcher override, the PSX_* variables override for one run, and the session build reads.
// Start-up owns the one record of a run (startup/session.h) and hands it to the front end as the program
// starts; until then (and in a program without start-up) the front end reads a record of the starting values
// of its own, so a read never finds nothing. Each member keeps the value's established name less the g_ that
// marks a global. The initialisers are what a run without game.toml and without settings uses.
#pragma once

#include <string>

#include "psx_types.h"

struct SessionVideoState {
    i32 title_scale = 1;
    i32 video_requested_scale = 1;
    bool video_scale_applies = true;
    i32 video_internal_res = 0;  // internal-resolution code; 0 none
    i32 video_internal_res_env = 0;
    i32 title_resolution[2] = {0, 0};  // internal resolution, dynamic resolution
    i32 video_dynres = 0;
    i32 video_dynres_env = -1;  // -1 unset
    i32 video_dynres_min = 720;
    i32 video_dynres_min_env = 0;
    i32 video_ref_lines = 240;
    i32 video_match_max_lines = 0;
    i32 video_ss_disable_at_lines = 0;
    i32 video_win_w = 0;
    i32 video_post_aa = 0;  // 0 off, 1 FXAA, 2 high-quality FXAA
    float video_bloom = 0.0f;
    std::string video_post_shader;
    i32 video_ss_milli = 1000;  // supersampling in thousandths
    i32 title_ss_milli = 1000;
    i32 video_texfilter = 0;
    i32 video_geometry_correction = 0;
    i32 video_perspective_texturing = 0;
    i32 video_pgxp_cpu_mode = 0;
    float video_pgxp_tolerance = 0.5f;
    i32 video_pgxp_tolerance_set = 0;
    i32 video_pgxp_position_fallback = 1;
    i32 video_pgxp_position_fallback_set = 0;
    i32 video_pgxp_preserve_projection = 0;
    i32 video_pgxp_mod_only = 0;
    i32 video_pgxp_depth_buffer = 0;
    i32 video_fmv_chroma = 0;
    i32 video_texture_lod = 0;
    i32 video_aniso = 1;
    i32 video_accurate_blending = 1;
    i32 video_dithering = 1;
    i32 video_pgxp_color_correction = 0;
    i32 video_pgxp_seam = 0;
    float video_pgxp_depth_threshold = 4096.0f;
    i32 video_renderer = 1;  // 0 software, 1 opengl, 2 vulkan
    i32 video_screen = 0;    // screen-colour model: 0 none, 1 crt, 2 composite, 3 trinitron
    bool video_scanlines = false;
    float video_scanline_strength = 0.5f;
    bool video_hidpi_window = false;
    std::string bezel_path;  // bezel artwork a mod chose, resolved against the executable's folder
    float fov_scale = 1.0f;
    i32 fullscreen = 0;

    bool render_thread = false;
    i32 render_thread_frames = 2;
    bool present_thread = false;
    i32 present_thread_slots = 3;
    bool offer_render_pipeline = true;
    bool offer_vulkan = false;  // the game offers the Vulkan renderer in the launcher
    bool launcher_quick_controls = false;
    bool frame_generation = false;
    i32 frame_generation_method = 0;  // 0 redraw, 1 reprojection
    bool frame_interpolation = false;
    i32 frame_interpolation_fps = 0;
    bool turbo_loads_flag = false;
    i32 fmv_skip_total_table = 0;
    i32 fmv_skip_movie_id = 0;
    i32 fmv_skip_end_total = 3;
    bool fmv_skip_no_xa = false;
    i32 fmv_skip_no_xa_hold = 4;
    i32 auto_skip_fmv = 0;
    bool audio_spu_hq = false;
    bool turbo_audio_sink_config_enabled = false;
    i32 turbo_audio_sink_enabled = 0;

    // The game's own look: crt filter, scanlines, scanline strength in percent, antialiasing, texture
    // filtering, FMV filter, SPU high quality.
    i32 title_look[7] = {0, 0, 50, 1, 0, 0, 0};
    i32 title_direct_shortcut = -1;  // -1 none, else the action index of game.toml's direct shortcut
    i32 title_direct_button = -1;

    // The presentation in force: which renderer presents, the window, the scale and filters of the
    // software picture, and the present path. The session build settles them and the presenters read them.
    i32 headless = 0;         // no interactive window: no events, hotkeys, pacing or present
    i32 headless_opengl = 0;  // headless with a hidden OpenGL context
    i32 gl_active = 0;        // the OpenGL renderer presents
    i32 vk_active = 0;        // the Vulkan renderer presents (at most one of the two is set)
    i32 gl_fbo_present = 0;   // present from the software path's buffer rather than the OpenGL frame buffer
    i32 video_scale = 1;      // integer output scale of the software picture, 1..4
    i32 video_aa = 1;         // smooth (linear) scaling of the software picture
    i32 video_aspect_num = 4, video_aspect_den = 3;  // display aspect last applied (4:3 at start)
    i32 video_fmv_filter = 0;
    i32 video_depth24_trailing_margin = 0;  // columns at the right of a 24-bit picture that may be blacked out
    i32 video_vsync = 1;                    // 0 immediate, 1 on, -1 adaptive, 2 variable refresh
    bool smooth_60fps = false;              // the presentation setting that enables smoothing
    i32 logical_w = 640;                    // width of the SDL renderer's logical presentation
    // Netplay presentation flags: the forcing is done and its present path ready; OpenGL presents the
    // CPU-authoritative VRAM (dual raster); the simulation runs at scale 1.
    i32 netplay_sw_gpu_locked = 0, netplay_gl_present = 0, netplay_sim_native_scale = 0;
    // Widescreen: native widescreen requested, the sprite anchor routine, the HUD-sprite option, and whether
    // the boot phase's 4:3 hold is in force.
    i32 ws_native_wide = 0;
    u32 ws_anchor_addr = 0;
    i32 ws_hud_sprt = 0;
    i32 ws_engaged = 0;
};

// The record in force.
SessionVideoState& video_state();

// Makes the front end read and write `state` (null returns it to its own record of starting values).
void video_state_set(SessionVideoState* state);
