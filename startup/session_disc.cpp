/*
 * Settles what the session runs on: the disc image, the committed mod selection and the values a
 * mod may own. Data passes through StartupRun, whose run_disc_path is written by the disc choice
 * and read by the mod commit, so the disc has to be fixed first. Activation then clears what an
 * earlier session may have left in the shared globals, runs the selected plug-ins and turns their
 * requests into live settings. A false return means the session must not start, and the reason has
 * been printed by then.
 */
#include "startup/session_disc.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/clock_scale.h"
#include "devices/memcard_files.h"
#include "execution/freeze_watchdog.h"
#include "execution/instruction_sites.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/keybinds.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/input/pad_extensions.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/renderer_choice.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "gpu/gr_backend.h"
#include "mods/func_override.h"
#include "mods/host_enh.h"
#include "mods/mod_activation.h"
#include "mods/mod_input.h"
#include "mods/mod_netplay_plans.h"
#include "mods/mod_netplay_profile.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate_session.h"
#include "platform/host_paths.h"
#include "platform/install_paths.h"
#include "platform/launch_timing.h"
#include "psx_mod_output.h"
#include "startup/disc_selection.h"
#include "startup/entry_state.h"
#include "startup/program_entry.h"
#include "startup/session.h"
#include "startup/settings_overrides.h"

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a failed query, such as one on an unreadable folder, count as "not
// there", where the plain overload would throw.
bool exists_any(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(p, ec);
}

// The picker until the user gives an accepted disc or cancels; an accepted pick is cached in disc.cfg.
fs::path pick_disc(const StartupRun& run)
{
    std::string title = "Select " + s_picker_game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    // A refused image opens the picker again, so the loop ends only on an accepted disc or on a
    // cancel, which returns an empty path. Caching after the check keeps refused picks out of
    // disc.cfg.
    while (true) {
        fs::path pick;
        if (!pick_runtime_file(title, kDiscFilterList, pick, "--disc"))
            return {};
        fs::path disc = normalize_disc_path_for_launch(pick);
        if (validate_disc_for_launch(disc, run.run_game_id)) {
            write_cached_path(run.argv0, "disc.cfg", disc);
            return disc;
        }
    }
}

// A source that names an existing image the launch check accepts.
fs::path accepted(const fs::path& disc, const StartupRun& run)
{
    // Existence is tested first, so a source whose file has gone is passed over without running
    // the launch check, and the caller moves on to its next source.
    return exists_any(disc) && validate_disc_for_launch(disc, run.run_game_id) ? disc : fs::path();
}

}  // namespace

// Sources are tried in order, and the first accepted one wins. A --disc with a path is the
// exception: it is the only source looked at, so a refused one does not fall back to the settings,
// the cache or the picker.
bool choose_session_disc(StartupRun& run)
{
    bool disc_given = run.cli.disc_path.has_value();
    // Nothing asks for a disc here, so the picker stays closed and run_disc_path stays empty.
    if (!disc_given && !run.cli.game_path && run.run_disc_path.empty())
        return true;
    fs::path chosen;
    // An empty --disc takes the other branch: it asks for a disc without naming one, which allows
    // the search and finally the picker.
    if (disc_given && !run.cli.disc_path->empty()) {
        fs::path disc = normalize_disc_path_for_launch(*run.cli.disc_path);
        if (validate_disc_for_launch(disc, run.run_game_id))
            chosen = disc;
    } else {
        if (!run.run_disc_path.empty()) {
            fs::path disc = run.run_disc_path;
            if (!KivrelV4::host_path_is_absolute(disc.string())) {
                // The relative path is replaced only when the lookup finds a file; otherwise it
                // goes on as written and accepted() decides.
                fs::path found = resolve_existing_runtime_path(disc.c_str(), run.argv0);
                if (!found.empty())
                    disc = found;
            }
            chosen = accepted(normalize_disc_path_for_launch(disc), run);
        }
        if (chosen.empty()) {
            fs::path cached = read_cached_path(run.argv0, "disc.cfg");
            if (!cached.empty())
                chosen = accepted(
                    normalize_disc_path_for_launch(KivrelV4::host_resolve(exe_dir_from_argv(run.argv0), cached)), run);
        }
        if (chosen.empty())
            chosen = pick_disc(run);
    }
    // Stored even when empty, so that a settings path that was refused does not survive into the
    // mod commit.
    run.run_disc_path = chosen;
    if (run.cli.game_path && chosen.empty()) {
        std::fprintf(stderr, "kivrel: no disc image selected; exiting.\n");
        run.exit_code = 1;
        return false;
    }
    // The disc the user named was refused (its reason is out already): the console starts with its
    // drive empty, and the run says so. A headless run has nobody to put a disc in: its shell would wait
    // for one for ever, so the run ends as failed instead.
    if (disc_given && chosen.empty()) {
        if (g_session_video.headless) {
            std::fprintf(stderr, "kivrel: no disc can be inserted in a headless run; exiting.\n");
            run.exit_code = 1;
            return false;
        }
        std::fprintf(stderr, "kivrel: starting with no disc in the drive instead\n");
    }
    return true;
}

bool netplay_commit_mods(const fs::path& disc, std::string* error)
{
    // The lobby's record, through the source start-up pointed the mods at.
    const PsxLobbyMatchCaps* match = g_mod_netplay_match_source ? g_mod_netplay_match_source() : nullptr;
    if (psx_mod_netplay_profile()) {
        const bool from_match = match && match->matched;
        const s64 num = from_match ? match->aspect_num : g_session_video.video_aspect_num;
        const s64 den = from_match ? match->aspect_den : g_session_video.video_aspect_den;
        u32 aspect = 0;
        // Cross-multiplying compares the ratios exactly, without division, and 64-bit operands
        // leave room for the products. For 2560:1440, 2560 * 9 and 1440 * 16 are both 23040, which
        // gives 1; 2520:1080 matches 21:9 and gives 2; 2560:1080 matches neither and gives 0.
        if (num > 0 && den > 0)
            aspect = num * 9 == den * 21 ? 2 : num * 9 == den * 16 ? 1 : 0;
        // A refused aspect falls back to 0 before the commit, so the commit still runs.
        if (!psx_mod_netplay_set_aspect(aspect))
            psx_mod_netplay_set_aspect(0);
        return KivrelV4::mod_runtime_commit_netplay(disc, error);
    }
    if (!g_netplay_content_negotiation)
        return KivrelV4::mod_runtime_commit_netplay_view(disc, error);
    if (match && match->matched)
        return KivrelV4::mod_runtime_commit_for_netplay(disc, error);
    return KivrelV4::mod_runtime_commit_for_direct_netplay(disc, error);
}

bool commit_session_mods(StartupRun& run)
{
    // The scope's entry is marked ok only at the end of the function, so both failure returns
    // leave without that mark.
    KivrelV4::HostLaunchTimingScope phase(KivrelV4::HOST_LAUNCH_RUNTIME_COMMIT, "runtime_commit", nullptr);
    std::string error;
    if (run.cli.netplay.enabled) {
        if (!netplay_commit_mods(run.run_disc_path, &error)) {
            std::fprintf(stderr,
                         g_netplay_content_negotiation ? "kivrel: cannot apply netplay mods: %s\n"
                                                       : "kivrel: cannot clear mods for netplay: %s\n",
                         error.c_str());
            run.exit_code = 1;
            return false;
        }
    } else if (!KivrelV4::mod_runtime_commit(run.run_disc_path, &error, true)) {
        std::fprintf(stderr, "kivrel: cannot launch with selected mods: %s\n", error.c_str());
        std::fputs(KivrelV4::mod_runtime_switch_off_hint().c_str(), stderr);
        run.exit_code = 1;
        return false;
    }
    phase.entry.ok = 1;
    return true;
}

// Works in three steps whose order matters: reset, plug-in activation, then the checks and the
// hand-over of what the plug-ins asked for. A reset placed after the activation would wipe the
// requests just made. A false return leaves run.exit_code untouched.
bool activate_session_mods(StartupRun& run, bool netplay)
{
    // Reports progress to the starvation watchdog, so that lengthy mod work does not look like a
    // hang.
    mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    controller_mode_override_reset();
    hotkey_forget_direct_shortcuts();
    mod_controller_source_reset();
    mod_pad_transform_reset();
    psx_rewind_set_title_blocked(false);
    savestate_set_title_blocked(false);
    // -1 stands for "no request"; apply_mod_load_acceleration relies on it, because 0 is a real
    // request for uncapped loading.
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    // Taken from the configured value, since an earlier session's load acceleration may have
    // overwritten the live one.
    g_session_video.turbo_audio_sink_enabled = g_session_video.turbo_audio_sink_config_enabled ? 1 : 0;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_loads_enabled = 0;
    g_turbo_load_release_frames = 6;
    psx_mod_internal_resolution_reset();
    memcard_set_extension_codec(nullptr, nullptr);
    psx_local_mouse_clear();
    psx_keybinds_clear_session_players();
    g_mod_native_vblank_rate = 0;
    g_mod_texfilter = -1;
    gr_set_texture_filter(g_session_video.video_texfilter);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    psx_mod_set_guest_cycle_scale_gate(0);
    // A resolver of an earlier session's plug-in must not define banks for this one; the banks stay.
    psx_mod_set_texture_bank_resolver(nullptr);
    psx_mod_set_texture_bank_batching(0);
    // This session's plug-ins make their own requests.
    psx_host_enh_reset();

    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    psx_mod_immediate_begin_activation();
    mod_runtime_activate_plugins();
    psx_mod_immediate_end_activation();
    // Read after the activation bracket is closed, so the bracket also ends when a plug-in failed.
    if (const char* error = mod_runtime_activation_error()) {
        std::fprintf(stderr, "kivrel: %s\n", error);
        return false;
    }
    func_override_install();
    if (!psx_mod_immediate_session_valid()) {
        std::fprintf(stderr, "kivrel: immediate-selector enhancements are offline-only\n");
        return false;
    }

    // Both the computation of the scope and its acceptance must succeed; otherwise the scope is
    // set to "invalid" and the session is refused.
    std::string scope, error;
    if (KivrelV4::mod_runtime_savestate_scope(scope, error) && savestate_set_content_scope(scope.c_str())) {
        // Can only be asked now: the codec was cleared by the resets above, so an active one was
        // installed since then.
        if (netplay && memcard_extension_codec_active()) {
            std::fprintf(stderr, "kivrel: selected mod uses extended memory cards, which are unsupported in netplay\n");
            return false;
        }
    } else {
        savestate_set_content_scope("invalid");
        std::fprintf(stderr, "kivrel: cannot establish save-state scope: %s\n", error.c_str());
        return false;
    }

    // A negative override means that no mod chose a mode for the first controller, and the mode
    // already in the run stands.
    if (controller_mode_override(0) >= 0)
        run.run_p1_mode = controller_mode_override(0);
    apply_mod_load_acceleration();
    return true;
}

// Needs the -1 defaults set by activate_session_mods: a negative multiplier leaves the turbo
// globals as the resets put them. A multiplier of 2 or more turns the turbo audio sink on, while 0
// (uncapped) and 1 turn it off, whatever the configuration says.
void apply_mod_load_acceleration()
{
    int m = g_mod_load_wall_multiplier;
    if (m < 0)
        return;
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = m;
    g_turbo_load_release_frames = g_mod_load_release_frames;
    g_session_video.turbo_audio_sink_enabled = m >= 2 ? 1 : 0;
    if (m > 0)
        std::printf("kivrel: mod selected %dx load acceleration (%d release frames)\n", m, g_turbo_load_release_frames);
    else
        std::printf("kivrel: mod selected uncapped load acceleration (%d release frames)\n",
                    g_turbo_load_release_frames);
}

void apply_command_line_over_launcher(StartupRun& run)
{
    text_xlate_set_language(run.run_language);
    if (run.cli.renderer >= 0)
        renderer_request(RENDERER_FROM_COMMAND_LINE, run.cli.renderer);
    if (run.cli.window_title)
        run.run_window_title = *run.cli.window_title;
    if (run.cli.memcard_dir) {
        run.run_writable_dir = memcard_dir_from_command_line(*run.cli.memcard_dir, run.argv0);
        // Both card paths chosen earlier are dropped, so that neither stands beside the new
        // folder.
        run.run_card1_path.clear();
        run.run_card2_path.clear();
    }
}
