// One of the files that own input: it includes SDL.
#include "frontend/input/debug_input.h"

#include <SDL.h>

#include "frontend/input/player_devices.h"
#include "frontend/present/host_window.h"

namespace {

// Window id 0 stands for no window, so events can still be pushed without one.
Uint32 game_window_id() { return sdl_window ? SDL_GetWindowID(sdl_window) : 0; }

// SDL_PushEvent answers 1 when the event was queued, 0 when a filter dropped it, below 0 on error.
int push(SDL_Event* e) { return SDL_PushEvent(e) == 1 ? 1 : 0; }

// The gamepad button names of the newer SDL (face buttons by position) onto this build's names.
SDL_GameControllerButton button_from_name(const char* name)
{
    // These names are tried before SDL's own lookup, which handles the rest ("start", "dpup") and
    // answers INVALID for a name it does not know.
    static const struct {
        const char* name;
        SDL_GameControllerButton button;
    } positional[] = {{"south", SDL_CONTROLLER_BUTTON_A},
                      {"east", SDL_CONTROLLER_BUTTON_B},
                      {"west", SDL_CONTROLLER_BUTTON_X},
                      {"north", SDL_CONTROLLER_BUTTON_Y}};
    for (const auto& p : positional)
        if (SDL_strcasecmp(name, p.name) == 0)
            return p.button;
    return SDL_GameControllerGetButtonFromString(name);
}

}  // namespace

int psx_debug_push_host_key(const char* name, int down)
{
    const SDL_Scancode scancode = SDL_GetScancodeFromName(name ? name : "");
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return 0;
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = game_window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    // The key code is taken from the current layout, so key and scancode agree as they would for a
    // real press.
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return push(&e);
}

int psx_debug_push_host_button(const char* name, int down)
{
    const SDL_GameControllerButton button = button_from_name(name ? name : "");
    if (button == SDL_CONTROLLER_BUTTON_INVALID)
        return 0;
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    // The event carries the joystick instance id, not the player slot.
    e.cbutton.which = g_players[0].gamepad ? g_players[0].instance : -1;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return push(&e);
}

// Coordinates lose their fraction (12.9 becomes 12). The motion goes first so that the pointer is
// in place before the wheel or click. A failed push ends the sequence with 0, and events already
// queued stay queued.
int psx_debug_push_host_mouse(float x, float y, int wheel)
{
    const Uint32 window = game_window_id();
    const Sint32 ix = static_cast<Sint32>(x), iy = static_cast<Sint32>(y);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = ix;
    e.motion.y = iy;
    if (!push(&e))
        return 0;
    if (wheel != 0) {
        // SDL_Event is a union, so it is cleared before reuse; otherwise bytes of the motion event
        // would show through in the wheel fields.
        SDL_zero(e);
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window;
        e.wheel.y = wheel;
        // The precise value repeats the whole step, for readers that use it instead of y.
        e.wheel.preciseY = static_cast<float>(wheel);
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = ix;
        e.wheel.mouseY = iy;
        return push(&e);
    }
    // Runs twice, with down = 1 and then 0, so the press is queued ahead of its release.
    for (int down = 1; down >= 0; --down) {
        SDL_zero(e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = ix;
        e.button.y = iy;
        if (!push(&e))
            return 0;
    }
    return 1;
}
