// The host's own shortcuts: the [KeyMap] section of config.ini (up to four key bindings per action,
// built-in defaults for every action the file does not set) and the gamepad chords of the host.
//
// Key codes, scancodes and modifier masks are SDL's (the same values in SDL2 and SDL3). Modifiers match
// by group: Ctrl (0x00C0, either key), Alt (0x0300), Shift (0x0003); the groups of an event must equal
// those of the binding, and other modifier bits take no part.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "psx_types.h"

enum : u32 {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SCANLINES = 7,
    HOST_KEY_TURBO_TOGGLE = 8,
    HOST_KEY_CAPTURE_MARK = 9,
    HOST_KEY_OPEN_LAUNCHER = 10,
    HOST_KEY_ACTIONS = 11,
};

constexpr u32 HOST_MOD_SHIFT = 0x0003, HOST_MOD_CTRL = 0x00C0, HOST_MOD_ALT = 0x0300;
constexpr int HOST_KEY_MAX_BINDINGS = 4;

struct HostKeyBinding {
    i32 key;
    i32 scancode;  // 0 when the key's name has none
    i32 modifiers;
    bool operator==(const HostKeyBinding&) const = default;
};

struct HostKeyAction {
    HostKeyBinding bindings[HOST_KEY_MAX_BINDINGS];
    i32 count;
    i32 cleared;  // the file set the action to no binding at all: no defaults
};

// config.ini beside the executable when that is a regular file, else "config.ini" in the current folder
// when that is one, else an empty path.
std::filesystem::path host_keymap_config_path(const char* argv0);
// Clears every action, reads [KeyMap] from `path` (null or unreadable: nothing), applies the defaults.
void host_keymap_load(const char* path);
// Writes the actions as the [KeyMap] section of `path`, keeping every other line of the file; the file
// is replaced atomically. False with the reason in `error` when it cannot be written.
bool host_keymap_save(const char* path, std::string* error = nullptr);
const HostKeyAction* host_keymap_actions();        // HOST_KEY_ACTIONS entries
const char* host_keymap_action_name(u32 action);   // its key in [KeyMap]
const char* host_keymap_action_words(u32 action);  // what it does, for the player
// A binding as a player reads it: "Alt+RETURN", "Ctrl+F", "F8".
std::string host_keymap_binding_label(const HostKeyBinding& binding);

bool host_keymap_match_event(u32 action, i32 key, i32 scancode, u32 modifiers);
bool host_keymap_match(u32 action, i32 key, u32 modifiers);
bool host_keymap_down(u32 action, const u8 keys[512], u32 modifiers);
// A hint such as "Alt+RETURN" for the action's first binding; with no buffer or size 0, "".
char* host_keymap_label(u32 action, char* buf, size_t size);
bool ieq(const char* text, const char* name);

// Gamepad shortcuts: 0 rewind, 1 save-state menu, 2 fast forward, 3 fast-forward toggle. Codes: 1..26
// Back plus button code - 1; 100..111 Back plus axis (code - 100) / 2 pushed past 16000 (odd +, even -);
// 1000 + mask every button of the mask (one button alone also needs Back unless the shortcut is direct);
// anything else never.
enum : int {
    HOTKEY_PAD_REWIND = 0,
    HOTKEY_PAD_SAVE_STATE_MENU,
    HOTKEY_PAD_FAST_FORWARD,
    HOTKEY_PAD_FAST_FORWARD_TOGGLE
};
// The codes in force are the input settings' (input_settings.h).
// Bit n: shortcut n may fire from a single button without Back (set by mods).
extern u32 g_direct_shortcut_allowed;
// Player 1's gamepad buttons that direct shortcuts take from the game (bit n = SDL button n).
extern u32 g_p1_claim_latched;
extern u32 g_p1_claimed_buttons;

bool hotkey_shortcut_direct(int shortcut);
// A new session's mods start without direct shortcuts: none allowed, no button claimed.
void hotkey_forget_direct_shortcuts();
// False when player 1 has no gamepad.
bool hotkey_shortcut_down(int shortcut, int code);
// Once per VBlank before the pads are read: the single buttons of direct shortcuts are claimed, and a
// claimed button stays claimed until it is released.
void hotkey_update_claimed_buttons();
