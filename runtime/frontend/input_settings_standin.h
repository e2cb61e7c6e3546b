// The input mapping's settings as the start-up sets them: pad hotkeys, fast forward, JogCon force
// feedback, dead zones, the offline pad count, the mods' controller claims and the default controller map.
// Stand-in until the input mapping lands: plain values that nothing reads yet.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "psx_types.h"

// Pad hotkey codes: 0 none, 1..26 a button with the modifier, 100..111 a stick direction, 1000 + a
// button mask a chord.
extern i32 g_hotkey_pad_rewind;
extern i32 g_hotkey_pad_save_state_menu;
extern i32 g_hotkey_pad_fast_forward;
extern i32 g_hotkey_pad_fast_forward_toggle;
extern float g_fast_forward_preference;  // times normal speed, 1.0..5.0
extern bool g_fast_forward_toggle_mode;  // true toggle, false hold

extern int g_jogcon_ffb;
extern int g_jogcon_ffb_invert;
extern int controller_deadzone;       // 0..32767
extern int controller_anti_deadzone;  // 0..32767
extern int g_offline_pad_count;

// What the selected mods claim of the controller, reset at every session start.
extern int g_mod_controller_mode_override;  // -1 none, else the pad mode a mod forces
extern int g_direct_shortcut_allowed;
extern u32 g_p1_claimed_buttons;

// One PS1 input of a controller map: its bit in the button word, its name, the host sources that press
// it, and the d-pad bit that a left-stick direction also presses.
struct PsxButtonMap {
    u16 psx_mask;
    const char* name;
    std::vector<std::string> sources;
    u16 dpad_mask;
};
// The default map; every source list is empty until the controller configuration is read.
extern std::array<PsxButtonMap, 24> controller_map;

// The player table; entry 0 is player 1.
struct PsxPlayerSlot {
    int kind;          // 0 none, 1 keyboard, 2 gamepad
    char name[40];     // a chosen gamepad's name; empty for the automatic choice
    int mode;          // 1 analog, 2 digital
    int deadzone;      // 0..32767
    int gamepad_index; // -1 automatic
};
constexpr int kPsxPlayers = 5;
extern PsxPlayerSlot g_players[kPsxPlayers];

// input.ini beside the executable; binding the players to the connected gamepads; releasing one.
void load_input_config(const char* argv0);
void refresh_player_devices();
void close_player(int player);
// The pad mode the serial port should see: digital behind a multitap without analog.
int effective_player_mode_for_sio(int player);
int dev_any_input_enabled();
// config.ini, the host key map (null: the defaults).
void host_keymap_load(const char* path);
void psx_local_mouse_clear();
void psx_keybinds_clear_session_players();
