// What the program's entry knows about this run, phase after phase: the command line, then game.toml,
// then settings.toml and the environment, then the session's disc and mods. The session build reads it.
// One record lives in main for the whole run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "startup/command_line.h"
#include "startup/overlay_worker.h"

struct StartupRun {
    int exit_code = 0;
    const char* argv0 = nullptr;
    int argc = 0;  // the program's own arguments, for a relaunch
    char** argv = nullptr;
    StartupCommandLine cli;              // run_bios_path and run_bios_from_user live here too
    std::string game_config_path;        // the chosen game.toml; empty when there is none
    std::filesystem::path project_root;  // of that game.toml

    // From game.toml ([game], [audio], [runtime], [controller], [localization]).
    std::string run_game_name, run_game_id, run_game_region;
    i32 run_players = 1;
    bool run_multitap = true;
    bool run_disc_crc_known = false;
    u32 run_disc_crc = 0;
    i32 run_audio_buffer_ms = 180;
    std::vector<std::filesystem::path> run_disc_roster;
    i32 run_selected_disc = 1;  // 1-based
    std::filesystem::path run_disc_path;
    std::filesystem::path run_writable_dir;
    std::string run_window_title = "Kelvarion";
    std::string run_language = "en";
    std::vector<KivrelV4::RuntimeConfig::LanguageOption> run_language_list;
    std::string run_disc_speed;
    u32 run_instant_max_per_frame = 0;
    u16 run_debug_port = 0;  // [runtime] debug_port: the debug server's port, 0 for no server
    std::vector<KivrelV4::RuntimeConfig::WarmCdRoute> run_warm_cd_routes;
    std::string run_p1_device = "keyboard";
    i32 run_p1_mode = 1;  // 1 analog, 2 digital
    i32 run_global_deadzone = -1;
    i32 run_p1_deadzone = 3277;
    bool run_lock_mode = false, run_lock_device = false;
    bool run_multitap_analog = true;
    u32 run_entry_pc = 0, run_load_address = 0;
    u32 run_text_size = 0;  // game.toml's text size; 0 without a game.toml
    std::string run_program_file;
    bool run_fast_boot = false, run_bios_hle = false, run_keep_intro = false;
    bool run_overlay_cache = false;
    OverlayWorkerSettings overlay_worker;  // filled only when run_overlay_cache is on
    i32 title_p1_mode = 1;                 // the game's own player-1 mode, which a locked mode returns to

    // From settings.toml and the launcher.
    std::filesystem::path run_card1_path, run_card2_path;
    bool run_card1_enabled = true, run_card2_enabled = true;
    bool launcher_player_name_present = false;
    std::string launcher_player_name;
    bool run_skip_launcher = false;
    bool settings_named_renderer = false;  // settings.toml chose the renderer: the launcher may offer software
    bool run_multitap_analog_locked = false;
    i32 run_p1_gamepad_slot = 0;  // 1-based, 0 automatic
    bool launcher_runs = false;
    std::filesystem::path launcher_bios_path;  // the BIOS the launcher starts from; empty for none

    // Where this run keeps what it writes back (platform/kept_files.h).
    std::filesystem::path settings_path;  // the settings.toml read at the start and written back
    bool settings_kept = true;            // its folder takes files; else nothing tries to write it
    // What the run cannot keep, said once: the line (without "kivrel: "), which the launcher shows, and the
    // short form the on-screen display shows at the session's start unless a launcher window showed the
    // line (which empties it); both empty when everything is kept.
    std::string unkept_line, unkept_toast;
};
