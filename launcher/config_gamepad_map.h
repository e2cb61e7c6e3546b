// The snes profile's gamepad layout in config.ini: section "GamepadMap" holds twelve pad sources for
// player 1 ("Controls") and player 2 ("ControlsP2"); "Controller.<guid>" sections hold each pad's profile
// (its sources, deadzone and name). A source is a word of the pad ("A", "B", "X", "Y", "Back", "Guide",
// "Start", "L3", "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "L2", "R2"); empty is
// unbound. The file is the glue's config.ini; every write goes through launcher_ini_kv_write, so its other
// lines are kept. Operations on the model take players 1 and 2 and do nothing for another profile.
#pragma once

#include <string>

#include "launcher/launcher_model.h"

struct LauncherPadInfo;

inline constexpr int k_snes_pad_sources = 12;
typedef char SnesPadSource[48];

// Launcher button i (up, down, left, right, A, B, X, Y, L, R, start, select) to its list position.
extern const i32 kSnesUiToGamepadConfig[k_snes_pad_sources];

// The list of `player0` (from 0) in `text`: the defaults, then the first matching line's items.
void snes_gamepad_parse_order(const std::string& text, i32 player0, SnesPadSource* out);
// The value of `key` in section "Controller.<guid>" of `text`; empty when none.
std::string snes_profile_find(const std::string& text, const char* guid, const char* key);
// "A, B, ..." as written into the file.
std::string snes_gamepad_join(const SnesPadSource* sources);

void snes_gamepad_read_config_order(i32 player0, SnesPadSource* out);
bool snes_gamepad_write_config_order(i32 player0, const SnesPadSource* sources);
bool snes_gamepad_reset_player(i32 player0);
void snes_gamepad_read_controls(i32 player0, SnesPadSource* out);  // in the launcher's button order
void snes_gamepad_label(const char* source, char* out, i32 cap);
i32 snes_profile_get(const char* guid, const char* key, char* out, i32 cap);

void launcher_binds_apply_snes_pad_profile(LauncherModel* model, i32 player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, i32 player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, i32 player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, i32 player);
i32 launcher_binds_snes_profile_exists(const LauncherModel* model, i32 player);
// Gives players 1 and 2 connected pads and their profiles' names; the window calls it every pass.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherPadInfo* pads, i32 pad_count);
// Binds launcher button `input` of `player`: kind 0 clears, 1 is SDL pad button `code` (0..14), 2 the
// left or right trigger (axis 4 or 5) with a direction of 0 or more. False when nothing changed.
bool snes_gamepad_bind(LauncherModel* model, i32 player, i32 input, i32 kind, i32 code, i32 direction);
// The pad labels of `player` from the file.
void snes_gamepad_fill_labels(LauncherModel* model, i32 player);
