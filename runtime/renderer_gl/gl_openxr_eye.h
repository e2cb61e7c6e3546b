// The headset bridge's eye copy on the GL side: surfaces placed in the room drawn over the current
// stereo pair's eye, then the eye into a swapchain image that an OpenXR back end hands over. Emulation
// thread, with the context taken.
#pragma once

#include "gpu/renderer_stereo.h"
#include "psx_types.h"

// Draws the quads (at most 2) over the eye's image, blended by their alpha, then fills target_texture
// (width x height) with the eye: a blit turned over when the swapchain is sRGB8 with alpha
// (srgb_swapchain) and the display gamma is 1, else the colour draw with that gamma. 1 when copied, 0
// for an eye outside 0..1, no published pair, a quad program that cannot be built or a target that
// cannot be attached. Every binding and switch it touches is put back.
int gl_openxr_copy_eye(int eye, u32 target_texture, int width, int height, const GlOpenxrQuad* quads, int quad_count,
                       int srgb_swapchain);
// The quad program's GL names after the context is gone.
void gl_openxr_eye_forget_objects();
