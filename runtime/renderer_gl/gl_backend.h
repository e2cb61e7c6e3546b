// The OpenGL renderer's back-end table GL_BACKEND: the GPU emulation's renderer operations on the card.
// Until the context set-up has succeeded (and after a failed one or teardown) every operation is the
// software renderer's alone. With the card up, the software renderer still draws the same operation
// into the CPU mirror whenever the mirror is the authority (dual raster, HD texture mode, a 24-bit
// display), and every VRAM read is served from the mirror after it has been brought up to date.
#pragma once

#include "gpu/gr_backend.h"

extern const GrBackend GL_BACKEND;

// The table the GPU emulation draws through: GL_RT_BACKEND while the render thread runs (it records
// card work for the thread and draws the mirror itself), GL_BACKEND otherwise.
const GrBackend* gl_backend_get();

// The GPU emulation switched from the software table to this one: the card takes over the software
// renderer's VRAM array as its CPU mirror, its contents, and its mask bits, texture window and drawing
// area.
void gl_backend_entered();

// The textured-batch policy: the blending class of a textured primitive and whether it must be drawn
// alone. Class 4 mixes opaque primitives and blend modes 0, 1 and 3 in one batch; subtraction and
// anything under the mask check keep their mode (opaque under the check: -1).
struct GlBatchClass {
    i32 cls;
    i32 flush;
};
GlBatchClass gl_batch_policy_lle(int semi, int mask_check, int bank_batchable);
GlBatchClass gl_batch_policy_hle(int semi, int mask_check, int bank_batchable);
GlBatchClass gl_batch_classify(int semi, int mask_check, int bank_batchable);  // the policy in force
const char* gl_batch_policy_name();
