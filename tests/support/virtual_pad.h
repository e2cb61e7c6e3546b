// A virtual SDL gamepad for the launcher's pad tests: every standard button and axis, named "Virtual pad"
// unless `name` says otherwise. SDL makes a pad's GUID from its name and product id, so pads that must be
// told apart take different product ids. SDL's game-controller subsystem must be running; the caller
// detaches the pad with SDL_JoystickDetachVirtual.
#pragma once

#include <SDL.h>

// The new pad's device index, or -1 with SDL's error set.
inline int test_attach_virtual_pad(Uint16 product_id = 0, const char* name = "Virtual pad")
{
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
