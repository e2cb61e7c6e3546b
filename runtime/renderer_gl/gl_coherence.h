// VRAM coherence: the OpenGL renderer keeps VRAM in three places, the CPU mirror (which the software
// renderer draws into and CPU-to-VRAM transfers write first), the high-resolution surface where the
// card draws, and the native card copy that textured drawing samples. This file carries CPU writes to
// the card through the upload queue, packs high-resolution areas down into the native copy, reads card
// writes back into the mirror when something reads it, decides which copy is the truth (card, dual
// raster, HD native, 24-bit display), and keeps the present-dirty map and the coherence event ring.
#pragma once

#include "psx_types.h"

// A dirty rectangle: VRAM pixels, both ends inclusive, and a valid flag.
struct GlRect {
    i32 x0, y0, x1, y1;
    i32 valid;
};

constexpr int kGlCohRingSize = 65536;  // 1 MiB, written while the debug histories are on
constexpr int kGlUploadQueueMax = 16;

// ---- entry points of the front end and the session ----

// With GL rasterisation on, draws the pending batches and uploads the pending CPU writes.
void gl_renderer_flush_cpu_uploads();
// Brings the CPU mirror up to date from the card.
void gl_renderer_sync_cpu();
// After VRAM was replaced wholesale (a save state, a rewind snapshot, a switch of renderer): the card
// copies are overwritten from the CPU mirror.
void gl_renderer_restage_vram_after_savestate();
// Dual raster for netplay; returns the stored flag.
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual();
// 1 when any 16 x 16 tile of the rectangle was drawn or uploaded since it was last presented.
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);

// ---- state (reset by the context set-up) ----

// ---- used by the renderer's other files ----

void rect_add(GlRect* r, int x0, int y0, int x1, int y1);
// Queues an inclusive rectangle of the CPU mirror for upload, merging it with a queued one it touches.
void up_add(int x0, int y0, int x1, int y1);
// The area a CPU-to-VRAM transfer wrote, wrapped at the VRAM edges into up to four rectangles.
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void ensure_cpu();
// Run first by every back-end operation that touches VRAM: follows the display into and out of 24-bit.
void depth24_upload_policy();
void depth24_mark_scanout_band();
// The rule for a card-side write of the clipped inclusive rectangle: pack-dirty, CPU-dirty unless the
// CPU mirror is the authority, present-dirty. The caller writes its own coherence event.
void gl_mark_card_write(int x0, int y0, int x1, int y1);
// Sets the present-dirty bits of an inclusive rectangle (clamped to VRAM); 0 when it was empty.
int gl_present_dirty_mark(int x0, int y0, int x1, int y1);
// Marks (set 1, counted in g_gl.coh.probe_dirty_marks) or clears (set 0) the tiles of an inclusive rectangle.
void present_dirty_rect(int x0, int y0, int x1, int y1, int set);
void gl_coh_push(u8 kind, int x0, int y0, int x1, int y1);
// Any of the three authority flags: the CPU mirror is the truth and is never read back.
int gl_cpu_authority();
