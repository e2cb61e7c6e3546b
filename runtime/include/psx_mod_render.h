// The records and entry points through which mods draw extra views of the running game: a render pass's
// request, the draw callbacks, the stereo pair entries and their statistics. A boundary format with
// separately built plug-ins: the offsets are binding.
#pragma once

#include <stddef.h>

#include "psx_types.h"

struct CPUState;

// A pass's request: the phase of a plain pass (16.16 fraction of the interval, 1..65535; for a stereo
// pair the game's frame period in VBlanks, 1..8) and the pass rectangle in VRAM pixels.
struct PSXRenderPassRequest {
    u32 struct_size;  // at least 16
    u32 alpha_q16;
    u16 x, y, w, h;
};
static_assert(sizeof(PSXRenderPassRequest) == 16, "render pass request");
static_assert(offsetof(PSXRenderPassRequest, x) == 8, "render pass request");

// One frame of in-between passes: plans `intervals` source intervals (1..8) starting `offset` intervals
// (0..8) after the current one and runs a pass at every planned phase.
struct PSXRenderPassFrameRequest {
    u32 struct_size;  // at least 20
    u32 intervals;
    u32 offset;
    u16 x, y, w, h;
};
static_assert(sizeof(PSXRenderPassFrameRequest) == 20, "render pass frame request");
static_assert(offsetof(PSXRenderPassFrameRequest, x) == 12, "render pass frame request");

// The camera a pass draws with, as the GTE applies it to its perspective transforms while the pass runs.
struct PSXRenderPose {
    u32 struct_size;     // at least 176
    i32 rotation[3][3];  // 4.12 fixed point, each -4096..4096
    i32 view_offset[3];  // each -65536..65536
    u32 projective;      // 0 or 1
    u32 reference_h;     // at most 0xFFFF; 0 none
    i32 proj_scale[2];   // positive when projective
    i32 proj_offset[2];
    u32 float_transform;      // 0 or 1: the float fields below are used (and checked)
    double rotation_f[3][3];  // each finite, magnitude at most 1.001
    double translation_f[3];  // each finite, magnitude at most 65536
};
static_assert(sizeof(PSXRenderPose) == 176, "render pose");
static_assert(offsetof(PSXRenderPose, view_offset) == 40, "render pose");
static_assert(offsetof(PSXRenderPose, projective) == 52, "render pose");
static_assert(offsetof(PSXRenderPose, proj_scale) == 60, "render pose");
static_assert(offsetof(PSXRenderPose, float_transform) == 76, "render pose");
static_assert(offsetof(PSXRenderPose, rotation_f) == 80, "render pose");
static_assert(offsetof(PSXRenderPose, translation_f) == 152, "render pose");

// Runs guest code for the pass (normally with psx_mod_run_guest_span); non-zero when it drew what it
// wanted. The argument is the phase, or the eye (0 left, 1 right) of a stereo pair.
typedef int (*PsxRenderPassCallback)(CPUState* cpu, void* user, u32 argument);

// The stereo pairs' statistics, as render_stereo_get_stats copies them.
struct RenderStereoStats {
    u64 attempts, pairs, refused, failed, shed;
    u64 last_pair_id, last_guest_cycle;
    u64 eye_cycles[2];
    u64 eye_hashes[2];  // 0 without verification
    i32 eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    i32 last_eye;  // -1 before the first eye
    const char* last_failure;
    u64 last_failed_attempt, retained_pair_id;
    i32 last_failed_eye;
    const char* last_failed_reason;
    u64 shed_streak, shed_streak_max;
    u32 shed_streak_ms;
    u64 stale_frames;
    u64 budget_resets;
    double budget_ms;
    u32 budget_source;  // 0 computed, 1 set by a mod, 2 the environment
    u64 last_pair_age_ms;
    i32 shedding;
    u64 checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
};
static_assert(sizeof(RenderStereoStats) == 272, "stereo statistics");
static_assert(offsetof(RenderStereoStats, eye_view) == 88, "stereo statistics");
static_assert(offsetof(RenderStereoStats, last_failure) == 136, "stereo statistics");
static_assert(offsetof(RenderStereoStats, budget_ms) == 216, "stereo statistics");
static_assert(offsetof(RenderStereoStats, checkpoint_saves) == 248, "stereo statistics");

// Renders both eyes of the current frame from one checkpoint and publishes them as a pair; 1 when
// published.
int psx_mod_render_stereo(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback,
                          void* user);
// Renders both eyes and reads them back as one w x 2h RGBA image (left above right); 1 when both were
// read. `bytes` must hold at least w x h x 8.
int psx_mod_render_capture_rgba_pair(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback,
                                     void* left, void* right, u8* output, u32 bytes);
// 6 while a pair is in flight, else the stereo eyes' render-pass status (0 ready).
int psx_mod_render_stereo_status();
void render_stereo_get_stats(RenderStereoStats* out);
// 0 keeps published pairs off screen, 1 shows them side by side; other values change nothing (0).
int psx_mod_set_stereo_presentation(int mode);
// A pair budget of ms when 0 < ms < 1000, else none; returns its argument.
double psx_mod_stereo_set_budget_ms(double ms);
// Forgets the shedding policy's average and streak and the mod's budget.
void psx_mod_stereo_reset_budget();
// Allows plain passes and stereo pairs during netplay; returns 1.
int psx_mod_set_render_pass_netplay(int on);

// ---- status ----
// 0 ready, 1 the GL side cannot draw passes, 2 it refuses, 3 disabled for the session, 4 blocked (netplay,
// resimulation, rewind, lockstep), 5 fast forward or the local view shed, 6 unsafe now.
int psx_mod_render_pass_status();
int psx_mod_render_local_view_status();
// 0 or 1 sets whether in-between passes draw the frame after the next flip (1); other values change
// nothing (0).
int psx_mod_set_render_pass_flip(int on);

// ---- in-between passes ----
// Switches interpolation to render-pass in-betweens at the rate the mod option names ("display" for the
// display's, otherwise a whole number of presents per second); returns the rate call's result.
int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option, int flip_shown);
// Plans passes for the presents of `intervals` (1..8) source intervals starting `offset` (0..8) after
// the current one: writes up to `capacity` phases, ascending, and returns how many.
u32 psx_mod_render_pass_plan(u32 intervals, u32 offset, u32* phases, u32 capacity);
// One plain pass at the request's phase; 1 when it was drawn and kept.
int psx_mod_render_pass(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback, void* user);
// Plans and runs every pass of one frame; returns the passes drawn. Called once the frame is drawn and
// before it is shown: a pass at phase p draws the time p of the way from the frame shown last to this one,
// and is shown at the present due then.
int psx_mod_render_pass_frame(CPUState* cpu, const PSXRenderPassFrameRequest* request, PsxRenderPassCallback callback,
                              void* user);

// ---- local views and the camera ----
// One local view: drawn into the internal-scale image and kept on screen, the emulated VRAM put back.
int psx_mod_render_local_view(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback,
                              void* user);
// 1 while a local view's guest code runs.
int psx_mod_local_view_scope();
// Moves the camera of the pass in flight; 0 (and nothing changes) outside a pass.
int psx_mod_render_view_offset(i32 x, i32 y, i32 z);
// Sets the pose of the pass in flight after checking every field; 0 outside a pass or for a bad pose.
int psx_mod_render_view(const PSXRenderPose* pose);

// ---- the frame trace ----
// A note (at most 23 characters kept) in the open frame-trace record, which it marks as a scene record.
void psx_mod_frame_trace_note(const char* text);
// Times the mod's own sub-stage 0..28 of a traced stereo eye; other stages and untraced passes do nothing.
void psx_mod_frame_trace_stage_begin(u32 stage);
void psx_mod_frame_trace_stage_end(u32 stage);
