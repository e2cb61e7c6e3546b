// State of the program's entry that its phases share: set once on the main thread by the command line,
// game.toml and the settings, then read by the session build. Every value here has its starting value
// from static initialisation (entry_defaults.cpp).
#pragma once

#include <string>
#include <unordered_map>

#include "config/active_files.h"
#include "config/disc_expectations.h"
#include "disc/disc_identity.h"
#include "netplay/netplay_entry.h"
#include "psx_types.h"
#include "startup/session.h"

// The process's arguments; a relaunch after a setting that needs a restart reuses them.
extern int g_main_argc;
extern char** g_main_argv;

// A window that is never shown (--hidden-window, PSX_HIDDEN_WINDOW). With it, or with a headless run (no window
// at all: --headless, --headless-opengl, PSX_HEADLESS; the session record's `headless`), no message box is
// shown: notices reach standard error only.
extern bool g_hidden_window;

// Used in the titles of the file pickers; the game's name once game.toml gives one.
extern std::string s_picker_game_name;
// Where the BIOS image that ships with the game lies, relative to the executable folder.
extern std::string s_bundled_bios_rel;
// The executable folder in UTF-8, noted by the BIOS resolution for its helpers.
extern std::string s_bios_exe_dir;
// game.toml's [runtime] videdozu: the game may run on the BIOS image that ships with it.
extern bool s_videdozu_allowed;

// The program's argument zero, from which the launcher's checks find the executable folder.
extern std::string g_lnch_argv0;
// This executable can rebuild itself with another BIOS compiled in.
extern bool g_lnch_can_regen;
// settings.toml beside the executable, as the launcher reads and writes it (the in-game menu's copy of the
// path is g_overlay_settings_path, config/active_files.h).
extern std::string g_lnch_settings_path;
extern std::string g_lnch_lobby_url;

// game.toml's [widescreen] auto_ui_size is "proportional": the per-session mod activation hands it to
// the GPU again.
extern i32 g_ws_auto_ui_proportional_cfg;
