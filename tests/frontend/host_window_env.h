// SDL for the window tests: offscreen video through Mesa's EGL (unless the run chose a driver, as the
// Xvfb registration does), SDL's dummy audio, and events pushed into the queue as a user's would be.
#pragma once

#include <SDL.h>

#include <cstdlib>

#include "frontend/input/sdl_adapter.h"
#include "frontend/present/host_window.h"
#include "sdl_test_env.h"

// Starts SDL once per test program; false when no video driver starts. Unlike sdl_test_start it keeps a
// video driver the run chose, so the same tests run on an X server (the Xvfb registration).
inline bool host_window_env_start()
{
    static int started = -1;
    if (started < 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        started = host_window_sdl_init() ? 1 : 0;
    }
    return started == 1;
}

// Closes the window and takes what it left queued (its shown, focus and close events), so that a later
// test in the same program reads only the input it pushes.
inline void host_window_env_close()
{
    host_window_close();
    sdl_test_drain();
}

inline void push_key(SDL_Keycode key, bool down, Uint16 mod = 0, bool repeat = false)
{
    sdl_test_key(SDL_GetScancodeFromKey(key), down, mod, repeat);
}

inline void push_quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

inline int queued_events()
{
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

#include "support/gpu_ports.h"
