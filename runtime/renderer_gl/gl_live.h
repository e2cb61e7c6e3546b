// The OpenGL renderer's figures and switches that the front end's dynamic-resolution feed and live video
// settings use besides the scale steps of gl_dynres.h: frame generation, the host ledger and the render
// thread's cost figures.
#pragma once

#include "psx_types.h"

// Frame generation on or off (it exists only while the render thread runs: the front end switches it on
// right after starting the thread). Re-reads PSX_FRAME_GEN_FORCE and forgets the captured frames.
void gl_renderer_set_frame_generation(int on);
// 1 reprojection, anything else redraw; a change forgets the captured frames.
void gl_renderer_set_frame_generation_method(int method);
int gl_renderer_frame_generation_method();
// The display's refresh rate, always, and the guest's frame rate when above 1 (Hz).
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
// The share of the real frame's period left to it when every slot between two real frames holds a
// generated frame, 0.35 to 1.
double gl_renderer_frame_gen_real_share();
// Six totals the present code adds to while dynamic resolution runs: idle waits of interpolation, render
// passes, interpolated presents, swaps (performance-counter ticks), interpolated presents, swaps (counts).
void gl_renderer_host_ledger(u64 out[6]);
int gl_renderer_render_thread_active();
// Switches the render thread's cost measurement; returns the previous value (0 or 1).
int gl_renderer_render_thread_measure(int on);
// Totals of the render thread, in order: frames, cost ns, CPU ns, GPU ns, GPU-timed frames, dropped
// frames. A null pointer does nothing.
void gl_renderer_render_thread_costs(u64 out[6]);
// Frame generation's totals as one consistent snapshot: frames generated, frames whose cost was
// measured, and their cost in nanoseconds. Any output may be null.
void gl_renderer_frame_gen_costs(u64* generated, u64* measured, u64* cost_ns);
// Holds generation off for a while: kind 0 after a step down of the internal scale, 1 while the render
// thread runs over its budget (ignored under reprojection, whose holds last at most 0.05 s).
void gl_renderer_frame_gen_hold(int kind, double seconds);
// The frame-generation report: "key":value pairs without the braces; the formatter's length, or -1.
int gl_renderer_frame_gen_json(char* buffer, int size);
