/*
 * Owns player 1's input device and turns host input into the pad the emulated serial port sees.
 * Device events lead to a refresh that opens or closes the gamepad and presets the port; each
 * sampling then runs through the mod callbacks, which call back into the local capture here,
 * before debugger overrides are laid on top and the result is written to the port. Gamepads opened
 * by scans are kept in a separate list and closed when they vanish. Button words are active low
 * throughout, so devices are merged with AND, and sticks rest at 128.
 */
#include "frontend/input/player_devices.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/frame_count.h"
#include "core/host_services.h"
#include "debug/overrides.h"
#include "devices/pads.h"
#include "frontend/diag/start_diagnostics.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/input_state.h"
#include "frontend/input/keybinds.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/input/pad_extensions.h"
#include "frontend/states/selfcheck.h"
#include "mods/mod_input.h"
#include "netplay/netplay.h"

PlayerInput g_players[1];

namespace {

constexpr int kMaxGamepads = 16;

// Gamepads that a scan opened (every-gamepad input, policies); closed once they disappear.
std::vector<SDL_GameController*> s_scan_opened;

// The predicate closes the handle as it selects it; remove_if calls it exactly once per entry, so
// no handle is closed twice or dropped while open.
void close_vanished_scanned()
{
    auto gone = [](SDL_GameController* pad) {
        if (SDL_GameControllerGetAttached(pad))
            return false;
        SDL_GameControllerClose(pad);
        return true;
    };
    s_scan_opened.erase(std::remove_if(s_scan_opened.begin(), s_scan_opened.end(), gone), s_scan_opened.end());
}

void device_guid(int device_index, char out[40])
{
    // Terminated first, so the result is an empty string even if nothing is written after it.
    out[0] = '\0';
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device_index), out, 40);
}

u16 keyboard_word(int player_number) { return psx_keybinds_pad_word(psx_input_keyboard_state(), player_number); }

void map_stick(SDL_GameController* pad, u32 axis_x, u32 axis_y, int deadzone, u8* out_x, u8* out_y)
{
    psx_stick_to_dualshock(psx_gamepad_axis(pad, axis_x), psx_gamepad_axis(pad, axis_y), deadzone,
                           input_settings().controller_anti_deadzone, out_x, out_y);
}

// True only for a slot bound to exactly this one input; an extra binding makes it false.
bool single_source(const PsxButtonMap& slot, u32 kind, u32 index)
{
    return slot.sources.size() == 1 && slot.sources[0] == ControllerSource{kind, index};
}

bool any_source_active(const PsxButtonMap& slot, SDL_GameController* pad, int deadzone)
{
    for (const ControllerSource& source : slot.sources)
        if (controller_source_active(source, pad, deadzone))
            return true;
    return false;
}

// One stick from the four direction slots that start at `first` (up, down, left, right).
void stick_from_map(const ControllerMap& map, int first, u32 axis_x, u32 axis_y, SDL_GameController* pad, int deadzone,
                    u8* out_x, u8* out_y)
{
    const PsxButtonMap& up = map[first];
    const PsxButtonMap& down = map[first + 1];
    const PsxButtonMap& left = map[first + 2];
    const PsxButtonMap& right = map[first + 3];
    // The stick is read as a real analog stick only if all four directions sit on their usual axis
    // halves, with up and left negative. One changed or added binding makes the whole stick
    // digital; there, right wins over left and down over up when both are held.
    const bool native = single_source(up, CONTROLLER_SOURCE_AXIS_NEGATIVE, axis_y) &&
                        single_source(down, CONTROLLER_SOURCE_AXIS_POSITIVE, axis_y) &&
                        single_source(left, CONTROLLER_SOURCE_AXIS_NEGATIVE, axis_x) &&
                        single_source(right, CONTROLLER_SOURCE_AXIS_POSITIVE, axis_x);
    if (native) {
        map_stick(pad, axis_x, axis_y, deadzone, out_x, out_y);
        return;
    }
    // A stick remapped to other inputs reads as a digital stick: full deflection or centred.
    *out_x = any_source_active(right, pad, deadzone) ? 255 : any_source_active(left, pad, deadzone) ? 0 : 128;
    *out_y = any_source_active(down, pad, deadzone) ? 255 : any_source_active(up, pad, deadzone) ? 0 : 128;
}

// Leaves type and the local flag alone, so the pad stays present and keeps its kind.
void neutral_pad(PsxNetPad* out)
{
    out->buttons = 0xFFFF;
    for (u8& axis : out->analog)
        axis = 128;
}

constexpr u16 kPadStartBit = 0x0008;  // active low
constexpr u32 kGamepadStartButton = 6;

// Start held on the player's active device: the keyboard bindings' pad word, or the gamepad's Start.
int host_start_held(const PlayerInput& p)
{
    if (p.source == PLAYER_SOURCE_KEYBOARD)
        return (keyboard_word(1) & kPadStartBit) == 0;
    if (p.source == PLAYER_SOURCE_GAMEPAD)
        return psx_gamepad_button(p.gamepad, kGamepadStartButton) ? 1 : 0;
    return 0;
}

}  // namespace

// ---- SDL3 numbering over SDL2 -----------------------------------------------------------------------

// SDL2 numbers every button it has as SDL3 does (0..20); SDL3's Misc 2..6 do not exist there.
bool psx_gamepad_button(SDL_GameController* pad, u32 button)
{
    if (!pad || button >= SDL_CONTROLLER_BUTTON_MAX)
        return false;
    return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button)) != 0;
}

s16 psx_gamepad_axis(SDL_GameController* pad, u32 axis)
{
    // A missing gamepad or unknown axis reads as 0, which is a centred stick or a released
    // trigger.
    if (!pad || axis >= SDL_CONTROLLER_AXIS_MAX)
        return 0;
    return SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
}

bool psx_gamepad_has_axis(SDL_GameController* pad, u32 axis)
{
    return pad && axis < SDL_CONTROLLER_AXIS_MAX &&
           SDL_GameControllerHasAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
}

// Bit n stands for button n, so Start (6) alone gives 0x40. Numbers SDL2 does not have stay 0.
u32 psx_gamepad_buttons_mask(SDL_GameController* pad)
{
    u32 mask = 0;
    for (u32 button = 0; button < PSX_GAMEPAD_BUTTONS; ++button)
        if (psx_gamepad_button(pad, button))
            mask |= 1u << button;
    return mask;
}

void psx_gamepad_guid(SDL_GameController* pad, char out[40])
{
    // Without a gamepad the result is the empty string, which the device matching treats as
    // fitting any GUID.
    out[0] = '\0';
    SDL_Joystick* joystick = pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
    if (joystick)
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), out, 40);
}

// ---- Devices ----------------------------------------------------------------------------------------

void player_devices_init() { psx_input_state_init(); }

PlayerInput& local_player(int slot) { return g_players[slot]; }

// A player deadzone below 1 means none was set, and the general one applies.
int player_deadzone(const PlayerInput& player)
{
    return player.deadzone >= 1 ? player.deadzone : input_settings().controller_deadzone;
}

// The deadzone itself still counts as rest: with 8000, an axis at -8000 is inactive and at -8001
// active. Buttons ignore it, and unknown kinds are never active.
bool controller_source_active(const ControllerSource& source, SDL_GameController* pad, int deadzone)
{
    switch (source.kind) {
    case CONTROLLER_SOURCE_BUTTON:
        return psx_gamepad_button(pad, source.index);
    case CONTROLLER_SOURCE_AXIS_POSITIVE:
        return psx_gamepad_axis(pad, source.index) > deadzone;
    case CONTROLLER_SOURCE_AXIS_NEGATIVE:
        return psx_gamepad_axis(pad, source.index) < -deadzone;
    default:
        return false;
    }
}

// Looks for known fragments anywhere in the lower-cased name, so "Racing Wheel" matches through
// "wheel". A missing or empty name is no wheel.
int psx_controller_name_is_wheel(const char* name)
{
    if (!name || !*name)
        return 0;
    const std::string text = lower_copy(name);
    static const char* const fragments[] = {
        "wheel", "g29",  "g920", "g923",      "g27",          "g25",     "driving force", "t150",
        "t300",  "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza",
    };
    for (const char* fragment : fragments)
        if (text.find(fragment) != std::string::npos)
            return 1;
    return 0;
}

bool dev_any_input_enabled()
{
    // -1 means not read yet. The variable is read once, so changing it while the program runs has
    // no effect.
    static int s_enabled = -1;
    if (s_enabled < 0) {
        const char* value = psx_env_value("PSX_DEV_INPUT");
        const std::string text = lower_copy(trim_copy(value ? value : ""));
        s_enabled = text == "1" || text == "on" || text == "yes" || text == "true" ? 1 : 0;
    }
    return s_enabled == 1;
}

// A multitap that does not pass analog data makes every pad behind it digital, whatever the player
// chose.
bool pad_behind_digital_multitap(int slot) { return sio_pad_on_multitap(slot) && !sio_get_multitap_analog(); }

// The stored mode is not changed, so the player's choice returns once the multitap no longer
// limits it.
int effective_player_mode_for_sio(const PlayerInput& player, int slot)
{
    return pad_behind_digital_multitap(slot) ? PLAYER_MODE_DIGITAL_LOCKED : player.mode;
}

// Releases the device but keeps the GUID and preferred instance, so that refresh_player_devices
// can find the same gamepad again.
void close_player(PlayerInput& player)
{
    // Force feedback has to stop while its haptic handle is still open.
    psx_jogcon_ffb_stop(player);
    psx_jogcon_haptic_close(&player.jogcon);
    player.haptic_tried = 0;
    if (player.gamepad) {
        // The rumble is ended through the handle, so this must come before the close.
        if (player.rumble_small || player.rumble_large)
            SDL_GameControllerRumble(player.gamepad, 0, 0, 0);
        SDL_GameControllerClose(player.gamepad);
        player.gamepad = nullptr;
        player.instance = -1;
    }
    player.wheel = 0;
    player.rumble_small = player.rumble_large = 0;
    player.rumble_sent = player.rumble_refused_logged = 0;
}

// Works in three steps: drop a gamepad that no longer fits, open one if the player wants one, then
// preset port 1. Running it again with a fitting gamepad keeps the handle open, so it can be
// called for any device change.
void refresh_player_devices()
{
    // The capture was judged by the old device, so it is released before that device can change.
    psx_local_mouse_reset();
    PlayerInput& p = g_players[0];
    if (p.gamepad) {
        char guid[40];
        psx_gamepad_guid(p.gamepad, guid);
        const bool connected = SDL_GameControllerGetAttached(p.gamepad);
        // An empty GUID on either side counts as a match: no preference, or a gamepad that cannot
        // tell.
        const bool same = p.guid[0] == '\0' || guid[0] == '\0' || std::strcmp(guid, p.guid) == 0;
        if (p.source != PLAYER_SOURCE_GAMEPAD || !connected || !same)
            close_player(p);
    }
    if (!p.gamepad && p.source == PLAYER_SOURCE_GAMEPAD) {
        // The preferred instance first, then the wanted GUID, then any gamepad: a GUID that no gamepad
        // has is a preference, not a requirement.
        int chosen = -1, by_guid = -1, first = -1;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (!SDL_IsGameController(i))
                continue;
            char guid[40];
            device_guid(i, guid);
            const bool guid_matches = p.guid[0] != '\0' && std::strcmp(guid, p.guid) == 0;
            // Instance numbers identify one connection, so a match ends the search, unless a
            // wanted GUID is set and differs.
            if (p.preferred_instance >= 0 && SDL_JoystickGetDeviceInstanceID(i) == p.preferred_instance &&
                (p.guid[0] == '\0' || guid_matches)) {
                chosen = i;
                break;
            }
            if (by_guid < 0 && guid_matches)
                by_guid = i;
            if (first < 0)
                first = i;
        }
        // With two gamepads and a wanted GUID that belongs to the second, by_guid is 1 and first
        // is 0, so the second is opened. If neither has it, by_guid stays -1 and the first is
        // taken.
        if (chosen < 0)
            chosen = by_guid >= 0 ? by_guid : first;
        // Opening takes the device index, which is valid only for the current list; the instance
        // stored below is what identifies the gamepad later.
        SDL_GameController* pad = chosen >= 0 ? SDL_GameControllerOpen(chosen) : nullptr;
        if (pad) {
            SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
            p.gamepad = pad;
            // Instance and GUID are overwritten with those of the gamepad actually opened, so a
            // fallback becomes the preferred one from here on.
            p.instance = p.preferred_instance = joystick ? SDL_JoystickInstanceID(joystick) : -1;
            psx_gamepad_guid(pad, p.guid);
            const char* name = SDL_GameControllerName(pad);
            p.wheel = psx_controller_name_is_wheel(name) ? 1 : 0;
            p.rumble_sent = p.rumble_refused_logged = 0;
            std::printf("kivrel runtime: opened controller for slot %d (instance %d): %s\n", 1, p.instance,
                        name && *name ? name : "(unnamed)");
            if (p.wheel)
                std::printf("kivrel runtime: steering wheel detected for slot %d; using JogCon SIO input\n", 1);
        }
    }
    // During netplay the devices are still opened and closed, but the port's state is left alone.
    if (psx_netplay_active())
        return;
    const int mode = effective_player_mode_for_sio(p, 0);
    const bool policy = controller_policy_registered(0);
    const int start_mode = policy ? static_cast<int>(g_mod_controller_policy[0].initial_mode) : mode;
    bool capable =
        policy ? g_mod_controller_policy[0].config_capable != 0 : (mode != PLAYER_MODE_DIGITAL_LOCKED || p.wheel);
    // The type is taken from the first that has a say: the mod's pad transform, the wheel (2),
    // then the starting mode.
    const int transform_type = mod_pad_transform_initial_type(0);
    const u32 type = transform_type >= 0 ? static_cast<u32>(transform_type) : p.wheel ? 2 : start_mode == 1 ? 1 : 0;
    // A pad that starts as analog or wheel must be config capable, even if the policy declared
    // otherwise.
    if (type == 1 || type == 2)
        capable = true;
    // The every-gamepad switch keeps a pad in port 1 even without a configured source.
    sio_set_pad_connected(0, p.source != PLAYER_SOURCE_NONE || dev_any_input_enabled());
    sio_set_pad_config_capable(0, capable ? 1 : 0);
    sio_set_pad_type(0, type, 128, 128, 128, 128);
}

// Returns true for every gamepad arrival or removal, even one that does not concern player 1.
bool player_devices_handle_event(const SDL_Event& event, bool any_removal)
{
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        refresh_player_devices();
        return true;
    }
    if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        close_vanished_scanned();
        PlayerInput& p = g_players[0];
        // On removal the event carries the instance number, so it can be compared with the
        // player's. With any_removal set, every removal reopens the device.
        if (any_removal || (p.gamepad && event.cdevice.which == p.instance)) {
            close_player(p);
            refresh_player_devices();
        }
        return true;
    }
    return false;
}

// Lists the connected gamepads in device order, at most `max`. The handles stay owned here or by
// the player, so callers must not close them.
int dev_connected_gamepads(SDL_GameController** out, int max)
{
    close_vanished_scanned();
    int count = 0;
    for (int i = 0; i < SDL_NumJoysticks() && count < max; ++i) {
        if (!SDL_IsGameController(i))
            continue;
        // A gamepad that is already open, such as the player's own, is reused and not entered in
        // the scan list; otherwise the list would close a handle it does not own.
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!pad) {
            pad = SDL_GameControllerOpen(i);
            if (pad)
                s_scan_opened.push_back(pad);
        }
        if (pad)
            out[count++] = pad;
    }
    return count;
}

// ---- The pad ----------------------------------------------------------------------------------------

u16 controller_pad_buttons(const ControllerMap& map, SDL_GameController* pad, bool analog, int deadzone, u32 ignore)
{
    // No gamepad gives the word of a pad with nothing pressed, which changes nothing when ANDed
    // with other devices.
    if (!pad)
        return 0xFFFF;
    const int dz = deadzone >= 1 ? deadzone : input_settings().controller_deadzone;
    u16 word = 0xFFFF;
    // Starts with all bits set and clears those of each active slot: a mask of 0x0008 turns 0xFFFF
    // into 0xFFF7. One active source is enough, so the rest of the slot is skipped.
    for (const PsxButtonMap& slot : map) {
        for (const ControllerSource& source : slot.sources) {
            const bool button = source.kind == CONTROLLER_SOURCE_BUTTON;
            // Covers the four stick axes only; the triggers have higher numbers and still act as
            // buttons.
            if (analog && !button && source.index <= PSX_GAMEPAD_AXIS_RIGHT_Y)
                continue;  // an analog pad sends the sticks as sticks
            // The range check keeps the shift within the 32 bits of the mask.
            if (button && source.index <= 31 && ((ignore >> source.index) & 1u))
                continue;  // held for a host shortcut
            if (!controller_source_active(source, pad, dz))
                continue;
            word &= static_cast<u16>(~slot.psx_mask);
            // A digital pad has no sticks to send, so stick directions are turned into d-pad
            // presses through this mask.
            if (!analog)
                word &= static_cast<u16>(~slot.dpad_mask);
            break;
        }
    }
    return word;
}

// Fills left X, left Y, right X, right Y. Map slots 16 to 19 hold the left stick's directions and
// 20 to 23 the right's. Without a keyboard source or an open gamepad all four stay at 128.
void pad_sticks_for(const PlayerInput& player, int player_number, u8 out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = 128;
    if (player.source == PLAYER_SOURCE_GAMEPAD && player.gamepad) {
        const ControllerMap& map = controller_map_for(player);
        const int dz = player_deadzone(player);
        stick_from_map(map, 16, PSX_GAMEPAD_AXIS_LEFT_X, PSX_GAMEPAD_AXIS_LEFT_Y, player.gamepad, dz, &out[0], &out[1]);
        stick_from_map(map, 20, PSX_GAMEPAD_AXIS_RIGHT_X, PSX_GAMEPAD_AXIS_RIGHT_Y, player.gamepad, dz, &out[2],
                       &out[3]);
    } else if (player.source == PLAYER_SOURCE_KEYBOARD) {
        psx_keybinds_sticks(psx_input_keyboard_state(), player_number, out);
    }
}

// Writes a stick only when some gamepad deflects it, so the caller must fill `out` beforehand and
// whatever it holds survives gamepads at rest.
void dev_any_controller_sticks(u8 out[4])
{
    SDL_GameController* pads[kMaxGamepads];
    const int count = dev_connected_gamepads(pads, kMaxGamepads);
    for (int i = 0; i < count; ++i) {
        // The last gamepad with a deflected stick wins.
        u8 x, y;
        map_stick(pads[i], PSX_GAMEPAD_AXIS_LEFT_X, PSX_GAMEPAD_AXIS_LEFT_Y, input_settings().controller_deadzone, &x,
                  &y);
        if (x != 128 || y != 128)
            out[0] = x, out[1] = y;
        map_stick(pads[i], PSX_GAMEPAD_AXIS_RIGHT_X, PSX_GAMEPAD_AXIS_RIGHT_Y, input_settings().controller_deadzone, &x,
                  &y);
        if (x != 128 || y != 128)
            out[2] = x, out[3] = y;
    }
}

// Builds the pad from the host's own devices. `neutral` blanks buttons and sticks but still
// reports the type, and the policy is still asked. False means there is no pad; `out`, if given,
// then holds one at rest with the local flag off.
bool capture_pad_slot_view(int slot, PsxNetPad* out, bool neutral, bool force_sticks)
{
    if (!out)
        return false;
    *out = PsxNetPad{0xFFFF, {128, 128, 128, 128}, 0, 0};
    if (slot != 0)
        return false;
    const PlayerInput& p = g_players[slot];
    const bool ui_capture = psx_host_ui_capture_active() != 0;
    const bool any = dev_any_input_enabled();
    if (p.source == PLAYER_SOURCE_NONE && !any)
        return false;

    const PadSources sources{static_cast<u8>(p.source != PLAYER_SOURCE_NONE), 1, static_cast<u8>(any)};
    int mode = effective_player_mode_for_sio(p, slot);
    u8 sticks[4] = {128, 128, 128, 128};
    // Read before the mode is final because the policy judges by the sticks; they are centred
    // later if the pad ends up digital.
    if (mode == PLAYER_MODE_ANALOG || p.wheel || force_sticks || controller_policy_registered(slot))
        pad_sticks_for(p, slot + 1, sticks);

    // Buttons claimed by host shortcuts are masked here so that they do not reach the game.
    const u32 ignore = slot == 0 ? g_p1_claimed_buttons : 0;
    auto device_word = [&](bool analog) -> u16 {
        if (p.source == PLAYER_SOURCE_GAMEPAD)
            return controller_pad_buttons(controller_map_for(p), p.gamepad, analog, p.deadzone, ignore);
        if (p.source == PLAYER_SOURCE_KEYBOARD)
            return keyboard_word(slot + 1);
        return 0xFFFF;
    };
    // The policy sees the word of the player's own device in analog form, before the keyboard and
    // other gamepads are merged in.
    mode = controller_policy_resolve_mode(slot, slot + 1, mode, sources, p, device_word(true), sticks);
    // A wheel keeps type 2 whatever the policy answered.
    const u8 type = p.wheel ? 2 : mode == PLAYER_MODE_ANALOG ? 1 : 0;

    if (!neutral && !ui_capture) {
        const bool analog = p.wheel || force_sticks || mode == PLAYER_MODE_ANALOG;
        // The keyboard always adds to a gamepad.
        u16 buttons = device_word(analog) & keyboard_word(slot + 1);
        if (any) {
            SDL_GameController* pads[kMaxGamepads];
            const int count = dev_connected_gamepads(pads, kMaxGamepads);
            for (int i = 0; i < count; ++i) {
                // A scanned gamepad has no player record, so a probe carrying just its GUID looks
                // up its map.
                PlayerInput probe;
                psx_gamepad_guid(pads[i], probe.guid);
                buttons &= controller_pad_buttons(controller_map_for(probe), pads[i], analog,
                                                  input_settings().controller_deadzone, 0);
            }
        }
        // The bindings and then the scanned gamepads write over the player's sticks, so later ones
        // win. A wheel skips both branches and keeps the values read from its own device.
        if (force_sticks || mode == PLAYER_MODE_ANALOG) {
            psx_keybinds_sticks(psx_input_keyboard_state(), slot + 1, sticks);
            if (any)
                dev_any_controller_sticks(sticks);
        } else if (!p.wheel) {
            for (u8& stick : sticks)
                stick = 128;
        }
        // A debugger's host pad layer presses its buttons as one more device would and sets the sticks.
        u16 layer_buttons = 0xFFFF;
        u32 layer_axes = 0;
        if (g_debug_overrides_live && debug_server_get_host_pad(&layer_buttons, &layer_axes, nullptr, nullptr)) {
            buttons &= layer_buttons;
            // The low byte is left X: 0x808000FF gives left X 255, left Y 0 and a centred right
            // stick.
            for (int i = 0; i < 4; ++i)
                sticks[i] = static_cast<u8>(layer_axes >> (8 * i));
        }
        out->buttons = buttons;
        for (int i = 0; i < 4; ++i)
            out->analog[i] = sticks[i];
        // Asked a second time after the devices were read, so input is also dropped if the UI took
        // over in between.
        if (psx_host_ui_capture_active())
            neutral_pad(out);
    }
    out->type = type;
    out->normalized = 1;  // the local flag: the pad comes from the host's own devices
    return true;
}

namespace {

// What a debugger forces on the pads this frame: -1 (or off) where it forces nothing.
struct DebugPadFrame {
    // Plain ints, because every 16-bit value is a valid word and -1 has to stay distinct.
    int word, word_p2;
    bool axes_on;
    u32 axes;  // left X in the low byte
    int type;
};

// Asks the queries once a frame: the pads may be taken twice a frame (once more after the pacer's sleep),
// and the held words count frames, so only the first sampling of a frame uses one up. Port 2's word and
// the ports' presence go to the serial port here.
DebugPadFrame debug_pad_frame()
{
    // Starts at a value no early frame has, so the first call queries the words.
    static u64 s_frame = ~0ull;
    static DebugPadFrame s_forced{-1, -1, false, 0x80808080, -1};
    if (frame_count_read() != s_frame) {
        s_frame = frame_count_read();
        s_forced.word = debug_server_get_input_override();
        s_forced.word_p2 = debug_server_get_input_override_port2();
    }
    // Axes and type are asked on each call; only the held words are tied to the frame.
    s_forced.axes_on = debug_server_get_axis_override(&s_forced.axes) != 0;
    s_forced.type = debug_server_get_pad_type_override();
    if (s_forced.word_p2 >= 0)
        sio_set_pad_state_slot(1, static_cast<u16>(s_forced.word_p2));
    // A negative answer means nothing is forced, and the port keeps its presence.
    for (unsigned port = 0; port < 2; ++port)
        if (const int present = debug_server_get_pad_connected_override(port); present >= 0)
            sio_set_pad_connected(static_cast<int>(port), present);
    return s_forced;
}

// What a debugger forces replaces what the host sampled. `sampled` says whether the host gave a pad;
// without one a forced word is laid on a pad at rest. True when port 1 has a pad to deliver.
bool debug_pad_overrides(PsxNetPad* pad, bool sampled)
{
    static bool s_forced_last = false;  // a forced frame's word stays in the port unless replaced
    const DebugPadFrame f = debug_pad_frame();
    if (!sampled)
        *pad = PsxNetPad{0xFFFF, {128, 128, 128, 128}, 0, 1};
    // Word, axes and type are forced independently, so a forced word alone leaves the sampled
    // sticks as they are.
    if (f.word >= 0)
        pad->buttons = static_cast<u16>(f.word);
    if (f.axes_on)
        for (int i = 0; i < 4; ++i)
            pad->analog[i] = static_cast<u8>(f.axes >> (8 * i));
    if (f.type >= 0)
        pad->type = static_cast<u8>(f.type);
    const bool forced = f.word >= 0 || f.axes_on || f.type >= 0;
    // Once the last forced frame is over, a host without a pad reports a pad at rest again.
    const bool deliver = sampled || forced || s_forced_last;
    // Needed only without a host pad, since a sampled one replaces the old word anyway. If frame
    // 10 is forced and frame 11 is not, frame 11 still delivers a pad at rest, and frame 12
    // delivers nothing.
    s_forced_last = forced && !sampled;
    return deliver;
}

}  // namespace

// The callbacks lead back to capture_pad_slot_view through the table, so mods can step in between
// the devices and the result.
bool sample_player_pad(PsxNetPad* out)
{
    const PadExtCallbacks callbacks = pad_ext_host_callbacks();
    return pad_ext_resolve(&callbacks, 0, out) != 0;
}

// One sampling for port 1. The self-check's input comes first and replaces devices, mods and
// debugger alike; otherwise the pad is sampled, overridden and written.
void sample_pad_into_sio(int)
{
    PsxNetPad override_pad{0xFFFF, {128, 128, 128, 128}, 0, 0};
    if (psx_selfcheck_mash_override(&override_pad)) {
        psx_local_mouse_reset();
        apply_input_override_to_sio(override_pad.buttons);
        return;
    }
    const bool consumer = psx_start_consumer_enabled() != 0;
    // Taken before sampling, so the note and the log below carry the number under which the input
    // was read.
    const unsigned frame = consumer ? psx_start_consumer_offline_frame() : 0;
    PsxNetPad pad{};
    bool sampled = sample_player_pad(&pad);
    // Comes after the mods' stage, so a debugger's values also win over what a mod produced.
    if (g_debug_overrides_live)
        sampled = debug_pad_overrides(&pad, sampled);
    if (!sampled)
        return;  // the serial port keeps what it had
    psx_pad_apply_to_sio(0, &pad);
    psx_selfcheck_note_pad(0, pad.buttons, pad.analog[0], pad.analog[1], pad.analog[2], pad.analog[3], pad.type);
    if (consumer)
        psx_start_consumer_note(0, static_cast<int>(frame), pad.buttons);
    // Follows Start through three stations: held on the device, present in the sampled pad, and
    // read back from the port. It must run after the pad was applied, or the last value would be
    // the previous one.
    if (psx_start_bisect_enabled()) {
        const int sampled = (pad.buttons & kPadStartBit) == 0;
        const int sio = (sio_get_pad_buttons_slot(0) & kPadStartBit) == 0;
        psx_start_bisect_log("offline", static_cast<int>(frame), host_start_held(g_players[0]), sampled, sampled, sio,
                             1, 0, 0);
    }
}

// Writes just the forced parts straight to port 1 without reading any device; what is not forced
// keeps its value in the port. debug_pad_frame takes care of port 2 on the way.
void sample_debug_pad_headless()
{
    if (!g_debug_overrides_live)
        return;
    const DebugPadFrame f = debug_pad_frame();
    if (f.word >= 0)
        sio_set_pad_state_slot(0, static_cast<u16>(f.word));
    if (f.axes_on)
        sio_set_pad_sticks(0, static_cast<u8>(f.axes), static_cast<u8>(f.axes >> 8), static_cast<u8>(f.axes >> 16),
                           static_cast<u8>(f.axes >> 24));
    if (f.type >= 0)
        sio_request_pad_type(0, f.type);
}

// Holds fixed words on the ports. The setting is one or two hex words: "FFF7" holds Start on port
// 1, and "FFF7,FFEF" also connects port 2 and holds up there.
void env_pad_hold_apply()
{
    static int s_ports = -1;
    static u16 s_words[2] = {0xFFFF, 0xFFFF};
    if (s_ports < 0) {
        s_ports = 0;
        const char* value = psx_env_value("PSX_HOLD_PADS");
        unsigned a = 0xFFFF, b = 0xFFFF;
        // sscanf returns how many words it read, which serves as the number of ports. A value that
        // does not start with a hex digit leaves it at 0, which turns the feature off.
        if (value && std::isxdigit(static_cast<unsigned char>(value[0])))
            s_ports = std::sscanf(value, "%x,%x", &a, &b);
        // A negative count would look like the unread state and cause parsing again on the next
        // call.
        if (s_ports < 0)
            s_ports = 0;
        s_words[0] = static_cast<u16>(a);
        s_words[1] = static_cast<u16>(b);
        if (s_ports >= 1)
            std::printf("kivrel: PSX_HOLD_PADS %d port(s)\n", s_ports);
    }
    if (s_ports < 1)
        return;
    sio_set_pad_state_slot(0, s_words[0]);
    if (s_ports == 2) {
        sio_set_pad_connected(1, true);
        sio_set_pad_state_slot(1, s_words[1]);
    }
}

// Delivers a scripted word without looking at sticks or buttons of real devices. The word is
// written first, then mode and sticks are derived from it.
void apply_input_override_to_sio(int buttons)
{
    const u16 word = static_cast<u16>(buttons);
    const PlayerInput& p = g_players[0];
    sio_set_pad_state_slot(0, word);
    // With no configured source, the every-gamepad switch makes the pad count as analog.
    int mode = p.source == PLAYER_SOURCE_NONE && dev_any_input_enabled() ? PLAYER_MODE_ANALOG : p.mode;
    auto pressed = [word](u16 bit) { return (word & bit) == 0; };
    if (controller_policy_registered(0)) {
        // Filled by hand instead of through controller_policy_resolve_mode, which would read the
        // real devices. Only the word's d-pad bits count as activity; stick_moved stays 0.
        DADUziControllerPolicyFrame frame{};
        frame.struct_size = sizeof frame;
        frame.player = 1;
        frame.slot = 0;
        frame.host_mode = frame.default_mode = mode == PLAYER_MODE_DIGITAL_LOCKED ? 2 : 1;
        frame.dpad_active = pressed(0x0010) || pressed(0x0020) || pressed(0x0040) || pressed(0x0080);
        frame.buttons = word;
        for (u32& axis : frame.axes)
            axis = 128;
        mode = controller_policy_ask(0, frame, mode);
    }
    // In analog mode the left stick follows the d-pad.
    u8 x = 128, y = 128;
    if (mode == PLAYER_MODE_ANALOG) {
        // Opposite directions resolve to right and down: 0xFFDF gives x 255, 0xFF7F gives 0, and
        // 0xFF5F with both held gives 255.
        x = pressed(0x0020) ? 255 : pressed(0x0080) ? 0 : 128;
        y = pressed(0x0040) ? 255 : pressed(0x0010) ? 0 : 128;
    }
    const u8 type = p.wheel ? 2 : mode == PLAYER_MODE_ANALOG ? 1 : 0;
    sio_set_pad_sticks(0, x, y, 128, 128);
    sio_request_pad_type(0, type);
    psx_selfcheck_note_pad(0, word, x, y, 128, 128, type);
}
