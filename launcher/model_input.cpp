/*
 * Applies the controller page's choices directly to one LauncherModel, which holds both the
 * settings and the capture state. A change of source also updates the pad details and, with the
 * plain two modes, the pad mode. A key, pad or assist capture runs in stages: a begin function
 * marks what is being bound, a captured-key or captured-pad call stores the code there, and a
 * cancel or the end of the map-all walk stops it. Starting one kind of capture turns the others
 * off, so that the next control pressed has a single destination.
 */
#include "model_input.h"

#include <cstring>

// Indexed by `map_all_step` and giving the input to bind: step 4 asks for input 16, step 8 for
// input 6. Each of 0..23 appears exactly once, so the walk neither skips nor repeats an input;
// keep that when reordering.
const i32 kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

namespace {

i32 mi_clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Guards the per-player arrays: a player of -3 lands on slot 0 and one of 12 on slot 7, so a bad
// number edits an end slot instead of memory outside the array.
i32 mi_player(i32 player) { return mi_clamp(player, 0, 7); }

// Cuts the text to `cap - 1` bytes and always terminates it; null counts as empty. `cap` must be
// at least 1, as `cap - 1` would wrap round at 0, and the two buffers must not overlap.
void mi_copy(char* dst, size_t cap, const char* src)
{
    if (!src)
        src = "";
    size_t n = std::strlen(src);
    if (n >= cap)
        n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

bool mi_offers_sources(const LauncherModel* m) { return m->per_player_sources && m->pad_mode_offered; }
// A null list and a count of zero both mean "no list", so code that runs after this check can
// index `pad_modes` up to the count.
bool mi_has_mode_list(const LauncherModel* m)
{
    return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}
// Sources and pad modes per player, with the plain two modes: 1 for a gamepad, 2 for the keyboard.
bool mi_pad_modes_apply(const LauncherModel* m) { return mi_offers_sources(m) && !mi_has_mode_list(m); }

// The four fields describe one device and are cleared together; a GUID left behind would still
// make the map-all walk or the source label treat the player as having that pad.
void mi_clear_pad(LauncherModel* m, i32 p)
{
    m->pad_device_id[p] = 0;
    m->settings.player_source_aux[p] = 0;
    m->pad_name[p][0] = '\0';
    m->settings.pad_guid[p][0] = '\0';
}

// Call it after `player_source` has been written, since it derives the mode from the new value.
// Source "none" leaves the mode as it was, and with a mode list the source does not touch the mode
// at all.
void mi_follow_source(LauncherModel* m, i32 p)
{
    if (!mi_pad_modes_apply(m))
        return;
    if (m->settings.player_source[p] == LAUNCHER_SOURCE_KEYBOARD)
        m->settings.pad_mode[p] = 2;
    else if (m->settings.player_source[p] == LAUNCHER_SOURCE_GAMEPAD)
        m->settings.pad_mode[p] = 1;
}

// The upper bound for an input index, both when a capture starts and when its code is stored. A
// profile claiming 30 buttons is held to 24, the length of the map-all order; a negative count
// gives 0, and then no input can be captured.
i32 mi_input_limit(const LauncherModel* m) { return m->profile ? mi_clamp(m->profile->button_count, 0, 24) : 12; }

// Hotkey and camera captures have flags of their own beside `capture_active`, so a new key, pad or
// assist capture has to switch them off explicitly.
void mi_stop_other_captures(LauncherModel* m)
{
    m->camera_capture_active = false;
    m->hotkey_capture_active = false;
}

// Starts a key or pad capture on `input`; false when the input is out of range.
bool mi_start(LauncherModel* m, i32 input, i32 slot, bool pad)
{
    // Tested before anything is written: a refused input leaves a capture that is already running
    // exactly as it was, which mi_start_pad_or_switch relies on.
    if (input < 0 || input >= mi_input_limit(m))
        return false;
    m->capture_active = true;
    m->capture_index = input;
    m->capture_slot = slot;
    m->capture_mouse_ok = true;
    mi_stop_other_captures(m);
    // mi_store looks at this flag first. Left set from an earlier assist capture, it would send a
    // player's button into the shortcut tables.
    m->capture_assist = false;
    m->capture_pad = pad;
    return true;
}

void mi_start_pad_or_switch(LauncherModel* m, i32 input)
{
    // An input out of range does not stop a running capture but turns it to the pad: with input 3
    // being captured from the keyboard, a call with 99 keeps input 3 and waits for a pad control
    // instead.
    if (!mi_start(m, input, 0, true) && m->capture_active)
        m->capture_pad = true;
}

// A gamepad source alone is not enough. After cycling from the keyboard to the gamepad kind the
// GUID is still empty, and the map-all walk then captures keys.
bool mi_gamepad_with_guid(const LauncherModel* m, i32 p)
{
    return m->settings.player_source[p] == LAUNCHER_SOURCE_GAMEPAD && m->settings.pad_guid[p][0] != '\0';
}

// `count` must be the table's real length, as it is the only bound on the index.
const char* mi_name(const char* const* table, i32 count, i32 index)
{
    return index >= 0 && index < count ? table[index] : "?";
}

}  // namespace

void launcher_model_set_source(LauncherModel* model, i32 player, i32 kind, u32 device_id, const char* name,
                               const char* guid)
{
    if (!model)
        return;
    const i32 p = mi_player(player);
    kind = mi_clamp(kind, 0, 2);
    // Stored before the pad fields and before mi_follow_source, which reads it back to pick the
    // mode.
    model->settings.player_source[p] = kind;
    if (kind == LAUNCHER_SOURCE_GAMEPAD) {
        model->pad_device_id[p] = device_id;
        // Stored one higher than the device id, so that 0 can mean "no pad": device 0 is kept as
        // 1.
        model->settings.player_source_aux[p] = static_cast<i32>(device_id + 1);
        mi_copy(model->pad_name[p], sizeof model->pad_name[p], name && *name ? name : "Gamepad");
        mi_copy(model->settings.pad_guid[p], sizeof model->settings.pad_guid[p], guid);
    } else {
        mi_clear_pad(model, p);
    }
    mi_follow_source(model, p);
}

i32 launcher_model_cycle_player_src(LauncherModel* model, i32 player)
{
    // Worked out before the null check because the clamped player number is the result even
    // without a model.
    const i32 p = mi_player(player);
    if (!model)
        return p;
    // The stored value is clamped before it is advanced, so the cycle none, keyboard, gamepad,
    // none also recovers from a bad setting: 9 counts as 2 and moves on to 0, and -1 counts as 0
    // and moves on to 1.
    const i32 next = (mi_clamp(model->settings.player_source[p], 0, 2) + 1) % 3;
    model->settings.player_source[p] = next;
    // Stepping onto the gamepad kind attaches no device; launcher_model_set_source is what fills
    // in the id, name and GUID.
    if (next != LAUNCHER_SOURCE_GAMEPAD)
        mi_clear_pad(model, p);
    mi_follow_source(model, p);
    return p;
}

void launcher_model_set_pad_mode(LauncherModel* model, i32 player, i32 mode)
{
    if (!model || !mi_offers_sources(model))
        return;
    // Each player keeps its own mode: the pad picture and the mode buttons read the player's own slot, so
    // a shared slot would let player 3's choice overwrite player 2's and show neither.
    const i32 target = mi_player(player);
    // With a list, only a mode found in it is accepted; any other value is ignored and the player
    // keeps the current mode.
    if (mi_has_mode_list(model)) {
        for (i32 i = 0; i < model->profile->pad_mode_count; ++i)
            if (model->profile->pad_modes[i] == mode)
                model->settings.pad_mode[target] = mode;
        return;
    }
    // In the two-mode scheme a keyboard player stays on mode 2, while a gamepad player may take
    // either. Any value other than 2 becomes 1.
    if (model->settings.player_source[target] == LAUNCHER_SOURCE_KEYBOARD && mode != 2)
        return;
    model->settings.pad_mode[target] = mode == 2 ? 2 : 1;
}

i32 launcher_model_active_button_count(const LauncherModel* model, i32 player)
{
    (void)player;  // every profile here binds the same inputs for every player and pad mode
    return model ? mi_input_limit(model) : 12;
}

i32 launcher_model_visible_player_count(const LauncherModel* model)
{
    if (!model)
        return 1;
    // A count of 0 or less still shows one player. With four players, the "psx" profile shows 2
    // while the multitap is off and 4 once it is on; other profiles show 4 either way.
    const i32 players = mi_clamp(model->player_count, 1, 8);
    // Without the multitap this console has two ports.
    const bool psx = model->profile && lps_streq_ci(model->profile->id, "psx");
    return players > 2 && psx && !model->settings.multitap ? 2 : players;
}

i32 launcher_model_deadzone_delta(LauncherModel* model, i32 player, i32 delta)
{
    if (!model)
        return 0;
    i32& dz = model->settings.deadzone_pct[mi_player(player)];
    // Summed in a wider type so that an extreme `delta` cannot overflow before the limits are
    // applied. From 95, a delta of 10 gives 100; from 5, a delta of -10 gives 0.
    const long long sum = static_cast<long long>(dz) + delta;
    dz = sum < 0 ? 0 : (sum > 100 ? 100 : static_cast<i32>(sum));
    return dz;
}

void launcher_model_set_deadzone(LauncherModel* model, i32 player, i32 value)
{
    if (model)
        model->settings.deadzone_pct[mi_player(player)] = mi_clamp(value, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel* model, bool on)
{
    if (!model || !model->game || !model->game->mouse_source_offered)
        return;
    // The mouse goes with the keyboard, so player 0 moves to the keyboard and loses the pad
    // whether the mouse is turned on or off; turning it off does not bring the pad back.
    model->settings.player_source[0] = LAUNCHER_SOURCE_KEYBOARD;
    mi_clear_pad(model, 0);
    if (mi_pad_modes_apply(model))
        model->settings.pad_mode[0] = 2;
    model->settings.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value)
{
    if (!model)
        return;
    // A NaN fails both comparisons; it becomes the lower bound rather than reaching the game.
    model->settings.mouse_sensitivity = value > 0.5f ? 0.5f : (value >= 0.01f ? value : 0.01f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* model)
{
    if (model)
        model->settings.mouse_invert_x = !model->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* model)
{
    if (model)
        model->settings.mouse_invert_y = !model->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel* model, i32 button, i32 value)
{
    if (model && button >= 0 && button < 3)
        model->settings.mouse_binds[button] = value < 0 ? -1 : value;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value)
{
    if (!model || !model->game || !model->game->gyro_offered)
        return;
    // The comparisons are ordered so that a NaN fails both and ends as 0.25.
    model->settings.gyro_sensitivity = value > 4.0f ? 4.0f : (value >= 0.25f ? value : 0.25f);
}

void launcher_model_request_skip_toggle(LauncherModel* model)
{
    if (!model)
        return;
    // Only turning the skip on needs a confirmation; turning it off takes effect at once.
    if (model->settings.skip_launcher)
        model->settings.skip_launcher = 0;
    else
        model->skip_confirm_pending = true;
}

void launcher_model_skip_confirm(LauncherModel* model)
{
    if (!model)
        return;
    // Does not check that a question was pending, so a direct call also turns the skip on.
    model->settings.skip_launcher = 1;
    model->skip_confirm_pending = false;
}

void launcher_model_skip_cancel(LauncherModel* model)
{
    if (model)
        model->skip_confirm_pending = false;
}

// The result may point into the model's own name or GUID buffer, so it is good only until that
// player's source changes or the model goes away.
const char* launcher_model_player_src_label(const LauncherModel* model, i32 player)
{
    if (!model)
        return "None";
    const i32 p = mi_player(player);
    switch (mi_clamp(model->settings.player_source[p], 0, 2)) {
    case LAUNCHER_SOURCE_KEYBOARD:
        // The mouse belongs to player 0 only; for the others the setting makes no difference to
        // the label.
        return p == 0 && model->game && model->game->mouse_source_offered && model->settings.mouse_enabled
                   ? "Keyboard + Mouse"
                   : "Keyboard";
    case LAUNCHER_SOURCE_GAMEPAD:
        // "Gamepad" is the placeholder stored for a nameless device, so it counts as no name here
        // and the GUID, which tells two pads apart, is preferred.
        if (model->pad_name[p][0] && std::strcmp(model->pad_name[p], "Gamepad") != 0)
            return model->pad_name[p];
        return model->settings.pad_guid[p][0] ? model->settings.pad_guid[p] : "Gamepad";
    default:
        return "None";
    }
}

bool launcher_model_bindings_in_settings(const LauncherModel* model)
{
    // The same flag decides whether launcher_model_reset_player_bindings does anything, so the two
    // must keep agreeing.
    return model && model->game && model->game->own_zapper_settings;
}

bool launcher_model_profile_is(const LauncherModel* model, const char* id)
{
    // The match is exact, including case: "PSX" does not match a profile with the id "psx".
    return model && model->profile && model->profile->id && id && std::strcmp(model->profile->id, id) == 0;
}

i32 launcher_model_begin_capture(LauncherModel* model, i32 input)
{
    if (!model)
        return 0;
    mi_start(model, input, 0, false);
    return mi_input_limit(model);
}

i32 launcher_model_begin_capture_slot(LauncherModel* model, i32 input, i32 slot)
{
    if (!model)
        return 0;
    // Any slot other than 1 means slot 0. The slot is only recorded for the capture; mi_store does
    // not look at it.
    const i32 s = slot == 1 ? 1 : 0;
    return mi_start(model, input, s, false) ? s : 0;
}

i32 launcher_model_begin_pad_capture(LauncherModel* model, i32 input)
{
    if (!model)
        return 0;
    mi_start_pad_or_switch(model, input);
    return mi_input_limit(model);
}

void launcher_model_begin_assist_capture(LauncherModel* model, i32 action, bool pad)
{
    // Assist actions are bounded by `shortcut_count`, not by the profile's button count, which is
    // why this does not go through mi_start.
    if (!model || action < 0 || action >= model->shortcut_count)
        return;
    model->capture_active = true;
    model->capture_assist = true;
    model->capture_pad = pad;
    model->capture_index = action;
    model->capture_slot = 0;
    mi_stop_other_captures(model);
}

void launcher_model_begin_map_all(LauncherModel* model)
{
    if (!model)
        return;
    model->map_all_active = true;
    model->map_all_pad_wait = false;
    model->map_all_step = 0;
    // Key or pad is decided again at each step, from the player being configured, so a source
    // changed during the walk applies from the next input on.
    if (mi_gamepad_with_guid(model, mi_player(model->config_player)))
        mi_start_pad_or_switch(model, kPsxGamepadBindOrder[0]);
    else
        mi_start(model, kPsxGamepadBindOrder[0], 0, false);
}

void launcher_model_map_all_advance(LauncherModel* model)
{
    if (!model || !model->map_all_active)
        return;
    // `before` is the step just finished. From 22 the walk goes on to step 23, the last entry of
    // the order; from 23 it ends and clears the capture along with the walk.
    const i32 before = model->map_all_step++;
    if (before >= 23) {
        model->map_all_active = false;
        model->map_all_pad_wait = false;
        model->map_all_step = 0;
        model->capture_active = false;
        model->capture_pad = false;
        return;
    }
    const i32 input = kPsxGamepadBindOrder[model->map_all_step];
    if (mi_gamepad_with_guid(model, mi_player(model->config_player))) {
        // The window clears the wait once the pad is at rest, so a control still held from the last input
        // is not taken for this one.
        model->map_all_pad_wait = true;
        mi_start_pad_or_switch(model, input);
    } else {
        model->map_all_pad_wait = false;
        mi_start(model, input, 0, false);
    }
}

namespace {

void mi_store(LauncherModel* m, i32 value, bool pad)
{
    // The index is checked again here because the profile or the configured player may have
    // changed since the capture started. An index that no longer fits drops the code silently.
    const i32 i = m->capture_index;
    if (m->capture_assist) {
        if (i < 0 || i >= m->shortcut_count || i >= 8)
            return;
        (pad ? m->settings.shortcut_pads : m->settings.shortcut_keys)[i] = value;
        return;
    }
    const i32 p = mi_player(m->config_player);
    if (i < 0 || i >= launcher_model_active_button_count(m, p))
        return;
    (pad ? m->settings.player_pads : m->settings.player_keys)[p][i] = value;
}

}  // namespace

void launcher_model_set_captured_key(LauncherModel* model, i32 key)
{
    // A key that arrives while a pad control is awaited is ignored, so it cannot end up as a pad
    // code; the pad setter mirrors this.
    if (model && model->capture_active && !model->capture_pad)
        mi_store(model, key, false);
}

void launcher_model_set_captured_pad(LauncherModel* model, i32 code)
{
    if (model && model->capture_active && model->capture_pad)
        mi_store(model, code, true);
}

i32 launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, i32 action, i32 button)
{
    // SDL names gamepad buttons 0..25; a chord bit above that would not fit the stored code.
    if (!model || button < 0 || button > 25)
        return 0;
    // Button 3 gives 1000 + 8 = 1008 here but 4 on an ordinary action. Direct codes start at 1001
    // and ordinary ones end at 26, so the two forms can be told apart by value.
    if (action == model->direct_shortcut_index)
        return static_cast<i32>(1000u + (1u << static_cast<u32>(button)));
    return button + 1;
}

void launcher_model_reset_player_bindings(LauncherModel* model, i32 player)
{
    // Needs the default settings to have been recorded; without them the bindings stay as they are
    // rather than being overwritten with empty ones.
    if (!model || !model->game || !model->game->own_zapper_settings || !model->has_default_settings)
        return;
    const i32 p = mi_player(player);
    std::memcpy(model->settings.player_keys[p], model->default_settings.player_keys[p],
                sizeof model->settings.player_keys[p]);
    std::memcpy(model->settings.player_pads[p], model->default_settings.player_pads[p],
                sizeof model->settings.player_pads[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* model)
{
    if (!model)
        return;
    std::memcpy(model->settings.shortcut_keys, model->shortcut_key_defaults, sizeof model->settings.shortcut_keys);
    std::memcpy(model->settings.shortcut_pads, model->shortcut_pad_defaults, sizeof model->settings.shortcut_pads);
}

void launcher_model_cancel_capture(LauncherModel* model)
{
    if (!model)
        return;
    // The index and slot keep their old values, which does no harm because the setters store
    // nothing once `capture_active` is false. Hotkey and camera captures are left alone and have
    // their own cancels.
    model->capture_active = false;
    model->capture_pad = false;
    model->capture_assist = false;
    model->map_all_active = false;
    model->map_all_pad_wait = false;
    model->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* model, i32 hotkey)
{
    if (!model || hotkey < 0 || hotkey > 17)
        return;
    // This also ends a map-all walk; otherwise its next advance would start a button capture over
    // the hotkey one.
    launcher_model_cancel_capture(model);
    model->camera_capture_active = false;
    model->hotkey_capture_active = true;
    model->hotkey_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel* model)
{
    if (model)
        model->hotkey_capture_active = false;
}

void launcher_model_begin_camera_capture(LauncherModel* model, i32 action)
{
    if (!model || action < 0 || action > 11)
        return;
    launcher_model_cancel_capture(model);
    model->hotkey_capture_active = false;
    model->camera_capture_active = true;
    model->camera_capture_index = action;
}

void launcher_model_cancel_camera_capture(LauncherModel* model)
{
    if (model)
        model->camera_capture_active = false;
}

const char* launcher_button_name(i32 index)
{
    static const char* const names[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
    return mi_name(names, 12, index);
}

const char* launcher_view_name(i32 index)
{
    static const char* const names[] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                        "Mods",      "Assist Tools", "Credits",    "Lobby"};
    return mi_name(names, 8, index);
}

const char* launcher_hotkey_name(i32 index)
{
    // The position is the hotkey number, so the order is fixed. A new entry also needs the count
    // passed below and the upper limit in launcher_model_begin_hk_capture raised.
    static const char* const names[] = {"Fullscreen",
                                        "Reset",
                                        "Pause",
                                        "Pause (dimmed)",
                                        "Fast-forward",
                                        "Window bigger",
                                        "Window smaller",
                                        "Volume up",
                                        "Volume down",
                                        "FPS readout",
                                        "Toggle renderer",
                                        "Solar level up",
                                        "Solar level down",
                                        "Resume live solar",
                                        "Rewind",
                                        "Save states menu",
                                        "Open launcher",
                                        "Fast-forward toggle"};
    return mi_name(names, 18, index);
}
