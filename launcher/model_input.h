// The controller page's model operations: each player's input source, pad mode and deadzone, player 1's
// mouse and gyro settings, and the binding capture (one input, the map-all walk over every button, an
// assist action, a hotkey or a camera key). The window feeds the key or pad control it caught back through
// launcher_model_set_captured_key / _pad; during a key capture mouse buttons 1 to 5 arrive as 513 to 517.
// Players are numbered from 0 and clamped to 0..7.
#pragma once

#include "launcher/launcher_model.h"

enum : i32 { LAUNCHER_SOURCE_NONE = 0, LAUNCHER_SOURCE_KEYBOARD = 1, LAUNCHER_SOURCE_GAMEPAD = 2 };

// The order the map-all walk visits the console's 24 inputs: d-pad, left stick, face buttons, right stick,
// shoulders, start, select, stick clicks.
extern const i32 kPsxGamepadBindOrder[24];

// Kind 0 none, 1 keyboard, 2 gamepad (clamped). A gamepad takes the device id, its name ("Gamepad" when
// none) and its GUID; the other kinds clear them.
void launcher_model_set_source(LauncherModel* model, i32 player, i32 kind, u32 device_id, const char* name,
                               const char* guid);
i32 launcher_model_cycle_player_src(LauncherModel* model, i32 player);
void launcher_model_set_pad_mode(LauncherModel* model, i32 player, i32 mode);
// Inputs the player binds: the profile's count (12 without a profile), at most 24.
i32 launcher_model_active_button_count(const LauncherModel* model, i32 player);
// Players the controller page shows, 1..8: two on this console while the multitap is off.
i32 launcher_model_visible_player_count(const LauncherModel* model);
i32 launcher_model_deadzone_delta(LauncherModel* model, i32 player, i32 delta);
void launcher_model_set_deadzone(LauncherModel* model, i32 player, i32 value);
void launcher_model_set_mouse_source(LauncherModel* model, bool on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);  // 0.01..0.5
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, i32 button, i32 value);  // negative: -1
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);      // 0.25..4
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);
// "None", "Keyboard", "Keyboard + Mouse", or the gamepad's name (its GUID, "Gamepad" when neither).
const char* launcher_model_player_src_label(const LauncherModel* model, i32 player);

// True when the game keeps its players' bindings as codes in the settings record (`player_keys`,
// `player_pads`) rather than in the binding files; the assist shortcuts always live there.
bool launcher_model_bindings_in_settings(const LauncherModel* model);
// True when the model's console profile has the id `id` ("psx", "n64", ...); false without a profile.
bool launcher_model_profile_is(const LauncherModel* model, const char* id);

// Starting a capture on an input of `config_player`. An input out of range starts nothing. They return
// the input count, except _slot, which returns the slot it started (0 also when it started nothing).
i32 launcher_model_begin_capture(LauncherModel* model, i32 input);
i32 launcher_model_begin_capture_slot(LauncherModel* model, i32 input, i32 slot);
i32 launcher_model_begin_pad_capture(LauncherModel* model, i32 input);
void launcher_model_begin_assist_capture(LauncherModel* model, i32 action, bool pad);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
// Store the caught key or pad code where the running capture points; the capture keeps running.
void launcher_model_set_captured_key(LauncherModel* model, i32 key);
void launcher_model_set_captured_pad(LauncherModel* model, i32 code);
// The code stored for pad button `button` (0..25) on an assist action: 1000 + 2^button for the action a
// single button triggers directly, else button + 1; 0 for a button outside 0..25.
i32 launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, i32 action, i32 button);
void launcher_model_reset_player_bindings(LauncherModel* model, i32 player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, i32 hotkey);  // 0..17
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, i32 action);  // 0..11
void launcher_model_cancel_camera_capture(LauncherModel* model);

// Names of the launcher's buttons (0..11), views (0..7) and hotkeys (0..17); "?" outside.
const char* launcher_button_name(i32 index);
const char* launcher_view_name(i32 index);
const char* launcher_hotkey_name(i32 index);
