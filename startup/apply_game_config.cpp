/*
 * Turns a game's configuration file into running state, then finds the program that will boot and
 * arms the check on its text. apply_game_config loads the file and passes it through a series of
 * steps that fill StartupRun, the session's video and input settings and the switches of other
 * modules. Several switches can be overridden from the environment, which is read after or instead
 * of the configured value. arm_text_image_guard works separately: it uses the compiled text if
 * there is one, else the text of a program read from a local file or from the disc.
 * gcs_gate_read_ram is the RAM reader that the cycle-scale step hands to the clock code.
 */
#include "startup/apply_game_config.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "config/projection_scale.h"
#include "core/bus.h"
#include "core/clock_scale.h"
#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/env.h"
#include "core/memory.h"
#include "core/sha256.h"
#include "devices/pads.h"
#include "disc/disc_text.h"
#include "disc/iso_reader.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "execution/idle_skip.h"
#include "execution/scheduler.h"
#include "execution/vsync_shortcut.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/player_devices.h"
#include "frontend/input/stick_mapping.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/renderer_choice.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "gpu/renderer_look.h"
#include "mods/mod_netplay_profile.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate_session.h"
#include "platform/file_io.h"
#include "platform/install_paths.h"
#include "startup/apply_widescreen.h"
#include "startup/disc_selection.h"
#include "startup/entry_state.h"
#include "startup/session.h"
#include "widescreen/ws_config.h"

namespace {

// The text starts right after this header, so a program file must be longer than this to contain
// any.
constexpr u32 kExeHeaderBytes = 2048;
// The game's text lies in main RAM; a program file far beyond 8 MiB is not the game's.
constexpr u64 kProgramFileMax = (8u << 20) + kExeHeaderBytes;
constexpr u32 kSystemCnfMax = 2047;

// The gamepad button names of the direct shortcut and their numbers (0..25), as the front end counts them.
const char* const kGamepadButtonNames[] = {
    "a",
    "b",
    "x",
    "y",
    "back",
    "guide",
    "start",
    "leftstick",
    "rightstick",
    "leftshoulder",
    "rightshoulder",
    "dpup",
    "dpdown",
    "dpleft",
    "dpright",
    "misc1",
    "paddle1",
    "paddle2",
    "paddle3",
    "paddle4",
    "touchpad",
    "misc2",
    "misc3",
    "misc4",
    "misc5",
    "misc6",
};

// The match is exact, including case. The index becomes a bit position in the hotkey value, so the
// order of the table must not change; an unknown name gives -1.
int gamepad_button_from_string(const std::string& name)
{
    for (int i = 0; i < static_cast<int>(sizeof kGamepadButtonNames / sizeof *kGamepadButtonNames); i++)
        if (name == kGamepadButtonNames[i])
            return i;
    return -1;
}

// The reference copy handed to the dirty-RAM interpreter, which keeps pointing at it.
std::unique_ptr<u8[]> s_text_image;

void register_text_image(u32 load_address, std::unique_ptr<u8[]> image, u32 length)
{
    // The new image is registered before the old one is released by the assignment below, so the
    // interpreter is not left pointing at freed memory. Moving the pointer does not move the
    // bytes. The mask drops the segment bits: 0x80010000 becomes 0x00010000.
    dirty_ram_register_text_image(load_address & 0x1FFFFFFF, image.get(), length);
    s_text_image = std::move(image);
}

// The disc a netplay session accepts, the local split-screen viewport and content negotiation.
void apply_netplay_table(const KivrelV4::GameConfig& cfg)
{
    g_netplay_disc_expect = {cfg.require_cue, cfg.required_tracks, cfg.has_required_leadout, cfg.required_leadout_lba,
                             cfg.required_disc_fp};
    bool split = cfg.local_viewport == "vertical_split";
    g_netplay_local_viewport = split ? 1 : 0;
    const std::string& aspect = cfg.local_viewport_aspect;
    // An unrecognised or empty aspect gives 0 and raises no error.
    g_netplay_local_viewport_aspect = aspect == "16:9"       ? 1
                                      : aspect == "21:9"     ? 2
                                      : aspect == "adaptive" ? 3
                                      : aspect == "fixed"    ? 4
                                                             : 0;
    gpu_ws_set_local_viewport_width_sites(cfg.local_viewport_width_sites.data(),
                                          static_cast<int>(cfg.local_viewport_width_sites.size()));
    // The two ways of widening a split view exclude each other: native wide is on just for a
    // vertical split that does not use the projection renderer.
    g_netplay_local_viewport_projection = cfg.local_viewport_renderer == "projection" ? 1 : 0;
    gpu_ws_set_local_viewport_native_wide(!g_netplay_local_viewport_projection && split);
    gpu_ws_set_local_viewport_state_gate(cfg.local_viewport_state_addr, cfg.local_viewport_state_values.data(),
                                         static_cast<int>(cfg.local_viewport_state_values.size()));
    const DADUziNetplayProfile* profile = psx_mod_netplay_profile();
    // Either the game or a mod's profile can ask for negotiation. There may be no profile, so the
    // pointer is tested first.
    g_netplay_content_negotiation = cfg.content_negotiation || (profile && profile->settings_package);
    KivrelV4::mod_runtime_set_netplay_content_negotiation(g_netplay_content_negotiation);
}

void apply_identity_and_discs(const KivrelV4::GameConfig& cfg, StartupRun& run)
{
    const KivrelV4::RuntimeConfig& rc = cfg.runtime;
    run.run_game_name = cfg.game_name;
    run.run_game_id = cfg.game_id;
    run.run_game_region = cfg.region;
    run.run_players = cfg.players;
    // A has_ flag tells a value written in the configuration from a default; without it, what the
    // run already holds stays in place.
    if (rc.has_multitap)
        run.run_multitap = rc.multitap;
    input_settings().offline_pad_count = 1;
    run.run_disc_crc_known = cfg.has_disc_crc;
    run.run_disc_crc = cfg.disc_crc;
    run.run_audio_buffer_ms = rc.buffer_ms;

    apply_netplay_table(cfg);

    run.run_disc_roster = cfg.disc_paths;
    // Serials are paired with discs by index and stored under the disc's stem key. Extra entries
    // in the longer list are ignored, and an empty serial leaves its disc without an entry.
    // Clearing first keeps discs of an earlier configuration out.
    g_disc_serials.clear();
    for (size_t i = 0; i < cfg.disc_paths.size() && i < cfg.disc_serials.size(); i++)
        if (!cfg.disc_serials[i].empty())
            g_disc_serials[disc_stem_key(cfg.disc_paths[i])] = cfg.disc_serials[i];
    // The fingerprints follow the same pairing rule as the serials.
    g_disc_netplay_fps.clear();
    for (size_t i = 0; i < cfg.disc_paths.size() && i < cfg.required_disc_fps.size(); i++)
        if (!cfg.required_disc_fps[i].empty())
            g_disc_netplay_fps[disc_stem_key(cfg.disc_paths[i])] = cfg.required_disc_fps[i];
    // The first listed disc is the one to boot; with an empty list the path already in the run
    // stays.
    if (!cfg.disc_paths.empty())
        run.run_disc_path = cfg.disc_paths.front();
    if (rc.has_memcard_dir)
        run.run_writable_dir = rc.memcard_dir;
    if (rc.has_window_title)
        run.run_window_title = rc.window_title;
}

void apply_runtime_switches(const KivrelV4::GameConfig& cfg, StartupRun& run)
{
    const KivrelV4::RuntimeConfig& rc = cfg.runtime;
    text_xlate_init(cfg.project_root, rc.language);
    run.run_language = rc.language;
    run.run_language_list = rc.languages;
    if (rc.has_disc_speed)
        run.run_disc_speed = rc.disc_speed;
    if (rc.has_instant_max_per_frame)
        run.run_instant_max_per_frame = rc.instant_max_per_frame;
    if (rc.has_debug_port)
        run.run_debug_port = rc.debug_port;
    run.run_warm_cd_routes = rc.warm_cd_routes;

    if (rc.has_turbo_loads || rc.has_offer_turbo_loads)
        std::printf("kivrel: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
                    "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    rc.has_turbo_loads ? "turbo_loads" : "",
                    rc.has_turbo_loads && rc.has_offer_turbo_loads ? " / " : "",
                    rc.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    // The configuration can turn the sink on here but not off: a false value leaves the session's
    // fields as they are.
    if (rc.turbo_audio_sink) {
        g_session_video.turbo_audio_sink_config_enabled = true;
        g_session_video.turbo_audio_sink_enabled = 1;
        std::printf("kivrel: turbo_audio_sink enabled (opt-in)\n");
    }

    // If the variable is set, it decides alone: a value starting with 1 enables idle skipping and
    // another value such as 0 disables it, whatever the configuration says.
    bool idle_env = psx_env_value("PSX_IDLE_SKIP") != nullptr;
    g_idle_skip_enabled = idle_env ? (psx_env_begins_with("PSX_IDLE_SKIP", '1') ? 1 : 0) : (rc.idle_skip ? 1 : 0);
    std::printf("kivrel: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                idle_env ? " (environment override)" : "");
    psx_idle_skip_set_host_writer(psx_host_write_word);
    // The tracker gets the addresses of these globals, not their current values, so they must stay
    // valid while it is in use.
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    bool ext_env = psx_env_value("PSX_IDLE_SKIP_EXT") != nullptr;
    // The store-counter extension follows the same override rule, with its own variable. The
    // message below is printed just when both switches are on.
    g_idle_skip_ext =
        ext_env ? (psx_env_begins_with("PSX_IDLE_SKIP_EXT", '1') ? 1 : 0) : (rc.idle_skip_store_counters ? 1 : 0);
    psx_idle_skip_set_store_counter_sites(rc.idle_skip_store_counter_sites.data(),
                                          static_cast<int>(rc.idle_skip_store_counter_sites.size()));
    if (g_idle_skip_enabled && g_idle_skip_ext)
        std::printf("kivrel: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    ext_env ? " (environment override)" : "", rc.idle_skip_store_counter_sites.size(),
                    rc.idle_skip_store_counter_sites.empty() ? " -- none listed, so nothing is skipped" : "");
    psx_precise_slice_init_from_env();
    // Sites are added one at a time, so the list is emptied first; otherwise sites from an earlier
    // configuration would remain.
    psx_vsync_query_hle_clear_sites();
    for (u32 site : cfg.event_horizon_sites)
        psx_vsync_query_hle_add_event_horizon_site(site);
    for (u32 site : cfg.event_horizon_extra_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);
    // A complete [load_accel.vsync_query] names the game's query routine: the shortcut takes it over.
    if (cfg.vsync_query_func) {
        psx_vsync_query_hle_configure(cfg.vsync_query_func, cfg.vsync_counter_addr, cfg.vsync_gpustat_ptr_addr,
                                      cfg.vsync_timer1_ptr_addr, cfg.vsync_timer1_cache_addr);
        psx_vsync_query_hle_set_horizon_any(cfg.event_horizon_any ? 1 : 0);
    }
}

void apply_video(const KivrelV4::RuntimeConfig& rc)
{
    // Where one value goes to two fields, the title_ field keeps the game's own choice beside the
    // video_ field, so a change to one does not alter the other.
    g_session_video.video_scale = g_session_video.title_scale = rc.supersampling;
    g_session_video.video_depth24_trailing_margin = rc.depth24_trailing_margin;
    g_session_video.video_internal_res = g_session_video.title_resolution[0] = rc.internal_resolution;
    // Dynamic resolution can be asked for in two ways: by its own switch or by an internal
    // resolution of -2.
    g_session_video.video_dynres = g_session_video.title_resolution[1] =
        (rc.internal_resolution == -2 || rc.dynamic_resolution) ? 1 : 0;
    g_session_video.video_dynres_min = rc.dynamic_resolution_min;
    g_session_video.video_ref_lines = rc.resolution_reference_lines;
    g_session_video.video_match_max_lines = rc.match_display_max_lines;
    g_session_video.video_ss_disable_at_lines = rc.supersample_disable_at_lines;
    // A width of zero or less leaves the window width as it was.
    if (rc.window_width > 0)
        g_session_video.video_win_w = rc.window_width;
    g_session_video.video_aa = rc.antialiasing;
    g_session_video.video_post_aa = rc.antialiasing_mode;
    g_session_video.video_bloom = rc.bloom;
    g_session_video.video_post_shader = rc.post_shader.string();
    g_session_video.video_ss_milli = g_session_video.title_ss_milli = rc.supersample;
    g_session_video.video_texfilter = rc.texture_filtering;
    g_session_video.video_fmv_filter = rc.fmv_filter;
    g_session_video.video_geometry_correction = rc.geometry_correction;
    g_session_video.video_perspective_texturing = rc.perspective_texturing;
    g_session_video.video_pgxp_cpu_mode = rc.pgxp_cpu_mode;
    g_session_video.video_pgxp_tolerance = static_cast<float>(rc.pgxp_tolerance);
    // This flag is stored beside the tolerance so that later code can tell a configured value from
    // a default one.
    g_session_video.video_pgxp_tolerance_set = rc.has_pgxp_tolerance;
    g_session_video.video_pgxp_position_fallback = rc.pgxp_position_fallback;
    g_session_video.video_pgxp_position_fallback_set = rc.has_pgxp_position_fallback;
    g_session_video.video_pgxp_preserve_projection = rc.pgxp_preserve_projection;
    g_session_video.video_pgxp_mod_only = rc.pgxp_mod_only;
    g_session_video.video_pgxp_depth_buffer = rc.pgxp_depth_buffer;
    g_session_video.video_fmv_chroma = rc.fmv_chroma_smoothing;
    g_session_video.video_texture_lod = rc.texture_lod;
    g_session_video.video_aniso = rc.anisotropic_filtering;
    g_session_video.video_accurate_blending = rc.accurate_blending;
    g_session_video.video_dithering = rc.dithering;
    g_session_video.video_pgxp_color_correction = rc.pgxp_color_correction;
    g_session_video.video_pgxp_seam = rc.pgxp_seam;
    g_session_video.video_pgxp_depth_threshold = static_cast<float>(rc.pgxp_depth_threshold);
    // The renderer is passed on as a request marked as coming from the game, not written straight
    // into the session like the settings around it.
    renderer_request(RENDERER_FROM_GAME, rc.renderer);
    g_session_video.video_screen = rc.crt_filter;
    g_session_video.video_scanlines = rc.scanlines;
    g_session_video.video_scanline_strength = static_cast<float>(rc.scanline_strength);
    g_session_video.video_aspect_num = rc.aspect_ratio_w;
    g_session_video.video_aspect_den = rc.aspect_ratio_h;

    input_settings().low_latency_input = rc.low_latency_input;
    g_session_video.render_thread = rc.render_thread;
    g_session_video.offer_render_pipeline = rc.offer_render_pipeline;
    g_session_video.launcher_quick_controls = rc.quick_controls;
    g_session_video.frame_generation = rc.frame_generation;
    g_session_video.frame_generation_method = rc.frame_generation_method;
    g_renderer_look->set_texture_window_batching(rc.texture_window_batching);
}

void apply_guest_cycle_scale(const KivrelV4::RuntimeConfig& rc)
{
    psx_guest_cycle_scale_set_gated(rc.guest_cycle_scale_gated ? 1 : 0);
    // The batch switch uses the variable if it is set, otherwise the configuration; a value that
    // does not start with 1 turns it off.
    g_psx_gcs_batch = psx_env_value("PSX_GCS_BATCH") ? (psx_env_begins_with("PSX_GCS_BATCH", '1') ? 1 : 0)
                                                     : (rc.guest_cycle_scale_batch ? 1 : 0);
    // Old predicates are removed before the configured ones are added, since adding does not
    // replace the list. The reader is installed before the scale is set, so the gate is complete
    // by then.
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const auto& pred : rc.guest_cycle_scale_gate)
        psx_guest_cycle_scale_ram_gate_add(pred.addr, pred.size, pred.mask, pred.value);
    psx_guest_cycle_scale_set(static_cast<u32>(rc.guest_cycle_scale));
    // The variable is applied after the configured scale and so replaces it. Text that is not a
    // number parses as 0 and is ignored, as are negative values.
    if (const char* env = psx_env_value("PSX_GUEST_CYCLE_SCALE")) {
        long scale = std::strtol(env, nullptr, 10);
        if (scale > 0)
            psx_guest_cycle_scale_set(static_cast<u32>(scale));
    }
    // The scale is read back because the variable may have replaced it. A scale of 1 changes
    // nothing and prints no line; 4 means that instructions charge a quarter of their guest
    // cycles.
    u32 scale = psx_guest_cycle_scale_config();
    if (scale != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, rc.guest_cycle_scale_gate.empty() ? "" : ", RAM gate",
                     rc.guest_cycle_scale_gated ? ", mod gate" : "", scale);
}

void apply_presentation(const KivrelV4::RuntimeConfig& rc)
{
    g_session_video.present_thread = rc.present_thread;
    g_session_video.video_vsync = rc.vsync;
    g_session_video.frame_interpolation = rc.frame_interpolation;
    g_session_video.frame_interpolation_fps = rc.frame_interpolation_fps;
    g_session_video.fmv_skip_total_table = rc.fmv_skip_total_table;
    g_session_video.fmv_skip_movie_id = rc.fmv_skip_movie_id;
    // Zero means not configured here, so the session keeps its present end total.
    if (rc.fmv_skip_end_total != 0)
        g_session_video.fmv_skip_end_total = rc.fmv_skip_end_total;
    g_session_video.fmv_skip_no_xa = rc.fmv_skip_no_xa;
    g_session_video.fmv_skip_no_xa_hold = rc.fmv_skip_no_xa_hold;
}

void apply_look_and_controller(const KivrelV4::GameConfig& cfg, StartupRun& run)
{
    const KivrelV4::RuntimeConfig& rc = cfg.runtime;
    g_session_video.offer_vulkan = cfg.offer_vulkan || rc.offer_vulkan;
    g_session_video.audio_spu_hq = rc.spu_hq;
    g_session_video.title_look[0] = rc.crt_filter;
    g_session_video.title_look[1] = rc.scanlines;
    // The strength is kept as a whole percentage, and adding 0.5 before the cast rounds it: 0.256
    // becomes 26.1 and is stored as 26.
    g_session_video.title_look[2] = static_cast<i32>(rc.scanline_strength * 100 + 0.5);
    g_session_video.title_look[3] = rc.antialiasing;
    g_session_video.title_look[4] = rc.texture_filtering;
    g_session_video.title_look[5] = rc.fmv_filter;
    g_session_video.title_look[6] = rc.spu_hq;
    g_session_video.auto_skip_fmv = rc.auto_skip_fmv;
    input_settings().jogcon_ffb = rc.experimental_jogcon_force_feedback ? 1 : 0;
    input_settings().jogcon_ffb_invert = rc.experimental_jogcon_force_feedback_invert ? 1 : 0;
    if (input_settings().jogcon_ffb)
        std::printf("kivrel: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                    "setting overrides)\n");

    if (!rc.direct_shortcut.empty()) {
        // The action number is also the index into the hotkeys array below, so the two orders must
        // agree; -1 marks an unknown name.
        int action = rc.direct_shortcut == "rewind"                ? 0
                     : rc.direct_shortcut == "save_state_menu"     ? 1
                     : rc.direct_shortcut == "fast_forward"        ? 2
                     : rc.direct_shortcut == "fast_forward_toggle" ? 3
                                                                   : -1;
        int button = gamepad_button_from_string(rc.direct_shortcut_button);
        // Both names must be recognised. If either is not, the whole shortcut is dropped with a
        // message and no hotkey changes.
        if (action < 0 || button < 0 || button > 25) {
            std::fprintf(stderr, "kivrel: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                         rc.direct_shortcut.c_str(), rc.direct_shortcut_button.c_str());
        } else {
            g_session_video.title_direct_shortcut = action;
            g_session_video.title_direct_button = button;
            InputSettings& input = input_settings();
            i32* hotkeys[] = {&input.hotkey_pad_rewind, &input.hotkey_pad_save_state_menu,
                              &input.hotkey_pad_fast_forward, &input.hotkey_pad_fast_forward_toggle};
            *hotkeys[action] = 1000 + (1 << button);
        }
    }

    if (rc.has_pad_modes)
        run.run_p1_mode = rc.p1_mode;
    // This copy is taken after the configured mode is applied, so it holds either that mode or,
    // without one, the mode the run already had.
    run.title_p1_mode = run.run_p1_mode;
    if (rc.has_p1_device)
        run.run_p1_device = rc.p1_device;
    // One configured dead zone sets both the global value and that of the first player.
    if (rc.has_deadzone)
        run.run_global_deadzone = run.run_p1_deadzone = static_cast<i32>(rc.deadzone);
    if (rc.has_anti_deadzone)
        input_settings().controller_anti_deadzone = static_cast<int>(rc.anti_deadzone);
    run.run_lock_mode = rc.lock_mode;
    run.run_lock_device = rc.lock_device;

    if (rc.has_multitap_port)
        sio_set_multitap_port(rc.multitap_port == 2 ? 1 : 0);
    if (rc.has_multitap_analog) {
        run.run_multitap_analog = rc.multitap_analog;
        sio_set_multitap_analog(rc.multitap_analog ? 1 : 0);
    }
    sio_set_legacy_cfg(rc.legacy_pad_config ? 1 : 0);
    // The variable can force this on, but its absence does not switch it off.
    if (psx_env_on("PSX_GL_FORCE_CPU_PRESENT"))
        g_session_video.gl_fbo_present = true;
}

void apply_boot_switches(const KivrelV4::GameConfig& cfg, StartupRun& run)
{
    const KivrelV4::RuntimeConfig& rc = cfg.runtime;
    run.run_entry_pc = cfg.entry_pc;
    run.run_fast_boot = rc.fast_boot;
    run.run_bios_hle = rc.bios_hle;
    run.run_keep_intro = rc.bios_hle_keep_intro;
    KivrelV4::mod_runtime_set_hide_hidden_features(rc.hide_hidden_mod_features);
    s_videdozu_allowed = rc.videdozu;
    run.run_program_file = cfg.exe_path.string();
    run.run_load_address = cfg.load_address;
    run.run_text_size = cfg.text_size;
    psx_hle_scheduler_set_default(rc.hle_scheduler ? 1 : 0);

    // The default floor is the physical end of the game's text: loading 0x90000 bytes at
    // 0x80010000 gives 0xA0000. An end at or below 0x10000 is not accepted, and the existing floor
    // stays.
    u32 end = (cfg.load_address + cfg.text_size) & 0x1FFFFFFF;
    if (end > 0x10000)
        g_overlay_region_floor = end;
    u32 lo = cfg.load_address & 0x1FFFFFFF;
    // The text start is recorded just when it lies above 0x10000 and below the floor. A load
    // address of 0x80018000 with 0x80000 bytes gives 0x18000 under a floor of 0x98000, while one
    // of 0x80010000 leaves the value unchanged.
    if (lo >= 0x10001 && lo < g_overlay_region_floor)
        g_text_image_lo = lo;
    // An explicit floor replaces the one derived from the text. The text start was tested against
    // the derived floor and is not tested again.
    if (rc.has_overlay_region_floor && (rc.overlay_region_floor & 0x1FFFFFFF) >= 0x10000)
        g_overlay_region_floor = rc.overlay_region_floor & 0x1FFFFFFF;
    // The environment has the last word on the floor. Base 0 accepts decimal and 0x-prefixed
    // values; text without a number gives 0, which fails the lower limit and is ignored.
    if (const char* env = psx_env_value("PSX_OVERLAY_REGION_FLOOR"); env && env[0]) {
        u32 floor = static_cast<u32>(std::strtoul(env, nullptr, 0)) & 0x1FFFFFFF;
        if (floor >= 0x10000)
            g_overlay_region_floor = floor;
    }
    // This comes after the last change to the floor and the text start, so the new epoch begins
    // with their final values.
    psx_direct_epoch_bump();
    std::printf("kivrel: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
    run.run_overlay_cache = rc.overlay_cache;
    // The worker settings are filled in just when the overlay cache is on; otherwise they keep
    // what the run held before.
    if (rc.overlay_cache) {
        OverlayWorkerSettings& w = run.overlay_worker;
        w.exe_dir = exe_dir_from_argv(run.argv0);
        w.project_root = cfg.project_root;
        w.game_toml = cfg.config_path;
        w.game_id = cfg.game_id;
        w.capture_history = rc.overlay_capture_history;
        w.capture_persist_dir = rc.overlay_capture_persist_dir;
        w.config_hash = KivrelV4::overlay_codegen_config_hash(cfg);
        w.native_block = rc.overlay_native_block;
        w.backend = rc.overlay_backend;
        // The flags travel with the commands so that the worker can tell an unset command from an
        // empty one.
        w.has_compile_cmd = rc.has_overlay_autocompile_cmd;
        w.compile_cmd = rc.overlay_autocompile_cmd;
        w.has_compile_cmd_tcc = rc.has_overlay_autocompile_cmd_tcc;
        w.compile_cmd_tcc = rc.overlay_autocompile_cmd_tcc;
    }
}

}  // namespace

// Returns false with exit code 1 when loading or a step throws a standard exception. Steps that
// finished before the throw are not undone, so the caller must not treat the settings as unchanged
// after a failure.
bool apply_game_config(StartupRun& run)
{
    try {
        KivrelV4::GameConfig cfg = KivrelV4::load_game_config(std::filesystem::path(run.game_config_path));
        run.project_root = cfg.project_root;
        apply_identity_and_discs(cfg, run);
        apply_runtime_switches(cfg, run);
        apply_video(cfg.runtime);
        g_session_video.fov_scale = static_cast<float>(psx_projection_scale_load_config(run.game_config_path.c_str()));
        apply_guest_cycle_scale(cfg.runtime);
        apply_presentation(cfg.runtime);
        apply_widescreen_config(cfg);
        apply_look_and_controller(cfg, run);
        apply_boot_switches(cfg, run);
        std::printf("kivrel: loaded game config %s (%s, %s)\n", run.game_config_path.c_str(), cfg.game_name.c_str(),
                    cfg.game_id.c_str());
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivrel: failed to load --game %s: %s\n", run.game_config_path.c_str(), e.what());
        run.exit_code = 1;
        return false;
    }
}

// Takes the bare file name from the boot line: "BOOT = cdrom:\DIR\MAIN.EXE;1" gives "MAIN.EXE".
// Text without "cdrom:" gives an empty string.
std::string boot_file_from_system_cnf(const std::string& text)
{
    // The search runs on a lower-case copy but the name is taken from the original, so its case is
    // kept. This relies on disc_lower keeping the length, since the position is used in both.
    std::string lower = disc_lower(text);
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos)
        return {};
    size_t i = at + 6;
    while (i < text.size() && (text[i] == '\\' || text[i] == '/'))
        i++;
    std::string name;
    // The size test stops runaway text after 65 characters. The semicolon ends the name, which
    // leaves out the version number.
    while (i < text.size() && name.size() <= 64) {
        char c = text[i++];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';')
            break;
        name += c;
    }
    // Directories are removed last, after the leading separators were skipped above.
    size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Looks for the program as a local file first and on the disc second, and returns true just when
// there is at least one byte after the header. On a failed disc read, exe may already have been
// resized, so its contents count only after success.
bool read_boot_program(const std::string& program_file, const std::string& disc_path, std::vector<u8>* exe,
                       std::string* origin)
{
    if (!program_file.empty()) {
        std::vector<unsigned char> bytes;
        if (platform_read_file(program_file.c_str(), &bytes, nullptr, kProgramFileMax) &&
            bytes.size() > kExeHeaderBytes) {
            exe->assign(bytes.begin(), bytes.end());
            *origin = "local EXE";
            return true;
        }
    }
    if (disc_path.empty())
        return false;
    PS1::ISOReader reader;
    if (!reader.Open(disc_path))
        return false;
    // The disc is searched for the file name alone, because the local path has no meaning there.
    size_t slash = program_file.find_last_of("\\/");
    std::string boot = slash == std::string::npos ? program_file : program_file.substr(slash + 1);
    PS1::ISOFileEntry entry;
    // SYSTEM.CNF is consulted just when the configured name is empty or not on the disc, and its
    // name replaces the configured one only if that file exists.
    if (boot.empty() || !reader.FindFile(boot, &entry)) {
        std::vector<u8> cnf(kSystemCnfMax);
        u64 n = reader.ReadFile("SYSTEM.CNF", cnf.data(), kSystemCnfMax);
        std::string named = boot_file_from_system_cnf(std::string(reinterpret_cast<char*>(cnf.data()), n));
        if (!named.empty() && reader.FindFile(named, &entry))
            boot = named;
    }
    // The lookup is repeated because boot may have changed or may still be missing. The size is
    // checked before the buffer is allocated, so an entry with an absurd size cannot cause a huge
    // allocation.
    if (boot.empty() || !reader.FindFile(boot, &entry) || entry.size <= kExeHeaderBytes || entry.size > kProgramFileMax)
        return false;
    exe->resize(entry.size);
    u64 n = reader.ReadFile(boot, exe->data(), exe->size());
    if (n <= kExeHeaderBytes)
        return false;
    // A read shorter than the directory entry is accepted if it goes past the header, and the
    // buffer is cut to the bytes received.
    exe->resize(n);
    *origin = "disc " + boot;
    return true;
}

namespace {

// Compiled text is its own reference: its functions run only over the words they were compiled from, so
// those words, not the booted program's, decide where RAM still holds them. The booted program is then
// compared with them as a whole file, so that a user sees at once whether its code will run natively.
void arm_compiled_text_guard(const PsxGameTextTables& tables, const std::string& program_file,
                             const std::string& disc_path)
{
    // The reference is registered before the program is looked for, so the guard is armed even if
    // none is found. What follows affects the log alone.
    psx_game_text_register_reference(tables);
    std::printf("kivrel: text image guard armed (0x%08X..0x%08X, compiled text)\n", tables.image_lo,
                tables.image_lo + tables.image_size);
    std::vector<u8> exe;
    std::string origin;
    if (!read_boot_program(program_file, disc_path, &exe, &origin)) {
        std::printf("kivrel: no booted program found (no local EXE, no disc boot EXE) to compare with the compiled "
                    "text\n");
        return;
    }
    u8 digest[32];
    psx_sha256_compute(exe.data(), exe.size(), digest);
    const u32 crc = crc32_compute(exe.data(), exe.size());
    // A null pointer cannot be compared as a string, so it is replaced first. The checksum and the
    // digest cover the whole file with its header, and both must agree for a match.
    const char* sha = tables.image_sha256 ? tables.image_sha256 : "";
    if (crc == tables.image_crc32 && psx_digest_hex(digest, sizeof digest) == sha)
        std::printf("kivrel: the booted program (%s) matches the compiled text\n", origin.c_str());
    else
        std::printf("kivrel: the booted program (%s) differs from the compiled text; its code runs in the interpreter "
                    "where its words differ from the compiled text\n",
                    origin.c_str());
}

}  // namespace

// Compiled text takes priority, and a booted program is used as reference just when the tables
// have no image. If neither is available the function warns and returns, leaving startup to
// continue.
void arm_text_image_guard(const std::string& program_file, u32 load_address, const std::string& disc_path)
{
    const PsxGameTextTables* tables = psx_game_text_tables();
    if (tables->image_size > 0 && tables->image) {
        arm_compiled_text_guard(*tables, program_file, disc_path);
        return;
    }
    std::vector<u8> exe;
    std::string origin;
    if (read_boot_program(program_file, disc_path, &exe, &origin)) {
        // This cannot underflow, since read_boot_program succeeds just for sizes above the header:
        // 526336 bytes leave 524288, or 0x80000, of text. The text is copied because exe ends with
        // this function while the interpreter keeps its pointer.
        u32 length = static_cast<u32>(exe.size() - kExeHeaderBytes);
        std::unique_ptr<u8[]> image(new u8[length]);
        std::memcpy(image.get(), exe.data() + kExeHeaderBytes, length);
        register_text_image(load_address, std::move(image), length);
        std::printf("kivrel: text image guard armed (0x%08X..0x%08X, %s)\n", load_address, load_address + length,
                    origin.c_str());
        return;
    }
    std::printf("kivrel: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch "
                "will be conservative\n");
}

// Reads up to four bytes, low byte first, so bytes 34 12 with size 2 give 0x1234. A larger size
// still reads four, and missing RAM or a size of zero gives 0.
u32 gcs_gate_read_ram(u32 address, u32 size)
{
    const u8* ram_ptr = memory_get_ram_ptr();
    u32 bytes = memory_get_ram_bytes();
    if (!ram_ptr || bytes == 0 || size == 0)
        return 0;
    // The remainder also removes the segment bits when the RAM size is a power of two: 0x80012345
    // in 2 MiB gives 0x12345. It is applied again for each byte, so a read across the end wraps to
    // the start.
    u32 offset = address % bytes;
    u32 value = 0;
    for (u32 i = 0; i < size && i < 4; i++)
        value |= static_cast<u32>(ram_ptr[(offset + i) % bytes]) << (8 * i);
    return value;
}
