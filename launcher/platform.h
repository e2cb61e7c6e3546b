// The thin layer the launcher window draws on: one SDL window with an OpenGL 3.3 core context, sized and
// placed for the display, its logical and pixel sizes and scale, the window icon, presenting, closing,
// and artwork decoded to RGBA pixels or uploaded as OpenGL textures. Everything runs on the thread that
// runs the launcher window, which owns the context.
#pragma once

#include "psx_types.h"

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    i32 logical_width;
    i32 logical_height;
    // The drawable in pixels: the viewport and captures use these.
    i32 pixel_width;
    i32 pixel_height;
    float display_scale;
    // Pixels per logical unit when the launcher scales its interface itself, else 1.
    float ui_scale;
    // Owned by the window loop; opening only clears it.
    bool request;
};

// All zero means "no texture".
struct LauncherTexture {
    u32 name;
    i32 width;
    i32 height;
};

// 1: closing the platform, or a failed open, also shuts SDL down (the default); 0: SDL stays initialised
// for whoever runs after the launcher.
void launcher_platform_set_quit_sdl(int quit);

// Zero-fills `platform`, then opens the window and context for a logical size of `width` x `height`
// (the title "Launcher" when `title` is null). False, with a line on stderr, when SDL, the window or the
// context cannot be had; nothing stays open then.
bool launcher_platform_open(LauncherPlatform* platform, const char* title, i32 width, i32 height);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
// A missing or unreadable image leaves the icon as it was.
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
void launcher_platform_present(LauncherPlatform* platform);
void launcher_platform_close(LauncherPlatform* platform);

// PNG, JPEG or TGA as width * height RGBA pixels (free them with launcher_image_free), or null.
u8* launcher_image_load_rgba(const char* path, i32* width, i32* height);
void launcher_image_free(u8* pixels);

// Needs the context current. Empty for an unreadable image, one of more than 16 Mi pixels, or one larger
// than the GL's largest texture.
LauncherTexture launcher_texture_load(const char* path);
// As above, with every pixel whose R, G and B each lie within `tolerance` of the top-left pixel's made
// transparent (a tolerance below 1 is an exact match).
LauncherTexture launcher_texture_load_colorkey(const char* path, i32 tolerance);
void launcher_texture_free(LauncherTexture* texture);

// Scripted runs (debug_script.h): the window and its drawable, synthetic input pushed into SDL's event
// queue for the window loop to handle like real input, and captures of the frame.

// Resizes the window to `width` x `height` and refreshes the metrics; nothing without a window.
void launcher_platform_resize(LauncherPlatform* platform, i32 width, i32 height);
// SDL's key code of a key name ("escape" is Escape), or 0 when SDL knows no such key.
i32 launcher_platform_key_from_name(const char* name);
// A gamepad button press and release of joystick instance 42; buttons outside 0..31 are ignored.
void synth_pad_button(i32 button);
// One axis motion of instance 42; axes outside 0..5 and values outside a signed 16-bit number are ignored.
void synth_pad_axis(i32 axis, i32 value);
// The pointer moved to (x, y) in window coordinates, then a left click there.
void synth_click(LauncherPlatform* platform, float x, float y);
// A key press and release for the platform's window (window id 0 without one).
void synth_key(LauncherPlatform* platform, i32 key);
// Text typed into the platform's window. SDL2 carries at most 31 bytes in one text event, so a longer text
// arrives as several events, each cut on a character boundary, that join to the whole text.
void synth_text(LauncherPlatform* platform, const char* text);
// Saves the current GL read buffer's `width` x `height` pixels from (0, 0) as an RGB PNG at `path`. False
// without a current context or for a size not above 0; an encoding or file failure is reported on stderr.
bool launcher_capture_png(const char* path, i32 width, i32 height);

// The pieces of the sizing above, free of SDL.

// "WxH" with both above 0 into `width` and `height`; false for null, empty or anything else.
bool launcher_platform_parse_bounds(const char* text, i32* width, i32* height);
// The first window size for a request of `width` x `height` on usable bounds of `bounds_w` x `bounds_h`
// (0 when unknown): shrunk to the bounds less a 64-pixel margin, with floors of 820 x 600 on large
// enough displays.
void launcher_platform_first_size(i32 width, i32 height, i32 bounds_w, i32 bounds_h, i32* out_w, i32* out_h);
// The display scale with `forced` (ZUZ_FORCE_SCALE, may be null) applied: values above 1 and up to 4 win.
float launcher_platform_effective_scale(float display_scale, const char* forced);
// Fills the logical size and the UI scale from the window size, the pixel size and the display scale.
void launcher_platform_apply_metrics(LauncherPlatform* platform, i32 window_w, i32 window_h, i32 pixel_w, i32 pixel_h,
                                     float scale);
// Alpha 0 on every pixel within `tolerance` of the first pixel's RGB.
void launcher_image_apply_colorkey(u8* pixels, i32 width, i32 height, i32 tolerance);
