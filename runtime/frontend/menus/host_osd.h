// The on-screen display: one toast at a time, a status line, two diagnostics lines and a volume bar,
// composed into small ARGB images (0xAARRGGBB, rows top to bottom) that the presenters draw over the
// picture, and the host output volume the audio output applies. Emulation thread; the OpenGL presenter
// reads the images through its present path.
#pragma once

#include <cstddef>

#include "psx_types.h"

struct SDL_Renderer;
struct SDL_Texture;

enum : int {
    HOST_OSD_MAX_TEXT = 63,
    HOST_OSD_IMAGE_MAX_W = 1032,
    HOST_OSD_IMAGE_MAX_H = 56,
    HOST_OSD_VOLUME_W = 32,
    HOST_OSD_VOLUME_H = 240,
};

// `text` (UTF-8) in characters the on-screen font has, into `out` (`size` bytes, always terminated): the
// marks texts are typed with become their ASCII forms (dashes "-", curly quotes ' and ", the ellipsis
// "...", the multiplication sign "x", the arrow "->", wide and no-break spaces " "), and every other
// character outside the font, however many bytes it takes, one '?'. Line feeds stay. Every text the
// display, the rewind strip and the save-state menu draw passes through it. Returns the length written.
size_t host_osd_fold_text(const char* text, char* out, size_t size);

// A toast for `duration_ms` (2,000 when <= 0); null or empty text leaves the current one.
void host_osd_push(const char* text, int duration_ms);
// Puts the toasts into the hotkeys' host table.
void host_osd_register_host_actions();
// A status line shown until cleared (null or empty clears it).
void host_osd_set_status(const char* text);
// Two diagnostics lines (null = empty); 0 when both are unchanged, else whether any is shown now.
int host_osd_set_diagnostics(const char* line1, const char* line2);
// Shows the volume bar at `percent` for `duration_ms` (2,000 when <= 0) without changing the volume.
void host_osd_show_volume(int percent, int duration_ms);
// Takes the toast, the status line, the diagnostics lines and the volume bar off the display at once (the
// volume itself stays), as a session starts: what an earlier one in the process left would stay on, its
// end a time on SDL's clock, which starts again when SDL does.
void host_osd_reset_session();

// Host output volume, 0..100 percent.
i32 host_volume_get();
void host_volume_set(i32 percent);
// Moves the volume by `delta`, shows the bar, and answers the new volume.
i32 host_volume_adjust(i32 delta);

// 1 when a present is needed to show the OSD, the rewind strip or the save-state menu, or to erase what
// has just gone. Expiry is noticed here.
int host_osd_needs_present();
// The composed text image, 1 while a toast, status or diagnostics line is shown; else 0, null, 0, 0.
int host_osd_image(const u32** pixels, int* width, int* height);
int host_osd_volume_image(const u32** pixels, int* width, int* height);
// Hands an image to the getters' outputs (each may be null); a null image gives null and zero sizes.
// Answers whether there was an image.
int host_osd_image_out(const u32* image, int w, int h, const u32** pixels, int* width, int* height);
// A presenter has shown the OSD.
void host_osd_present_done();

// Draws everything onto the renderer's current target: text, volume bar, rewind strip, menu overlay.
void host_osd_draw_sdl(SDL_Renderer* renderer);
// Before a renderer is destroyed: the cached textures die with it, so that a later renderer made at the
// same address makes its own instead of drawing through freed ones.
void host_osd_sdl_forget(SDL_Renderer* renderer);
// Uploads one ARGB image into a cached streaming texture and draws it at (x, y), draw_w x draw_h (the
// image's own size when <= 0). 0 when no texture could be made.
int sdl_blit_argb(SDL_Renderer* renderer, SDL_Texture** texture, int* tex_w, int* tex_h, const u32* pixels, int w,
                  int h, int x, int y, int draw_w, int draw_h);
