// The one file that owns the game window.
#include "frontend/present/host_window.h"

#include <SDL.h>

#include <atomic>

#include "frontend/input/sdl_adapter.h"
#include "frontend/present/sw_present.h"

SDL_Window* sdl_window = nullptr;

namespace {

// Set when the system may have lost what the window showed (it was exposed, shown again, resized or
// restored); the presenter that next draws it takes the flag.
std::atomic<bool> s_window_damaged{false};

// Watches the events as SDL queues them, whoever drains the queue afterwards.
int watch_window_events(void*, SDL_Event* event)
{
    if (event->type != SDL_WINDOWEVENT)
        return 0;
    switch (event->window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        s_window_damaged.store(true, std::memory_order_relaxed);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

bool host_window_sdl_init()
{
    const Uint32 wanted = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
    if (SDL_WasInit(wanted) == wanted)
        return true;
    return SDL_InitSubSystem(wanted) == 0;
}

void configure_core_gl_context_attributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window's pictures come only from surfaces of their own, with no depth or stencil test on the
    // window: buffers for them would cost a software rasteriser its copy path on every present.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

bool host_window_open(const char* title, int width, int height, u32 flags)
{
    host_window_close();
    sdl_window = psx_sdl_create_window(title ? title : "", width, height, flags);
    if (!sdl_window)
        return false;
    SDL_AddEventWatch(watch_window_events, nullptr);
    s_window_damaged.store(true, std::memory_order_relaxed);
    return true;
}

void host_window_close()
{
    sw_present_release_surfaces();
    if (sdl_window) {
        SDL_DelEventWatch(watch_window_events, nullptr);
        SDL_DestroyWindow(sdl_window);
    }
    sdl_window = nullptr;
}

bool host_window_take_damage() { return s_window_damaged.exchange(false, std::memory_order_relaxed); }

const char* host_window_error() { return psx_sdl_error(); }

bool host_window_size(int* w, int* h)
{
    if (!sdl_window)
        return false;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(sdl_window, &ww, &wh);
    if (w)
        *w = ww;
    if (h)
        *h = wh;
    return ww > 0 && wh > 0;
}

SDL_Window* host_window() { return sdl_window; }

bool host_window_focused_or_absent() { return !sdl_window || psx_sdl_window_has_input_focus(sdl_window); }

bool host_window_is_fullscreen() { return psx_sdl_window_is_fullscreen(sdl_window); }

const char* host_window_title() { return sdl_window ? SDL_GetWindowTitle(sdl_window) : ""; }

void host_window_set_title(const char* title)
{
    if (sdl_window)
        SDL_SetWindowTitle(sdl_window, title ? title : "");
}

bool host_window_pixel_size(int* w, int* h)
{
    if (!sdl_window)
        return false;
    SDL_GetWindowSizeInPixels(sdl_window, w, h);
    return true;
}

void host_window_set_size(int w, int h)
{
    if (sdl_window)
        SDL_SetWindowSize(sdl_window, w, h);
}

void* host_window_gl_context() { return SDL_GL_GetCurrentContext(); }
