// The flat and textured batches: primitives gather in one batch per kind until something changes how
// later primitives draw, reads or writes the surface outside the batches, or the batch is full; then it
// is drawn with one upload and one draw call (per pass). Every flush point notes its site number, so
// the diagnostics show which operation breaks batches. A flush leaves blending, stencil and scissor
// off, no program, no vertex array and framebuffer 0 bound.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_geometry.h"
#include "renderer_gl/gl_textured.h"

constexpr int kFlatBatchMax = 8190;
// Lines of one flat batch whose 1x endpoints are kept beside their quads (high-resolution window).
constexpr int kFlatLinesMax = 1365;
constexpr int kTexBatchMax = 8190;
constexpr int kBatchSiteSlots = 128;

// ---- diagnostics ----

// The non-empty slots of the flat (flat != 0) or textured site table, in slot order, up to max.
int gl_renderer_batch_sites(int flat, int sites[], u64 counts[], int max);
// Textured flushes, then the eight reasons a textured batch was flushed before a new triangle.
void gl_renderer_batch_diag(u64 out[9]);

// ---- state ----

// The batch, and room behind it for the endpoints of its kept lines when it is drawn.
extern GeoVertex g_gl_fb[kFlatBatchMax + 2 * kFlatLinesMax];
extern i32 g_gl_fb_n;
extern i32 g_gl_fb_mode;   // 0 triangles, 1 lines
extern i32 g_gl_fb_semi;   // -1 opaque or the blend mode; -2 at start
extern i32 g_gl_fb_mask;   // mask-set bit; -1 at start
extern i32 g_gl_fb_depth;  // 0 none (precise depth testing is not drawn by this renderer)
extern i32 g_gl_fb_b3d;    // the vertices carry precise depth for the bloom source
extern i32 g_gl_fb_gate;   // backdrop gate of the batch's primitives (0..2)
// In the high-resolution window the 1x surface draws lines as one-pixel lines, the tiles as quads: each
// line keeps its two endpoints and the index of its quad's first vertex.
extern GeoVertex g_gl_fbl[kFlatLinesMax][2];
extern i32 g_gl_fbl_at[kFlatLinesMax];
extern i32 g_gl_fbl_n;

extern TexVertex g_gl_tb[kTexBatchMax];
extern i32 g_gl_tb_n;
extern i32 g_gl_tb_semi;  // blending class; -2 at start
extern i32 g_gl_tb_mask, g_gl_tb_filter;
extern i32 g_gl_tb_twin[4];  // mask x, mask y, offset x, offset y
extern i32 g_gl_tb_depth, g_gl_tb_b3d, g_gl_tb_gate;
// The sampling paths the batch's vertices use (bit 0 nearest, 1 bilinear, 2 stable, 3 edge-directed,
// 4 texture LOD, 5 HD replacement, 6 indexed HD replacement); the textured program runs only those.
extern i32 g_gl_tb_paths;
// The batch's texture source: a replacement texture, or a texture bank (its palette live or its own).
extern GLuint g_gl_tb_hd_tex, g_gl_tb_bank_tex;
extern i32 g_gl_tb_bank_live_clut;
// The screen box of the batch's triangles (VRAM pixels, inclusive).
extern i32 g_gl_tb_box[4];

extern u64 g_gl_batch_total;
extern u64 g_gl_batch_reason[8];  // texture source, class, mask set, filter, gate, window, full, depth
extern i32 g_gl_twin_batching;
extern u64 g_gl_cw_batches;
extern i32 g_gl_cw_flush_depth;
extern double g_gl_cw_flush_ms;

// ---- used by the renderer's other files ----

void flush_flat_batch_impl();
void flush_tex_batch_impl();
// Flushes the flat batch when it holds lines.
void flush_line_batch();
// Counts a flush point in the textured (table 0) or flat (table 1) site table when that batch holds
// vertices.
void batch_site_note(int table, int site);
// Notes both sites and flushes both batches.
void gl_flush_batches_at(int flat_site, int tex_site);
// Before a textured draw samples it: packs the high-resolution drawing over its page (page_x < 0 skips
// the page) or its CLUT row into the native VRAM texture.
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y);
// Binds the high-resolution surface with its viewport and, when scissor is set, the drawing area's
// scissor.
void hr_begin(int scissor);
// Blending, stencil and scissor off, no vertex array, no program, framebuffer 0.
void gl_state_reset();
// The bloom-source marks of an untextured draw that was just made with the geometry program bound (stencil
// bit 1), when bloom sources are on and no generated frame is drawn; b3d as the batch key has it. A flat
// batch with kept lines (`lines` > 0) repeats its draw with them.
void gl_geo_bloom_passes(GLenum type, int count, int code, int mask_set, int mask_check, int b3d, int lines = 0);
struct GlTexProgram;
// After a batch (or an immediate line) was drawn into the VRAM surface: its copies for the current wide
// surface and the high-resolution window's tiles, queued or drawn at once. kind 1 textured (27 floats a
// vertex, prog the variant that drew it), 2 untextured (6 floats). `stretch_block` keeps the wide fast
// path from leaving the batch out (the flat batches pass the backdrop-stretch switch, the textured ones
// their gate).
void gl_route_batch_copies(int kind, const float* v, int n, int floats, int lines, int code, int mask_set, int depth,
                           const GlTexProgram* prog, int gate, int stretch_block);
