// The GL side of stereo eye pairs: each eye's drawing copied into an image of a staging pair, the pair
// published as the current one when both eyes are there, read back as one image for a capture, and shown
// side by side by the present path while it is fresh. Emulation thread; the entries take the context
// with the acquire guard when the render thread runs.
#pragma once

#include "gpu/renderer_stereo.h"
#include "psx_types.h"

// Ends a stereo eye's pass: a committed eye's drawing goes into the staging pair first. 1 when the eye
// was kept (or the pass ended uncommitted), 0 when a committed eye could not be captured.
int gl_renderer_stereo_end(int eye, int commit);
// Forgets the staging pair's eyes.
void gl_renderer_stereo_stage_reset();
// The staging pair as one w x 2h RGBA image, left eye above right (each scaled to w x h, nearest), into
// `output`; 0 when an eye is missing or the size is out of range.
int gl_renderer_stereo_stage_readback_pair(int w, int h, u8* output);
// Makes the staging pair the current one; 0 unless both eyes are there at one size.
int gl_renderer_stereo_publish(u64 pair_id, u64 guest_cycle, const i32 left_view[3], const i32 right_view[3]);
// No pair, presentation off, dumps and records cleared (the session reset).
void gl_renderer_stereo_reset();
// 0 keeps published pairs off screen, 1 shows them side by side; returns 1.
int gl_renderer_stereo_set_presentation(int mode);

void gl_renderer_stereo_diag(GlStereoDiag* out);

// Arms the dump of the next `count` (at most kGlStereoDumpMax) published pairs as "p<id>_left.png", "p<id>_right.png"
// and "p<id>_sbs.png" in `folder`, an existing plain folder of the caller's; files are only ever created,
// never replaced. An empty folder or a count <= 0 disarms. Returns the count armed.
int gl_renderer_stereo_dump_arm(const char* folder, int count);
u32 gl_renderer_stereo_capture_records(GlStereoCaptureRecord* out, u32 max);

// The GL names after the context is gone: the pairs are forgotten with them.
void gl_stereo_forget_objects();

// ---- the present path's side ----
// The current pair while one is published and the mode shows it: its two eye textures (GL names) and
// their size, with its guest cycle for the freshness test. 0 otherwise.
int gl_stereo_current(unsigned* left, unsigned* right, int* w, int* h, u64* guest_cycle);
// One eye of the current pair whether or not it is shown: its texture and framebuffer (GL names) and
// size. 0 when no pair is published or eye is not 0 or 1.
int gl_stereo_eye(int eye, unsigned* texture, unsigned* framebuffer, int* w, int* h);
// Draws the current pair side by side over the bound framebuffer's (0, 0, w, h) and counts a present; 0
// when there is none to show.
int gl_stereo_present_side_by_side(int w, int h);
// The present of the current pair: side by side over the whole window, then the overlays and the swap.
// 0 when there is none to show (the caller presents as usual).
int gl_renderer_present_stereo_pair();
