// settings.toml: the user's own settings, beside the executable. They override game.toml, and the command
// line overrides them. Every key is optional: a has_ member says whether the user chose its value (the
// value beside it keeps its default while it is false), so each consumer can fall back to the game's own.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "psx_types.h"

namespace KivrelV4 {

struct UserSettings {
    static constexpr int kPlayers = 5;  // controller slots; index 0 is player 1

    bool toml_syntax_error = false;  // the file exists but could not be parsed; every other member is default
    // With it, what is wrong and where: "TOML syntax error in <path>: <the parser's text>", as game.toml's
    // errors read ("nesting deeper than 64 levels at byte N", "invalid UTF-8 at byte N", a line and column).
    std::string toml_syntax_error_text;
    // Set when something is at the path but cannot be read (not a regular file, too large, a read error):
    // "cannot read <path>: <reason>". Every other member is default then, and the path is left alone.
    std::string read_error;

    // [video]
    bool has_renderer = false;
    i32 renderer = 1;  // 0 software, 1 opengl, 2 vulkan
    bool has_window_width = false;
    i32 window_width = 1280;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;  // read so that start-up can say it is no longer used; never written
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    i32 fullscreen = 0;  // 0 windowed, 1 borderless over the display, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    i32 vsync = 1;  // 0 off (immediate), 1 on, 2 vrr, -1 adaptive
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    i32 frame_interpolation_fps = 0;  // 0: the display's rate
    // [audio]
    bool has_volume = false;
    i32 volume = 100;  // the host output volume in percent, 0..100
    // [launcher]
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    // [netplay]
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    // [video]
    bool has_aspect_ratio = false;
    i32 aspect_ratio_w = 4;
    i32 aspect_ratio_h = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    // [hotkeys]: pad hotkey codes 0..2,098,151, interpreted by the input mapping
    bool has_rewind_pad = false;
    i32 rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    i32 save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    i32 fast_forward_pad = 1528;
    bool has_fast_forward_speed = false;
    double fast_forward_speed = 4.0;  // times normal speed, 1.0..5.0 in tenths
    bool has_fast_forward_mode = false;
    bool fast_forward_mode = false;  // false "hold", true "toggle"
    bool has_fast_forward_toggle_pad = false;
    i32 fast_forward_toggle_pad = 0;
    // [rewind]: the player's own choice; rewind snaps the depth (snapshots kept) to 50, 100, 150 or 200 and
    // the interval (frames between snapshots) to 1, 4, 8, 12 or 15
    bool has_rewind_enabled = false;
    bool rewind_enabled = false;
    bool has_rewind_depth = false;
    i32 rewind_depth = 50;
    bool has_rewind_interval = false;
    i32 rewind_interval = 15;
    // [bios], [disc]: paths as read; a relative one is relative to the executable's folder
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    i32 disc_selected = 1;  // 1-based number of the disc in the roster
    // [memcard]
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;
    // [controller]
    std::array<bool, kPlayers> has_pad_device{};
    std::array<std::string, kPlayers> pad_device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, kPlayers> has_pad_mode{};
    std::array<i32, kPlayers> pad_mode{1, 1, 1, 1, 1};  // 1 analog, 2 digital
    std::array<bool, kPlayers> has_pad_deadzone{};
    std::array<i32, kPlayers> pad_deadzone{3277, 3277, 3277, 3277, 3277};  // stick units 0..32767
    bool has_deadzone = false;
    i32 deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_jogcon_force_feedback = false;
    bool jogcon_force_feedback = false;
    // [localization]
    bool has_language = false;
    std::string language = "en";
    // [tolvesk_timing]
    bool has_tolvesk_mode = false;
    std::string tolvesk_mode = "stock";  // off, easy, stock, medium, custom or permissive
    bool has_tolvesk_extra_early = false;
    i32 tolvesk_extra_early = 0;
    bool has_tolvesk_extra_late = false;
    i32 tolvesk_extra_late = 0;

    bool operator==(const UserSettings&) const = default;
};

// Reads settings.toml leniently and never fails: a missing file gives the defaults, a file that cannot be
// parsed gives the defaults with toml_syntax_error and its text set, one that cannot be read (a FIFO or a folder named
// settings.toml among them, never waited on) the defaults with read_error set, and a key of the wrong type
// or with a refused value is left out. Prints nothing.
UserSettings load_user_settings(const std::filesystem::path& path);

// The same reading of a settings text already in memory, `name` naming it in a syntax error.
UserSettings parse_user_settings_text(const std::string& text, const std::string& name);

// Writes the record. A new file (or one that cannot be read or parsed) gets the fixed layout: two comment
// lines, then each table with the keys whose has_ member is set. An existing file keeps what the user
// wrote: only the keys whose value differs from the file's are replaced, added or removed; comments,
// blank lines, order, unknown keys and the spelling of every other value stay, and a record equal to the
// file's writes nothing. Paths inside the file's folder are stored relative to it. The file is replaced
// atomically and under the lock that update_user_settings holds. Returns false, leaving the old file,
// when the file could not be written completely.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

// Reads the file, lets `change` edit the record and writes it back, all under one process-wide lock, so two
// such updates never lose each other's change. A file that cannot be parsed is left alone until the user
// saves a whole record with save_user_settings, and one that cannot be read is left alone; the result is
// then false.
bool update_user_settings(const std::filesystem::path& path, const std::function<void(UserSettings&)>& change);

// Sets one boolean key of game.toml's [controller] table in place, keeping every other line, comment and
// blank. Returns false for an empty key, for a game.toml that exists but cannot be read, and when the file
// could not be written; a missing game.toml is created with just the table.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace KivrelV4
