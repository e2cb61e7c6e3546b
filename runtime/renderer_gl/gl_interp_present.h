// Frame interpolation's pair present: two captured pictures blended at one weight and presented.
#pragma once

#include "psx_types.h"
#include "renderer_gl/gl_api.h"

// The two sources and how their picture is shown.
struct InterpPair {
    GLuint prev, cur;  // RGBA8 textures of w x h, row 0 at the top
    int w, h;          // capture size in pixels
    int scale;         // pixels per native pixel of the capture
    int linear;        // smooth filtering in the window
    int four_three;    // fitted at 4:3 instead of the display aspect
};

// Blends (mode 0 linear, 1 change-adaptive; the hold mode passes alpha 1) and presents with a swap;
// 0 when nothing could be drawn.
int interp_present_pair(const InterpPair* pair, float alpha, int mode);
// The blend target's GL names after the context is gone.
void interp_present_forget_objects();
