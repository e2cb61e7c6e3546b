// The window's fullscreen modes: the SDL side of the live video settings, and the display measures they
// and the display cadence read.
#include <SDL.h>

#include <cmath>
#include <cstdlib>

#include "core/env.h"
#include "frontend/present/host_window.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"

namespace {

// The session window's mode and the windowed geometry it returns to.
PsxWindowFullscreen s_window_fullscreen = {0, 0, 0, 0, 0, 0, 1, 1, 1};

// A null window or a failed lookup gives display 0, so callers can pass the result straight to the
// SDL display queries.
int display_of(SDL_Window* window)
{
    const int d = window ? SDL_GetWindowDisplayIndex(window) : 0;
    return d < 0 ? 0 : d;
}

// PSX_EXCLUSIVE_REFRESH_HZ as a refresh in 30..1000; 0 when unset or anything else.
int exclusive_refresh_wanted()
{
    const char* v = psx_env_value("PSX_EXCLUSIVE_REFRESH_HZ");
    if (!v || !*v)
        return 0;
    // The whole text has to be a number: "144" gives 144, while "60Hz" and "59.94" leave `end`
    // short of the terminator and give 0.
    char* end = nullptr;
    const long hz = std::strtol(v, &end, 10);
    return end && *end == '\0' && hz >= 30 && hz <= 1000 ? static_cast<int>(hz) : 0;
}

// Starts from the mode closest to the desktop's, and lets the wanted refresh replace it only when
// that keeps the desktop's size. False means SDL offered no mode at all; an unmet refresh wish is
// not a failure.
bool exclusive_mode_for(int display, SDL_DisplayMode* out)
{
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0)
        return false;
    if (!SDL_GetClosestDisplayMode(display, &desktop, out))
        return false;
    if (const int hz = exclusive_refresh_wanted()) {
        SDL_DisplayMode want = desktop, got;
        want.refresh_rate = hz;
        // SDL returns the nearest mode it has, so the answer is checked. For 144 the tolerance is
        // 0.288 Hz: a 143 Hz mode is turned down and the desktop-like mode stays in `out`.
        if (SDL_GetClosestDisplayMode(display, &want, &got) && got.w == desktop.w && got.h == desktop.h &&
            std::fabs(got.refresh_rate - hz) <= 0.002 * hz)
            *out = got;
    }
    return true;
}

// Serves the return to windowed mode and also the step before exclusive mode, which undoes the
// borderless layout. A record without a size leaves the window's size alone.
void restore_windowed_geometry(SDL_Window* window, const PsxWindowFullscreen* saved)
{
    SDL_SetWindowBordered(window, saved->bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, saved->resizable ? SDL_TRUE : SDL_FALSE);
    if (saved->w > 0 && saved->h > 0)
        SDL_SetWindowSize(window, saved->w, saved->h);
    SDL_SetWindowPosition(window, saved->x, saved->y);
}

}  // namespace

// Each switch passes through plain windowed state and then builds the target mode, so 1 to 2 and 2
// to 1 need no path of their own. `saved->mode` is written only at the end, after the checked SDL
// calls have succeeded.
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* saved, int mode)
{
    if (!window || !saved || mode < 0 || mode > 2)
        return -1;
    if (mode == saved->mode)
        return 0;
    // Recorded only when leaving windowed mode. On a switch from 1 to 2 the window covers the
    // display, and recording then would overwrite the geometry to return to.
    if (saved->mode == 0) {
        const Uint32 flags = SDL_GetWindowFlags(window);
        saved->was_maximized = (flags & SDL_WINDOW_MAXIMIZED) ? 1 : 0;
        // The flags were read first, so the maximized state is already noted. Restoring comes
        // before the position and size are read because the record is for the normal rectangle.
        if (saved->was_maximized)
            SDL_RestoreWindow(window);
        saved->bordered = (flags & SDL_WINDOW_BORDERLESS) ? 0 : 1;
        saved->resizable = (flags & SDL_WINDOW_RESIZABLE) ? 1 : 0;
        SDL_GetWindowPosition(window, &saved->x, &saved->y);
        SDL_GetWindowSize(window, &saved->w, &saved->h);
        saved->cursor_visible = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE ? 1 : 0;
    }
    const int display = display_of(window);
    SDL_Rect bounds{};
    SDL_DisplayMode exclusive{};
    // The queries that can fail run before the fullscreen state is touched.
    if (mode == 1 && SDL_GetDisplayBounds(display, &bounds) != 0)
        return -1;
    if (mode == 2 && !exclusive_mode_for(display, &exclusive))
        return -1;
    // SDL does not change the border or the resizable state of a fullscreen window, so fullscreen
    // has to end before either is set below.
    if (SDL_SetWindowFullscreen(window, 0) != 0)
        return -1;
    // Null drops the display mode that an earlier exclusive switch left on the window.
    if (SDL_SetWindowDisplayMode(window, mode == 2 ? &exclusive : nullptr) != 0)
        return -1;
    SDL_RestoreWindow(window);
    SDL_PumpEvents();
    // Borderless is an ordinary window laid over the display's bounds, without SDL's fullscreen
    // flag; the record's mode, not the window flags, tells it apart.
    if (mode == 1) {
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowResizable(window, SDL_FALSE);
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, bounds.w, bounds.h);
        SDL_PumpEvents();
    } else {
        restore_windowed_geometry(window, saved);
        if (mode == 2 && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
            return -1;
        // Maximized last, after the saved rectangle is back in place beneath it.
        if (mode == 0 && saved->was_maximized)
            SDL_MaximizeWindow(window);
        SDL_PumpEvents();
    }
    saved->mode = mode;
    // The cursor returns only in windowed mode, and only if it was visible when the window left
    // it.
    SDL_ShowCursor(mode == 0 && saved->cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    return 0;
}

int psx_window_fullscreen_start(int mode)
{
    s_window_fullscreen = PsxWindowFullscreen{0, 0, 0, 0, 0, 0, 1, 1, 1};
    return mode ? psx_window_fullscreen_switch(mode) : 0;
}

int psx_window_fullscreen_mode() { return s_window_fullscreen.mode; }

int psx_window_fullscreen_switch(int mode) { return psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, mode); }

int psx_window_fullscreen_toggle()
{
    // With a configured mode of 2, a windowed session goes to 2; with 0 or less it goes to 1. From
    // 1 or 2 it goes to 0.
    const int mode = s_window_fullscreen.mode != 0 ? 0 : video_state().fullscreen > 0 ? video_state().fullscreen : 1;
    if (psx_window_fullscreen_switch(mode) != 0)
        return -1;
    apply_present_cadence();
    log_present_cadence();
    return mode != 0 ? 1 : 0;
}

i32 host_display_pixel_height(SDL_Window* window)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display_of(window), &mode) != 0)
        return 0;
    double density = 1.0;
    if (window) {
        int w = 0, h = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GL_GetDrawableSize(window, &pw, &ph);
        // The mode's height may be in points rather than pixels. A 1280-wide window with a
        // 2560-wide drawable has density 2, so a 900-line mode counts as 1800.
        if (w > 0 && pw > 0)
            density = static_cast<double>(pw) / w;
    }
    if (density <= 0)
        density = 1.0;
    return static_cast<i32>(std::lround(mode.h * density));
}

int host_window_display_index(SDL_Window* window) { return display_of(window); }

double host_display_refresh_hz(SDL_Window* window, int* display_index, double* max_hz)
{
    const int display = display_of(window);
    if (display_index)
        *display_index = display;
    // Both outputs are filled before anything can fail, so a return of 0 leaves a usable index and
    // a maximum of 0.
    if (max_hz)
        *max_hz = 0;
    SDL_DisplayMode current;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetCurrentDisplayMode(display, &current) != 0 || current.refresh_rate <= 0)
        return 0;
    double highest = current.refresh_rate;
    for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; i++) {
        SDL_DisplayMode m;
        // Only modes of the current size count: at 60 Hz with a same-size 144 Hz mode, `max_hz` is
        // 144 and the return value 60. A faster mode at a smaller size is passed over.
        if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w == current.w && m.h == current.h && m.refresh_rate > highest)
            highest = m.refresh_rate;
    }
    if (max_hz)
        *max_hz = highest;
    return current.refresh_rate;
}
