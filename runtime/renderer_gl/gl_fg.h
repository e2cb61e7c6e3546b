// Frame generation's side of the OpenGL renderer, shared by its files: the figures other threads read
// (counters, rates, hold, the cost counters under their sequence number), the capture of the render
// thread's replay into frames and the display-buffer table. The switches and the report are the public
// entries of gl_renderer.h and gl_live.h. Only the renderer's files and their tests include this header.
#pragma once

#include <atomic>

#include "framegen/fg_camera.h"
#include "framegen/fg_capture.h"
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
    std::atomic<u32> src_seen{0};
    std::atomic<const char*> last_trip{nullptr}, reject_why{nullptr}, noplan_why{nullptr};
    // The last camera fit, as the report shows it.
    std::atomic<double> match_ms{0.0}, cam_angle_deg{0.0}, cam_shift{0.0};
    std::atomic<u32> fit_prims{0}, fit_views{0}, fit_pairs{0}, fit_inliers{0}, fit_class[4] = {}, fit_clamped{0},
                                                                               fit_guessed{0};
    std::atomic<i32> fit_valid{0};
};
extern GlFgShared g_gl_fg;

// The forced switch (PSX_FRAME_GEN_FORCE, read at each switch call).
int gl_fg_forced();
// Releases the reprojection resources.
void rp_free();
// Copies a finished fit into the report's figures.
void gl_fg_publish_fit(const FgFit& fit, double match_ms);

// ---- the capture (render thread, or the emulation thread while the render thread is parked) ----

// Before the replay runs a command while frame generation is on: appends the commands a generated frame
// replays to the frame being recorded, takes source notes, precise and depth states and raw triangle
// records, and closes the frame when drawing moves to another display buffer. Never stops the replay.
void fg_capture(const RtCommandHeader* header, const void* payload);
// Closes the frame being recorded as the newer frame and starts recording into a free one.
void fg_rotate();
// A replayed present (31 VRAM, 32 wide) shows VRAM at x, y, w x h: notes the display buffer and closes
// the recorded frame when it is the one shown; the frame keeps the present's settings. 1 when the present
// shows the same origin as the last one (a duplicate), 0 for a flip.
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
extern GlFgFitScratch g_gl_fg_fit;
// The back end a generated frame is drawn through: the OpenGL one, or a test's recorder.
extern const GrBackend* g_gl_fg_draw;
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

// The captured frames: the one being recorded, and the two closed last (null while none).
const FgFrame* gl_fg_recording();
const FgFrame* gl_fg_newer();
const FgFrame* gl_fg_older();
