// The headset bridge's eye copy on the GL side: the current stereo pair's eye into a swapchain image
// that an OpenXR back end hands over. Emulation thread, with the context taken.
#pragma once

#include "psx_types.h"

// Fills target_texture (width x height) with the eye's image: a blit turned over when the swapchain is
// sRGB8 with alpha (srgb_swapchain) and the display gamma is 1, else the colour draw with that gamma. 1
// when copied, 0 for an eye outside 0..1, no published pair or a target that cannot be attached.
int gl_openxr_copy_eye(int eye, u32 target_texture, int width, int height, int srgb_swapchain);
