// The player's input settings in force: the gamepads' dead zones, the gamepad shortcuts, the fast-forward
// key's mode and speed, the late pad sample, the wheel's force feedback and the pad count. Start-up sets them from input.ini, game.toml,
// settings.toml, the launcher and the PSX_* variables before the session starts; the input room and the pump
// read them as the game runs. The input room owns the one record; each member keeps the value's established
// name less the g_ that marks a global, and the initialisers are what a run without any of those files uses.
#pragma once

#include "psx_types.h"

struct InputSettings {
    // The dead zone of gamepads whose player has none of their own, and the smallest deflection that a
    // stick outside the dead zone reports: stick units, 0..32767.
    int controller_deadzone = 3277;
    int controller_anti_deadzone = 0;
    // The gamepad shortcuts' codes (hotkeys.h): rewind Back + Right Stick, the save-state menu Back + Right
    // Shoulder, fast forward Back + Left Shoulder, the fast-forward toggle none.
    i32 hotkey_pad_rewind = 1272;
    i32 hotkey_pad_save_state_menu = 2040;
    i32 hotkey_pad_fast_forward = 1528;
    i32 hotkey_pad_fast_forward_toggle = 0;
    i32 fast_forward_toggle_mode = 0;      // the fast-forward key latches instead of being held
    double fast_forward_preference = 4.0;  // the fast-forward speed, a multiple of the game's
    i32 low_latency_input = 0;             // re-sample the pads after the pacer's sleep
    // 1: a wheel's force feedback is on; the invert switch reverses the constant force.
    u8 jogcon_ffb = 0;
    u8 jogcon_ffb_invert = 0;
    int offline_pad_count = 0;  // the local pads of an offline session; start-up sets it to 1
};

// The record in force.
InputSettings& input_settings();
