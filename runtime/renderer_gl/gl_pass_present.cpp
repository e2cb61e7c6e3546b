// The presents of a shown render-pass generation: each present between two real frames shows the
// pass image drawn for its time, or blends the two around it when it falls between them. The presents of
// a source interval lead up to its real frame (image 0), shown at the interval's end; the passes drew the
// times before it, so a present before the first pass or at the end is left to interpolation's own
// present of the two real frames. A present made after the end (between the passes of the next frame,
// which has not arrived) shows that real frame, late.
#include "framegen/render_pass_generation.h"
#include "renderer_gl/gl_interp_present.h"
#include "renderer_gl/gl_interpolation.h"
#include "renderer_gl/gl_render_pass.h"

int pass_gen_present(u64 due, int hold, int blend_mode)
{
    PassGenerationSlots& slots = interp_pass_generations();
    if (slots.cur < 0)
        return 0;
    PassGeneration& g = slots.gen[slots.cur];
    if (!g.valid || !g.promoted || !(g.length > 0))
        return 0;
    // Images made from another picture than the one interpolation now captures are not shown.
    InterpPairShape shape = {};
    if (!interp_pair_shape(&shape) || shape.source_path != g.wide || shape.w != g.scaled_w || shape.h != g.scaled_h)
        return 0;
    const double position = (static_cast<double>(due) - g.start) / g.length;
    if (!(position <= 4)) {
        g.valid = 0;
        ++slots.expired;
        return 0;
    }
    const GLuint* images = slots.tex[slots.cur];
    constexpr double kLateAfter = 1.015625;  // 1/64 of the interval past its end
    if (position > kLateAfter) {
        if (!interp_present_pair(images[0], images[0], 0.0f, blend_mode))
            return 0;
        gl_render_pass_note_present(0, 1);
        return 1;
    }
    if (g.count < 2)
        return 0;
    constexpr double kSnap = 256;  // 1/256 of the window, as the selection snaps
    const double x = position * 65536;
    if (x < g.phase[1] - kSnap || x >= 65536 - kSnap)
        return 0;
    int lo = 0, hi = 0;
    float fraction = 0;
    if (!render_pass_gen_select_mode(g.phase + 1, g.count - 1, position, hold, &lo, &hi, &fraction))
        return 0;
    if (!interp_present_pair(images[1 + lo], images[1 + hi], fraction, blend_mode))
        return 0;
    gl_render_pass_note_present(lo != hi, 0);
    return 1;
}
