// Frame generation's side of the OpenGL renderer, shared by its files: the figures other threads read
// (counters, rates, hold, the cost counters under their sequence number), the capture of the render
// thread's replay into frames and the display-buffer table. The switches and the report are the public
// entries of gl_renderer.h and gl_live.h. Only the renderer's files and their tests include this header.
#pragma once

#include <atomic>

#include "framegen/fg_camera.h"
#include "framegen/fg_capture.h"
#include "framegen/fg_plan.h"
#include "psx_types.h"
#include "renderer_gl/gl_rt_ring.h"

struct GrBackend;
struct RtPresentPayload;

// Changed on the render thread, read by any thread. The rates, the hold, the planning's counters, its
// published estimate and the cost totals belong to the planning (framegen/fg_plan.h), which the report
// reads.
struct GlFgShared {
    // Shown and seen.
    std::atomic<u64> generated{0}, real{0}, flips{0}, dups{0}, flushed{0}, rejected{0}, skip_unplaced{0}, rp_older{0},
        reprojected{0}, reproject_fallback{0};
    std::atomic<u64> end_ahead{0}, end_bp{0}, end_phase{0};
    // Generated frames planned but not drawn, and the measured ones' CPU and GPU time (ns) and count.
    std::atomic<u64> gen_skipped{0}, gen_cpu_ns{0}, gen_gpu_ns{0}, gen_timed{0};
    std::atomic<u32> src_seen{0};
    std::atomic<const char*> last_trip{nullptr}, reject_why{nullptr}, noplan_why{nullptr};
    // The last camera fit, as the report shows it.
    std::atomic<double> match_ms{0.0}, cam_angle_deg{0.0}, cam_shift{0.0};
    std::atomic<u32> fit_prims{0}, fit_views{0}, fit_pairs{0}, fit_inliers{0}, fit_class[4] = {}, fit_clamped{0},
                                                                               fit_guessed{0};
    std::atomic<i32> fit_valid{0};
    // Reprojection's last kind pass: its vertices, its time and the older build, warp and resolve time
    // (ms), the depth-ratio scale, and the warp draws made.
    std::atomic<u32> rp_zn{0};
    std::atomic<double> rp_t_z{0.0}, rp_t_w{0.0};
    std::atomic<float> pz_scale{0.0f};
    std::atomic<u64> rp_warp_draws{0};
};

// The forced switch (PSX_FRAME_GEN_FORCE, read at each switch call).
int gl_fg_forced();
// Releases the reprojection resources: the real-frame copies, the kind buffers, the programs, the vertex
// arrays and the working lists.
void rp_free();
// Switches reprojection off from the render thread (its programs do not build); the capture stays.
void gl_fg_reproject_off();
// Copies a finished fit into the report's figures.
void gl_fg_publish_fit(const FgFit& fit, double match_ms);

// ---- the capture (render thread, or the emulation thread while the render thread is parked) ----

// Before the replay runs a command while frame generation is on: appends the commands a generated frame
// replays to the frame being recorded, takes source notes, precise and depth states and raw triangle
// records, and closes the frame when drawing moves to another display buffer. Never stops the replay.
void fg_capture(const RtCommandHeader* header, const void* payload);
// Closes the frame being recorded as the newer frame and starts recording into a free one.
void fg_rotate();
// A replayed present (31 VRAM, 32 wide) shows VRAM at x, y, w x h: starts the history again after a
// break, notes the display buffer, ends a pending sequence on a flip and closes the recorded frame when
// it is the one shown; the frame keeps the present's settings. 1 when the present shows the same origin
// as the last one (a duplicate), 0 for a flip.
int gl_fg_capture_present(int wide, int x, int y, int w, int h, int linear, int four_three);
// Forgets every captured frame and restarts the recording; the display-buffer table stays.
void gl_fg_capture_reset();
// Frees the captured frames' storage.
void gl_fg_capture_free();
// The live drawing state as frame generation snapshots it.
FgDrawState gl_fg_draw_state();
// Puts a snapshot back into the live drawing state, with `wide_cur` as the current wide target, and
// forgets the next triangle's precise, perspective, projected and depth settings.
void fg_state_apply(const FgDrawState& state, u32 wide_cur);

// ---- the present step and the drawing of generated frames (render thread) ----

// The present step's last camera fit and the scratch that places vertices with it.
struct GlFgFitScratch {
    FgFit fit;
    FgVertexClass* classes;  // three per primitive of the list fitted against
    u32 classes_cap;
    u32 classes_n;   // entries the last successful fit filled; 0 after a failed one
    float *px, *py;  // placed positions, three per primitive
    u32 px_cap, py_cap;
    float margin[16];  // per view: how far its left, top, right and bottom borders moved inward
};
// Grows `*p` to `n` entries of `size` bytes; 0 when it cannot (the block is kept).
int gl_fg_grow(void** p, u32* cap, u32 n, size_t size);

// Draws `frame` again into the renderer's current targets at phase t (0 at `other`, which may be null,
// 1 at `frame`), every captured triangle at its placed position; fills before the first drawing command
// are left out, so the copy of the real frame under it stays. wide_fbo is the wide target or 0.
void fg_replay(const FgFrame* other, const FgFrame* frame, double t, u32 wide_fbo);

enum FgPresentOutcome : int {
    FG_PRESENT_HANDED_BACK = 0,  // the replay applies its stale rule and presents
    FG_PRESENT_SWALLOWED = 1,    // nothing is presented; the replay's skipped-last flag clears
    FG_PRESENT_SHOWN = 2,        // the real frame was presented and held back for generated frames
};
// A replayed present (31 VRAM, 32 wide) while frame generation is on, before the replay's stale rule;
// `drop` is that rule's decision for it. Tracks the displayed buffers and flips, watches lateness and the
// ring's back-pressure, checks the two newest captured frames, plans and fits the camera between them.
FgPresentOutcome fg_on_present(u16 op, const RtCommandHeader* header, const RtPresentPayload* payload, bool drop);

// ---- the generated frames' tick, the held real frame and the surfaces (render thread) ----

// The real frame held back while generated frames are shown before it. The present path fills the
// surface at its swap while `capture` is set, instead of swapping.
struct GlFgHeld {
    u8* payload;  // a copy of the real present's payload, overlay images included
    u32 payload_cap, payload_bytes;
    u16 op;
    i32 held;     // the surface holds a finished real picture not yet shown
    i32 capture;  // the next swap lands in the surface
    u32 tex, fbo;
    i32 w, h;
};

// Shows the next due generated frame, or the held real frame; the next time (ns) it wants to run, or 0
// with nothing pending. The context argument is the ring's and carries nothing the tick uses.
u64 fg_tick(void* context, u64 now_ns);
// Ends the pending sequence and shows the held real frame when there is one.
void fg_present_real();
// A sequence of generated frames is pending.
int gl_fg_sequence_pending();
// Starts the sequence of `count` frames planned at `now_ns` between `older` and `newer` (already held).
void gl_fg_sequence_start(const FgFrame* older, const FgFrame* newer, int from_older, u64 now_ns);
// A distinct present or a rotation needing the sequence's frames ends it: counted as flushed when
// frames were still to come, and the held frame is shown.
void gl_fg_sequence_flush();
// 1 when `frame` is one of the two frames the pending sequence draws from.
int gl_fg_sequence_uses(const FgFrame* frame);
// The swap stage's part: while capturing, the window's picture goes into the held surface; 1 when it
// did (the caller then does not swap), 0 when the caller swaps as usual.
int gl_fg_held_capture();
// Completed timer queries of generated frames, oldest first; returns how many were copied.
int gl_fg_cost_samples(FgCostSample* out, int max);
// Frees the held surface and the frame-generation surfaces (frame generation off, teardown).
void gl_fg_surfaces_free();
// The GL names of a context that is gone.
void gl_fg_surfaces_forget();

// The frame-generation surfaces every method draws into: the high-resolution one at the internal scale
// and, for a wide frame, a wide one at the scale and wide width. 0 when an allocation failed.
int fg_surfaces_ensure(int wide);
// Clears a new surface and tells the cost estimator that the next samples are cold.
void fg_surface_warm(u32 fbo);
// Copies (sx, sy, w, h) of the read framebuffer to (dx, dy) of the draw one: colour, nearest, no scissor.
void fg_blit2(u32 read_fbo, u32 draw_fbo, int sx, int sy, int dx, int dy, int w, int h);
// The frame-generation surfaces' names, for the tick and its tests.
struct GlFgSurfaces {
    u32 hr_tex, hr_rb, hr_fbo;
    i32 hr_scale;  // 0 none
    u32 w_tex, w_rb, w_fbo;
    i32 w_scale, w_width;
};

// The share of the largest view that a frame's flat, depth-less triangles drawn after its first 3D one
// cover (reprojection cannot move them); and the limit above which a generated frame is skipped
// (PSX_FG_MAX_UNPLACED, read once; 0.02 when unset or empty).
double gl_fg_unplaced_share(const FgFrame& frame, const FgFit& fit);
double gl_fg_unplaced_limit();

// Presents the frame-generation surface (or the wide target) to the window with the frame's
// presentation settings.
void fg_compose(const FgFrame* frame, u32 wide_fbo, u32 wide_tex, int linear, int four_three);
// Nonzero when the triangle moves on its own, not with its view's camera.
int rp_is_car(const FgPrimList* prims, int index);

// VRAM changed authority: the captured history no longer matches the card. The next present step starts
// it again.
void gl_fg_history_break();

// The index (0 to 3) of a captured frame among the four, or -1.
int gl_fg_slot_of(const FgFrame* frame);

// ---- reprojection (render thread) ----

// The two real-frame copies that reprojection warps, written in turn at each held real frame: the
// displayed band at the source surface's scale. A side being written reads as empty (list -1).
struct GlRpCopies {
    u32 fbo[2], tex[2];
    i32 S[2], w[2], h[2];  // the scale and the size in device pixels
    i32 li[2];             // the captured frame (0 to 3) the copy shows, -1 none
    i32 newest;            // the side written last
};
// Copies the held real frame's band into the side not written last; 1 when published. A copy that is
// made or resized tells the cost estimator that the next three samples are cold.
int gl_rp_copy_real_frame(const FgFrame* newer);
// The GLSL sources of the kind, warp and resolve programs (tests swap one for a source that fails).
struct GlRpSources {
    const char *kind_vs, *kind_fs, *warp_vs, *warp_fs, *resolve_vs, *resolve_fs;
};
// Makes the three programs and the vertex arrays once; 1 when they exist. When a program does not
// build, reprojection switches itself off.
int rp_resources();
// Draws the generated frame at phase t (0 older, 1 newer) into (x, y, w, h) native pixels of
// target_fbo by warping newer's real-frame copy; ox is the frame's wide margin (0 when not wide), S the
// scale. 1 when drawn, 0 when the caller must fall back (counted).
int fg_reproject(const FgFrame* newer, const FgFrame* older, double t, u32 target_fbo, int x, int y, int w, int h,
                 float ox, int S);
// The median ratio of view-space depth to depth-triangle value over the frame's identified vertices (1
// with fewer than 16).
float rp_pz_scale(const FgFrame* frame);
// Appends a kind-0 quad (kind-buffer pixels) to the kind list; 0 when it cannot grow.
int rp_push_quad(int count, float x0, float y0, float x1, float y1);
// Builds the older frame's kind buffer of w2 x h2 texels; 0 on failure.
int rp_build_older(const FgFrame* newer, const FgFrame* older, float ox, int w2, int h2, float a_max);
// Ascending comparators for floats and for vertex-identity entries (unsigned identity), for qsort.
int rp_float_cmp(const void* a, const void* b);
int rp_vm_cmp(const void* a, const void* b);
// The GL names reprojection holds (copies, kind buffers, programs), for tests; zeros where none.
struct GlRpNames {
    u32 tex[4], fbo[4], prog[3];
};
void gl_rp_names(GlRpNames* out);
// The names of a context that is gone.
void gl_rp_forget();

// The captured frames: the one being recorded, and the two closed last (null while none).
const FgFrame* gl_fg_recording();
const FgFrame* gl_fg_newer();
const FgFrame* gl_fg_older();
