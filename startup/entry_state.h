// State of the program's entry that its phases share: set once on the main thread by the command line,
// game.toml and the settings, then read by the session build. Every value here has its starting value
// from static initialisation (entry_defaults.cpp).
#pragma once

#include <string>
#include <unordered_map>

#include "disc/disc_identity.h"
#include "frontend/present/host_video.h"
#include "psx_types.h"

// The process's arguments; a relaunch after a setting that needs a restart reuses them.
extern int g_main_argc;
extern char** g_main_argv;

// A window that is never shown (--hidden-window, PSX_HIDDEN_WINDOW). With it, or with g_headless (no
// window at all: --headless, --headless-opengl, PSX_HEADLESS; frontend/present/host_video.h), no message box is
// shown: notices reach standard error only.
extern bool g_hidden_window;

// The game.toml this run uses; null when there is none.
extern const char* g_active_config_path;

// Used in the titles of the file pickers; the game's name once game.toml gives one.
extern std::string s_picker_game_name;
// Where the BIOS image that ships with the game lies, relative to the executable folder.
extern std::string s_bundled_bios_rel;
// The executable folder in UTF-8, noted by the BIOS resolution for its helpers.
extern std::string s_bios_exe_dir;
// game.toml's [runtime] videdozu: the game may run on the BIOS image that ships with it.
extern bool s_videdozu_allowed;

// Per-disc expectations from game.toml, keyed by a disc image's upper-cased file stem: the boot serial,
// and the disc fingerprint a netplay session requires.
extern std::unordered_map<std::string, std::string> g_disc_serials;
extern std::unordered_map<std::string, std::string> g_disc_netplay_fps;
extern KivrelV4::NetplayDiscExpect g_netplay_disc_expect;
// game.toml's [netplay] local viewport: 1 for "vertical_split"; the aspect 1 "16:9", 2 "21:9", 3 "adaptive",
// 4 "fixed", 0 none; 1 when its renderer is "projection".
extern i32 g_netplay_local_viewport;
extern i32 g_netplay_local_viewport_aspect;
extern i32 g_netplay_local_viewport_projection;
// Mods take part in netplay content negotiation (game.toml, or a title netplay profile with a settings
// package).
extern bool g_netplay_content_negotiation;

// The program's argument zero, from which the launcher's checks find the executable folder.
extern std::string g_lnch_argv0;
// What the launcher and the disc checks expect of the disc: the game id and the image CRC-32.
extern std::string g_lnch_expected_serial;
extern u32 g_lnch_expected_crc;
extern bool g_lnch_has_crc;
// This executable can rebuild itself with another BIOS compiled in.
extern bool g_lnch_can_regen;
// settings.toml beside the executable, as the launcher and the in-game overlay read and write it.
extern std::string g_lnch_settings_path;
extern std::string g_overlay_settings_path;
extern std::string g_lnch_lobby_url;

// The netplay match came from the launcher's lobby (the lobby route ends its session).
extern bool g_netplay_from_lobby;

// game.toml's [widescreen] auto_ui_size is "proportional": the per-session mod activation hands it to
// the GPU again.
extern i32 g_ws_auto_ui_proportional_cfg;
