/*
 * Puts the widescreen modules back into one known state by passing neutral values to their setters
 * and then clearing what they gather while running. It goes from the configuration and switches
 * through the site tables to the scene, view, 2D and tag state. Many setters that share a
 * signature run through a loop over function pointers. Return values are ignored and nothing is
 * reported to the caller.
 */
#include "support/widescreen_reset.h"

#include <initializer_list>

#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_census.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_tags.h"
#include "widescreen/ws_view.h"

void widescreen_reset(const u64* frame_counter)
{
    gpu_ws_set_frame_counter(frame_counter);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_activation_guard_pixels(0);
    // A braced list has a single element type, so a setter fits here only if it takes one int and
    // returns nothing. A switch left out would carry its value from one test into the next, since
    // the state lives as long as the process.
    for (void (*set)(int) :
         {gpu_ws_set_full_2d, gpu_ws_set_auto_ui_squash, gpu_ws_set_auto_ui_in_place, gpu_ws_set_auto_ui_proportional,
          gpu_ws_set_clear_reveal, gpu_ws_set_gte_game_mode, gpu_ws_set_local_view_only, gpu_ws_set_local_view_scope,
          gpu_ws_set_local_viewport_native_wide, gpu_ws_set_nw_phase_backdrop, gpu_ws_set_nw_hud_corners,
          gpu_ws_set_nw_backdrop, gpu_ws_set_nw_flat_backdrop, gpu_ws_set_precise_nclip,
          gpu_ws_set_adaptive_backdrop_preload})
        set(0);
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
    gpu_ws_set_local_viewport_width_sites(nullptr, 0);
    gpu_ws_set_netplay_local_viewport(0, 0);

    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    // These setters return int, so they need a list of their own; the results are dropped.
    for (int (*set)(const u32*, int) :
         {gpu_ws_set_cull_screen_x_sites, gpu_ws_set_slti_lower_cull_sites, gpu_ws_set_negsub_cull_sites,
          gpu_ws_set_vxrange_cull_sites, gpu_ws_set_depth_cull_sites, gpu_ws_set_plane_nx_sites,
          gpu_ws_set_xclip_load_sites, gpu_ws_set_bias_lower_cull_sites})
        set(nullptr, 0);
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 320);
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_packed_x_sites(nullptr, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    gpu_ws_set_sxy_cull_sites(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0,
                           0, nullptr, nullptr, nullptr);
    // Unlike the site tables, this one goes back to values and not to empty; each count must match
    // its array.
    const u32 widths[] = {320, 321}, heights[] = {224, 241};
    gpu_ws_set_cull_imms(widths, 2, heights, 2);
    psx_ws_set_backdrop_sites(nullptr, 0);

    // A predicate is a function pointer that would outlive the test that set it.
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    gpu_ws_set_native_scene_predicate(nullptr);
    ws_scene_forget_environment();
    ws_scene_reset_frame_state(0);
    ws_scene_reset_hold();
    // With frames counted from 0, a stamp of -1000 lies 1000 frames back, whereas 0 would read as
    // stamped on frame 0.
    ws_last_tag_stamp = ws_last_gte_stamp = ws_last_world3d_stamp = ws_sust_world3d_stamp = -1000;
    ws_gte_frame = -1;
    ws_gte_count = ws_gte_prev_verts = 0;

    gpu_ws_set_view_anchor(0, 0, 0, 0);
    gpu_ws_set_manual_view_anchor(0, 0);
    gpu_ws_set_view_bounds_override(0, 0, 0);
    ws_view_reset_rows();
    gpu_ws_bg2d_set_host_arena(0, 0);
    ws_bg2d_reset();
    ws_backdrop_reset();
    gpu_ws_set_gte_sxy_tracking(0);
    gpu_ws_census_set(0);
    gpu_ws_ui_prepass_reset();
    ws_tag_tables_clear();
}
