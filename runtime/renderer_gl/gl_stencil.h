// Mask-bit stencils. On every colour surface (the VRAM surface, the window tiles, the wide surfaces)
// alpha carries the mask bit and stencil bit 0 mirrors it (bit 1 marks bloom sources), so mask-checked
// draws use the stencil test. Not every draw can keep bit 0 exact in the same pass: the renderer records
// where it may be stale and rebuilds it from alpha when a mask-checked draw needs it.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_coherence.h"

// Records the area a draw into a wide surface covered (positions are the first two floats of each vertex,
// VRAM pixels). Nothing is recorded under `skip` (the flush passes the mask check).
void wst_note_draw(GLuint fbo, const float* v, int count, int floats, float translation, float xscale, float xcentre,
                   int skip);
// Unites a wide-local rectangle into a slot's stale rectangle; slots outside 0..3 are ignored.
void wst_add(int slot, int x0, int y0, int x1, int y1);
void gl_wst_clear(int slot);
// Makes the current wide target's stencil valid before a mask-checked draw.
void wide_stencil_ready();
// Rebuilds a slot's stale rectangle, keeping its centre part for later when the centre is deferred.
void wst_rebuild(int slot, int centre_deferred);
// Stencil bit 0 = (alpha >= 0.5) over a rectangle of a target (device pixels), through the scratch in
// tiles of at most 2048 x 2048. 0 when the scratch cannot grow (nothing was rebuilt), else 1 (also for a
// rectangle wholly outside the target).
int rebuild_target_stencil_tiled(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h);
// The same over the whole target in one step.
void rebuild_target_stencil(GLuint fbo, int w, int h);
// PSX_GL_WIDE_STENCIL_FULL ("1" first): every refresh rebuilds every wide surface whole.
int wst_full();
