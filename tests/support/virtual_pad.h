// A virtual SDL gamepad for the launcher's pad tests: every standard button and axis, named "Virtual pad"
// unless `name` says otherwise. SDL makes a pad's GUID from its name and product id, so pads that must be
// told apart take different product ids. SDL's game-controller subsystem must be running; the caller
// detaches the pad with SDL_JoystickDetachVirtual, and ends with test_sdl_quit.
#pragma once

#include <SDL.h>

// The new pad's device index, or -1 with SDL's error set. Its input counts while no window has the focus:
// SDL drops a pad's input while its video runs without a focused window, as it does in a test program
// whose renderer tests keep their hidden window.
inline int test_attach_virtual_pad(Uint16 product_id = 0, const char* name = "Virtual pad")
{
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.product_id = product_id;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

// Stops the SDL subsystems a test started (`flags`, as it gave them to SDL_Init) and drops the events they
// left queued, as SDL_Quit would, but leaves what other tests of the program hold running (the renderer's
// window): the next test finds no pad and no pad's event.
inline void test_sdl_quit(Uint32 flags)
{
    SDL_QuitSubSystem(flags);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
}
