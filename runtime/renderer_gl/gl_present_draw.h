// What the present paths share: the picture's fit in the window, the draw of one source rectangle with
// the present program, the bezel, the present settings and the present state that the paths, the swap
// stage and the settings all touch. Only the renderer's own files and their tests include this header.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_api.h"

// ---- the window fit ----

struct PresentFit {
    i32 dx, dy, vw, vh;
};
// The picture vw x vh at the display aspect num:den inside a window of W x H, centred at dx, dy
// (integer arithmetic, truncating). The same dy serves GL's bottom-up viewport: the centring is
// symmetric.
PresentFit gl_present_fit_window(int W, int H, int num, int den);
// The window's drawable size in pixels; 0 (and zeros) without a window.
int gl_present_window_size(int* W, int* H);

// The whole window as the target: no scissor, full viewport, opaque black unless the picture covers it.
void gl_present_begin_window(int W, int H, int clear);

// ---- drawing with the present program ----

// The steps of one present: the filter (0 none, 1 sharp bilinear, 2 bicubic, 3 area), the chroma step,
// and whether scanlines and a gamma other than 1 are drawn.
struct PresentSteps {
    int sharp, chroma, scanline, gamma;
};
// Binds the present program made for those steps, compiled on first use (the full program,
// g_gl.programs.present, when that fails), points g_gl.programs.present_cur at its locations and sets
// u_sharp and u_chroma; the caller sets the others, u_scanline and u_gamma as the steps say.
void gl_present_use_program(PresentSteps steps);
// Whether a gamma is drawn: a positive value other than 1.
inline int gl_present_gamma_drawn(float gamma) { return gamma > 0.0f && gamma != 1.0f; }
// Draws a source rectangle of `texture` (extent: its size in source units) into the window rectangle
// with the present program; `scale` is how many texels make one source unit.
void present_target_quad(GLuint texture, float extent_w, float extent_h, float src_x, float src_y, float src_w,
                         float src_h, int smooth, int dst_x, int dst_y, int dst_w, int dst_h, int top_down,
                         int gamma_on, int scale);
// The bezel over the whole window, under a picture that leaves room for it; 1 when it was drawn.
int present_bezel(int window_w, int window_h, int dst_x, int dst_y, int dst_w, int dst_h);
// Whether present_target_quad would use the area resolve (the source shrunk by more than 1.25).
int gl_present_area_resolve(int scale, float src_w, float src_h, int dst_w, int dst_h);
// The half-texel inset source rectangle as present_target_quad hands it to u_uv_rect.
void gl_present_uv_rect(float extent_w, float extent_h, float src_x, float src_y, float src_w, float src_h,
                        int top_down, int scale, float out[4]);

// ---- settings (written by the setters, read by the presents) ----

// ---- present state ----

// The rectangle the last VRAM present showed: its offset from the display origin and its size; 0 with
// all zeros before the first.
int gl_present_crop(int* dx, int* dy, int* w, int* h);
// Makes sure the hold texture exists at w x h (each at least 1); returns its framebuffer.
GLuint hold_ensure_tex(int w, int h);
// The skip test of a VRAM present of (x, y, w, h): 1 when it may be skipped.
int gl_present_vram_skippable(int x, int y, int w, int h);
// The present paths' GL objects and state after the context is gone (their names are void with it).
void gl_present_forget_objects();
// Drops the held image (a gamma change, an invalidation).
void gl_present_drop_hold();
