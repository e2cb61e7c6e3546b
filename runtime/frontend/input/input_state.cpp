/*
 * Tracks held keys, mouse buttons and modifiers in static state that an SDL event watch updates.
 * The init call registers the watch once and shutdown removes it. The getters expose the live
 * state, so a returned key pointer stays current.
 */
#include "frontend/input/input_state.h"

#include <SDL2/SDL.h>

#include <cstring>

static u8 s_keys[PSX_INPUT_KEY_COUNT];
static u32 s_mouse_buttons = 0;
static u16 s_modifiers = 0;
static bool s_watching = false;

// Runs as each event is pushed, before anyone takes it from the queue, so consumers that swallow an
// event cannot leave a key held.
static int input_state_watch(void*, SDL_Event* event)
{
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int scancode = event->key.keysym.scancode;
        // Index 0 and scancodes past the array are dropped, so a pushed event cannot write outside
        // s_keys.
        if (scancode > 0 && scancode < PSX_INPUT_KEY_COUNT)
            s_keys[scancode] = event->type == SDL_KEYDOWN ? 1 : 0;
        s_modifiers = event->key.keysym.mod;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = event->button.button;
        // The bounds keep the shift within 32 bits; button 3 gives 1 << 2 = 4.
        if (button >= 1 && button <= 32) {
            const u32 bit = 1u << (button - 1);
            if (event->type == SDL_MOUSEBUTTONDOWN)
                s_mouse_buttons |= bit;
            else
                s_mouse_buttons &= ~bit;
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void psx_input_state_init()
{
    if (s_watching)
        return;
    SDL_AddEventWatch(input_state_watch, nullptr);
    s_watching = true;
}

void psx_input_state_shutdown()
{
    if (s_watching)
        SDL_DelEventWatch(input_state_watch, nullptr);
    s_watching = false;
    // Cleared last, once the watch can no longer press a key.
    psx_input_state_clear();
}

void psx_input_state_clear()
{
    std::memset(s_keys, 0, sizeof s_keys);
    s_mouse_buttons = 0;
    s_modifiers = 0;
}

const u8* psx_input_keyboard_state() { return s_keys; }
u32 psx_input_mouse_buttons() { return s_mouse_buttons; }
u16 psx_input_modifiers() { return s_modifiers; }
