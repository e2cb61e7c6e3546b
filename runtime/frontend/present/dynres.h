// Dynamic resolution, the front end's side: choosing floor and ceiling from the video settings, starting
// the two controllers, carrying out a step on the renderer and recording its cost, and feeding the
// controllers once per VBlank with what the frame cost and why it should hold still.
#pragma once

#include <cstdio>

#include "framegen/dynres_controller.h"
#include "psx_types.h"

struct DynresRecord {
    i32 enabled;
    DynresController ctl;  // direct present path
    DynrtController rt;    // render-thread path
    i32 use_rt;
    // The last step.
    i32 step_from, step_to;
    double step_ms;
    i32 stepped;
    u64 steps;        // steps applied since the set-up
    u64 step_ticks;   // step time since the last sample (nanoseconds)
    i32 step_notice;  // a step waits to be written to the trace
    double step_interval_ms;
    std::FILE* trace;
    double trace_start_s;
    double pending_hold_s;  // after a pause loop or a state load
    // The feed.
    u64 last_counter;  // 0 before the first sample
    u64 ledger[6];
    u64 pacer_total_ns, pacer_at_sample_ns;
    i32 game_started_last;
    i32 window_w, window_h;  // 0 x 0 before the first
    i32 rt_active_last;
    const char* reason;
    double reason_until_s;
    u64 rt_frames, rt_cpu_ns, rt_gpu_ns, rt_gpu_frames, rt_dropped;
    u64 ring_wait_ns;  // the render ring's waits for room and for frame ends, at the last sample
    u64 fg_cost_ns, fg_generated;
    double fg_cost_per_frame_s, fg_cost_accum_s;
    double trace_cpu_ms, trace_gpu_ms;
    u64 trace_frames;
    // The controller's last decision as the trace saw it.
    const char* decision_seen;
    double decision_seen_s;
    u64 rt_downs_seen;
};
extern DynresRecord g_dynres;

// Re-initialises everything from the settings; returns the length of the line it printed (0 when it
// printed none).
int dynres_setup();
int dynres_enabled();
void dynres_set_enabled(int on);
// Steps the renderer to `level` now and records the cost; the level in force does nothing.
void dynres_apply_level(int level);
// -1 when the controller is not enabled; else forces the level and returns the one applied.
int psx_dynres_force(int level);
// The load estimate of the controller in use; 0 while dynamic resolution is not enabled.
double dynres_load();
void psx_dynres_summary(i32* enabled, i32* level, i32* floor, i32* ceiling);
// The status as JSON members (no enclosing braces) for the debug server; returns the length written.
int psx_dynres_status_json(char* buffer, int size);
// The controller holds still for at least this long from the next VBlank (a pause loop, a state load).
void dynres_hold_pending(double seconds);
// The pump's pacer sleeps, which are no work of the frame.
void dynres_note_pacer_wait(u64 ns);
// Once per VBlank while dynamic resolution is enabled and the OpenGL back end presents.
void dynres_feed_vblank();

// A test's scripted frame: the time the controller sees and the sample it takes, in place of what the
// feed measured. A scripted frame stands for the whole frame, so the holds of measured events (game
// entry, a resize, a state load) are not applied to it.
struct DynresScriptedFrame {
    double now_s;
    DynresSample direct;
    DynrtSample rt;
};
// Called at every sample with the frame the feed measured; returns 1 to take the scripted one instead.
using DynresFeedHook = int (*)(DynresScriptedFrame* frame);
void dynres_set_feed_hook(DynresFeedHook hook);
