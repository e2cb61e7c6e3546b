// The settings page's operations on the model: cyclers that step a value through its fixed order, toggles,
// clamped setters and the labels shown beside each value. An option the game does not offer is left
// alone. Labels are texts of the game's tables, fixed texts or a per-function buffer the next call
// overwrites.
#pragma once

#include "launcher/launcher_model.h"

// Restore and view.
void launcher_model_open_config(LauncherModel* model, i32 player);
bool launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
bool launcher_model_restore_defaults_pending(const LauncherModel* model);
// The game's defaults over the working settings; a rewind choice or run-ahead outside its range is
// repaired.
void launcher_model_restore_defaults(LauncherModel* model);

// Video.
void launcher_model_cycle_scale(LauncherModel* model);
void launcher_model_set_scale(LauncherModel* model, i32 value);
void launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_set_run_ahead(LauncherModel* model, i32 frames);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
// Native -> 16:9 fixed -> Adaptive without aspect choices; else through the aspects, then Adaptive.
void launcher_model_cycle_view_mode(LauncherModel* model);
void launcher_model_cycle_aspect(LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
void launcher_model_ws_cells_delta(LauncherModel* model, i32 delta);
void launcher_model_cycle_window_size(LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
void launcher_model_set_renderer(LauncherModel* model, i32 index);
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
void launcher_model_cycle_supersampling(LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
void launcher_model_toggle_texture_filter(LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
// A non-empty path also selects the OpenGL output and renderer that run shaders.
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
// 1 when it wrapped to the first kind.
i32 launcher_model_cycle_screen_kind(LauncherModel* model);
void launcher_model_set_screen_kind(LauncherModel* model, i32 kind);
void launcher_model_toggle_scanlines(LauncherModel* model);
void launcher_model_set_scanline_strength_pct(LauncherModel* model, i32 pct);
i32 launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
void launcher_model_set_vsync(LauncherModel* model, i32 mode);  // 1 on, 2 off, 3 adaptive
void launcher_model_cycle_vsync(LauncherModel* model);
void launcher_model_toggle_vsync(LauncherModel* model);
void launcher_model_cycle_fullscreen(LauncherModel* model);  // 0 off, 1 borderless, 2 exclusive
void launcher_model_set_fullscreen(LauncherModel* model, i32 mode);
void launcher_model_toggle_fullscreen(LauncherModel* model);
void launcher_model_set_internal_resolution(LauncherModel* model, i32 index);

// Audio, system and input.
void launcher_model_cycle_freq(LauncherModel* model);
void launcher_model_volume_delta(LauncherModel* model, i32 delta);
void launcher_model_toggle_spu_hq(LauncherModel* model);
i32 launcher_model_toggle_skip_fmv(LauncherModel* model);
i32 launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
// Players 1 and 2 together, in steps of 5 up to 50, then 0.
void launcher_model_cycle_deadzone_pct(LauncherModel* model);

// Queries and labels.
const char* launcher_model_scale_label(const LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
bool launcher_model_aspect_offered(const LauncherModel* model, i32 kind);
const char* launcher_model_display_layout_label(const LauncherModel* model);
const char* launcher_model_ws_cells_label(const LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
// "1920 × 1080": the height follows the aspect.
const char* launcher_model_window_size_label(const LauncherModel* model);
i32 launcher_model_renderer_count(const LauncherModel* model);
bool launcher_model_renderer_offered(const LauncherModel* model);
const char* launcher_model_renderer_id(const LauncherModel* model);
const char* launcher_model_renderer_note(const LauncherModel* model);
const char* launcher_model_renderer_label_at(const LauncherModel* model, i32 index);
const char* launcher_model_renderer_label(const LauncherModel* model);
// The name of the first enabled mod feature that turns vsync off, or null.
const char* launcher_model_vsync_forced_off_by(const LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
bool launcher_model_render_pipeline_offered(const LauncherModel* model);
bool launcher_model_render_pipeline_children_enabled(const LauncherModel* model);
bool launcher_model_internal_resolution_offered(const LauncherModel* model);
i32 launcher_model_internal_resolution_count(const LauncherModel* model);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, i32 index);
i32 launcher_model_internal_resolution_index(const LauncherModel* model);
const char* launcher_model_internal_resolution_label(const LauncherModel* model);
const char* launcher_model_internal_resolution_note(const LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
i32 launcher_model_screen_kind_count(const LauncherModel* model);
const char* launcher_model_screen_kind_name(const LauncherModel* model, i32 index);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
i32 launcher_model_scanline_strength_pct(const LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);

// The labels one option takes as its cycler steps, for a drop-down: each distinct label is passed to
// `emit` in order, on a scratch copy of the model (the model itself is untouched). Returns how many were
// emitted (at most 64); 0 for a missing argument.
using LauncherCycler = void (*)(LauncherModel*);
using LauncherLabeler = const char* (*)(const LauncherModel*);
using LauncherLabelEmit = void (*)(const char* label, void* user);
i32 launcher_model_each_cycle_label(const LauncherModel* model, LauncherCycler cycler, LauncherLabeler labeler,
                                    LauncherLabelEmit emit, void* user);
