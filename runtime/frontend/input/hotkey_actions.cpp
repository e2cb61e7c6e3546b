/*
 * Turns key events and pad chords into host actions. Key presses arrive one event at a time and
 * are matched against the key map; pad chords are sampled, so the last sample of each is kept to
 * find the moment it goes down. Both routes share the same helpers and the fast-forward latch.
 * host_hotkeys_fast_forward_active then combines that latch with the held key or chord, and
 * host_hotkeys_reset clears the latch and the samples together.
 */
#include "frontend/input/hotkey_actions.h"

#include <SDL2/SDL.h>

#include <cstdio>

#include "frontend/input/host_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/input_state.h"
#include "frontend/input/keybinds.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/menus/host_osd.h"

u32 g_manual_turbo_latched = 0;

namespace {

// Edge detectors: the state of each chord and key at the last poll.
bool s_save_state_was = false;
bool s_rewind_was = false;
bool s_toggle_was = false;
bool s_primary_was = false;
bool s_turbo_was_down = false;

const PsxHostActions& host() { return psx_host_actions(); }

// An empty slot counts as unlimited speed, which the toast shows as "max".
double fast_forward_multiplier() { return host().fast_forward_multiplier ? host().fast_forward_multiplier() : -1.0; }

// "Fast forward: 2.5x", "Fast forward: max", with " (locked)" for the latch.
void fast_forward_toast(bool locked)
{
    const double m = fast_forward_multiplier();
    const char* suffix = locked ? " (locked)" : "";
    char text[40];
    if (m < 0)
        std::snprintf(text, sizeof text, "Fast forward: max%s", suffix);
    else
        std::snprintf(text, sizeof text, "Fast forward: %.1fx%s", m, suffix);
    host_action_toast(text, 900);
}

void flip_fast_forward_latch()
{
    g_manual_turbo_latched = g_manual_turbo_latched ? 0 : 1;
    if (g_manual_turbo_latched)
        fast_forward_toast(true);
    else
        host_action_toast("Fast forward: off", 900);
}

// The menu's own state decides the direction, so the same key or chord opens and closes it.
void toggle_save_state_menu(i32 open_key)
{
    if (!host().savestate_menu_set_open)
        return;
    if (host_action_savestate_menu_is_open()) {
        host().savestate_menu_set_open(0, 0);
        host_action_toast("Save states closed", 800);
    } else {
        host().savestate_menu_set_open(1, open_key);
    }
}

void rewind_toggle()
{
    psx_local_mouse_reset();
    if (host().rewind_toggle)
        host().rewind_toggle();
}

void disc_cycle()
{
    // An empty slot is treated like a failed change, so the player still gets a message.
    const int result = host().disc_cycle ? host().disc_cycle() : -1;
    host_action_toast(result == 0 ? "CD reinsert" : "Disc changes are unavailable in this game mode.", 1500);
}

void volume(int delta) { host_volume_adjust(delta); }

// Without focus a held key does not count. host_keymap_down compares modifiers exactly, so with
// Turbo on plain Tab, holding Shift as well stops it.
bool turbo_key_held(bool keys_focused)
{
    if (!keys_focused)
        return false;
    u8 keys[PSX_INPUT_KEY_COUNT];
    psx_keybinds_host_keys(psx_input_keyboard_state(), keys);
    return host_keymap_down(HOST_KEY_TURBO, keys, psx_input_modifiers());
}

}  // namespace

// Answers true only when the game menu opened; every other action leaves the event unconsumed. The
// chain runs at most one action per press, in the order written, so where two actions share a key
// the earlier one wins.
bool host_hotkeys_key_down(i32 key, i32 scancode, u32 modifiers, bool repeat)
{
    const bool rewind_open = host_action_rewind_is_open() != 0;
    const bool menu_open = host_action_savestate_menu_is_open() != 0;
    // When the slot is empty or the menu declines, the press goes on to the actions below.
    if (!repeat && host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, key, scancode, modifiers) && !menu_open &&
        !rewind_open && host().open_game_menu && host().open_game_menu() != 0)
        return true;

    // A fixed shortcut outside the key map. Either Ctrl key will do and other modifiers are
    // ignored, but Rewind or SaveStateMenu bound to the same chord is tested first.
    const bool ctrl_c = key == 'c' && (modifiers & HOST_MOD_CTRL);
    if (repeat) {
        // Held keys repeat only the disc change and the volume.
        if (ctrl_c)
            disc_cycle();
    } else if (host_keymap_match_event(HOST_KEY_REWIND, key, scancode, modifiers)) {
        rewind_toggle();
    } else if (host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, key, scancode, modifiers)) {
        psx_local_mouse_reset();
        psx_local_mouse_reset();
        // The save-state menu cannot be opened or closed by key while rewind is open.
        if (!host_action_rewind_is_open())
            toggle_save_state_menu(key);
    } else if (ctrl_c) {
        disc_cycle();
    } else if (host_keymap_match_event(HOST_KEY_TURBO_TOGGLE, key, scancode, modifiers)) {
        flip_fast_forward_latch();
    } else if (host_keymap_match_event(HOST_KEY_CAPTURE_MARK, key, scancode, modifiers)) {
        host_action_toast("Capture mark needs a debug-tools build", 2000);
    } else if (host_keymap_match_event(HOST_KEY_DISPLAY_PERF, key, scancode, modifiers)) {
        if (host().fps_telemetry_toggle)
            host().fps_telemetry_toggle();
    } else if (host_keymap_match_event(HOST_KEY_SCANLINES, key, scancode, modifiers)) {
        if (host().scanlines_toggle) {
            char text[48];
            std::snprintf(text, sizeof text, "Scanlines %s", host().scanlines_toggle() ? "on" : "off");
            host_action_toast(text, 1200);
        }
    }

    // Volume stands outside the chain so that key repeat keeps moving it; host_volume_set clamps,
    // so 98 + 5 ends at 100.
    if (host_keymap_match_event(HOST_KEY_VOLUME_UP, key, scancode, modifiers))
        volume(+5);
    if (host_keymap_match_event(HOST_KEY_VOLUME_DOWN, key, scancode, modifiers))
        volume(-5);

    // Repeats are ignored, or a held key would flip the window back and forth.
    if (!repeat && host_keymap_match_event(HOST_KEY_FULLSCREEN, key, scancode, modifiers) && host().fullscreen_toggle) {
        const int result = host().fullscreen_toggle();
        host_action_toast(result < 0 ? "Fullscreen change failed" : result ? "Fullscreen" : "Windowed", 1500);
    }
    return false;
}

bool host_hotkeys_handle_event(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN)
        return false;
    return host_hotkeys_key_down(event.key.keysym.sym, event.key.keysym.scancode, event.key.keysym.mod,
                                 event.key.repeat != 0);
}

void host_hotkeys_poll_pad(bool keys_focused)
{
    const bool save_state =
        hotkey_shortcut_down(HOTKEY_PAD_SAVE_STATE_MENU, input_settings().hotkey_pad_save_state_menu);
    // On the pad, chords act only while rewind is closed, so this route opens rewind but does not
    // close it.
    if (save_state && !s_save_state_was && !host_action_rewind_is_open()) {
        psx_local_mouse_reset();
        if (!host_action_rewind_is_open())
            toggle_save_state_menu(0);
    }
    // Stored even when rewind blocked the action, so a chord held throughout does not fire once
    // rewind closes.
    s_save_state_was = save_state;

    const bool rewind = hotkey_shortcut_down(HOTKEY_PAD_REWIND, input_settings().hotkey_pad_rewind);
    if (rewind && !s_rewind_was && !host_action_rewind_is_open())
        rewind_toggle();
    s_rewind_was = rewind;

    const bool toggle =
        hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD_TOGGLE, input_settings().hotkey_pad_fast_forward_toggle);
    const bool primary = turbo_key_held(keys_focused) ||
                         hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, input_settings().hotkey_pad_fast_forward);
    // The toggle chord takes precedence. If both went down in one poll, two flips would cancel out
    // and leave the latch as it was.
    if (input_settings().fast_forward_toggle_mode && primary && !s_primary_was && !toggle)
        flip_fast_forward_latch();
    if (toggle && !s_toggle_was)
        flip_fast_forward_latch();
    // Tracked outside toggle mode too, so switching the mode on with the key held is not taken for
    // a press.
    s_primary_was = primary;
    s_toggle_was = toggle;
}

bool host_hotkeys_fast_forward_active(bool keys_focused)
{
    const bool held = !input_settings().fast_forward_toggle_mode &&
                      (turbo_key_held(keys_focused) ||
                       hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, input_settings().hotkey_pad_fast_forward));
    // The latch counts in either mode; only the held key depends on the setting.
    const bool active = g_manual_turbo_latched || held;
    if (!active) {
        s_turbo_was_down = false;
        return false;
    }
    // A latched start has already shown its "(locked)" toast in flip_fast_forward_latch.
    if (!s_turbo_was_down && !g_manual_turbo_latched)
        fast_forward_toast(false);
    s_turbo_was_down = true;
    return true;
}

void host_hotkeys_reset()
{
    s_save_state_was = s_rewind_was = s_toggle_was = s_primary_was = s_turbo_was_down = false;
    g_manual_turbo_latched = 0;
}
