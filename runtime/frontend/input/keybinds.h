// Keyboard and mouse-button bindings of the emulated pads (keybinds.ini beside the executable).
//
// Up to five players, each with a primary and an alternate binding per pad input. A binding is a control
// code: 0 unbound, 1..511 a scancode (an index into the keyboard state), 512 never pressed, 513..517 the
// mouse buttons 1..5 (left, middle, right, X1, X2). Players are numbered 1..5; rows 0..23 are the pad
// inputs in the order of psx_keybinds_button_name.
#pragma once

#include <string>

#include "psx_types.h"

constexpr int PSX_KEYBINDS_PLAYERS = 5;
constexpr int PSX_KEYBINDS_ROWS = 24;
constexpr u32 PSX_CONTROL_NEVER = 512;
constexpr u32 PSX_CONTROL_MOUSE1 = 513;  // .. 517 for mouse button 5
constexpr u32 PSX_CONTROL_CODES = 518;   // codes 0..517

// Reads keybinds.ini from the executable's folder, or writes it from the current bindings when it is
// missing. psx_keybinds_init_file does the same for any path.
void psx_keybinds_init(const char* argv0);
void psx_keybinds_init_file(const std::string& path);
// Writes the bindings to the file of the last init ("keybinds.ini" in the current folder before any).
// False when it could not be written.
bool psx_keybinds_save();
const std::string& psx_keybinds_path();

// Every player's primary codes: [player - 1][row].
const u32 (*psx_keybinds_get())[PSX_KEYBINDS_ROWS];
int psx_keybinds_button_count();
const char* psx_keybinds_button_name(u32 row);   // "?" above 23
const char* psx_keybinds_button_label(u32 row);  // "?" above 23

// Getters answer 0 and setters do nothing for a bad player or row. A non-zero code that is set is first
// unbound from every other slot of the player, so a code is bound at most once per player.
u32 psx_keybinds_get_button(int player, u32 row);
void psx_keybinds_set_button(int player, u32 row, u32 code);
u32 psx_keybinds_get_button_alt(int player, u32 row);
void psx_keybinds_set_button_alt(int player, u32 row, u32 code);
void psx_keybinds_reset_player(int player);  // primaries to the defaults, alternates unbound

// Session overrides: while set, only these codes count for the player. 0 for a bad player or no codes.
int psx_keybinds_set_session_player(int player, const u32 codes[PSX_KEYBINDS_ROWS]);
void psx_keybinds_clear_session_players();

// A suppressed control is taken from the player's bindings until it is seen released.
void psx_keybinds_suppress_control(int player, u32 code);
void psx_keybinds_release_control(int player, u32 code);
bool psx_keybinds_control_suppressed(int player, u32 code);

// Queries over a keyboard state (512 bytes, see input_state.h) and the held mouse buttons.
u16 psx_keybinds_pad_word(const u8* keys, int player);            // active low; 0xFFFF without keys
void psx_keybinds_sticks(const u8* keys, int player, u8 out[4]);  // writes only held directions
bool psx_keybinds_dpad_active(const u8* keys, int player);
// The keyboard state without the keys suppressed for player 1 (all zero without keys).
void psx_keybinds_host_keys(const u8* keys, u8 out[512]);

// Control code of a key name (SDL's names, then the aliases of the file format); 0 when unknown.
u32 name_to_scancode(const char* name);
