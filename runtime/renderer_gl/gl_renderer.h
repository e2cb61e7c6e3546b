// The OpenGL renderer's spine: the context set-up on the game window (programs, internal scale, VRAM
// surfaces), its teardown and the swap interval. Also the queries and requests of the GPU commands,
// which both OpenGL tables hand on in their optional feature slots (45-53 of GrBackend).
#pragma once

#include "devices/gte_precision.h"
#include "gpu/gr_backend.h"
#include "psx_types.h"

struct SDL_Window;

// ---- set-up and teardown ----

// 1 when the pipeline is ready on the window's new context; 0 (no context kept, every operation the
// software renderer's) when it is not, with a line saying why.
int gl_renderer_init_context(SDL_Window* window);
// Releases everything after bringing the CPU mirror up to date; safe without a context.
void gl_renderer_shutdown();
void gl_renderer_set_swap_interval(int interval);  // 0 off, 1 vsync, negative adaptive
int gl_renderer_get_swap_interval();               // -2 without a context or when SDL cannot tell
int gl_renderer_vendor_is_nvidia();

// Texture-window batching, off at start: while off, a change of texture window draws the pending
// textured batch first.
void gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching();

// ---- the internal scale ----

struct GlScaleDecision {
    i32 scale;   // of the full-VRAM surface
    i32 reason;  // 1 texture limit, 2 memory budget, 4 ceiling
};
// The largest scale from 2 to the request (clamped to 32) whose surface fits the GL size limit L
// (1024 * s <= L, when L > 0) and the budget (4 MiB * s^2 <= B, when B > 0); else 1.
GlScaleDecision gl_decide_internal_scale(int requested, int max_dim, u64 budget_bytes);
// The high-resolution window's scale: the largest from 2 to the request (clamped to 32) at which a tile
// of 512 lines fits the limit (512 * s <= L) and 640 x 512 RGBA8 pixels per scale squared the budget;
// else 1. Set-up takes the window when this passes the full-VRAM scale (or PSX_GL_HIRES_WINDOW=1 forces it).
int gl_window_scale_for(int requested, int max_dim, u64 budget_bytes);
// PSX_GL_VRAM_BUDGET_MB: decimal digits read until the value passes 16,777,216; a string that ends there
// is that many MiB, anything else (or unset, or empty) 2048 MiB. 0 means no budget.
u64 gl_vram_budget_mb(const char* text);
// The smallest positive GL limit, replaced by PSX_GL_MAX_DIM when that is positive and smaller (or when
// no limit is known).
int gl_settle_max_dim(int gl_limit, const char* text);

// ---- queries of the GPU commands (answered for renderer features this build does not draw) ----

// Projected triangles: textured triangles whose vertices carry homogeneous positions (X and Y are the
// native VRAM position, drawing offset included, times the weight W), drawn clipped to the drawing area
// widened to the current wide surface, with exact positions, perspective weights and fractional texture
// coordinates. The support test says whether the current path can draw them.
// The vertex is the GPU's back-end table's, which hands these triangles on (slot 53).
using GlProjectedVertex = GrProjectedVertex;
int gl_renderer_projective_supported();
// texpage: page bits 0..8; clut_x in native pixels; semi -1 opaque, else the blend mode. Returns 0; the
// triangle is read, not kept.
int gl_renderer_draw_projected_triangle(const GlProjectedVertex triangle[3], u16 texpage, u16 clut_x, u16 clut_y,
                                        int raw, int semi, int perspective);
// A triangle that native-wide recovery may rescue.
void gl_renderer_note_wide_triangle_recovery(int flag);
int gl_renderer_pgxp_render_wanted();
int gl_renderer_texture_banks_supported();
// The GL cache of replacement textures: 1 with the size when (key, generation) is cached; its clearing.
int gl_renderer_hd_texture_cached(u64 key, u64 generation, i32* width, i32* height);
void gl_renderer_clear_hd_texture_cache();
// HD texture mode (non-zero: replacements or dumping are on, and the CPU copy of VRAM is the authority).
// Asked for during an open recorded VRAM upload, it waits until the upload closes.
void gl_renderer_set_hd_texture_mode(int mode);
int gl_hd_authority_pending();
// 1 when the bank is selected for the following draws (0 deselects); the second with the live CLUT.
int gl_renderer_select_texture_bank(u32 bank);
int gl_renderer_select_texture_bank_live_clut(u32 bank);
int gl_renderer_frame_generation();
// A triangle's frame-generation sources (one per vertex, empty records for undecided ones) with the
// vertices' final positions.
void gl_renderer_fg_source(const GteFgSource sources[3], const i32 xs[3], const i32 ys[3]);
