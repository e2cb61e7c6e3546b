// The save-state menu's confirm action, the input guard after a load, and the rewind browser's controls.
#include "frontend/states/savestate_menu.h"

#include <SDL.h>

#include <cstdio>

#include "frontend/input/host_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_config.h"
#include "frontend/input/input_state.h"
#include "frontend/input/keybinds.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/input/player_devices.h"
#include "frontend/menus/host_osd.h"
#include "frontend/pump/host_ticks.h"
#include "frontend/pump/pause_loops.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "mods/mod_hooks.h"
#include "netplay/netplay.h"

namespace {

// Turns a confirmed menu choice into a save or load request, and keeps the key that confirmed a
// load from also reaching the game. A load arms two deadlines in shared globals;
// savestate_input_guard_active reads them on each poll and clears them once the keys are released
// or time runs out. Separately, the keyboard, player 1's pad word and the raw gamepad are merged
// into four held flags for the rewind browser.
constexpr s16 kStickThreshold = 16000;

// Pad button word bits (active low).
enum : u16 {
    PAD_SELECT = 1u << 0,
    PAD_R3 = 1u << 2,
    PAD_RIGHT = 1u << 5,
    PAD_LEFT = 1u << 7,
    PAD_CIRCLE = 1u << 13,
    PAD_CROSS = 1u << 14
};

// Gamepad buttons in SDL3 numbering.
enum : u32 { GP_SOUTH = 0, GP_EAST = 1, GP_BACK = 4, GP_RIGHT_STICK = 8, GP_DPAD_LEFT = 13, GP_DPAD_RIGHT = 14 };

bool pressed(u16 word, u16 bit) { return (word & bit) == 0; }

// A request the menu's slot gets: through the netplay session when one runs (the host only), else here.
bool request(bool save, int slot)
{
    if (psx_netplay_active()) {
        // A netplay client is told why and gets false, which the confirm action treats like any
        // other refused request.
        if (!psx_netplay_is_host()) {
            host_osd_push("Save states are host-only in netplay", 1500);
            return false;
        }
        return (save ? psx_netplay_request_save() : psx_netplay_request_load()) !=
               0;  // the session's requests name no slot
    }
    return (save ? savestate_request_save(slot) : savestate_request_load(slot)) != 0;
}

}  // namespace

void savestate_menu_submit(int save)
{
    const int slot = savestate_menu_slot;
    if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported()) {
        host_osd_push("Save states are unavailable in this game mode", 1800);
        return;
    }
    if (!save) {
        // An empty slot is refused before the guard is armed, so the refusal does not hold back
        // player input. The message counts from 1: slot 0 reads "Slot 1 is empty".
        if (!savestate_slot_exists(slot)) {
            char text[32];
            std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
            host_osd_push(text, 1200);
            return;
        }
        psx_local_mouse_reset();
        // Armed before the request goes out, so the guard is already running whenever the load
        // happens. At tick 1000 the deadlines become 1090 and 1700.
        const u32 now = host_ticks_ms();
        g_savestate_input_guard_min_until = now + 90;
        g_savestate_input_guard_max_until = now + 700;
    }
    // A refused request leaves the menu open on the same slot.
    if (!request(save != 0, slot))
        return;
    // The pause loops' flag and the panel's own state are separate, so both are closed together
    // here.
    if (savestate_menu_open) {
        savestate_menu_open = false;
        psx_savestate_menu_set_state(0, slot);
    }
}

bool savestate_input_guard_active()
{
    // Zero in the later deadline means that no guard is armed.
    if (g_savestate_input_guard_max_until == 0)
        return false;
    const u32 now = host_ticks_ms();
    // The signed difference keeps the order right when the tick counter wraps: with a deadline of
    // 0x10 and a current tick of 0xFFFFFFF0 it is -32, so the guard still runs.
    if (static_cast<i32>(now - g_savestate_input_guard_max_until) >= 0) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return false;
    }
    if (static_cast<i32>(now - g_savestate_input_guard_min_until) < 0)
        return true;
    const u8* keys = psx_input_keyboard_state();
    // A pad word of 0xFFFF has no button down, so the last test catches every key bound to player
    // 1's pad as well as the fixed confirm keys.
    bool held = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER] || keys[SDL_SCANCODE_SPACE] ||
                keys[SDL_SCANCODE_L] || psx_keybinds_pad_word(keys, 1) != 0xFFFF;
    SDL_GameController* pads[16];
    const int n = dev_connected_gamepads(pads, 16);
    for (int i = 0; i < n && !held; i++)
        held = psx_gamepad_buttons_mask(pads[i]) != 0;
    // The first poll that finds nothing held ends the guard for good, so a new press 200 ms after
    // the load reaches the game instead of waiting for the 700 ms limit.
    if (!held)
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return held;
}

void rewind_poll_nav(u32 now_ms)
{
    const u8* keys = psx_input_keyboard_state();
    bool confirm = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE];
    bool cancel = keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE];
    bool left = keys[SDL_SCANCODE_LEFT] != 0;
    bool right = keys[SDL_SCANCODE_RIGHT] != 0;

    const PlayerInput& p = g_players[0];
    // Stays 0xFFFF, no button down, when player 1 has neither a keyboard nor a connected gamepad,
    // so the tests below add nothing.
    u16 word = 0xFFFF;
    if (p.source == PLAYER_SOURCE_GAMEPAD && p.gamepad)
        word = controller_pad_buttons(controller_map_for(p), p.gamepad, p.mode == PLAYER_MODE_ANALOG,
                                      player_deadzone(p), g_p1_claimed_buttons);
    else if (p.source == PLAYER_SOURCE_KEYBOARD)
        word = psx_keybinds_pad_word(keys, 1);
    left |= pressed(word, PAD_LEFT);
    right |= pressed(word, PAD_RIGHT);
    confirm |= pressed(word, PAD_CROSS);
    cancel |= pressed(word, PAD_SELECT) || pressed(word, PAD_R3) || pressed(word, PAD_CIRCLE);

    // The physical buttons count in addition to the mapped word, so the browser stays usable when
    // the player's mapping puts these buttons elsewhere.
    if (p.source == PLAYER_SOURCE_GAMEPAD && p.gamepad) {
        SDL_GameController* pad = p.gamepad;
        // The threshold is about half of the axis range of 32767, so slight drift of a resting
        // stick does not move the selection.
        const s16 x = psx_gamepad_axis(pad, 0);
        left |= psx_gamepad_button(pad, GP_DPAD_LEFT) || x < -kStickThreshold;
        right |= psx_gamepad_button(pad, GP_DPAD_RIGHT) || x > kStickThreshold;
        confirm |= psx_gamepad_button(pad, GP_SOUTH);
        cancel |= psx_gamepad_button(pad, GP_EAST) || psx_gamepad_button(pad, GP_BACK) ||
                  psx_gamepad_button(pad, GP_RIGHT_STICK);
    }
    psx_rewind_nav_held(left, right, confirm, cancel, now_ms);
}

void savestate_register_host_actions()
{
    // Starts from a copy of the current table and replaces only these entries, so whatever else is
    // registered there survives.
    PsxHostActions a = psx_host_actions();
    a.rewind_toggle = psx_rewind_toggle;
    a.rewind_is_open = psx_rewind_is_open;
    a.rewind_direct_allowed = [] { return psx_rewind_enabled() && !psx_rewind_title_blocked() ? 1 : 0; };
    a.savestate_menu_is_open = savestate_menu_is_open;
    a.savestate_menu_set_open = savestate_menu_set_open;
    a.savestate_input_guard_active = [] { return savestate_input_guard_active() ? 1 : 0; };
    psx_host_actions_set(&a);
}
