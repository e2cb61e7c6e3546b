/*
 * Connects the host's input devices to the mod runtime: callbacks handed out as one table let it
 * sample the local pad, merge in a pad source from a mod, fold in the mouse and read the triggers.
 * A second part settles whether the pad presents itself as analog or digital, by filling a frame
 * with stick and d-pad activity and asking the registered policy. Policy and forced mode live in
 * two per-slot globals that the setters fill, the resolving code reads and the resets return to
 * their resting values. Player 1 (slot 0) is the one slot with a player record.
 */
#include "frontend/input/pad_extensions.h"

#include <cmath>
#include <cstdio>

#include "debug/overrides.h"
#include "devices/pads.h"
#include "frontend/input/host_actions.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/input_state.h"
#include "frontend/input/keybinds.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/input/player_devices.h"
#include "netplay/netplay.h"

ModControllerPolicy g_mod_controller_policy[PSX_PAD_SLOTS] = {};
// No override until a mod sets one: 0 would force every pad's mode to 0.
i32 g_mod_controller_mode_override[PSX_PAD_SLOTS] = {-1, -1};

namespace {

// Pad words are active low, so a cleared bit is a pressed direction: 0xFFEF masked with this gives
// 0x00E0, which differs from the mask and so counts as d-pad activity.
constexpr u16 kDpadBits = 0x0010 | 0x0020 | 0x0040 | 0x0080;
constexpr int kMaxScanned = 16;

bool slot_ok(int slot) { return slot >= 0 && slot < PSX_PAD_SLOTS; }

// Slot 1 passes slot_ok but has no record, so callers must handle null.
PlayerInput* player_of(int slot) { return slot == 0 ? &g_players[0] : nullptr; }

// The deadzone is a circle: axes of 3000 and 4000 have length 5000, which beats a deadzone of 4999
// but not one of 5000. Doubles avoid integer overflow when both axes are near full range.
bool left_stick_beyond(SDL_GameController* pad, int deadzone)
{
    const double x = psx_gamepad_axis(pad, PSX_GAMEPAD_AXIS_LEFT_X);
    const double y = psx_gamepad_axis(pad, PSX_GAMEPAD_AXIS_LEFT_Y);
    return std::sqrt(x * x + y * y) > deadzone;
}

// The word is built in analog form, which skips the four stick axes, so a stick bound to a
// direction is not mistaken for the d-pad.
bool presses_dpad(const ControllerMap& map, SDL_GameController* pad, int deadzone)
{
    return (controller_pad_buttons(map, pad, true, deadzone, 0) & kDpadBits) != kDpadBits;
}

// A gamepad found by a scan, with the map of its own GUID.
const ControllerMap& map_of(SDL_GameController* pad)
{
    PlayerInput probe;
    psx_gamepad_guid(pad, probe.guid);
    return controller_map_for(probe);
}

// Scales 0..32767 to 0..255 with rounding: 64 still gives 0, 65 gives 1, 16384 gives 128 and 32767
// gives 255. Negative readings count as released.
u32 trigger_byte(s16 value)
{
    if (value <= 0)
        return 0;
    return (u32(value) * 255 + 16383) / 32767;
}

// ---- The callbacks ----------------------------------------------------------------------------------

int pad_ext_guard_active(void*) { return host_action_input_guard_active() ? 1 : 0; }

int pad_ext_capture_local(void*, int player, PsxNetPad* out, int guard)
{
    return capture_pad_slot_view(player, out, guard != 0, false) ? 1 : 0;
}

int pad_ext_source_sample(void*, int player, DADUziControllerState* state, int* released)
{
    return mod_controller_source_sample(player, state, released);
}

// Puts a pad at rest on the port, with the type it starts with: the policy's initial mode if one
// is registered, else the player's mode. For a slot without a record, the port's flags stay as
// they were.
void pad_ext_source_release(void*, int player, PsxNetPad* out)
{
    *out = PsxNetPad{0xFFFF, {128, 128, 128, 128}, 0, 1};
    const PlayerInput* p = player_of(player);
    if (!p)
        return;
    const int mode = effective_player_mode_for_sio(*p, player);
    const bool policy = controller_policy_registered(player);
    const int start_mode = policy ? static_cast<int>(g_mod_controller_policy[player].initial_mode) : mode;
    const bool connected = p->source != PLAYER_SOURCE_NONE || (player == 0 && dev_any_input_enabled());
    const bool capable =
        policy ? g_mod_controller_policy[player].config_capable != 0 : (mode != PLAYER_MODE_DIGITAL_LOCKED || p->wheel);
    sio_set_pad_connected(player, connected);
    sio_set_pad_config_capable(player, capable ? 1 : 0);
    out->type = start_mode == 1 ? 1 : 0;
}

// Turns a mod source's state into a pad. Mode is settled in layers: the digital multitap beats
// everything, then the forced mode, then the player's own; the policy is asked last.
void pad_ext_source_resolve(void*, int player, const DADUziControllerState* state, int guard, PsxNetPad* out)
{
    const u8 axes[4] = {static_cast<u8>(state->lx), static_cast<u8>(state->ly), static_cast<u8>(state->rx),
                        static_cast<u8>(state->ry)};
    const PlayerInput* p = player_of(player);
    if (!p || !mod_controller_source_connected(player)) {
        // The source feeds its state but says it is unplugged: port 1 is empty.
        out->buttons = static_cast<u16>(state->buttons);
        for (int i = 0; i < 4; ++i)
            out->analog[i] = axes[i];
        out->type = state->analog ? 1 : 0;
        out->normalized = 0;
        sio_set_pad_connected(player, false);
        return;
    }
    // The axes are stored before the policy runs because it is shown out->analog; they are centred
    // further down if the pad turns out digital.
    for (int i = 0; i < 4; ++i)
        out->analog[i] = axes[i];
    out->normalized = 1;
    const bool behind = pad_behind_digital_multitap(player);
    int mode = behind ? PLAYER_MODE_DIGITAL_LOCKED : p->mode;
    if (g_mod_controller_mode_override[player] >= 0 && !behind)
        mode = g_mod_controller_mode_override[player];
    // Kept from before the policy answers: without a policy, the config capability below follows
    // the host's mode.
    const int host_mode = mode;
    const PadSources sources{static_cast<u8>(p->source != PLAYER_SOURCE_NONE), 1,
                             static_cast<u8>(player == 0 && dev_any_input_enabled())};
    // A source that reports itself digital is put to the policy as digital locked, and the type
    // stays 0 whatever the policy answers.
    mode = controller_policy_resolve_mode(player, player + 1, state->analog ? mode : PLAYER_MODE_DIGITAL_LOCKED,
                                          sources, *p, out->buttons, out->analog);
    if (!state->analog || behind)
        out->type = 0;
    else
        out->type = mode == 1 ? 1 : 0;
    if (out->type == 0)
        for (u8& axis : out->analog)
            axis = 128;
    // The guard blanks the input only after the policy has seen the real buttons, and it leaves
    // type and connection alone, so the game sees a pad at rest and not an unplugged one.
    if (guard) {
        out->buttons = 0xFFFF;
        for (u8& axis : out->analog)
            axis = 128;
    }
    sio_set_pad_connected(player, true);
    const bool capable = controller_policy_registered(player)
                             ? g_mod_controller_policy[player].config_capable != 0
                             : (state->analog && host_mode != PLAYER_MODE_DIGITAL_LOCKED);
    sio_set_pad_config_capable(player, capable ? 1 : 0);
}

void pad_ext_mouse_reset(void*) { psx_local_mouse_reset(); }

void pad_ext_mouse_fold(void*, u8 local, u8 type, u16 buttons, u8* right_x, u8* right_y)
{
    psx_local_mouse_pad(local != 0, type != 0, buttons, *right_x, *right_y);
}

u32 trigger_clamp(i32 value) { return value < 0 ? 0u : value > 255 ? 255u : static_cast<u32>(value); }

// The triggers a debugger forces: the host pad layer's stand for the host's own, and the trigger
// override is laid over whatever the host gave. Flag bits: 1 a host pad, 2 and 4 the left and right
// triggers known.
void debug_trigger_extras(int player, u32* flags, u32* left_trigger, u32* right_trigger)
{
    if (!g_debug_overrides_live || player != 0)
        return;
    u8 host_lt = 0, host_rt = 0;
    if (debug_server_get_host_pad(nullptr, nullptr, &host_lt, &host_rt)) {
        *flags |= 1 | 2 | 4;
        *left_trigger = host_lt;
        *right_trigger = host_rt;
    }
    // Laid on after the host layer so that it wins. It marks both triggers as known but does not
    // set bit 1, since it does not imply a host pad.
    i32 lt = 0, rt = 0;
    if (debug_server_get_trigger_override(&lt, &rt)) {
        *flags |= 2 | 4;
        *left_trigger = trigger_clamp(lt);
        *right_trigger = trigger_clamp(rt);
    }
}

void pad_ext_host_extras(void*, int player, u32* flags, u32* left_trigger, u32* right_trigger)
{
    *flags = *left_trigger = *right_trigger = 0;
    const PlayerInput& p = g_players[0];
    if (player != 0 || p.source != PLAYER_SOURCE_GAMEPAD || !p.gamepad) {
        debug_trigger_extras(player, flags, left_trigger, right_trigger);
        return;
    }
    *flags = 1;
    // The flag tells a trigger that is released (known, 0) from one the gamepad does not have.
    if (psx_gamepad_has_axis(p.gamepad, PSX_GAMEPAD_AXIS_LEFT_TRIGGER)) {
        *flags |= 2;
        *left_trigger = trigger_byte(psx_gamepad_axis(p.gamepad, PSX_GAMEPAD_AXIS_LEFT_TRIGGER));
    }
    if (psx_gamepad_has_axis(p.gamepad, PSX_GAMEPAD_AXIS_RIGHT_TRIGGER)) {
        *flags |= 4;
        *right_trigger = trigger_byte(psx_gamepad_axis(p.gamepad, PSX_GAMEPAD_AXIS_RIGHT_TRIGGER));
    }
    debug_trigger_extras(player, flags, left_trigger, right_trigger);
}

int pad_ext_pad_transform(void*, int player, const DADUziPadFrame* frame, const DADUziPadOutput* previous,
                          DADUziPadOutput* out)
{
    return mod_pad_transform_run(player, frame, previous, out);
}

// Sticks are forced here, so the caller gets real deflections even while the pad presents itself
// as digital.
int pad_ext_host_pad(void*, int player, u16* buttons, u8 axes[4])
{
    if (player != 0)
        return 0;
    PsxNetPad pad{};
    if (!capture_pad_slot_view(0, &pad, false, true))
        return 0;
    *buttons = pad.buttons;
    for (int i = 0; i < 4; ++i)
        axes[i] = pad.analog[i];
    return 1;
}

}  // namespace

PadExtCallbacks pad_ext_host_callbacks()
{
    // The initialiser is positional: entries must stay in the field order of PadExtCallbacks.
    return PadExtCallbacks{nullptr,
                           pad_ext_guard_active,
                           pad_ext_capture_local,
                           pad_ext_source_sample,
                           pad_ext_source_release,
                           pad_ext_source_resolve,
                           pad_ext_mouse_reset,
                           pad_ext_mouse_fold,
                           pad_ext_host_extras,
                           pad_ext_pad_transform,
                           pad_ext_host_pad};
}

bool controller_policy_registered(int slot) { return slot_ok(slot) && g_mod_controller_policy[slot].policy; }

// Answers share their numbering with the modes, so a valid one is returned unchanged as the new
// mode.
int controller_policy_ask(int slot, const DADUziControllerPolicyFrame& frame, int mode)
{
    if (!controller_policy_registered(slot))
        return mode;
    const u32 answer = g_mod_controller_policy[slot].policy(&frame);
    if (answer == 1 || answer == 2)
        return static_cast<int>(answer);
    std::fprintf(stderr, "kivrel: mod controller policy returned invalid mode %u (player %u)\n", answer, frame.player);
    return mode;
}

// Collects what the policy may judge by. Each check stops at the first hit: own gamepad, then
// scanned gamepads, then, for the d-pad, the keyboard.
int controller_policy_resolve_mode(int slot, int player, int mode, const PadSources& sources, const PlayerInput& record,
                                   u16 buttons, const u8 axes[4])
{
    if (!controller_policy_registered(slot))
        return mode;
    DADUziControllerPolicyFrame frame{};
    frame.struct_size = sizeof frame;
    frame.player = static_cast<u32>(player);
    frame.slot = static_cast<u32>(slot);
    // Every mode except digital locked is shown to the policy as 1.
    frame.host_mode = frame.default_mode = mode == PLAYER_MODE_DIGITAL_LOCKED ? 2 : 1;
    frame.buttons = buttons;
    for (int i = 0; i < 4; ++i)
        frame.axes[i] = axes ? axes[i] : 128;

    const bool own_gamepad = sources.device && record.source == PLAYER_SOURCE_GAMEPAD && record.gamepad;
    SDL_GameController* scanned[kMaxScanned];
    // Without the every-gamepad flag nothing is scanned; only the first `count` entries of the
    // array are filled.
    const int count = sources.every_gamepad ? dev_connected_gamepads(scanned, kMaxScanned) : 0;

    if (own_gamepad && left_stick_beyond(record.gamepad, player_deadzone(record)))
        frame.stick_moved = 1;
    // Scanned gamepads have no player record, so the general deadzone applies instead of the
    // player's.
    for (int i = 0; i < count && !frame.stick_moved; ++i)
        frame.stick_moved = left_stick_beyond(scanned[i], input_settings().controller_deadzone) ? 1 : 0;

    if (own_gamepad && presses_dpad(controller_map_for(record), record.gamepad, player_deadzone(record)))
        frame.dpad_active = 1;
    for (int i = 0; i < count && !frame.dpad_active; ++i)
        frame.dpad_active = presses_dpad(map_of(scanned[i]), scanned[i], input_settings().controller_deadzone) ? 1 : 0;
    if (!frame.dpad_active && sources.keyboard && psx_keybinds_dpad_active(psx_input_keyboard_state(), player))
        frame.dpad_active = 1;

    return controller_policy_ask(slot, frame, mode);
}

void controller_policy_reset()
{
    for (ModControllerPolicy& policy : g_mod_controller_policy)
        policy = ModControllerPolicy{};
    controller_mode_override_reset();
}

i32 controller_mode_override(int slot) { return g_mod_controller_mode_override[slot]; }

// Must write -1 and not 0, because any value from 0 up counts as a forced mode.
void controller_mode_override_reset()
{
    for (i32& mode : g_mod_controller_mode_override)
        mode = -1;
}

int psx_mod_set_controller_presentation_policy(u32 player, DADUziControllerPolicyFn policy, u32 initial_mode,
                                               u32 config_capable)
{
    // A rejected call leaves an earlier policy in place.
    if (!policy || player != 0 || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "kivrel: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    g_mod_controller_policy[0] = ModControllerPolicy{policy, initial_mode, config_capable ? 1u : 0u};
    return 1;
}

// Mode -1 is not accepted here, so a forced mode lasts until controller_mode_override_reset.
int psx_mod_set_controller_mode_override(u32 player, u32 mode)
{
    if (player != 0 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "kivrel: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[0] = static_cast<i32>(mode);
    return 1;
}

int psx_mod_read_local_pad_sticks(int slot, u8 out[4])
{
    if (!out)
        return 0;
    // Centred before any refusal, so a caller that ignores the result still reads sticks at rest.
    for (int i = 0; i < 4; ++i)
        out[i] = 128;
    if (slot != 0 || psx_netplay_active() || psx_netplay_is_resimulating())
        return 0;
    const PlayerInput& p = g_players[0];
    // A gamepad source whose gamepad is not open falls through to the every-gamepad path.
    if (p.source == PLAYER_SOURCE_KEYBOARD || (p.source == PLAYER_SOURCE_GAMEPAD && p.gamepad)) {
        pad_sticks_for(p, 1, out);
        return 1;
    }
    if (!dev_any_input_enabled())
        return 0;
    // The keyboard goes first; a scanned gamepad then replaces a stick only if its own is
    // deflected.
    psx_keybinds_sticks(psx_input_keyboard_state(), 1, out);
    dev_any_controller_sticks(out);
    return 1;
}
