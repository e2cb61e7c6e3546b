// The OpenGL side of a render pass: before the guest code runs again it saves the pass rectangle of VRAM
// (at internal scale, at native resolution and in the CPU mirror); at the end it captures what the pass
// drew and puts VRAM back. Local views keep what they drew on screen while the emulated VRAM is restored.
// Every entry takes the context with the acquire guard when the render thread runs. Emulation thread.
#pragma once

#include "gpu/renderer_passes.h"
#include "psx_types.h"

// 0, or why passes of the kind cannot run now: 1 the GL side cannot draw them, 2 it refuses them, 6
// (plain passes) interpolation has no source interval yet.
int gl_renderer_pass_unavailable();
int gl_renderer_pass_ready();
int gl_renderer_local_view_unavailable();
int gl_renderer_stereo_unavailable();

// Begins: 1, or 0 with the reason in the begin diagnostics.
int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, int intervals, int reuse_hint);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse_hint);
// Ends: captures a committed pass at `phase` into the write generation, then restores.
void gl_renderer_pass_end(u32 phase, int commit);
int gl_renderer_local_view_end(int commit);

void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out);
int gl_renderer_pass_force_refuse(int on);
u32 gl_renderer_pass_leaks();
int gl_renderer_pass_verify_vram();  // the last verification: 1 equal
int gl_renderer_pass_set_flip_shown(int on);
int gl_renderer_pass_flip_shown();
void gl_renderer_pass_diag(RenderPassGlDiag* out);
u64 gl_renderer_pass_journaled();
u64 gl_renderer_pass_backups_reused();
u64 gl_renderer_pass_local_view_commits();
int gl_renderer_pass_image_textures(u64* bytes);
// ---- planning in-between passes (gl_pass_plan.cpp) ----
// Plans the passes for the presents of `intervals` source intervals starting `offset` after the current
// one, within the time the last interval's presents left spare: writes up to `capacity` phases and
// returns how many, with how many presents wanted one. 0 until a source interval passed since the
// last plan.
u32 gl_renderer_pass_plan(u32 intervals, u32 offset, u32* phases, u32 capacity, u32* wanted);
// A plain pass took `ticks` (the transaction tells after every one).
void gl_renderer_pass_note_cost(u64 ticks);
void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out);
// The measured cost of one pass in microseconds (0 before a measurement of the current capture size)
// and how many plans re-measured it.
void gl_pass_plan_cost_counters(u64* cost_us, u64* rewarms);
// Remembers the textures made so far as a plain pass begins: a pass that made more paid for them.
void gl_pass_cost_mark_begin();
// Forgets the cost measurements, the accumulators and the diagnostics (a new session).
void gl_pass_plan_reset();

// ---- presenting the shown generation (gl_pass_present.cpp) ----
// Shows the image of the shown generation due at `due` (ticks), or blends the two around it (`hold`
// shows the earlier alone); 0 when no generation is shown or the time lies beyond it. Past the end of
// its interval by more than 1/64 it shows the real frame the interval led up to, late; more than four
// intervals on, the generation has expired.
int pass_gen_present(u64 due, int hold, int blend_mode);
// Counts a present of pass images (`blended`: between two of them; `late`: after its interval).
void gl_render_pass_note_present(int blended, int late);
// Makes the presents of the shown generation that are already due (between plain passes, before the
// next frame arrives), each counted as early; nothing while a pass is begun or passes cannot run.
void gl_renderer_pass_service_presents();

// How many images a generation of w x h captures holds (three generations within 256 MiB), 1..17.
int pass_gen_capacity(int w, int h);
// The most in-between passes one plan may ask for with w x h captures: at most `capacity`, and one image
// of the generation stays for the real frame it starts with. 0 when a generation holds one image alone.
u32 gl_pass_plan_maximum(u32 capacity, int w, int h);

// ---- what the render-pass write check and the session reach ----
// 1 with the rectangle while a pass is begun.
int gl_renderer_pass_rect(int* x, int* y, int* w, int* h);
// Counts a refused write; returns the new count.
u32 gl_renderer_pass_note_leak();
// Journal entry `index` of the write (x, y, w, h) outside the pass: makes its two images and flushes
// what is pending; the CPU mirror to save from, or null when the images cannot be made.
u16* gl_render_pass_journal_prepare(int index, int x, int y, int w, int h);
// Copies the card's area of entry `index` into its images; 1 on success.
int gl_render_pass_journal_capture(int index);
// Who puts the journal's CPU-mirror rectangles back, newest first, when a pass is restored (the
// render-pass service fills it; before its images the GL side restores only its own).
void gl_renderer_pass_set_journal_rollback(void (*rollback)(u16* mirror, int stride));
// Whether plain passes may run with dual raster on (the netplay permission).
void gl_renderer_pass_set_netplay_permission(int on);
// ---- what the stereo eyes' GL side (gl_stereo.cpp) builds on ----
// The kind of the begun pass: -1 none, 0 plain, 1 stereo eye, 2 local view; with its rectangle.
int gl_render_pass_kind();
// Puts VRAM back (keeping the internal-scale drawing when `commit`) and ends the pass.
void gl_render_pass_restore(int commit);
// Copies the pass rectangle of the internal-scale surface into `texture` (a GL name, sized for it).
void gl_render_pass_capture(unsigned texture);
// Frees the backup and the journal images (renderer shutdown, after the context is gone or before).
void gl_render_pass_forget_objects();
