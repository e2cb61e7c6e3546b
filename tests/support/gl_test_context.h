// The OpenGL renderer for tests: a hidden window on Mesa's software rasteriser (SDL's offscreen driver
// over EGL, unless the run chose a video driver, as on Xvfb) and the renderer's context on it.
#pragma once

#include <string>
#include <vector>

#include "psx_types.h"

struct SDL_Window;

// The hidden OpenGL window, opened once per test program; null when SDL has no OpenGL window here.
SDL_Window* gl_test_window();
// Sets the renderer's context up at the requested internal scale (a context of another scale is shut
// down first). False when set-up fails; its output goes to *log when given.
bool gl_test_start(int scale, std::string* log = nullptr);
void gl_test_stop();
// A hidden OpenGL window of W x H (one per size, kept for the program) that the renderer's context is
// made current on and presents into; null when it cannot be made. gl_test_present_window_done returns
// the context to the test window.
SDL_Window* gl_test_present_window(int w, int h);
void gl_test_present_window_done();
// The window's picture as RGB rows, top row first (what a screenshot reads).
std::vector<u8> gl_test_window_rgb(int w, int h);

// A scene on the OpenGL back end: VRAM cleared to `fill` (as gpu_scene_reset leaves it), the context at
// `scale`, the OpenGL table active over VRAM with a fresh drawing state and the card holding VRAM;
// dithering off.
bool gl_scene_start(int scale, u16 fill = 0);
// The native words the card holds for a region, packed afresh from the high-resolution surface.
std::vector<u16> gl_peek_region(int x, int y, int w, int h);
// The drawn picture of a region at output scale, as 15-bit words (the mask bit is not read).
std::vector<u16> gl_display_region(int x, int y, int w, int h);
