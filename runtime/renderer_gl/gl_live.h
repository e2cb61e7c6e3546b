// The OpenGL renderer's figures and switches that the front end's dynamic-resolution feed and live video
// settings use besides the scale steps of gl_dynres.h: frame generation, the host ledger and the render
// thread's cost figures.
#pragma once

#include "psx_types.h"

void gl_renderer_set_frame_generation(int on);
// Six totals the present code adds to while dynamic resolution runs: idle waits of interpolation, render
// passes, interpolated presents, swaps (performance-counter ticks), interpolated presents, swaps (counts).
void gl_renderer_host_ledger(u64 out[6]);
int gl_renderer_render_thread_active();
// Switches the render thread's cost measurement; returns the previous value (0 or 1).
int gl_renderer_render_thread_measure(int on);
// Totals of the render thread, in order: frames, cost ns, CPU ns, GPU ns, GPU-timed frames, dropped
// frames. A null pointer does nothing.
void gl_renderer_render_thread_costs(u64 out[6]);
// Totals of frame generation: nanoseconds spent and frames generated.
void gl_renderer_frame_gen_costs(u64* cost_ns, u64* generated);
void gl_renderer_frame_gen_hold(int hold, double seconds);
