// SDL for front-end tests: no display, no sound card and no real gamepad. Events are pushed into SDL's
// queue and virtual gamepads are attached, so the code under test reads input the way it does in a run.
#pragma once

#include <SDL2/SDL.h>

#include <cstdlib>
#include <vector>

#include "frontend/input/input_state.h"

// Initialises SDL once per test program (offscreen video, falling back to the dummy driver) and starts
// following the event queue. The pads' input counts without a focused window: SDL drops it while a
// window exists that has no focus, as the hidden windows of the program's renderer tests never have.
// False when SDL cannot start at all.
inline bool sdl_test_start()
{
    static int started = -1;
    if (started >= 0)
        return started == 1;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const Uint32 systems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
    int rc = SDL_Init(systems);
    if (rc != 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        rc = SDL_Init(systems);
    }
    started = rc == 0 ? 1 : 0;
    if (started)
        psx_input_state_init();
    return started == 1;
}

inline void sdl_test_key(SDL_Scancode scancode, bool down, Uint16 modifiers = 0, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = modifiers;
    SDL_PushEvent(&e);
}

inline void sdl_test_mouse_button(Uint8 button, bool down, Uint32 window_id = 0)
{
    SDL_Event e{};
    e.button.windowID = window_id;
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

// Pumps SDL and takes every queued event, in order.
inline std::vector<SDL_Event> sdl_test_drain()
{
    SDL_PumpEvents();
    std::vector<SDL_Event> events;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        events.push_back(e);
    return events;
}

// A virtual gamepad with the full button and axis set, named `name`. The handle detaches it when it goes.
class VirtualGamepad {
public:
    explicit VirtualGamepad(const char* name = "Kivrel Test Pad")
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = 15;
        desc.name = name;
        m_index = SDL_JoystickAttachVirtualEx(&desc);
        if (m_index >= 0) {
            m_instance = SDL_JoystickGetDeviceInstanceID(m_index);
            m_joystick = SDL_JoystickOpen(m_index);  // the handle through which the test moves it
        }
    }
    ~VirtualGamepad() { detach(); }
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;

    bool ok() const { return m_joystick != nullptr; }
    SDL_JoystickID instance() const { return m_instance; }

    void button(int sdl_button, bool down)
    {
        SDL_JoystickSetVirtualButton(m_joystick, sdl_button, down ? 1 : 0);
        SDL_JoystickUpdate();
    }
    void axis(int sdl_axis, Sint16 value)
    {
        SDL_JoystickSetVirtualAxis(m_joystick, sdl_axis, value);
        SDL_JoystickUpdate();
    }
    void detach()
    {
        if (!m_joystick)
            return;
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == m_instance)
                SDL_JoystickDetachVirtual(i);
        SDL_JoystickUpdate();
    }

private:
    int m_index = -1;
    SDL_JoystickID m_instance = -1;
    SDL_Joystick* m_joystick = nullptr;
};
