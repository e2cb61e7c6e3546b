// The starting values of the session's video and presentation values (video_globals.h): what a run
// without game.toml and without settings uses.
#include "startup/video_globals.h"

i32 g_title_scale = 1;
i32 g_video_requested_scale = 1;
bool g_video_scale_applies = true;
i32 g_video_internal_res = 0;
i32 g_video_internal_res_env = 0;
i32 g_title_resolution[2] = {0, 0};
i32 g_video_dynres = 0;
i32 g_video_dynres_env = -1;
i32 g_video_dynres_min = 720;
i32 g_video_dynres_min_env = 0;
i32 g_video_ref_lines = 240;
i32 g_video_match_max_lines = 0;
i32 g_video_ss_disable_at_lines = 0;
i32 g_video_win_w = 0;
i32 g_video_post_aa = 0;
float g_video_bloom = 0.0f;
std::string g_video_post_shader;
i32 g_video_ss_milli = 1000;
i32 g_title_ss_milli = 1000;
i32 g_video_texfilter = 0;
i32 g_video_geometry_correction = 0;
i32 g_video_perspective_texturing = 0;
i32 g_video_pgxp_cpu_mode = 0;
float g_video_pgxp_tolerance = 0.5f;
i32 g_video_pgxp_tolerance_set = 0;
i32 g_video_pgxp_position_fallback = 1;
i32 g_video_pgxp_position_fallback_set = 0;
i32 g_video_pgxp_preserve_projection = 0;
i32 g_video_pgxp_mod_only = 0;
i32 g_video_pgxp_depth_buffer = 0;
i32 g_video_fmv_chroma = 0;
i32 g_video_texture_lod = 0;
i32 g_video_aniso = 1;
i32 g_video_accurate_blending = 1;
i32 g_video_dithering = 1;
i32 g_video_pgxp_color_correction = 0;
i32 g_video_pgxp_seam = 0;
float g_video_pgxp_depth_threshold = 4096.0f;
i32 g_video_renderer = 1;
i32 g_video_screen = 0;
bool g_video_scanlines = false;
float g_video_scanline_strength = 0.5f;
bool g_video_hidpi_window = false;
std::string g_bezel_path;
float g_fov_scale = 1.0f;
i32 g_fullscreen = 0;

bool g_render_thread = false;
i32 g_render_thread_frames = 2;
bool g_present_thread = false;
i32 g_present_thread_slots = 3;
bool g_offer_render_pipeline = true;
bool g_launcher_quick_controls = false;
bool g_frame_generation = false;
i32 g_frame_generation_method = 0;
bool g_frame_interpolation = false;
i32 g_frame_interpolation_fps = 0;
bool g_turbo_loads_flag = false;
i32 g_fmv_skip_total_table = 0;
i32 g_fmv_skip_movie_id = 0;
i32 g_fmv_skip_end_total = 3;
bool g_fmv_skip_no_xa = false;
i32 g_fmv_skip_no_xa_hold = 4;
i32 g_auto_skip_fmv = 0;
bool g_audio_spu_hq = false;
bool g_turbo_audio_sink_config_enabled = false;
i32 g_turbo_audio_sink_enabled = 0;

i32 g_title_look[7] = {0, 0, 50, 1, 0, 0, 0};
i32 g_title_direct_shortcut = -1;
i32 g_title_direct_button = -1;

SessionVideoState g_session_video;

namespace {
// Handed over during static initialisation, before anything runs: every program that links this record (the
// game and the test programs alike) then has one record, which start-up's phases write and the front end
// reads. Defined after the record, so the record is built first.
const bool s_handed_to_front_end = (video_state_set(&g_session_video), true);
}  // namespace
