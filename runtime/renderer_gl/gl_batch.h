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
