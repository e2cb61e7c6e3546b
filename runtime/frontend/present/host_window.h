// The game window: the SDL video subsystem and the one window of a session (none in a headless run).
// The session set-up opens it; the front end asks it for its size, focus and fullscreen state.
#pragma once

#include "psx_types.h"

struct SDL_Window;

extern SDL_Window* sdl_window;  // null until opened, and in headless runs

// The game window, for the session build's set-up on it (null until opened, and in headless runs).
SDL_Window* host_window();

// Starts SDL's video, event and gamepad subsystems unless they run already. False (with SDL's error in
// `host_window_error`) when SDL cannot start.
bool host_window_sdl_init();
// Asks SDL for an OpenGL 3.3 core-profile context with double buffering and 8 stencil bits, for the
// windows created after it (the renderer's context is made on them).
void configure_core_gl_context_attributes();
// Creates the window with the PSX_SDL_WINDOW_* flags of sdl_adapter.h; false when SDL refuses (the
// error text is in host_window_error). An open window is closed first.
bool host_window_open(const char* title, int width, int height, u32 flags);
// Releases the present surfaces and the window.
void host_window_close();
const char* host_window_error();
// True once after the system may have lost what the window shows (it was exposed, shown, resized or
// restored, or has just opened): the next present must draw it whole, even a picture that did not change.
bool host_window_take_damage();

// The window's size in screen coordinates; false without a window or with an empty one.
bool host_window_size(int* w, int* h);
// True when the window has keyboard focus, and when there is no window at all (keys then come from the
// event queue alone, as in tests and injected input).
bool host_window_focused_or_absent();
bool host_window_is_fullscreen();
// The window's title ("" without a window) and a new one.
const char* host_window_title();
void host_window_set_title(const char* title);
// The window's size in pixels (differs from the size on high-density displays); false without a window.
bool host_window_pixel_size(int* w, int* h);
void host_window_set_size(int w, int h);

// The pixel height of the window's display (else the primary one): its mode height times the window's
// pixel density; 0 when SDL's video is not up or the display does not say.
i32 host_display_pixel_height(SDL_Window* window);
// The display the window is on (0 without a window or when SDL cannot tell).
int host_window_display_index(SDL_Window* window);
// The refresh of the window's display and the highest it offers at its current size (0 when unknown);
// `display_index` receives the display.
double host_display_refresh_hz(SDL_Window* window, int* display_index, double* max_hz);
// The OpenGL context current on this thread (null when none).
void* host_window_gl_context();
