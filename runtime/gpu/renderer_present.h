// The renderer's presenting controls: its context on the game window and the swap interval, the presents
// and the settings they draw with (aspect, scanlines, the FMV filter, the bezel), and the front end's host
// table of the images drawn over a present.
//
// Every slot is the OpenGL renderer's function of the same name (`set_scanlines` is
// `gl_renderer_set_scanlines`), documented where the renderer declares it; the renderer fills the table when
// start-up registers it (gl_backend_register), before anything reaches it, and it stays filled. Without a
// context the controls still answer: setters store, getters and reports give zeros, presents return at once.
#pragma once

#include "psx_types.h"

struct SDL_Window;

// The front end fills this table at start-up; an empty slot answers 0 (no image, nothing pending).
struct GlPresentHost {
    int (*osd_image)(const u32** pixels, int* w, int* h);
    int (*volume_image)(const u32** pixels, int* w, int* h);
    int (*rewind_image)(const u32** pixels, int* w, int* h);
    float (*rewind_slide)();
    int (*menu_image)(const u32** pixels, int* w, int* h);
    int (*osd_needs_present)();
    void (*osd_present_done)();
    // The screenshot request: hands the pending path over once (1), else 0; a path that does not fit is
    // refused, never cut.
    int (*shot_take)(char* buffer, int size);
    void (*shot_done)(int ok);
    // Writes an RGB image (top row first) as a PNG, replacing the file atomically; true when written.
    bool (*png_write_rgb)(const char* path, const u8* rgb, int w, int h);
    // The same, created only where nothing is (never replacing): 1 created, 0 something is there, -1
    // failed. Interpolation's pass-image dumps write through it.
    int (*png_create_rgb)(const char* path, const u8* rgb, int w, int h);
};

struct RendererPresent {
    int (*init_context)(SDL_Window* window);
    void (*shutdown)();
    void (*set_swap_interval)(int interval);
    int (*get_swap_interval)();
    int (*vendor_is_nvidia)();
    void (*present_vram)(int x, int y, int w, int h, int smooth, int four_three);
    int (*present_wide_fbo)(int base_x, int y, int h, int smooth);
    void (*present)(const u32* pixels, int w, int h, int smooth, int four_three, int crop_w);
    void (*present_blank)();
    int (*present_hold_last)();
    void (*invalidate_present)();
    void (*set_interpolation_suspended)(int suspended);
    int (*set_display_aspect)(int num, int den);
    int (*fit_wide_aspect)(int display_w, int* num, int* den);
    int (*set_scanlines)(int on, float strength);
    void (*set_fmv_filter)(int filter);
    int (*note_present_depth24)(int depth24);
    int (*set_bezel)(const u8* rgba, int w, int h);
    void (*present_set_host)(const GlPresentHost* host);
};

extern const RendererPresent* g_renderer_present;
