// The high-resolution window and the primitive queue. When the GPU limit or the memory budget stop the
// full-VRAM surface below the requested scale but allow the displayed columns at it, the VRAM surface
// stays at 1x and the displayed columns are drawn a second time, at the output scale, into up to four
// window tiles (each a multiple of 64 columns by all 512 lines). Draws reach the tiles, and the wide
// surfaces, through a queue of primitives that the batch flushes fill and that is drawn in one go when
// something needs the result: every operation that reads, replaces or reconfigures a surface flushes it.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_state.h"

// One queued primitive run.
struct HqEntry {
    u8 kind;  // 1 textured, 2 untextured
    u8 semi;  // 0..3 the blend modes, 4 the dual-source class; bit 7 opaque
    u8 mask_set, mask_check;
    GLuint vram_tex, palette_tex, hd_tex;    // textured entries
    const GlTexProgram* prog;                // the textured variant that drew the batch
    i32 area_x1, area_y1, area_x2, area_y2;  // drawing area when queued (inclusive)
    u64 first;                               // index of the first float in the vertex store
    u32 count;                               // vertices: 27 floats textured, 6 untextured
    GLuint wide_fbo;                         // the wide surface that also receives the entry, 0 for none
    i32 wide_xoff;
    float xscale, xcenter;
    i32 wide_sx, wide_sy, wide_sw, wide_sh;  // wide scissor, native pixels of the wide surface
    u8 depth;                                // 0 none, 1 depth-tested colour pass, 2 depth-clear pass
    u8 lines;  // untextured drawn as GL_LINES (an immediate wide draw at 1x; never queued)
};

// ---- the window's tiles ----

// A tile covering VRAM columns [x0, x1), created (or grown by replacing tiles) when needed; null when the
// window is off or no tile can hold the span (printed once).
HiwTile* hiw_ensure(int x0, int x1);
// A new tile over [x0, x1), replacing the tiles of the bit set `replaced`; null when refused.
HiwTile* hiw_alloc_tile(int x0, int x1, unsigned replaced);
// Clears a rectangle of VRAM pixels in every tile (colour in 0..1, alpha and stencil 0).
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
// A VRAM copy (clipped, after the 1x surface's) in the tiles that hold its destination, from what the
// tiles and the 1x surface hold of its source, in the two mask passes.
void gl_hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
// Whether the drawing area overlaps a tile in x.
int gl_hiw_area_overlaps_tile();
// The tiles and the queue of a context that is gone; the window decision is taken anew at set-up.
void gl_hiw_forget_objects();
void gl_hiw_free_tiles();

// ---- the queue ----

// Copies `count` vertices of `floats` floats into the store and takes a new entry with the drawing state
// (mask check, depth mode, drawing area); null when the arrays cannot grow.
HqEntry* hiw_enqueue(int kind, const float* vertices, int count, int floats);
// The entry's fields for the current wide target; gate is the backdrop gate of the primitive.
void hiw_wide_set(HqEntry* e, int gate);
// Draws the queue into the tiles, then into the wide surfaces, and empties it.
void hiw_flush_queue();
// The second half of a flush: the queue's wide entries into their wide surfaces, the drawing state reset, the
// queue emptied. Runs for a queue without wide entries too.
void hiw_flush_tail();
// Draws one entry (vertices at v) into the wide target that is bound, with its wide uniforms. Used by the
// immediate wide draw of a batch too.
void gl_hq_draw_wide_now(const HqEntry& e, const float* v);
// PSX_GL_WIDE_QUEUE: wide draws are queued while the window is off (on unless it begins with "0").
int gl_wide_queue_on();

// ---- the centre blit ----

// Fills the 4:3 centre of a wide surface from the VRAM surface or the tiles (wide fast path only).
void wide_blit_center(GLuint target, int base);
// The same over lines [y, y + h) only (a render pass's capture rows).
void gl_wide_blit_center_rows(GLuint target, int base, int y, int h);
