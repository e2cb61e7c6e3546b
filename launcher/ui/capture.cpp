// The binding capture: while the controller page waits for an input, the window loop hands every event here
// instead of to ImGui, and the first fitting key, mouse button, pad button or axis becomes the binding.
// Inputs that do not fit are dropped and the capture keeps waiting; Escape ends it, Backspace unbinds.
#include "launcher/ui/capture.h"

#include <SDL.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "launcher/binds_glue.h"
#include "launcher/model_input.h"
#include "launcher/pads.h"
#include "launcher/ui/bind_tables.h"
#include "launcher/ui/window_loop.h"

namespace {

// The pad buttons the console's first four inputs take: d-pad up, down, left and right.
constexpr i32 kExpect[4] = {11, 12, 13, 14};
// A stick or trigger counts as moved past this much of its travel.
constexpr i32 k_axis_threshold = 20000;
constexpr i32 k_mouse_code = 0x200;

bool s_escaped = false;

i32 key_slots(const LauncherModel* m) { return m->profile ? m->profile->key_slots : 0; }

// The bindings go to the settings record as codes: the game keeps them there, and this console's own
// profile still uses its binding files for the players.
bool in_settings(const LauncherModel* m)
{
    return launcher_model_bindings_in_settings(m) && !launcher_model_profile_is(m, "psx");
}

i32 player_of(const LauncherModel* m) { return m->config_player >= 0 && m->config_player < 8 ? m->config_player : 0; }

}  // namespace

bool capture_player_pad(const LauncherModel* model, int player, u32* id)
{
    if (!model || player < 0 || player > 7)
        return false;
    if (model->pad_device_id[player] != 0) {
        *id = model->pad_device_id[player];
        return true;
    }
    const char* guid = model->settings.pad_guid[player];
    if (model->settings.player_source[player] != LAUNCHER_SOURCE_GAMEPAD || !guid[0])
        return false;
    for (int i = 0; i < g_pad_count; ++i) {
        if (std::strncmp(g_pads[i].guid, guid, sizeof g_pads[i].guid) == 0) {
            *id = g_pads[i].device_id;
            return true;
        }
    }
    return false;
}

namespace {

bool player_pad(const LauncherModel* m, u32* id) { return capture_player_pad(m, player_of(m), id); }

// Consoles whose players each hold one pad take presses from that pad only.
bool strict(const LauncherModel* m)
{
    return launcher_model_profile_is(m, "psx") || launcher_model_profile_is(m, "n64");
}

bool from_player_pad(const LauncherModel* m, SDL_JoystickID which)
{
    u32 pad = 0;
    if (player_pad(m, &pad))
        return static_cast<u32>(which) == pad;
    return !strict(m);
}

void finish_capture(LauncherModel* m)
{
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

bool is_key_down(const SDL_Event& e) { return e.type == SDL_KEYDOWN; }

void clear_binding(LauncherModel* m)
{
    if (m->camera_capture_active) {
        launcher_binds_set_camera(m, m->camera_capture_index, 0);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capture_active) {
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    const i32 player = player_of(m) + 1;
    // Assist shortcuts live in the settings record whatever keeps the players' bindings.
    const bool codes = in_settings(m) || m->capture_assist;
    if (m->capture_pad) {
        if (codes)
            launcher_model_set_captured_pad(m, 0);
        else
            launcher_binds_set_pad_button(m, player, m->capture_index, 0, 0, 0);
    } else if (codes) {
        launcher_model_set_captured_key(m, 0);
    } else if (key_slots(m) >= 2) {
        launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_slot, 0);
    } else {
        launcher_binds_set_button(m, player, m->capture_index, 0);
    }
    if (m->capture_assist)
        launcher_model_cancel_capture(m);
    else
        finish_capture(m);
}

void assist_pad_event(LauncherModel* m, const SDL_Event& e)
{
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        const i32 v = e.caxis.value;
        if (v < k_axis_threshold && v > -k_axis_threshold)
            return;
        launcher_model_set_captured_pad(m, 100 + 2 * e.caxis.axis + (v > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
        return;
    }
    if (e.type != SDL_CONTROLLERBUTTONDOWN)
        return;
    const i32 button = e.cbutton.button;
    u32 mask = launcher_input_gamepad_button_mask(static_cast<u32>(e.cbutton.which));
    if (button < 32)
        mask |= 1u << button;
    i32 value = 0;
    if (std::popcount(mask) >= 2) {
        // A chord of a button past 30 would not fit the stored code.
        const std::int64_t chord = 1000 + static_cast<std::int64_t>(mask);
        if (chord > INT32_MAX)
            return;
        value = static_cast<i32>(chord);
    } else {
        // Select is the shortcut's own modifier: alone it would fire on every shortcut.
        if (std::strcmp(settings_pad_button_label(button), "select") == 0)
            return;
        value = launcher_model_assist_pad_button_capture_binding(m, m->capture_index, button);
    }
    launcher_model_set_captured_pad(m, value);
    launcher_model_cancel_capture(m);
}

void clear_wait_when_at_rest(LauncherModel* m, SDL_JoystickID which)
{
    if (launcher_input_gamepad_at_rest(static_cast<u32>(which)))
        m->map_all_pad_wait = false;
}

void player_pad_event(LauncherModel* m, const SDL_Event& e)
{
    const bool psx = launcher_model_profile_is(m, "psx");
    const i32 input = m->capture_index;
    const i32 player = player_of(m) + 1;
    switch (e.type) {
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERBUTTONDOWN: {
        if (!from_player_pad(m, e.cbutton.which))
            return;
        if (m->map_all_pad_wait) {
            clear_wait_when_at_rest(m, e.cbutton.which);
            return;
        }
        if (e.type == SDL_CONTROLLERBUTTONUP)
            return;
        const i32 button = e.cbutton.button;
        if (psx) {
            if (input >= 0 && input <= 3 && button != kExpect[input])
                return;
            if (input > 3 && button >= kExpect[0] && button <= kExpect[3])
                return;
        }
        if (in_settings(m))
            launcher_model_set_captured_pad(m, button + 1);
        else
            launcher_binds_set_pad_button(m, player, input, 1, button, 0);
        finish_capture(m);
        return;
    }
    case SDL_CONTROLLERAXISMOTION: {
        if (!from_player_pad(m, e.caxis.which))
            return;
        if (m->map_all_pad_wait) {
            clear_wait_when_at_rest(m, e.caxis.which);
            return;
        }
        const i32 v = e.caxis.value;
        const i32 axis = e.caxis.axis;
        if (v < k_axis_threshold && v > -k_axis_threshold)
            return;
        // The sticks bind only the stick directions; the triggers bind anything.
        if (psx && axis <= SDL_CONTROLLER_AXIS_RIGHTY && (input < 16 || input > 23))
            return;
        if (in_settings(m))
            launcher_model_set_captured_pad(m, 100 + 2 * axis + (v >= 0 ? 1 : 0));
        else
            launcher_binds_set_pad_button(m, player, input, 2, axis, v >= 0 ? 1 : -1);
        finish_capture(m);
        return;
    }
    default:
        return;
    }
}

void key_event(LauncherModel* m, const SDL_Event& e)
{
    const i32 player = player_of(m) + 1;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        const i32 button = e.button.button;
        if (m->capture_assist || key_slots(m) < 2 || !m->capture_mouse_ok || button < 1 || button > 5)
            return;
        // A key file that cannot hold mouse buttons would drop the binding without a word: refuse the mouse
        // instead, and the page's prompt says so until a key arrives.
        if (in_settings(m) || !launcher_binds_holds_mouse(m)) {
            m->capture_mouse_ok = false;
            return;
        }
        launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_slot, k_mouse_code + button);
        finish_capture(m);
        return;
    }
    if (!is_key_down(e))
        return;
    if (m->map_all_active && e.key.repeat)
        return;
    const i32 scancode = e.key.keysym.scancode;
    if (m->capture_assist) {
        launcher_model_set_captured_key(m, scancode);
        launcher_model_cancel_capture(m);
        return;
    }
    if (in_settings(m))
        launcher_model_set_captured_key(m, scancode);
    else if (key_slots(m) >= 2)
        launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_slot, scancode);
    else
        launcher_binds_set_button(m, player, m->capture_index, scancode);
    finish_capture(m);
}

}  // namespace

bool capture_dispatch_event(LauncherModel* model, const SDL_Event& event)
{
    if (!model)
        return false;
    LauncherModel* m = model;
    if (!m->capture_active && !m->hotkey_capture_active && !m->camera_capture_active)
        return false;
    if (is_key_down(event) && event.key.keysym.sym == SDLK_ESCAPE) {
        s_escaped = s_escaped || m->capture_active;
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return true;
    }
    if (is_key_down(event) && event.key.keysym.sym == SDLK_BACKSPACE && !event.key.repeat) {
        clear_binding(m);
        return true;
    }
    if (m->camera_capture_active) {
        if (is_key_down(event)) {
            launcher_binds_set_camera(m, m->camera_capture_index, event.key.keysym.scancode);
            launcher_model_cancel_camera_capture(m);
        }
        return true;
    }
    if (m->hotkey_capture_active && !m->capture_active) {
        const i32 scancode = is_key_down(event) ? static_cast<i32>(event.key.keysym.scancode) : 0;
        // A modifier alone is never a hot key: it waits for the key it modifies.
        if (is_key_down(event) && (scancode < SDL_SCANCODE_LCTRL || scancode > SDL_SCANCODE_RGUI)) {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, event.key.keysym.sym,
                                      static_cast<u16>(event.key.keysym.mod));
            launcher_model_cancel_hk_capture(m);
        }
        return true;
    }
    if (m->capture_pad) {
        if (m->capture_assist)
            assist_pad_event(m, event);
        else
            player_pad_event(m, event);
        return true;
    }
    key_event(m, event);
    return true;
}

void capture_poll_frame(LauncherModel* model)
{
    if (!model || !model->capture_active || !model->capture_pad || model->capture_assist)
        return;
    u32 pad = 0;
    if (!player_pad(model, &pad))
        return;
    if (model->map_all_pad_wait) {
        if (launcher_input_gamepad_at_rest(pad))
            model->map_all_pad_wait = false;
        return;
    }
    const i32 input = model->capture_index;
    if (input < 0 || input > 3 || !launcher_model_profile_is(model, "psx"))
        return;
    // A d-pad press can reach SDL's state without a button event (a hat mapped late): bind it all the same.
    if (launcher_input_gamepad_button_mask(pad) & (1u << kExpect[input])) {
        launcher_binds_set_pad_button(model, player_of(model) + 1, input, 1, kExpect[input], 0);
        finish_capture(model);
    }
}

bool capture_take_escape()
{
    const bool escaped = s_escaped;
    s_escaped = false;
    return escaped;
}
