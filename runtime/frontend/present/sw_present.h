// The software presentation path: the GPU's display area becomes a 32-bit ARGB image in the shared pixel
// buffer, is optionally smoothed or blended, and is shown through an SDL renderer and a streaming texture.
// This file also owns those surfaces (renderer, texture, pixel buffer), the re-present of the held frame
// that the pause loops show, and the netplay forcing of a CPU-authoritative GPU.
#pragma once

#include <cstddef>

#include "gpu/gpu_display.h"
#include "psx_types.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

// ---- present surfaces ----
extern SDL_Renderer* sdl_renderer;  // null until created
extern SDL_Texture* sdl_texture;    // streaming ARGB8888
extern i32 sdl_texture_width, sdl_texture_height;
extern u32* sdl_pixel_buf;             // 0xAARRGGBB, alpha always 0xFF
extern size_t sdl_pixel_buf_capacity;  // in pixels

// The SDL renderer with the default driver; flags >= 2 turn vsync on. Null on failure.
SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags);
// True when the buffer holds `pixels` already; otherwise reallocates it to exactly that size. A failure
// is reported and keeps the old buffer.
bool ensure_sdl_pixel_buf_capacity(size_t pixels);
// 0 when a texture at least w x h exists; otherwise a texture of the larger of old and requested size in
// each dimension replaces it. -1 (the old texture kept) when SDL refuses.
int ensure_sdl_present_texture(int w, int h);
// Creates whichever of renderer, texture and pixel buffer is missing; 0 on success, -1 on failure.
int ensure_sw_sdl_present();
// The SDL renderer of a session that no GPU context presents for, on the game window: vsync as the present
// cadence asks, and a logical presentation of `logical_h` lines at the display aspect (its width in the
// session record's logical_w). False when SDL refuses both drivers (the reason in psx_sdl_error).
bool sw_present_open_renderer(int logical_h);
// Destroys the texture and the renderer and frees the buffer (before the window goes).
void sw_present_release_surfaces();

// Forces a CPU-authoritative GPU for netplay: the software rasteriser alone, or dual raster under OpenGL.
void psx_frontend_netplay_force_sw_gpu();
bool netplay_gl_dual_quality();
// Any of the three netplay presentation flags.
bool netplay_presentation_flag();

// ---- the CPU image ----
// What the present routing decided for this frame.
struct SwPresentFrame {
    GpuDisplayInfo info;
    int presented_width;   // the display width, or the widened width of the wide path
    int presented_height;  // the field height of a 24-bit display, else the display height
    bool wide;             // render the wide surface
    int wide_x;            // its VRAM x: the local wide viewport's base, else the display's
    bool native43;         // the picture is shown 4:3
    bool fill;             // the image is shown in a 4:3 box inside a wider output
    bool local_view;       // netplay: only the local player's rectangle `view` (x, y, w, h) is shown
    i32 view[4];
    bool local_wide_viewport;  // netplay: the wide surface holds the local player's half
    bool wide_fell_back;       // out: the wide render did not fit or failed; the standard image was shown
};
// Builds the CPU image and shows it (through the OpenGL present when that back end is active). False
// when the present was abandoned (a missing SDL object); the next VBlank tries again.
bool sw_present_frame(SwPresentFrame* frame);
// The window may no longer show the last picture presented (it was damaged, or drawn on): the next
// picture is drawn even when it is the same.
void sw_present_forget_shown();
// The held frame again (black under it), with the on-screen display; false without one.
bool sw_present_hold_last();
// The black frame of a disabled display, with the on-screen display over it.
bool sw_present_black();

// `SDL_RenderPresent` with the present-screenshot service before it and the present telemetry after.
bool software_present_with_telemetry(SDL_Renderer* renderer);
// Draws the integer rectangles (either may be null) of `texture`.
bool psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const i32* src, const i32* dst);
// The present of the pause, rewind, save-state-menu and game-menu loops: the held frame (or black) with
// the on-screen display.
void rewind_pause_present();

// The held frame: source and destination of the last SDL present (x, y, w, h each).
extern i32 s_sw_hold_src[4], s_sw_hold_dst[4];
extern i32 s_sw_hold_valid;
// The slow-present guard: three presents slower than 250 ms switch vsync off for the process.
extern i32 g_present_slow_count;
extern i32 g_present_vsync_disabled;
