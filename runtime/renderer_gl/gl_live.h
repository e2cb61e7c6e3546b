// The OpenGL renderer's live controls that the front end drives while a game runs: changing the internal
// scale, frame generation, scanlines, the dynamic-resolution steps with their statistics and the host
// ledger, and the render thread's cost figures.
#pragma once

#include "psx_types.h"

int gl_renderer_internal_scale_live_capable();
// The scale in force after the change; 0 when the renderer could not take it live.
int gl_renderer_set_internal_scale_live(int scale);
void gl_renderer_set_frame_generation(int on);
void gl_renderer_set_scanlines(int on, float strength);
// The highest internal scale dynamic resolution may reach; 1 or less when the scale is fixed.
int gl_renderer_dynamic_resolution_ceiling();
// Steps the internal scale to `level` now; non-zero when it stepped.
int gl_renderer_step_internal_scale_now(int level);
// Six totals the present code adds to while dynamic resolution runs: idle waits of interpolation, render
// passes, interpolated presents, swaps (performance-counter ticks), interpolated presents, swaps (counts).
void gl_renderer_host_ledger(u64 out[6]);
int gl_renderer_render_thread_active();
void gl_renderer_render_thread_measure(int active);
// Totals of the render thread: frames rendered, CPU and GPU nanoseconds.
void gl_renderer_render_thread_costs(u64* frames, u64* cpu_ns, u64* gpu_ns);
// Totals of frame generation: nanoseconds spent and frames generated.
void gl_renderer_frame_gen_costs(u64* cost_ns, u64* generated);
void gl_renderer_frame_gen_hold(int hold, double seconds);
