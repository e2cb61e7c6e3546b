// The GL operations that render passes and the headset bridge build on: the wide surface of a display
// buffer, a framebuffer blit, the read-back of the render-pass rectangle, and the colour draw into a
// headset's swapchain image. They run on the GL thread; the caller parks the render thread first.
#pragma once

#include <cstddef>

#include "psx_types.h"
#include "renderer_gl/gl_api.h"

// The render-pass rectangle in native VRAM pixels, which the render pass sets before it verifies.
void pass_set_rect(int x, int y, int w, int h);
// The framebuffer of the wide surface whose base is `base_x`; 0 without wide rendering or such a slot.
GLuint pass_wide_fbo_for(int base_x);
// Copies a w x h rectangle from (sx, sy) of `src_fbo` to (dx, dy) of `dst_fbo` (nearest).
void pass_blit(GLuint src_fbo, GLuint dst_fbo, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask);
// Reads the render-pass rectangle: RGBA bytes of the high-resolution surface into *color and the native
// 16-bit words into *raw, each buffer grown (freed and allocated again, with std::malloc) when its
// capacity is smaller than needed. A failed allocation leaves that capacity 0 and reads nothing.
void pass_verify_read(void** color, size_t* color_cap, void** raw, size_t* raw_cap);
// Draws `tex` over (0, 0, w, h) of the bound framebuffer: `flip` 1 for a top-down image, a gamma other
// than 1, and `linear` to turn sRGB into linear values. Every binding and switch is left as found; 0
// when its program cannot be built.
int openxr_color_draw(GLuint tex, int w, int h, int flip, float gamma, int linear);
// The copy the headset's native-surface hand-off asks for: the last presented picture (its window
// rectangle) into `target_tex`, w x h. 0 for an incomplete target, a failed draw or any GL error.
int openxr_copy_native(void* user, GLuint target_tex, int w, int h);
// The helpers' GL names after the context is gone.
void present_helpers_forget_objects();
