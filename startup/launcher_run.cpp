/*
 * Shows the launcher window before a session and carries its answers back. The run's current
 * values become a UserSettings snapshot, the snapshot becomes the flat record the window edits in
 * place, and the edited record is read back into the snapshot. A copy of the record as it was
 * offered is kept beside it, and saving compares the two, so that settings.toml receives what the
 * player changed and not the values that the command line or environment put into this run. On
 * play the order is copy back, apply, save; a closed window copies back and saves but does not
 * apply.
 */
#include "startup/launcher_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "devices/sio.h"
#include "execution/bios_module.h"
#include "execution/bios_registry.h"
#include "execution/game_text.h"
#include "frontend/input/hotkey_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/pad_extensions.h"
#include "frontend/input/player_devices.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/renderer_choice.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "launcher/boot_timing.h"
#include "launcher/ini_file.h"
#include "launcher/launcher_rewind.h"
#include "launcher/ui/launcher_entry.h"
#include "mods/text_xlate_session.h"
#include "platform/install_paths.h"
#include "startup/bios_resolution.h"
#include "startup/disc_selection.h"
#include "startup/entry_state.h"
#include "startup/launcher_adapters.h"
#include "startup/overlay_worker.h"
#include "startup/regional.h"
#include "startup/session.h"
#include "startup/settings_overrides.h"

namespace fs = std::filesystem;
using KivrelV4::UserSettings;

// run_launcher calls the window through this pointer, so another function of the same type can be
// put in its place before the launcher runs.
LauncherWindowFn g_launcher_window = trenlo_launcher_run_window;

namespace {

// The array's length is deduced from the argument, so this takes a real char array and not a
// pointer. Text that is too long is cut to N - 1 characters and the NUL is kept.
template <size_t N>
void copy_text(char (&out)[N], const std::string& text)
{
    // The text goes through "%s" because a path or a name may itself contain a percent sign.
    std::snprintf(out, N, "%s", text.c_str());
}

// Whether a BIOS path from the launcher can have an effect in this build: an image can be
// selected, no back end was seeded, or a module can be built here. When none holds,
// launcher_copy_back drops the path and the bundled image is used.
bool bios_selectable(const StartupRun& run)
{
    const std::string exe_dir = exe_dir_from_argv(run.argv0).string();
    return psx_bios_has_selectable() || psx_bios_registry_seeded_count() == 0 ||
           psx_bios_module_supported(exe_dir.c_str());
}

// An existing file as its weakly canonical path (its absolute one when that fails); empty when the path
// names nothing.
fs::path existing_canonical(const fs::path& path)
{
    // The error-code overloads keep a file system failure from throwing; a path whose existence
    // cannot be determined counts as one that names nothing.
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec))
        return {};
    fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? KivrelV4::host_absolute(path, ec) : canonical;
}

// The records of one visit and what their pointers reach, kept alive until the hand-off is acted on.
struct LauncherVisit {
    // The window edits this record in place. Comparing it with `offered` afterwards is what tells
    // a choice of the player's from a value that was merely shown.
    TrenloLauncherCSettings settings{};
    TrenloLauncherCSettings offered{};  // the record as the window was handed it
    TrenloLauncherCGameInfo game{};
    std::vector<std::string> language_labels;
    // Points into the strings of language_labels, so that vector must not grow, and the visit must
    // not be copied, once these are taken. `discs` depends on disc_texts in the same way.
    std::vector<const char*> language_pointers;
    std::vector<std::string> disc_texts;
    std::vector<TrenloLauncherCDisc> discs;
    std::string name, region, disc_text;
};

// Copies the names and labels into the visit first and hands out pointers to those copies, so the
// record stays valid for as long as the visit does. Call it once per visit, as the lists are
// appended to and not cleared.
void fill_game_record(const StartupRun& run, LauncherVisit& v)
{
    v.name = run.run_game_name;
    v.region = !run.run_game_region.empty() ? run.run_game_region : region_label_from_serial(run.run_game_id);
    for (const auto& option : run.run_language_list)
        v.language_labels.push_back(option.label);
    // A second loop, after every label is in place: growing the vector moves its strings, which
    // would leave earlier c_str() pointers dangling.
    for (const std::string& label : v.language_labels)
        v.language_pointers.push_back(label.c_str());
    yorn_fill_psx_launcher_game_info(
        &v.game, v.name.empty() ? nullptr : v.name.c_str(), v.region.empty() ? nullptr : v.region.c_str(),
        run.run_players, g_session_video.offer_vulkan, run.run_lock_mode, run.run_lock_device, run.title_p1_mode,
        v.language_pointers.empty() ? nullptr : v.language_pointers.data(),
        static_cast<int>(v.language_pointers.size()));
    g_lnch_expected_serial = run.run_game_id;
    g_lnch_expected_crc = run.run_disc_crc;
    g_lnch_has_crc = run.run_disc_crc_known;
    g_lnch_argv0 = run.argv0 ? run.argv0 : "";
    // A game with fewer than two discs gets no disc list; the pointer stays null and the count 0.
    if (run.run_disc_roster.size() >= 2) {
        for (const fs::path& disc : run.run_disc_roster)
            v.disc_texts.push_back(normalize_disc_path_for_launch(disc).string());
        // Discs are numbered from 1: a roster of two yields entries 1 and 2. The disc_number that
        // comes back uses the same numbering, and run_launcher takes a number above 0 as a
        // selection.
        for (size_t i = 0; i < v.disc_texts.size(); i++)
            v.discs.push_back({static_cast<i32>(i + 1), 0, nullptr, v.disc_texts[i].c_str()});
        v.game.discs = v.discs.data();
        v.game.disc_count = static_cast<i32>(v.discs.size());
    }
}

// The launcher's job for converting a raw dump with 2,448-byte sectors: the adapter, which reports no
// progress; non-zero when the image to mount is in `out`.
int prepare_disc_job(const char* dump, char* out, int out_size, char* message, int message_size,
                     TrenloLauncherCProgressFn, void*)
{
    return yorn_prepare_disc(dump, out, out_size, message, message_size) ? 1 : 0;
}

// The launcher's job for preparing a BIOS image's back end; non-zero when it exists.
int bios_prepare_job(const char* path, char* message, int message_size, TrenloLauncherCProgressFn progress, void* user)
{
    return yorn_bios_prepare(path, message, message_size, progress, user) ? 1 : 0;
}

// The tools the launcher's set-up page offers: the dump converter when its script lies at or above the
// executable folder, and the BIOS preparation where a module can be built and the build offers no
// generation of its own; and whether a BIOS may be chosen at all.
void offer_setup_tools(const StartupRun& run, LauncherVisit& v)
{
    // The script is searched for from the executable's folder upward and not from the working
    // directory, so the offer does not depend on where the program was started.
    const fs::path exe_dir = exe_dir_from_argv(run.argv0);
    if (!find_upward(exe_dir, "tools/prepare_disc.py").empty()) {
        v.game.prepare_disc = prepare_disc_job;
        v.game.generate_button = "Convert 2448-byte dump\u2026";
        v.game.generate_note = "If you have a 2448-byte/sector Gorv ISO dump, convert it to a MODE2/2352 .bin/.cue "
                               "under gorv/ (same as tools/prepare_disc.py).";
    }
    // Must come before the lines below, which read `generate` to see whether the build brought a
    // generator of its own.
    psx_game_codegen_setup_apply(&v.game);
    g_lnch_can_regen = v.game.generate != nullptr || psx_bios_registry_seeded_count() == 0;
    const bool module = psx_bios_module_supported(exe_dir.string().c_str()) != 0;
    // The conditional applies to the whole "or" chain: any one of the three reasons makes the game
    // use a BIOS choice.
    v.game.uses_bios = module || psx_bios_has_selectable() || g_lnch_can_regen ? 1 : 0;
    // The one-time preparation is offered only where no generator is, so the page never shows two
    // ways of building the same back end.
    if (module && !v.game.generate) {
        v.game.bios_prepare = bios_prepare_job;
        v.game.bios_prepare_title = "Prepare this BIOS";
        v.game.bios_prepare_note = "This BIOS is not part of the build yet. Preparing it compiles a backend from "
                                   "your own image on this machine, once (about a minute); no disc or rebuild is "
                                   "needed. Or use VideDOZU to play now.";
        v.game.bios_prepare_button = "Prepare BIOS";
        v.game.bios_prepare_busy_text = "Compiling your BIOS for this build\u2026";
        v.game.bios_prepare_done_text = "BIOS ready \u2014 continue to the launcher.";
    }
}

// Whether the game can start as it stands: the BIOS and the disc the launcher opens with.
void setup_checks(const StartupRun& run, LauncherVisit& v)
{
    TrenloLauncherCBiosVerify verify{};
    bool bios_good = false;
    if (v.settings.bios_path[0]) {
        if (yorn_bios_verify(v.settings.bios_path, &verify) && verify.usable) {
            bios_good = true;
            // The record receives the full path of the file that was found, so the window shows
            // the real location. If nothing can be resolved, the text stays as it was.
            const fs::path resolved = existing_canonical(resolve_bios_path(v.settings.bios_path, run.argv0));
            if (!resolved.empty())
                copy_text(v.settings.bios_path, resolved.string());
        } else {
            // An unusable path is emptied so that the next step tries the bundled image instead.
            v.settings.bios_path[0] = 0;
        }
    }
    // Reached with no remembered path or with one just rejected. The result record is cleared
    // first so that nothing of the failed check remains in it.
    if (!v.settings.bios_path[0]) {
        verify = {};
        bios_good = yorn_bios_verify("", &verify) && verify.usable;
    }
    std::error_code ec;
    if (v.disc_text.empty()) {
        v.game.setup_required = 1;
    } else {
        const DiscImageCheck check = fs::exists(fs::path(v.disc_text), ec)
                                         ? validate_disc_image(fs::path(v.disc_text), run.run_game_id)
                                         : DiscImageCheck{};
        // What decides here is that the image opens and holds an ISO 9660 volume; any other
        // finding of the check does not by itself call for set-up.
        if (check.opened && check.iso9660) {
            v.game.setup_required = bios_good ? 0 : 1;
        } else {
            // A disc the command line named stays in front of the user with the check's reason (the
            // launcher shows it where the disc is chosen); a remembered one that went bad is dropped.
            if (!run.cli.disc_path)
                v.disc_text.clear();
            v.game.setup_required = 1;
        }
    }
    offer_setup_tools(run, v);
    launcher_boot_timing_mark("host:setup_checks_done");
}

// The host actions behind the launcher's four shortcuts, in the order of their labels.
constexpr int kShortcutCount = 4;
// The position in this table is also the index into shortcut_keys, and the values index
// host_keymap_actions(). The pad shortcuts follow the same order by hand: rewind, save states,
// fast-forward, toggle. A reordering has to be made in all of these places.
constexpr u32 kShortcutActions[kShortcutCount] = {HOST_KEY_REWIND, HOST_KEY_SAVE_STATE_MENU, HOST_KEY_TURBO,
                                                  HOST_KEY_TURBO_TOGGLE};

// The shortcuts' keys the player changed on the Assist Tools page go where the game reads its hotkeys:
// config.ini's [KeyMap], the file the Hotkeys panel writes too. A changed action keeps only the new key
// ("None" when it was unbound); every other line of the file stays.
void save_shortcut_keys(const TrenloLauncherCSettings& offered, const TrenloLauncherCSettings& chosen)
{
    std::vector<LauncherIniEdit> edits;
    for (int i = 0; i < kShortcutCount; i++) {
        // An untouched shortcut produces no edit, so an action with several keys in the file keeps
        // them all, although the launcher shows only the first.
        if (chosen.shortcut_keys[i] == offered.shortcut_keys[i])
            continue;
        const i32 code = chosen.shortcut_keys[i];
        // Code 0 means unbound, and a code outside SDL's table must not be looked up. SDL also
        // returns an empty string for a scancode without a name; all three cases are written as
        // "None".
        const char* name =
            code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
        edits.push_back({"KeyMap", host_keymap_action_name(kShortcutActions[i]), name[0] ? name : "None"});
    }
    std::string error;
    // With no edits the file is not touched at all. A failed write is only reported, and the
    // launcher's result stands.
    if (!edits.empty() && !launcher_ini_apply(g_tlui_config_ini_path.c_str(), edits.data(), edits.size(), &error))
        std::fprintf(stderr, "kivrel: could not keep the shortcuts' keys in %s: %s\n", g_tlui_config_ini_path.c_str(),
                     error.c_str());
}

// The netplay launch record is active when its first word is set.
bool netplay_launch_active(const TrenloLauncherCSettings& record)
{
    u32 settled = 0;
    // Copying the bytes reads the word without assuming that the byte array is aligned for a u32.
    std::memcpy(&settled, record.netplay_launch.bytes, sizeof settled);
    return settled != 0;
}

// The file as it is now, with what the user changed in the window over it.
void save_user_choices(const StartupRun& run, const LauncherVisit& v, const UserSettings& snapshot, bool disc_chosen)
{
    // A folder that takes no files has been named at the start, with all the run cannot keep.
    if (!run.settings_kept)
        return;
    const fs::path path = run_settings_path(run);
    // The callback starts from the values in the file and not from the snapshot, because the
    // snapshot also holds this run's overrides. The disc is decided by the caller, since the
    // window reports it outside the settings record.
    const bool saved = KivrelV4::update_user_settings(path, [&](UserSettings& file) {
        file = launcher_user_choices(file, v.offered, v.settings, snapshot);
        if (disc_chosen)
            file.has_disc_path = true, file.disc_path = snapshot.disc_path;
    });
    if (!saved)
        std::fprintf(stderr, "kivrel: could not write %s; the launcher's choices are kept for this run only\n",
                     path.string().c_str());
}

// Compares the whole arrays, bytes after the NUL included. `sizeof a` is the full size because the
// arrays are passed by reference; with pointers it would be the size of a pointer.
template <class T, size_t N>
bool same(const T (&a)[N], const T (&b)[N])
{
    return std::memcmp(a, b, sizeof a) == 0;
}

}  // namespace

// Gathers the values in force now from the run, the video and input settings, the rewind choice
// and the host volume. Optional texts and paths get their has_ flag only when they are not empty,
// so that later steps can tell "none" from a value.
UserSettings launcher_snapshot(const StartupRun& run)
{
    UserSettings s;
    s.has_vsync = true;
    s.vsync = g_session_video.video_vsync;
    s.has_renderer = true;
    s.renderer = g_session_video.video_renderer;
    s.render_thread = g_session_video.render_thread;
    s.present_thread = g_session_video.present_thread;
    s.frame_generation = g_session_video.frame_generation;
    s.auto_skip_fmv = g_session_video.auto_skip_fmv != 0;
    s.turbo_loads = g_session_video.turbo_loads_flag;
    s.has_fast_boot = s.has_bios_hle = true;
    s.fast_boot = run.run_fast_boot;
    s.bios_hle = run.run_bios_hle;
    s.has_fullscreen = true;
    s.fullscreen = g_session_video.fullscreen;
    s.has_frame_interpolation = s.has_frame_interpolation_fps = true;
    s.frame_interpolation = g_session_video.frame_interpolation;
    s.frame_interpolation_fps = g_session_video.frame_interpolation_fps;
    s.has_aspect_ratio = true;
    s.aspect_ratio_w = g_session_video.video_aspect_num;
    s.aspect_ratio_h = g_session_video.video_aspect_den;
    s.has_rewind_pad = s.has_save_state_menu_pad = s.has_fast_forward_pad = s.has_fast_forward_toggle_pad = true;
    s.rewind_pad = input_settings().hotkey_pad_rewind;
    s.save_state_menu_pad = input_settings().hotkey_pad_save_state_menu;
    s.fast_forward_pad = input_settings().hotkey_pad_fast_forward;
    s.fast_forward_toggle_pad = input_settings().hotkey_pad_fast_forward_toggle;
    s.has_fast_forward_speed = s.has_fast_forward_mode = true;
    s.fast_forward_speed = input_settings().fast_forward_preference;
    s.fast_forward_mode = input_settings().fast_forward_toggle_mode != 0;
    s.has_rewind_enabled = s.has_rewind_depth = s.has_rewind_interval = true;
    s.rewind_enabled = player_rewind_choice().enabled != 0;
    s.rewind_depth = player_rewind_choice().depth;
    s.rewind_interval = player_rewind_choice().interval;
    s.has_skip_launcher = true;
    s.skip_launcher = run.run_skip_launcher;
    s.has_player_name = run.launcher_player_name_present;
    s.player_name = run.launcher_player_name;
    s.has_lobby_url = !g_lnch_lobby_url.empty();
    s.lobby_url = g_lnch_lobby_url;
    s.has_bios_path = !run.launcher_bios_path.empty();
    s.bios_path = run.launcher_bios_path;
    s.has_disc_path = !run.run_disc_path.empty();
    s.disc_path = run.run_disc_path;
    s.has_memcard_dir = true;
    s.memcard_dir = run.run_writable_dir;
    s.has_enable1 = s.has_enable2 = true;
    s.enable1 = run.run_card1_enabled;
    s.enable2 = run.run_card2_enabled;
    s.has_card1 = !run.run_card1_path.empty();
    s.card1 = run.run_card1_path;
    s.has_card2 = !run.run_card2_path.empty();
    s.card2 = run.run_card2_path;
    s.has_multitap = s.has_multitap_analog = true;
    s.multitap = run.run_multitap;
    s.multitap_analog = run.run_multitap_analog;
    s.has_language = true;
    s.language = run.run_language;
    s.has_pad_device[0] = s.has_pad_mode[0] = s.has_pad_deadzone[0] = s.has_deadzone = true;
    s.pad_device[0] = run.run_p1_device;
    s.pad_mode[0] = run.run_p1_mode;
    // The first pad's dead zone is kept both as its own setting and as the general one;
    // launcher_copy_back and launcher_user_choices update the two together.
    s.pad_deadzone[0] = s.deadzone = run.run_p1_deadzone;
    s.has_window_width = true;
    s.window_width = g_session_video.video_win_w;
    s.has_volume = true;
    s.volume = host_volume_get();
    return s;
}

// Translates settings into the launcher's own units: list indices, percents and tenths.
// launcher_copy_back is the reverse, so a change to one encoding must be made in both. Most values
// come from the snapshot, some directly from the run or the video settings.
void launcher_fill_settings(const StartupRun& run, const UserSettings& s, TrenloLauncherCSettings* r)
{
    // Fields that are not set below reach the window as 0 or as an empty text, and so do the
    // unused ends of the text fields.
    std::memset(r, 0, sizeof *r);
    const bool wide = g_session_video.video_aspect_num == 16 && g_session_video.video_aspect_den == 9;
    r->output_method = 2;
    // One step per 320 pixels of window width, from 1 to 4: 640 gives 2 and 960 gives 3. A width
    // under 320 would divide to 0 and is raised to 1.
    r->scale = g_session_video.video_win_w >= 1280 ? 4 : std::clamp(g_session_video.video_win_w / 320, 1, 4);
    r->fullscreen = s.fullscreen;
    r->scaling_filter = r->view_mode = wide ? 1 : 0;
    r->audio_enabled = 1;
    r->audio_freq = 44100;
    r->volume = s.volume;
    const std::string device = KivrelV4::normalize_launcher_device(run.run_p1_device);
    r->player_source[0] = device.empty() || device == "none" ? 0 : device == "keyboard" ? 1 : 2;
    // Adding 16383, about half of 32767, rounds to the nearest percent. A dead zone of 4915 gives
    // 507883 / 32767 = 15, where plain division would give 14.
    r->deadzone_pct[0] = (run.run_p1_deadzone * 100 + 16383) / 32767;
    r->pad_mode[0] = run.run_p1_mode;
    // Only a particular device's name goes into pad_guid. The generic names leave it empty, which
    // launcher_copy_back reads as "some controller, none in particular".
    if (r->player_source[0] == 2 && !run.run_p1_device.empty() && run.run_p1_device != "auto" &&
        run.run_p1_device != "gamepad" && run.run_p1_device != "controller")
        copy_text(r->pad_guid[0], run.run_p1_device);
    r->skip_launcher = s.skip_launcher ? 1 : 0;
    copy_text(r->player_name, run.launcher_player_name_present ? run.launcher_player_name : std::string());
    // Cross-multiplying recognises 21:9 without division: 21 * 9 equals 9 * 21. Any ratio other
    // than 16:9 and 21:9 is offered as 0, which is read back as 4:3.
    r->aspect = wide ? 1 : (g_session_video.video_aspect_num * 9 == g_session_video.video_aspect_den * 21 ? 2 : 0);
    r->window_size = s.window_width;
    const int top = g_session_video.offer_vulkan ? 2 : 1;
    // The index follows the renderer labels: 0 software, 1 OpenGL, 2 Vulkan. Where Vulkan is not
    // offered the top index is 1, so a stored 2 is shown as OpenGL.
    r->renderer = s.renderer < 0 || s.renderer > top ? 1 : s.renderer;
    // Software is shown only when the settings named a renderer; otherwise index 0 is turned into
    // OpenGL.
    if (r->renderer == 0 && !run.settings_named_renderer)
        r->renderer = 1;
    // The launcher's list has its own numbering: 0 becomes 2, -1 becomes 3, and everything else,
    // the value 2 included, becomes 1.
    r->vsync = g_session_video.video_vsync == 0 ? 2 : g_session_video.video_vsync == -1 ? 3 : 1;
    r->frame_interp = s.frame_interpolation ? 1 : 0;
    r->interp_fps = s.frame_interpolation_fps;
    // The keys of the four shortcuts, as config.ini's [KeyMap] (or its defaults) binds them: the assist
    // page shows each action's real key.
    host_keymap_load(host_keymap_config_path(run.argv0).string().c_str());
    for (int i = 0; i < kShortcutCount; i++) {
        const HostKeyAction& action = host_keymap_actions()[kShortcutActions[i]];
        r->shortcut_keys[i] = action.count > 0 ? action.bindings[0].scancode : 0;
    }
    // The same fallback numbers appear in launcher_copy_back and launcher_apply_play; the three
    // places must agree, or an unset shortcut would change on its way through the launcher.
    r->shortcut_pads[0] = pad_hotkey_or_default(s.rewind_pad, 1272);
    r->shortcut_pads[1] = pad_hotkey_or_default(s.save_state_menu_pad, 2040);
    r->shortcut_pads[2] = pad_hotkey_or_default(s.fast_forward_pad, 1528);
    r->shortcut_pads[3] = pad_hotkey_or_default(s.fast_forward_toggle_pad, 0);
    // The speed travels in tenths, so 2.5 is sent as 25. Rounding matters, as a product that lands
    // just under 25 would otherwise be cut to 24.
    r->fast_forward_speed = static_cast<i32>(std::lround(s.fast_forward_speed * 10));
    r->fast_forward_toggle = s.fast_forward_mode ? 1 : 0;
    r->skip_fmv = s.auto_skip_fmv ? 1 : 0;
    r->turbo_loads = s.turbo_loads ? 1 : 0;
    // Offered as the launcher shows them, so that a hand-written value it cannot show is not written back
    // as its default when the player changes nothing.
    r->rewind_enabled = s.rewind_enabled ? 1 : 0;
    r->rewind_depth = launcher_rewind_depth_valid(s.rewind_depth) ? s.rewind_depth : k_launcher_rewind_default_depth;
    r->rewind_interval =
        launcher_rewind_interval_valid(s.rewind_interval) ? s.rewind_interval : k_launcher_rewind_default_interval;
    // A language code that is not in the list leaves the first entry selected.
    r->language = 0;
    for (size_t i = 0; i < run.run_language_list.size(); i++)
        if (run.run_language_list[i].code == run.run_language)
            r->language = static_cast<i32>(i);
    copy_text(r->bios_path, s.has_bios_path ? s.bios_path.string() : std::string());
    const fs::path card1 = s.has_card1 ? s.card1 : run.run_writable_dir / "card1.mcd";
    const fs::path card2 = s.has_card2 ? s.card2 : run.run_writable_dir / "card2.mcd";
    copy_text(r->memcard_path[0], card1.string());
    copy_text(r->memcard_path[1], card2.string());
    // Off is sent as -1; launcher_copy_back takes only a value above 0 as enabled.
    r->memcard_enabled[0] = run.run_card1_enabled ? 1 : -1;
    r->memcard_enabled[1] = run.run_card2_enabled ? 1 : -1;
    r->disc_number = run.run_selected_disc;
    r->multitap = s.multitap ? 1 : 0;
}

// Reads the edited record into a snapshot that must already be filled, as settings without a field
// in the record keep their values. It also acts at once on the run's pad fields, the vsync
// setting, the volume and the multitap mode, and this happens on closing as well as on play.
void launcher_copy_back(StartupRun& run, const TrenloLauncherCSettings& r, UserSettings* s)
{
    s->fullscreen = r.fullscreen;
    s->skip_launcher = r.skip_launcher != 0;
    s->has_player_name = true;
    // The length is bounded by the field, so a name that fills it without a closing NUL is not
    // read past its end.
    s->player_name = std::string(r.player_name, strnlen(r.player_name, sizeof r.player_name));
    s->aspect_ratio_w = r.aspect == 1 ? 16 : r.aspect == 2 ? 21 : 4;
    s->aspect_ratio_h = r.aspect == 1 ? 9 : r.aspect == 2 ? 9 : 3;
    s->window_width = r.window_size;
    s->renderer = r.renderer;
    s->has_render_thread = s->has_present_thread = s->has_frame_generation = true;
    // The launcher offers "on" for both vsync and variable refresh; keeping "on" keeps the one the run had.
    if (r.vsync >= 1 && r.vsync <= 3) {
        // If the run had 2 and the window still says 1, the result is 2; with any other previous
        // value it is 1. Launcher values 2 and 3 become 0 and -1. The old value must be read
        // before it is overwritten, which this single assignment does.
        g_session_video.video_vsync = r.vsync == 1 ? (g_session_video.video_vsync == 2 ? 2 : 1) : r.vsync == 2 ? 0 : -1;
        s->vsync = g_session_video.video_vsync;
    }
    s->frame_interpolation = r.frame_interp != 0;
    s->frame_interpolation_fps = r.interp_fps;
    s->rewind_pad = pad_hotkey_or_default(r.shortcut_pads[0], 1272);
    s->save_state_menu_pad = pad_hotkey_or_default(r.shortcut_pads[1], 2040);
    s->fast_forward_pad = pad_hotkey_or_default(r.shortcut_pads[2], 1528);
    s->fast_forward_toggle_pad = pad_hotkey_or_default(r.shortcut_pads[3], 0);
    s->fast_forward_speed = fast_forward_speed_from_settings(r.fast_forward_speed / 10.0);
    s->fast_forward_mode = r.fast_forward_toggle != 0;
    s->auto_skip_fmv = r.skip_fmv != 0;
    s->turbo_loads = r.turbo_loads != 0;
    s->rewind_enabled = r.rewind_enabled != 0;
    s->rewind_depth = r.rewind_depth;
    s->rewind_interval = r.rewind_interval;
    s->volume = r.volume;
    host_volume_set(r.volume);
    if (bios_selectable(run) && r.bios_path[0]) {
        const fs::path resolved = existing_canonical(resolve_bios_path(r.bios_path, run.argv0));
        s->has_bios_path = true;
        // A path that cannot be resolved is kept as it was given and not dropped.
        s->bios_path = resolved.empty() ? fs::path(r.bios_path) : resolved;
    } else {
        s->has_bios_path = false;
        s->bios_path.clear();
    }
    s->enable1 = r.memcard_enabled[0] > 0;
    s->enable2 = r.memcard_enabled[1] > 0;
    s->multitap = r.multitap != 0;
    input_settings().offline_pad_count = 1;
    // The launcher record supplies nothing here: the value comes from the snapshot, and a lock
    // forces it off. The game's own file is updated only when one was named on the command line
    // and the setting is not locked.
    const bool analog = s->multitap_analog && !run.run_multitap_analog_locked;
    s->multitap_analog = analog;
    sio_set_multitap_analog(analog ? 1 : 0);
    if (run.cli.game_path && !run.cli.game_path->empty() && !run.run_multitap_analog_locked)
        KivrelV4::upsert_game_toml_controller_bool(*run.cli.game_path, "multitap_analog", analog);
    // An empty card path changes nothing; the snapshot keeps the card it had.
    if (r.memcard_path[0][0]) {
        s->has_card1 = true;
        s->card1 = r.memcard_path[0];
    }
    if (r.memcard_path[1][0]) {
        s->has_card2 = true;
        s->card2 = r.memcard_path[1];
    }
    // The index is tested for being negative before the cast, since a negative number would become
    // a huge size_t. An index outside the list leaves the language as it was.
    if (!run.run_language_list.empty() && r.language >= 0 &&
        static_cast<size_t>(r.language) < run.run_language_list.size())
        s->language = run.run_language_list[static_cast<size_t>(r.language)].code;
    // The player's pad: the launcher's device kind and name, its mode (the game's own when it locks the
    // mode) and its dead zone.
    const int kind = r.player_source[0];
    const std::string guid(r.pad_guid[0], strnlen(r.pad_guid[0], sizeof r.pad_guid[0]));
    // A controller without a name keeps the run's present device if that is already a controller:
    // "auto" stays "auto", while "keyboard" or "none" becomes "gamepad".
    if (kind == 0)
        run.run_p1_device = "none";
    else if (kind == 1)
        run.run_p1_device = "keyboard";
    else if (!guid.empty())
        run.run_p1_device = guid;
    else if (KivrelV4::launcher_source_from_device(run.run_p1_device) <= 1)
        run.run_p1_device = "gamepad";
    s->pad_device[0] = run.run_p1_device;
    run.run_p1_mode = run.run_lock_mode ? run.title_p1_mode : r.pad_mode[0];
    // A mode override of 0 or above is applied last and therefore wins over both the launcher's
    // choice and the game's locked mode.
    if (controller_mode_override(0) >= 0)
        run.run_p1_mode = controller_mode_override(0);
    s->pad_mode[0] = run.run_p1_mode;
    // The dead zone passes through whole percents. A run value of 8000 is offered as 24 and comes
    // back as 24 * 32767 / 100 = 7864; clamping keeps the result within 0 to 32767.
    const i32 percent = std::clamp(r.deadzone_pct[0], 0, 100);
    run.run_p1_deadzone = percent * 32767 / 100;
    s->pad_deadzone[0] = s->deadzone = run.run_p1_deadzone;
}

// Puts the snapshot into force for the session about to start. It expects launcher_copy_back to
// have run, and it changes the snapshot too: the disc path in it is normalised, which run_launcher
// relies on when it decides whether to save the disc.
void launcher_apply_play(StartupRun& run, UserSettings& s)
{
    renderer_request(RENDERER_FROM_LAUNCHER, s.renderer);
    g_session_video.render_thread = s.render_thread;
    g_session_video.present_thread = s.present_thread;
    g_session_video.frame_generation = s.frame_generation;
    g_session_video.video_vsync = s.vsync;
    g_session_video.auto_skip_fmv = 0;
    g_session_video.turbo_loads_flag = false;
    run.run_fast_boot = s.fast_boot;
    run.run_bios_hle = s.bios_hle;
    g_session_video.fullscreen = s.fullscreen;
    g_session_video.frame_interpolation = s.frame_interpolation;
    g_session_video.frame_interpolation_fps = s.frame_interpolation_fps;
    g_session_video.video_aspect_num = s.aspect_ratio_w;
    g_session_video.video_aspect_den = s.aspect_ratio_h;
    // A missing has_ flag selects the built-in shortcut; a value that is present is taken as it
    // is.
    input_settings().hotkey_pad_rewind = s.has_rewind_pad ? s.rewind_pad : 1272;
    input_settings().hotkey_pad_save_state_menu = s.has_save_state_menu_pad ? s.save_state_menu_pad : 2040;
    input_settings().hotkey_pad_fast_forward = s.has_fast_forward_pad ? s.fast_forward_pad : 1528;
    input_settings().hotkey_pad_fast_forward_toggle = s.has_fast_forward_toggle_pad ? s.fast_forward_toggle_pad : 0;
    input_settings().fast_forward_preference = fast_forward_speed_from_settings(s.fast_forward_speed);
    input_settings().fast_forward_toggle_mode = s.fast_forward_mode ? 1 : 0;
    player_rewind_choice() = {s.rewind_enabled ? 1 : 0, s.rewind_depth, s.rewind_interval};

    if (s.has_bios_path && !s.bios_path.empty()) {
        run.cli.run_bios_path = s.bios_path.string();
        run.cli.run_bios_from_user = true;
        // The choice is also written to the cached path file. Without a chosen BIOS an empty path
        // is written below, so that an earlier choice does not linger there.
        write_cached_path(run.argv0, "bios.cfg", s.bios_path);
    } else {
        run.cli.run_bios_path = kBundledBiosRel;
        run.cli.run_bios_from_user = false;
        write_cached_path(run.argv0, "bios.cfg", fs::path());
    }
    // With no disc in the snapshot, the run's disc path and the cached one both stay as they are.
    if (s.has_disc_path && !s.disc_path.empty()) {
        s.disc_path = normalize_disc_path_for_launch(s.disc_path);
        run.run_disc_path = s.disc_path;
        write_cached_path(run.argv0, "disc.cfg", s.disc_path);
    }
    run.run_card1_enabled = s.enable1;
    run.run_card2_enabled = s.enable2;
    if (s.has_card1)
        run.run_card1_path = anchor_on_exe_dir(run.argv0, s.card1);
    if (s.has_card2)
        run.run_card2_path = anchor_on_exe_dir(run.argv0, s.card2);
    apply_language_and_first_pad(s, run);
    g_session_video.video_win_w = s.window_width;
}

// Decides by comparing the two launcher records but takes the values from the snapshot, which
// holds them in the file's units. Suppose the file has a dead zone of 8000, offered as 24 percent:
// left alone, it stays 8000; moved to 30, it is saved as 9830. A new launcher field needs its own
// comparison here, or its change lasts for this run only.
UserSettings launcher_user_choices(const UserSettings& file, const TrenloLauncherCSettings& offered,
                                   const TrenloLauncherCSettings& chosen, const UserSettings& snapshot)
{
    UserSettings s = file;
    const UserSettings& c = snapshot;
    if (chosen.fullscreen != offered.fullscreen)
        s.has_fullscreen = true, s.fullscreen = c.fullscreen;
    if (chosen.volume != offered.volume)
        s.has_volume = true, s.volume = c.volume;
    if (chosen.skip_launcher != offered.skip_launcher)
        s.has_skip_launcher = true, s.skip_launcher = c.skip_launcher;
    if (!same(chosen.player_name, offered.player_name))
        s.has_player_name = true, s.player_name = c.player_name;
    if (chosen.aspect != offered.aspect)
        s.has_aspect_ratio = true, s.aspect_ratio_w = c.aspect_ratio_w, s.aspect_ratio_h = c.aspect_ratio_h;
    if (chosen.window_size != offered.window_size)
        s.has_window_width = true, s.window_width = c.window_width;
    if (chosen.renderer != offered.renderer)
        s.has_renderer = true, s.renderer = c.renderer;
    if (chosen.vsync != offered.vsync)
        s.has_vsync = true, s.vsync = c.vsync;
    if (chosen.frame_interp != offered.frame_interp)
        s.has_frame_interpolation = true, s.frame_interpolation = c.frame_interpolation;
    if (chosen.interp_fps != offered.interp_fps)
        s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = c.frame_interpolation_fps;
    if (chosen.shortcut_pads[0] != offered.shortcut_pads[0])
        s.has_rewind_pad = true, s.rewind_pad = c.rewind_pad;
    if (chosen.shortcut_pads[1] != offered.shortcut_pads[1])
        s.has_save_state_menu_pad = true, s.save_state_menu_pad = c.save_state_menu_pad;
    if (chosen.shortcut_pads[2] != offered.shortcut_pads[2])
        s.has_fast_forward_pad = true, s.fast_forward_pad = c.fast_forward_pad;
    if (chosen.shortcut_pads[3] != offered.shortcut_pads[3])
        s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = c.fast_forward_toggle_pad;
    if (chosen.fast_forward_speed != offered.fast_forward_speed)
        s.has_fast_forward_speed = true, s.fast_forward_speed = c.fast_forward_speed;
    if (chosen.fast_forward_toggle != offered.fast_forward_toggle)
        s.has_fast_forward_mode = true, s.fast_forward_mode = c.fast_forward_mode;
    if (chosen.skip_fmv != offered.skip_fmv)
        s.has_auto_skip_fmv = true, s.auto_skip_fmv = c.auto_skip_fmv;
    if (chosen.rewind_enabled != offered.rewind_enabled)
        s.has_rewind_enabled = true, s.rewind_enabled = c.rewind_enabled;
    if (chosen.rewind_depth != offered.rewind_depth)
        s.has_rewind_depth = true, s.rewind_depth = c.rewind_depth;
    if (chosen.rewind_interval != offered.rewind_interval)
        s.has_rewind_interval = true, s.rewind_interval = c.rewind_interval;
    // The has_ flag is copied along with the path, so clearing the BIOS in the window also removes
    // it from the file.
    if (!same(chosen.bios_path, offered.bios_path))
        s.has_bios_path = c.has_bios_path, s.bios_path = c.bios_path;
    if (chosen.memcard_enabled[0] != offered.memcard_enabled[0])
        s.has_enable1 = true, s.enable1 = c.enable1;
    if (chosen.memcard_enabled[1] != offered.memcard_enabled[1])
        s.has_enable2 = true, s.enable2 = c.enable2;
    if (!same(chosen.memcard_path[0], offered.memcard_path[0]))
        s.has_card1 = c.has_card1, s.card1 = c.card1;
    if (!same(chosen.memcard_path[1], offered.memcard_path[1]))
        s.has_card2 = c.has_card2, s.card2 = c.card2;
    if (chosen.multitap != offered.multitap)
        s.has_multitap = true, s.multitap = c.multitap;
    if (chosen.language != offered.language)
        s.has_language = true, s.language = c.language;
    // Two launcher fields make up one device setting, so swapping one named controller for another
    // counts as a change although the source stays 2.
    if (chosen.player_source[0] != offered.player_source[0] || !same(chosen.pad_guid[0], offered.pad_guid[0]))
        s.has_pad_device[0] = true, s.pad_device[0] = c.pad_device[0];
    if (chosen.pad_mode[0] != offered.pad_mode[0])
        s.has_pad_mode[0] = true, s.pad_mode[0] = c.pad_mode[0];
    if (chosen.deadzone_pct[0] != offered.deadzone_pct[0]) {
        s.has_pad_deadzone[0] = s.has_deadzone = true;
        s.pad_deadzone[0] = c.pad_deadzone[0];
        s.deadzone = c.deadzone;
    }
    // launcher_snapshot does not fill in a selected disc; run_launcher does so on play for a game
    // with at least two discs. A number changed before the window is closed is therefore not
    // saved.
    if (chosen.disc_number != offered.disc_number && c.has_disc_selected)
        s.has_disc_selected = true, s.disc_selected = c.disc_selected;
    return s;
}

// Returns true when the session should go on, which includes the cases where the launcher is not
// wanted or did not run. False means that the program ends with run.exit_code.
bool run_launcher(StartupRun& run)
{
    if (!run.launcher_runs)
        return true;
    auto v = std::make_unique<LauncherVisit>();
    // The run's values, the command line's and the environment's overrides included; only what the user
    // changes in the window is written into settings.toml.
    UserSettings snapshot = launcher_snapshot(run);
    launcher_fill_settings(run, snapshot, &v->settings);
    // Sidecar paths first: the game record points at the launcher's files beside the executable.
    yorn_tlui_set_sidecar_paths(run.argv0);
    fill_game_record(run, *v);
    std::error_code ec;
    fs::path missing_disc;
    if (run.cli.disc_path && !run.cli.disc_path->empty()) {
        const fs::path normal = normalize_disc_path_for_launch(fs::path(*run.cli.disc_path));
        if (fs::exists(normal, ec)) {
            // The run and the snapshot must both receive the disc: the window opens with the
            // run's, and the play branch keeps the snapshot's when the window reports none.
            run.run_disc_path = normal;
            snapshot.has_disc_path = true;
            snapshot.disc_path = normal;
        } else {
            std::fprintf(stderr, "kivrel: --disc %s: no such file; choose the disc in the launcher\n",
                         normal.string().c_str());
            missing_disc = normal;
        }
    }
    // A --disc that is not there is shown too, with the disc check's reason, where the disc is chosen.
    v->disc_text = missing_disc.empty() ? run.run_disc_path.string() : missing_disc.string();
    setup_checks(run, *v);
    // Copied after setup_checks, so that the BIOS path it resolved or emptied does not look like a
    // choice of the player's.
    v->offered = v->settings;
    const std::string offered_disc = v->disc_text;

    const std::string exe_dir = exe_dir_from_argv(run.argv0).string();
    const std::string title = (run.run_game_name.empty() ? std::string("PSX") : run.run_game_name) + " - Launcher";
    char out[1024] = {};
    trenlo_launcher_take_opened_settings(nullptr);
    trenlo_launcher_set_notice(run.unkept_line.c_str());
    launcher_boot_timing_mark("host:before_run_window");
    // The window edits v->settings directly and puts the path of a disc into `out`; an empty `out`
    // means that the disc it opened with stands.
    const int code = g_launcher_window(title.c_str(), &v->settings, &v->game, exe_dir.c_str(), v->disc_text.c_str(),
                                       out, sizeof out);
    // The window showed what the run cannot keep; the game's display need not say it again.
    if (code != TRENLO_LAUNCHER_NOT_RUN)
        run.unkept_toast.clear();
    // The window's own repairs of the offered values are no choice of the user's.
    trenlo_launcher_take_opened_settings(&v->offered);
    launcher_boot_timing_mark("host:after_run_window");

    switch (code) {
    case TRENLO_LAUNCHER_REGIONAL:
        overlay_worker_join();
        SDL_Quit();
        run.exit_code = KivrelV4::regional::handoff();
        return false;
    case TRENLO_LAUNCHER_CLOSED:
        // Closing still keeps what was changed in the window, but the values are not applied to a
        // session. The false argument leaves the disc in the file as it is.
        launcher_copy_back(run, v->settings, &snapshot);
        save_user_choices(run, *v, snapshot, false);
        save_shortcut_keys(v->offered, v->settings);
        std::printf("kivrel: launcher closed; exiting.\n");
        overlay_worker_join();
        SDL_Quit();
        run.exit_code = 0;
        return false;
    case TRENLO_LAUNCHER_RELAUNCH:
        std::printf("kivrel: relaunch after generate/rebuild\n");
        std::fflush(stdout);
        overlay_worker_join();
        // Hands on the disc the window reported or, when there is none, the one it was opened
        // with.
        psx_game_codegen_relaunch_or_exit(out[0] ? out : v->disc_text.c_str());
    case TRENLO_LAUNCHER_PLAY:
        break;
    default:  // not run: the session starts with the values as they were
        // Leaves before anything is copied back or saved; only a disc taken from the command line
        // is already in the run.
        return true;
    }
    // From here on only play remains. The snapshot is completed with the window's settings, the
    // disc and the disc number before it is applied.
    launcher_copy_back(run, v->settings, &snapshot);
    if (out[0]) {
        snapshot.has_disc_path = true;
        snapshot.disc_path = fs::path(out);
    }
    if (run.run_disc_roster.size() >= 2 && v->settings.disc_number > 0) {
        run.run_selected_disc = v->settings.disc_number;
        snapshot.has_disc_selected = true;
        snapshot.disc_selected = v->settings.disc_number;
    }
    g_netplay_from_lobby = false;
    // A match in the record is reported and otherwise ignored; the session starts as a local one.
    if (netplay_launch_active(v->settings))
        std::fprintf(stderr, "kivrel: the launcher handed over a netplay match, which this build cannot start; "
                             "starting without netplay\n");
    launcher_apply_play(run, snapshot);
    save_shortcut_keys(v->offered, v->settings);
    // Has to follow launcher_apply_play, which normalised snapshot.disc_path: both sides are then
    // in the same form, and picking the disc that was already offered does not count as a change.
    // Without a path in `out` the disc is not saved either.
    save_user_choices(run, *v, snapshot,
                      out[0] && snapshot.disc_path != normalize_disc_path_for_launch(fs::path(offered_disc)));
    if (snapshot.has_language)
        text_xlate_set_language(snapshot.language);
    return true;
}
