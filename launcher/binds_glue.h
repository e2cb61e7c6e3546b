// The one entry the launcher window uses for key and pad bindings: each request goes to the binding store
// of the active console profile, and the model's labels (what the controller page shows for every input)
// follow the files. The console's own profile ("psx") keeps its keys in keybinds.ini and its pads in the
// input.ini beside it. Beside the key file the other profiles keep theirs (binds_stores.h): "nes" in the
// key file, "n64" in input.cfg, "genesis" in settings.ini, "gb" and "gbc" in runtime_prefs.ini; "snes"
// and every other profile share the two-player keybinds.ini, and "snes" keeps its pads in config.ini
// (config_gamepad_map.h). Inputs or players a store does not hold change nothing and read "(unbound)".
// Hotkeys live in config.ini, section "KeyMap". Players are numbered
// from 1 unless noted. After every change `binds_write_failed` of the model says whether the files could
// be written. Launcher UI thread only.
#pragma once

#include <string>

#include "launcher/launcher_model.h"

struct LauncherPadInfo;

// The game's config.ini ("config.ini" when empty) and the profile's key file ("keybinds.ini" when empty).
extern std::string g_launcher_config_path;
extern std::string g_launcher_keybinds_path;

extern const char* const kHotkeyKey[18];

// True when the model's console profile has binding stores here.
bool launcher_binds_offered(const LauncherModel* model);
// The file the console's pad bindings live in: "input.ini" beside the key file.
std::string launcher_binds_psx_input_ini_path();

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* model);
void reload_player_display(LauncherModel* model, i32 player);
void launcher_binds_set_button(LauncherModel* model, i32 player, i32 input, i32 scancode);
void launcher_binds_set_button_slot(LauncherModel* model, i32 player, i32 input, i32 slot, i32 scancode);
// Kind 1: SDL gamepad button `code`; kind 2: axis `code`, direction by the sign; 0 clears.
void launcher_binds_set_pad_button(LauncherModel* model, i32 player, i32 input, i32 kind, i32 code, i32 direction);
void launcher_binds_reset_player(LauncherModel* model, i32 player);
// Camera key 0..11 of a mod's camera controls to a scancode (0 unbinds), in the "nes" key file and its label;
// nothing on other profiles or while the game keeps those settings itself.
void launcher_binds_set_camera(LauncherModel* model, i32 action, i32 scancode);
// True when the profile's key file holds mouse buttons (513..517) as well as keys: "psx" and "nes".
bool launcher_binds_holds_mouse(const LauncherModel* model);
// The light gun's two flags, kept in the key file; `binds_write_failed` says whether they were written.
void launcher_binds_set_zapper(LauncherModel* model, bool mouse, bool crosshair);
// Hotkey 0..17 to an SDL key code with its SDL modifier bits; key 0 unbinds ("None").
void launcher_binds_set_hotkey(LauncherModel* model, i32 hotkey, i32 keycode, u16 modifiers);
// "(unbound)" for 0, "Mouse1".."Mouse5" for 513..517, else SDL's name of the scancode.
std::string scancode_label(i32 scancode);

// The gamepad profiles of players (pad_profiles.cpp).
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherPadInfo* pads, i32 pad_count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, i32 player0);  // player from 0
void launcher_binds_save_psx_gamepad(LauncherModel* model, i32 player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, i32 player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, i32 player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, i32 player);
// Writes every gamepad player's profile before the game starts, giving pads to players that have none.
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherPadInfo* pads, i32 pad_count);
i32 launcher_binds_psx_known_count();
i32 launcher_binds_psx_known_at(i32 index, char* guid_out, i32 guid_cap, char* name_out, i32 name_cap);
i32 launcher_binds_psx_name_is_custom(const char* guid);
// 1 when another of the 8 players (from 0) holds the non-empty `guid` as its gamepad.
i32 psx_guid_claimed_by_other(const LauncherModel* model, i32 player0, const char* guid);
// The name shown for a pad without one: "Controller", "Controller <guid>" or "Controller …<last 8>".
std::string launcher_binds_fallback_pad_name(const char* guid);
