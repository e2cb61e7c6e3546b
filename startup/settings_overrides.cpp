/*
 * Turns the player's settings file, the command line and the PSX_* variables into the state of one
 * run. apply_user_settings finds and loads the file, copies it into the run and the shared video
 * and input state, clears what mods own, then lets the environment have the last word.
 * settle_writable_dir fixes the folder that the run writes to, on which the lock and the options
 * file depend. The remaining functions use the settled run to arm option persistence, start the
 * mods, choose a BIOS for the launcher and decide whether the launcher opens.
 */
#include "startup/settings_overrides.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "config/game_options_file.h"
#include "config/user_settings.h"
#include "core/env.h"
#include "core/host_services.h"
#include "devices/pads.h"
#include "execution/bios_module.h"
#include "execution/bios_registry.h"
#include "frontend/input/hotkey_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/player_devices.h"
#include "frontend/input/stick_mapping.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/renderer_choice.h"
#include "frontend/present/video_settings.h"
#include <SDL.h>

#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "launcher/boot_timing.h"
#include "launcher/ui/launcher_entry.h"
#include "mods/game_options_persist.h"
#include "mods/mod_runtime.h"
#include "platform/host_paths.h"
#include "platform/install_paths.h"
#include "platform/kept_files.h"
#include "platform/session_lock.h"
#include "startup/bios_resolution.h"
#include "startup/disc_selection.h"
#include "startup/entry_state.h"
#include "startup/launcher_adapters.h"
#include "startup/notice.h"
#include "startup/session.h"
#include "startup/settings_file.h"

namespace fs = std::filesystem;

namespace {

// Zero, negative numbers, infinity and NaN are out, and 8 itself is in. The settings file and the
// environment variable are both held to this range.
bool fov_in_range(double v) { return std::isfinite(v) && v > 0.0 && v <= 8.0; }

// Returns false without touching the output for a null text, a text with no leading number or a
// number too large for long. An unset variable therefore leaves its setting as it was.
bool parse_int(const char* text, long* out)
{
    if (!text)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise reject a good number.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    *out = v;
    return true;
}

// Copies only the values whose has_ flag is set, so a key absent from the file keeps what the run
// already held. Some blocks depend on earlier ones: the disc number is clamped before the roster
// is searched with it, and the mode lock comes last because it overrides the pad and multitap
// values set above it.
void apply_settings_table(const KivrelV4::UserSettings& s, StartupRun& run)
{
    // Unlike the values below, this one is assigned even when the key is absent, which makes it
    // false.
    run.run_skip_launcher = s.has_skip_launcher && s.skip_launcher;
    run.settings_named_renderer = s.has_renderer;
    if (s.has_renderer)
        renderer_request(RENDERER_FROM_SETTINGS, s.renderer);
    if (s.has_player_name && !s.player_name.empty()) {
        run.launcher_player_name_present = true;
        run.launcher_player_name = s.player_name;
    }
    if (s.has_lobby_url && !s.lobby_url.empty())
        g_lnch_lobby_url = s.lobby_url;
    if (s.has_window_width)
        g_session_video.video_win_w = s.window_width;
    // A value out of range is reported and the earlier scale stays in force.
    if (s.has_fov_scale) {
        if (fov_in_range(s.fov_scale))
            g_session_video.fov_scale = static_cast<float>(s.fov_scale);
        else
            std::fprintf(stderr, "kivrel: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                         s.fov_scale);
    }
    // PSX_GTE_FOV_SCALE is read once, with the other overrides after the settings.
    if (s.has_auto_skip_fmv)
        g_session_video.auto_skip_fmv = s.auto_skip_fmv;
    if (s.has_turbo_loads && s.turbo_loads)
        std::printf("kivrel: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
                    "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
    if (s.has_fast_boot)
        run.run_fast_boot = s.fast_boot;
    if (s.has_bios_hle)
        run.run_bios_hle = s.bios_hle;
    if (s.has_fullscreen)
        g_session_video.fullscreen = s.fullscreen;
    if (s.has_volume)
        host_volume_set(s.volume);
    if (s.has_aspect_ratio) {
        g_session_video.video_aspect_num = s.aspect_ratio_w;
        g_session_video.video_aspect_den = s.aspect_ratio_h;
    }
    // A stored code outside the accepted ranges is replaced by the fallback: 50 becomes 1272 here.
    // A stored 0 is an accepted code and stays 0.
    if (s.has_rewind_pad)
        input_settings().hotkey_pad_rewind = pad_hotkey_or_default(s.rewind_pad, 1272);
    if (s.has_save_state_menu_pad)
        input_settings().hotkey_pad_save_state_menu = pad_hotkey_or_default(s.save_state_menu_pad, 2040);
    if (s.has_fast_forward_speed)
        input_settings().fast_forward_preference =
            static_cast<float>(fast_forward_speed_from_settings(s.fast_forward_speed));
    if (s.has_fast_forward_mode)
        input_settings().fast_forward_toggle_mode = s.fast_forward_mode ? 1 : 0;
    if (s.has_fast_forward_pad)
        input_settings().hotkey_pad_fast_forward = pad_hotkey_or_default(s.fast_forward_pad, 1528);
    if (s.has_fast_forward_toggle_pad)
        input_settings().hotkey_pad_fast_forward_toggle = pad_hotkey_or_default(s.fast_forward_toggle_pad, 0);
    if (s.has_rewind_enabled)
        player_rewind_choice().enabled = s.rewind_enabled ? 1 : 0;
    if (s.has_rewind_depth)
        player_rewind_choice().depth = s.rewind_depth;
    if (s.has_rewind_interval)
        player_rewind_choice().interval = s.rewind_interval;

    // A BIOS named on the command line wins over the file. Setting the flag afterwards makes
    // launcher_starting_bios prefer this path to the one cached in bios.cfg.
    if (s.has_bios_path && !run.cli.run_bios_from_user && !s.bios_path.empty()) {
        run.cli.run_bios_path = anchor_on_exe_dir(run.argv0, s.bios_path).string();
        run.cli.run_bios_from_user = true;
    }
    bool disc_given = run.cli.disc_path.has_value();
    // An empty disc_path in the file clears the run's disc, while an absent key leaves it alone. A
    // disc from the command line makes the file's value irrelevant.
    if (s.has_disc_path && !disc_given)
        run.run_disc_path =
            s.disc_path.empty()
                ? fs::path()
                : normalize_disc_path_for_launch(KivrelV4::host_resolve(exe_dir_from_argv(run.argv0), s.disc_path));
    i32 roster_size = static_cast<i32>(run.run_disc_roster.size());
    // Disc numbers count from 1. With three discs in the roster, a stored 7 becomes 3 and a stored
    // 0 becomes 1.
    if (s.has_disc_selected && roster_size > 0)
        run.run_selected_disc = std::min(std::max(s.disc_selected, 1), roster_size);
    // With several discs, the path and the number must name the same one. A stored number decides
    // the path, and without one the number is derived from the path. If the lookup finds nothing,
    // the earlier value stays.
    if (!disc_given && roster_size >= 2) {
        if (s.has_disc_selected) {
            fs::path picked = resolve_selected_disc(run.run_disc_roster, run.run_selected_disc, run.run_disc_path);
            if (!picked.empty())
                run.run_disc_path = normalize_disc_path_for_launch(picked);
        } else {
            // The index counts from 0 and is negative when the path is not in the roster, hence
            // the check and the added 1.
            int i = roster_index_for_disc(run.run_disc_roster, run.run_disc_path);
            if (i >= 0)
                run.run_selected_disc = i + 1;
        }
    }
    if (s.has_memcard_dir)
        run.run_writable_dir = anchor_on_exe_dir(run.argv0, s.memcard_dir);
    if (s.has_card1)
        run.run_card1_path = anchor_on_exe_dir(run.argv0, s.card1);
    if (s.has_card2)
        run.run_card2_path = anchor_on_exe_dir(run.argv0, s.card2);
    if (s.has_enable1)
        run.run_card1_enabled = s.enable1;
    if (s.has_enable2)
        run.run_card2_enabled = s.enable2;
    if (s.has_multitap)
        run.run_multitap = s.multitap;
    // Compared as 0 or 1 with the current state, so the line is printed only when the setting
    // really changes it.
    if (s.has_jogcon_force_feedback && (s.jogcon_force_feedback ? 1 : 0) != input_settings().jogcon_ffb) {
        // No effect plays before the session, so switching it off has nothing to stop yet.
        input_settings().jogcon_ffb = s.jogcon_force_feedback ? 1 : 0;
        std::printf("kivrel: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n",
                    input_settings().jogcon_ffb ? "on" : "off");
    }
    if (s.has_multitap_analog) {
        run.run_multitap_analog = s.multitap_analog;
        sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
    }
    // Must come before the mode lock below, since it stores the player's own choice for the first
    // pad.
    apply_language_and_first_pad(s, run);
    input_settings().offline_pad_count = 1;
    if (s.has_low_latency_input)
        input_settings().low_latency_input = s.low_latency_input;
    if (s.has_render_thread)
        g_session_video.render_thread = s.render_thread;
    if (s.has_present_thread)
        g_session_video.present_thread = s.present_thread;
    if (s.has_frame_generation)
        g_session_video.frame_generation = s.frame_generation;
    if (s.has_vsync)
        g_session_video.video_vsync = s.vsync;
    if (s.has_frame_interpolation)
        g_session_video.frame_interpolation = s.frame_interpolation;
    if (s.has_frame_interpolation_fps)
        g_session_video.frame_interpolation_fps = s.frame_interpolation_fps;

    // A locked title replaces the pad mode the player chose. In mode 2 the multitap's analog
    // setting is also switched off, both in the device and in the run, and marked as locked. Moved
    // above the multitap block, this would be undone by the file's value.
    if (run.run_lock_mode) {
        run.run_p1_mode = run.title_p1_mode;
        if (run.run_p1_mode == 2) {
            sio_set_multitap_analog(0);
            run.run_multitap_analog = false;
            run.run_multitap_analog_locked = true;
        }
    }
}

// Clears the values that belong to mods, with a line for each one that was set. It runs between
// the settings table and the environment, so PSX_FRAME_INTERPOLATION and its FPS variable can
// still switch interpolation on for a run.
void drop_mod_owned_values()
{
    if (g_session_video.auto_skip_fmv) {
        std::printf("kivrel: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_session_video.auto_skip_fmv = 0;
    }
    if (g_session_video.turbo_loads_flag) {
        std::printf("kivrel: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        g_session_video.turbo_loads_flag = false;
    }
    if (g_session_video.frame_interpolation || g_session_video.frame_interpolation_fps) {
        std::printf("kivrel: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
        g_session_video.frame_interpolation = false;
        g_session_video.frame_interpolation_fps = 0;
    }
}

// Runs last of the three steps, so a usable variable beats both the file and the clearing of
// mod-owned values. An unset or unusable one changes nothing.
void apply_environment_overrides()
{
    if (const char* fov = psx_env_value("PSX_GTE_FOV_SCALE")) {
        double v = 0;
        if (parse_fov_scale_text(fov, &v))
            g_session_video.fov_scale = static_cast<float>(v);
        else
            std::fprintf(stderr, "kivrel: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", fov);
    }
    if (const char* aspect = psx_env_value("PSX_ASPECT_RATIO")) {
        int num = 0, den = 0;
        // Both halves must be present and positive: "16:9" gives 16 and 9, while "16" or "16:0"
        // leaves the earlier ratio, so the denominator is never set to zero here.
        if (std::sscanf(aspect, "%d:%d", &num, &den) == 2 && num > 0 && den > 0) {
            g_session_video.video_aspect_num = num;
            g_session_video.video_aspect_den = den;
        }
    }
    // One variable serves all the checks below. It is read only after parse_int has succeeded, so
    // a value left from an earlier check is not used by mistake.
    long v = 0;
    if (parse_int(psx_env_value("PSX_LOW_LATENCY_INPUT"), &v))
        input_settings().low_latency_input = v != 0;
    if (parse_int(psx_env_value("PSX_VSYNC"), &v))
        g_session_video.video_vsync = static_cast<i32>(v);
    if (parse_int(psx_env_value("PSX_SMOOTH_60FPS"), &v))
        g_session_video.smooth_60fps = v != 0;
    if (parse_int(psx_env_value("PSX_FRAME_INTERPOLATION"), &v))
        g_session_video.frame_interpolation = v != 0;
    // Only 0 or a rate of at least 90 is taken: 120 is stored, 60 is ignored and the earlier rate
    // stays.
    if (parse_int(psx_env_value("PSX_FRAME_INTERPOLATION_FPS"), &v) && (v == 0 || v >= 90))
        g_session_video.frame_interpolation_fps = static_cast<i32>(v);
}

// Once the folders are settled: what this run cannot keep, in one line, and for the screen (the launcher
// shows the line, the on-screen display the short form it has room for).
void say_what_is_not_kept(StartupRun& run)
{
    // Cleared first, so that both texts are empty after the early return, when everything can be
    // kept.
    run.unkept_line.clear();
    run.unkept_toast.clear();
    // The folders that take no files, each named once (one inside a named folder is that folder's).
    std::string folders;
    std::vector<fs::path> named;
    // Answers whether a folder can be written and, if not, adds it to the list for the message
    // unless it lies inside one already listed.
    const auto takes_files = [&](const fs::path& folder) {
        if (platform_folder_writable(folder))
            return true;
        std::error_code ec;
        // Paths are made canonical before the comparison, so two spellings of one folder are
        // recognised as the same.
        const fs::path real = fs::weakly_canonical(folder, ec);
        for (const fs::path& other : named) {
            // With /opt/game listed, /opt/game/mods gives "mods" and is not listed again, while
            // /opt/other gives "../other" and is. The same folder gives ".", which counts as
            // inside. An empty result means there is no relative path, as between two drives.
            const fs::path inside = real.lexically_relative(other);
            if (!inside.empty() && *inside.begin() != "..")
                return false;
        }
        named.push_back(real);
        folders += (folders.empty() ? "" : " and ") + folder.string();
        return false;
    };
    run.settings_kept = takes_files(run.settings_path.parent_path());
    // The folder test stands before the && so that it runs even when the settings folder has
    // failed. The other way round, a read-only mods folder elsewhere would go unnamed in the
    // message.
    const bool settings_kept = takes_files(kept_file_path(run.argv0, "mods")) && run.settings_kept;
    const bool cards_kept = takes_files(run.run_writable_dir);
    if (settings_kept && cards_kept)
        return;
    // Past the return at least one group is lost, so the three cases here are both, settings only,
    // and cards only.
    const bool neither = !settings_kept && !cards_kept;
    const char* what = neither          ? "settings, mod choices, memory cards and save states"
                       : !settings_kept ? "settings and mod choices"
                                        : "memory cards and save states";
    run.unkept_line =
        folders + " cannot be written: " + what + " are not kept this run (name a writable folder with --memcard-dir)";
    run.unkept_toast = neither          ? "Read-only folder: settings, cards and states not kept"
                       : !settings_kept ? "Read-only folder: settings and mod choices not kept"
                                        : "Read-only folder: memory cards and states not kept";
    std::fprintf(stderr, "kivrel: %s\n", run.unkept_line.c_str());
}

}  // namespace

i32 pad_hotkey_or_default(i32 code, i32 fallback) { return pad_hotkey_code_valid(code) ? code : fallback; }

bool pad_hotkey_code_valid(i32 code)
{
    // Negative codes, 27 to 99 and 112 to 1000 are refused. The default codes passed in this file,
    // 1272, 2040, 1528 and 0, are all accepted.
    return code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
}

// Limits the speed to 1.0 to 5.0 and rounds it to one decimal: 2.34 becomes 23.9 before the floor,
// so 2.3, and 9 becomes 5.0. Infinity and NaN give 4.0.
double fast_forward_speed_from_settings(double value)
{
    if (!std::isfinite(value))
        return 4.0;
    double v = std::min(std::max(value, 1.0), 5.0);
    return std::floor(v * 10 + 0.5) / 10;
}

// The whole text must be one number in range, with white space allowed around it: "1.5 " passes,
// "1.5x" and "0" do not. The output is written only on success.
bool parse_fov_scale_text(const char* text, double* out)
{
    if (!text || !text[0])
        return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' || *end == '\f' || *end == '\v')
        end++;
    // strtod also accepts "inf" and "nan" without an error, so the range check is what refuses
    // them.
    if (*end != '\0' || !fov_in_range(v))
        return false;
    *out = v;
    return true;
}

// Loads the file in two stages, because the first settings.toml may itself name the writable
// folder that holds the one to use. It must run before settle_writable_dir, which works on the
// folder and card paths stored here.
void apply_user_settings(StartupRun& run)
{
    launcher_boot_timing_mark("host:game_config_done");
    if (!run.run_game_name.empty())
        s_picker_game_name = run.run_game_name;
    fs::path settings_path = sidecar_cfg_path(run.argv0, "settings.toml");
    KivrelV4::UserSettings settings = KivrelV4::load_user_settings(settings_path);
    // The writable folder's own settings.toml, which a run on a read-only installation kept there, is the
    // player's file from then on.
    const fs::path writable = run.cli.memcard_dir ? memcard_dir_from_command_line(*run.cli.memcard_dir, run.argv0)
                              : settings.has_memcard_dir ? anchor_on_exe_dir(run.argv0, settings.memcard_dir)
                                                         : fs::path();
    // Has to come before kept_file_path below, so that the lookup already knows the folder. The
    // command line's folder goes ahead of the one in the file, and with neither the path is empty.
    kept_files_set_writable_folder(writable);
    if (const fs::path kept = kept_file_path(run.argv0, "settings.toml"); kept != settings_path) {
        std::error_code ec;
        // The second file replaces the first entirely; the two are not merged. If it does not
        // exist, the first one stays in use.
        if (fs::exists(kept, ec)) {
            settings_path = kept;
            settings = KivrelV4::load_user_settings(settings_path);
        }
    }
    run.settings_path = settings_path;
    g_lnch_settings_path = g_overlay_settings_path = settings_path.string();
    if (settings.toml_syntax_error) {
        std::string text = settings_move_aside_broken(settings_path, settings.toml_syntax_error_text);
        startup_message_box(NoticeKind::Warning, kSettingsIgnoredTitle, text);
        // Starts over from a new object, so that nothing read from the broken file is applied.
        settings = KivrelV4::UserSettings();
    } else if (!settings.read_error.empty()) {
        startup_message_box(NoticeKind::Warning, kSettingsIgnoredTitle,
                            settings_unreadable_notice(settings.read_error));
        settings = KivrelV4::UserSettings();
    }
    apply_settings_table(settings, run);
    drop_mod_owned_values();
    apply_environment_overrides();
}

// A relative path is taken from the executable's folder, not the current directory. Normalising is
// purely textual, so the folder need not exist yet.
fs::path memcard_dir_from_command_line(const std::string& value, const char* argv0)
{
    fs::path dir(value);
    if (!KivrelV4::host_path_is_absolute(value))
        dir = exe_dir_from_argv(argv0) / dir;
    return dir.lexically_normal();
}

// Gives the run its final writable folder: the command line's, else the one from the settings,
// else the executable's. Returns false with exit code 1 only when the folder named on the command
// line cannot be created.
bool settle_writable_dir(StartupRun& run)
{
    fs::path exe_dir = exe_dir_from_argv(run.argv0);
    if (run.cli.memcard_dir) {
        fs::path dir = memcard_dir_from_command_line(*run.cli.memcard_dir, run.argv0);
        // The card files named in the settings are dropped, so that they do not point outside the
        // folder given on the command line.
        run.run_card1_path.clear();
        run.run_card2_path.clear();
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "kivrel: cannot create --memcard-dir %s: %s\n", dir.string().c_str(),
                         ec.message().c_str());
            run.exit_code = 1;
            return false;
        }
        std::printf("kivrel: CLI writable-state directory = %s\n", dir.string().c_str());
        run.run_writable_dir = dir;
    }
    if (run.run_writable_dir.empty())
        run.run_writable_dir = exe_dir;
    kept_files_set_writable_folder(run.run_writable_dir);
    // The settings path is worked out again because the folder may differ from the one used while
    // loading. say_what_is_not_kept tests this path's parent, so it has to come after.
    run.settings_path = kept_file_path(run.argv0, "settings.toml");
    g_lnch_settings_path = g_overlay_settings_path = run.settings_path.string();
    say_what_is_not_kept(run);
    return true;
}

fs::path run_settings_path(const StartupRun& run)
{
    // The path is empty until apply_user_settings or settle_writable_dir has stored one, so this
    // can also be called earlier.
    return run.settings_path.empty() ? kept_file_path(run.argv0, "settings.toml") : run.settings_path;
}

// Needs the folder from settle_writable_dir. Only a lock held by another program ends the run; one
// that cannot be taken for another reason lets it go on, with a warning if the folder is writable.
bool lock_writable_dir(StartupRun& run)
{
    const std::string folder = run.run_writable_dir.string();
    std::string why;
    switch (platform_session_lock_take(run.run_writable_dir, psx_env_value(kSessionLockVariable), &why)) {
    case SessionLockResult::taken:
        return true;
    case SessionLockResult::not_taken:
        // A folder that takes no files has been named already: nothing of this run is written there.
        if (platform_folder_writable(run.run_writable_dir))
            std::fprintf(stderr, "kivrel: cannot lock %s/%s (%s); a second program on this folder is not stopped\n",
                         folder.c_str(), kSessionLockFileName, why.c_str());
        return true;
    case SessionLockResult::held_elsewhere:
        break;
    }
    const std::string text = "another Kelvarion already runs on " + folder +
                             ", so this one ends: two programs would write the same memory cards, save states and "
                             "settings. Close the other one, or give this one another --memcard-dir.";
    std::fprintf(stderr, "kivrel: %s\n", text.c_str());
    startup_message_box(NoticeKind::Warning, kAlreadyRunningTitle, text);
    run.exit_code = 1;
    return false;
}

void arm_game_options(const StartupRun& run)
{
    if (!run.cli.game_path)
        return;
    // The options file is looked for beside the game's configuration, or beside the path from the
    // command line when no configuration path was recorded.
    fs::path file = fs::path(run.game_config_path.empty() ? *run.cli.game_path : run.game_config_path).parent_path() /
                    "game_options.toml";
    KivrelV4::GameOptions options;
    try {
        options = KivrelV4::load_game_options(file);
    } catch (const std::exception& e) {
        // A bad options file costs only the persistence of the options; the run continues.
        std::fprintf(stderr, "kivrel: game_options.toml ignored: %s\n", e.what());
        return;
    }
    if (options.options.empty())
        return;
    // These lists run in parallel: the same index in each describes one option, so every pass of
    // the loop must add to all six.
    std::vector<u32> addresses;
    std::vector<u8> sizes;
    std::vector<std::string> names;
    std::vector<s64> minimums, maximums;
    std::vector<u32> store_sites;
    for (const KivrelV4::GameOption& o : options.options) {
        addresses.push_back(o.addr);
        store_sites.push_back(o.init_store_pc);
        sizes.push_back(static_cast<u8>(o.size));
        names.push_back(o.name);
        // An option without a range gets the full signed 32-bit range.
        minimums.push_back(o.has_range ? o.min : -2147483648LL);
        maximums.push_back(o.has_range ? o.max : 2147483647LL);
    }
    std::string persist = (run.run_writable_dir / (game_options_file_stem(run.run_game_id) + ".options")).string();
    int count = static_cast<int>(addresses.size());
    game_options_configure(persist, addresses.data(), sizes.data(), names.data(), minimums.data(), maximums.data(),
                           store_sites.data(), count);
    std::printf("kivrel: game options persistence armed (%d field(s)) -> %s\n", count, persist.c_str());
}

// Letters, digits and hyphens stay and every other character becomes an underscore, so no
// separator or dot reaches the file name: "AB-12.3" gives "AB-12_3". Two ids that differ only in
// such characters share a stem.
std::string game_options_file_stem(const std::string& game_id)
{
    if (game_id.empty())
        return "game";
    std::string stem = game_id;
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
            c = '_';
    return stem;
}

// Tries the BIOS chosen by the user, then the one cached in bios.cfg, then a retail image found
// nearby. An empty path means there is none to start with, or that this build offers no choice.
fs::path launcher_starting_bios(const StartupRun& run)
{
    s_bios_exe_dir = exe_dir_from_argv(run.argv0).string();
    bool selectable = psx_bios_has_selectable() || psx_bios_registry_seeded_count() == 0 ||
                      psx_bios_module_supported(s_bios_exe_dir.c_str());
    if (!selectable)
        return {};
    fs::path chosen = run.cli.run_bios_from_user && !run.cli.run_bios_path.empty()
                          ? fs::path(run.cli.run_bios_path)
                          : read_cached_path(run.argv0, "bios.cfg");
    std::error_code ec;
    if (!chosen.empty()) {
        fs::path resolved = resolve_bios_path(chosen.string().c_str(), run.argv0);
        if (!resolved.empty() && fs::exists(resolved, ec)) {
            fs::path canonical = fs::weakly_canonical(resolved, ec);
            // If the canonical form cannot be worked out, the absolute path is used instead.
            return ec ? KivrelV4::host_absolute(resolved, ec) : canonical;
        }
    }
    // An existing bios.cfg records an earlier choice. Even if its file is gone, that choice is not
    // overwritten by whatever a search would find.
    if (fs::exists(kept_file_path(run.argv0, "bios.cfg"), ec))
        return {};
    fs::path retail = discover_retail_bios_near(run.argv0);
    if (retail.empty())
        return {};
    // Caching the find makes the next start take it from bios.cfg without searching again.
    write_cached_path(run.argv0, "bios.cfg", retail);
    std::fprintf(stderr, "kivrel: setup adopted retail BIOS %s\n", retail.string().c_str());
    return retail;
}

void start_mod_runtime(const StartupRun& run)
{
    std::string error;
    const fs::path shipped = exe_dir_from_argv(run.argv0) / "mods";
    const fs::path mods = kept_file_path(run.argv0, "mods");
    // When the kept folder is the shipped one, an empty path is passed so that the same folder is
    // not given twice. A failure is reported and the run goes on without mods.
    if (!KivrelV4::mod_runtime_initialize(mods, run.run_game_id, run.run_entry_pc, run.run_program_file, &error,
                                          mods == shipped ? fs::path() : shipped))
        std::fprintf(stderr, "kivrel: mods unavailable: %s\n", error.c_str());
}

// Settles whether the launcher opens. Game mode is handled first because it may set the skip flag
// that the general test then reads.
void decide_launcher(StartupRun& run)
{
    launcher_boot_timing_mark("host:pre_overlay_worker");
    PsxGameModeEnv env = {psx_env_value("PSX_GAME_MODE"), psx_env_value("XDG_CURRENT_DESKTOP"),
                          psx_env_value("GAMESCOPE_WAYLAND_DISPLAY"), psx_env_value("SteamGamepadUI"),
                          run.cli.game_mode};
    const char* reason = "";
    if (psx_game_mode_detect(&env, &reason) && !g_session_video.headless && !g_hidden_window) {
        std::error_code ec;
        // A disc from the command line counts as known without a look at the disk, while one from
        // the settings must still exist.
        bool disc_known =
            run.cli.disc_path.has_value() || (!run.run_disc_path.empty() && fs::exists(run.run_disc_path, ec));
        const char* label;
        if ((disc_known && !run.cli.launcher_forced) || run.cli.skip_launcher) {
            g_session_video.fullscreen = 1;
            run.cli.skip_launcher = true;
            label = "no launcher";
        } else {
            run.cli.skip_launcher = false;
            label = "launcher first (no disc set up yet)";
        }
        std::printf("kivrel: game mode (%s): fullscreen, %s\n", reason, label);
    }
    // A forced launcher beats every reason to skip it. PSX_NO_LAUNCHER is only tested for being
    // present, so its text does not matter.
    bool skipped = !run.cli.launcher_forced &&
                   (psx_env_value("PSX_NO_LAUNCHER") != nullptr || run.cli.skip_launcher || run.run_skip_launcher);
    run.launcher_runs = false;
    run.run_p1_gamepad_slot = 0;
    if (!skipped) {
        launcher_boot_timing_mark("host:before_sdl_init");
        // Without SDL there is no window to show: the run goes on without the launcher.
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0) {
            launcher_boot_timing_mark("host:after_sdl_init");
            trenlo_launcher_set_preserve_sdl(1);
            run.launcher_runs = true;
        }
    }
    // Depends on the decision, not on SDL having started, so after a failed SDL_Init the lookup
    // still runs and may still write bios.cfg.
    if (!skipped)
        run.launcher_bios_path = launcher_starting_bios(run);
}

// Checks the disc without starting a session and prints one line with the result. The expected
// serial and CRC are stored in the launcher's globals before the disc is verified.
int launcher_disc_check(StartupRun& run)
{
    g_lnch_expected_serial = run.run_game_id;
    g_lnch_expected_crc = run.run_disc_crc;
    g_lnch_has_crc = run.run_disc_crc_known;
    g_lnch_argv0 = run.argv0 ? run.argv0 : "";
    const fs::path disc =
        run.cli.disc_path ? normalize_disc_path_for_launch(fs::path(*run.cli.disc_path)) : run.run_disc_path;
    TrenloLauncherCDiscVerify verify{};
    const int ok = yorn_disc_verify(disc.string().c_str(), &verify);
    // The length is bounded by the array, so a serial that fills it without a terminating zero is
    // still read correctly.
    const std::string serial(verify.serial, strnlen(verify.serial, sizeof verify.serial));
    std::printf("launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                run.run_game_id.c_str(), serial.c_str(), verify.verdict, verify.identified, verify.regional_handoff,
                run.run_disc_crc_known ? 1 : 0, run.cli.game_path ? run.cli.game_path->c_str() : "");
    // Success needs all four: the call worked, the verdict is not 0, the disc was identified and
    // there is no regional handoff. Anything else gives exit code 1.
    run.exit_code = ok && verify.verdict != 0 && verify.identified == 1 && verify.regional_handoff == 0 ? 0 : 1;
    return run.exit_code;
}

// Of the per-pad arrays only entry 0, the first pad, is taken. Its own dead zone and the general
// one are stored separately, so neither overwrites the other.
void apply_language_and_first_pad(const KivrelV4::UserSettings& s, StartupRun& run)
{
    if (s.has_language)
        run.run_language = s.language;
    if (s.has_pad_device[0])
        run.run_p1_device = s.pad_device[0];
    if (s.has_pad_mode[0])
        run.run_p1_mode = s.pad_mode[0];
    if (s.has_pad_deadzone[0])
        run.run_p1_deadzone = s.pad_deadzone[0];
    if (s.has_deadzone)
        run.run_global_deadzone = s.deadzone;
}
