// The console's blend and mask rules as GL state, and the draw passes of a batch.
//
// Semi-transparency code of a batch: -1 opaque, 0..3 the GPU's modes (B/2+F/2, B+F, B-F, B+F/4), 4 a
// textured batch mixing opaque primitives and modes 0, 1 and 3, resolved per texel by the textured
// program's second output (dual-source blending). Alpha is always replaced: it carries the mask bit.
// Stencil bit 0 mirrors the mask bit, so a mask-checked draw passes only where it is 0.
#pragma once

// Blend on, with the state of mode & 3.
void gl_blend_mode(int mode);
// The state of code 4: source one, destination the second output's alpha.
void gl_blend_mixed();
// Stencil test on with write mask 1: under the mask check, pass only where bit 0 is 0 and set it when
// mask-set is on; without it, write bit 0 = mask-set everywhere drawn.
void gl_mask_stencil(int mask_set, int mask_check);

// The stencil of a pass that draws only pixels with the mask bit set (texels with STP, copied pixels with
// bit 15): bit 0 becomes 1 under them, tested under the mask check.
void gl_stp_stencil(int mask_check);

// Draws the bound textured batch of `count` vertices into the bound target with the passes of its code.
// into_hr is 1 for the full-VRAM surface; class_3d is 1 when the batch's primitives carry precise
// depth, 0 when they do not, -1 when unknown.
void tex_draw_passes_ex(int count, int code, int mask_set, int mask_check, int into_hr, int class_3d);
// Ends the bloom-source passes of an untextured batch: the colour state of the batch again.
void bcls_end_geo(int code, int mask_set, int mask_check);
