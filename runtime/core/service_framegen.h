// Frame generation's group of the console's service table: render passes, the GPU timeline, the capture
// and planning of generated frames, present telemetry and the renderer's interpolation timing, which frame
// generation installs when the program starts, and the switches it sets that the console's hot paths test.
// Each service's group is its own object in its own header, with no aggregate of them all, so a file that
// reaches frame generation sees and rebuilds for no other service's group. An empty slot does nothing and
// answers 0 (or hands back what it was given), so the console runs the same without frame generation.
#pragma once

#include "psx_types.h"

struct FgDrawState;
struct FgCamParams;
struct FgFit;
struct FgFrame;
struct FgPlanCounters;
struct FgPlanResult;
struct FgPlanState;
struct FgPresentInputs;
struct FgPrimList;
struct FgRawList;
struct FgRawPrim;
struct FgTriangleExtras;
struct FgVertexClass;

// Where a render pass's diverted store may go: the pass's RAM and scratchpad, and the I/O writer for the
// registers a pass may touch. With `isolated` set the store is absorbed by the isolated cache.
struct RenderPassTarget {
    u8* ram;
    u32 ram_size;
    u8* scratchpad;
    u32 scratchpad_size;
    int isolated;
    void (*mmio_write)(u32 address, u32 value, u32 size);
};

// Classes of a render pass's dropped stores, the index of the dropped-write counter they are counted in.
enum : int {
    RP_DROP_SPU = 0,
    RP_DROP_CDROM = 1,
    RP_DROP_TIMERS = 2,
    RP_DROP_DMA_OTHER = 3,
    RP_DROP_GPU_OTHER = 4,
    RP_DROP_OTHER = 5,
    RP_DROP_CLASSES = 6,
};

// The GPU timeline's events (VBlank, display start, drawing area, list start and end, presents, fills).
enum GpuTimelineKind : u8 {
    GPU_TL_VBLANK = 1,           // value: lcf
    GPU_TL_DISPLAY_START = 2,    // x, y
    GPU_TL_DRAW_AREA = 3,        // left, top
    GPU_TL_LIST_START = 4,       // head address, 0
    GPU_TL_LIST_END = 5,         // nodes visited, words read
    GPU_TL_PRESENT = 6,          // path (2 VRAM, 1 wide, 3 software, 4 held image), x | y << 16
    GPU_TL_PRESENT_SKIP = 7,     // path, x | y << 16
    GPU_TL_DISPLAY_CAPTURE = 8,  // 0, y << 16 | x
    GPU_TL_FILL = 9,             // y << 16 | x, h << 16 | w
};

struct CoreFramegenHooks {
    // -1 when the store was written into the pass's memory, handed to the I/O writer or absorbed; otherwise
    // the class of the dropped store.
    int (*render_pass_store_to)(const RenderPassTarget* target, u32 address, u32 value, u32 size);
    int (*render_pass_mmio_read_allowed)(u32 address, u32 size);  // 0 when the read would disturb a device
    // A renderer operation's VRAM write ("fill", "copy", "poke", "upload"): non-zero refuses it.
    int (*pass_refuse_write)(const char* operation, int x, int y, int w, int h);
    void (*gpu_timeline_note)(u8 kind, u32 value, u32 value2);
    // The calling thread replays what the emulation queued (1) or no longer does (0): its timeline notes
    // then never read the cycle counter, which the emulation thread moves.
    void (*gpu_timeline_set_replay_thread)(int replays);
    bool (*video_telemetry_present)(bool swap_result);  // a finished present; passes the result on
    // The capture of real frames into frame generation's records (framegen/fg_capture.h), which the render
    // thread's replay drives.
    int (*fg_frame_append)(FgFrame* frame, u16 op, u16 flags, const void* payload, u32 bytes);
    void (*fg_frame_restart)(FgFrame* frame, const FgDrawState& state);
    int (*fg_frame_convert)(FgFrame* frame, const FgRawPrim* raw, int count);
    void (*fg_frame_free)(FgFrame* frame);
    int (*fg_raw_add)(FgRawList* list, u16 op, const u32* payload, u32 command_index, const FgTriangleExtras& extras);
    void (*fg_raw_free)(FgRawList* list);
    // The planning of generated frames (framegen/fg_plan.h): the rates, the method, the hold, the averages
    // and the late note that the renderer feeds it, and the figures its report and share read.
    void (*fg_set_rates)(double refresh_hz, double guest_hz);
    void (*fg_set_flip_vblanks)(int vblanks);
    void (*fg_set_method)(int reprojection);
    void (*fg_note_real_frame)(double cpu_s, double gpu_s);
    void (*fg_note_swap)(double seconds);
    void (*fg_hold)(u64 until_ns, const char* reason);
    void (*fg_pace_frame_boundary)(double now_s);
    int (*fg_slots)(double period_s, double refresh_hz);
    void (*fg_plan_counters)(FgPlanCounters* out);
    int (*fg_take_late)();
    // The decision of one real present on the render thread's planner.
    void (*fg_plan_present)(const FgPresentInputs* in, FgPlanResult* out);
    void (*fg_sequence_end)();  // the sequence that plan started is over
    // The camera fit between two captured frames (framegen/fg_camera.h).
    void (*fg_cam_defaults)(FgCamParams* params);
    int (*fg_cam_fit)(const FgPrimList* first, const FgPrimList* other, const FgCamParams* params, FgFit* fit,
                      FgVertexClass* classes);
    void (*fg_cam_place)(const FgPrimList* list, FgFit* fit, const FgVertexClass* classes, double phase, float* sx,
                         float* sy, float* gaps);
    void (*fg_hud_lerp)(const FgPrimList* a, const FgPrimList* b, double phase, float* sx, float* sy, float tolerance);
    // The sequence of generated frames on the render thread's planner, which the tick advances, and the
    // schedule's arithmetic (framegen/fg_plan.h).
    FgPlanState* (*fg_plan_state)();
    double (*fg_clock_phase)(u64 since_real_ns, u64 step_ns, u64 period_ns);
    u64 (*fg_next_due)(u64 due_ns, u64 now_ns, u64 step_ns);
    void (*fg_trip_behind)(double now_s);  // the tick found the render thread behind a running sequence
    void (*fg_cost_cold)(int samples);     // fresh GPU resources: the next samples are no measure
    int (*fg_view_affine)(const FgFit* fit, int view, double phase, float m[9], float t[3]);
    int (*fg_view_affine_older)(const FgFit* fit, int view, double phase, float m[9], float t[3]);
    void (*fg_hud_match)(const FgPrimList* a, const FgPrimList* b, float tolerance, u8* flags);
    void (*latency_mark)(int mark);  // 2 before a swap, 3 after it
    // The geometry of the present about to be made (framegen/video_telemetry.h).
    void (*video_telemetry_compose)(i32 path, i32 scale, i32 first_w, i32 first_h, i32 output_w, i32 output_h,
                                    i32 second_w, i32 second_h);
    // The present-image ring (framegen/present_image_ring.h): 1 when it would keep a picture now, and one
    // whole picture of 0xAARRGGBB words for it to reduce and keep.
    int (*present_image_accepting)();
    void (*present_image_push_argb)(int frame, const u32* pixels, int width, int height, int row_step);
    int (*openxr_session_running)();  // non-zero while a headset session runs
    void (*openxr_shutdown)();        // the headset back end's reset as the OpenGL renderer shuts down
    // The renderer's interpolation timing (framegen/interp_timing.h): its flip tracker and present schedule.
    void (*interp_timing_reset)();
    u32 (*interp_timing_vblank)(int new_frame, double* lo, double* hi);
    u32 (*interp_timing_vblanks_per_flip)();
    int (*interp_timing_begin)(u64 now, u64 frequency, double source_hz, double target_hz, double lo, double hi);
    int (*interp_timing_next)(u64 now, u64* due, float* weight);
    u64 (*interp_timing_end)();
    int (*interp_timing_schedule)(double* next_present, double* period, double* interval_end);
    int (*interp_timing_due)(u64 now, double limit, u64* due);
    void (*interp_timing_consume)();
};
extern CoreFramegenHooks g_core_service_framegen;

// Frame generation installs its group with this, leaving the other services' as they are; null empties it.
void core_service_install_framegen(const CoreFramegenHooks* hooks);

// Non-zero while a render pass runs: every guest store is diverted and device reads are gated. Set through
// core_service_set_render_pass_active, which also refreshes the stores' switch word.
extern int g_psx_render_pass_active;
void core_service_set_render_pass_active(int active);

// The group's routines as plain functions, for callers and for the generated code's slot table. Those on
// a hot path (every draw, present and timeline note) test their slot in place. Without frame generation no
// pass runs: a store a pass would divert is dropped (of no class), every read is allowed, no VRAM write is
// refused, and a present's result is passed on.
int core_service_render_pass_store_to(const RenderPassTarget* target, u32 address, u32 value, u32 size);
int core_service_render_pass_mmio_read_allowed(u32 address, u32 size);
int core_service_pass_refuse_write(const char* operation, int x, int y, int w, int h);
inline void core_service_gpu_timeline_note(u8 kind, u32 value, u32 value2)
{
    if (g_core_service_framegen.gpu_timeline_note)
        g_core_service_framegen.gpu_timeline_note(kind, value, value2);
}
inline void core_service_gpu_timeline_set_replay_thread(int replays)
{
    if (g_core_service_framegen.gpu_timeline_set_replay_thread)
        g_core_service_framegen.gpu_timeline_set_replay_thread(replays);
}
bool core_service_video_telemetry_present(bool swap_result);
// Without frame generation nothing is captured: no command is appended (-1), no frame converts (0).
int core_service_fg_frame_append(FgFrame* frame, u16 op, u16 flags, const void* payload, u32 bytes);
void core_service_fg_frame_restart(FgFrame* frame, const FgDrawState& state);
int core_service_fg_frame_convert(FgFrame* frame, const FgRawPrim* raw, int count);
void core_service_fg_frame_free(FgFrame* frame);
int core_service_fg_raw_add(FgRawList* list, u16 op, const u32* payload, u32 command_index,
                            const FgTriangleExtras& extras);
void core_service_fg_raw_free(FgRawList* list);
// Without frame generation the planning is told nothing, spans no slots (0) and leaves the figures as the
// caller set them (0 is returned; 1 when they were filled).
void core_service_fg_set_rates(double refresh_hz, double guest_hz);
void core_service_fg_set_flip_vblanks(int vblanks);
void core_service_fg_set_method(int reprojection);
void core_service_fg_note_real_frame(double cpu_s, double gpu_s);
void core_service_fg_note_swap(double seconds);
void core_service_fg_hold(u64 until_ns, const char* reason);
void core_service_fg_pace_frame_boundary(double now_s);
int core_service_fg_slots(double period_s, double refresh_hz);
int core_service_fg_plan_counters(FgPlanCounters* out);
int core_service_fg_take_late();
// Without frame generation nothing is planned (0; the result as the caller set it) and no fit succeeds.
int core_service_fg_plan_present(const FgPresentInputs* in, FgPlanResult* out);
void core_service_fg_sequence_end();
int core_service_fg_cam_defaults(FgCamParams* params);
int core_service_fg_cam_fit(const FgPrimList* first, const FgPrimList* other, const FgCamParams* params, FgFit* fit,
                            FgVertexClass* classes);
void core_service_fg_cam_place(const FgPrimList* list, FgFit* fit, const FgVertexClass* classes, double phase,
                               float* sx, float* sy, float* gaps);
void core_service_fg_hud_lerp(const FgPrimList* a, const FgPrimList* b, double phase, float* sx, float* sy,
                              float tolerance);
// Without frame generation there is no planner (null), no phase (0: no room), the next due time is one
// step on, and trips and cold samples go nowhere.
inline FgPlanState* core_service_fg_plan_state()
{
    return g_core_service_framegen.fg_plan_state ? g_core_service_framegen.fg_plan_state() : nullptr;
}
inline double core_service_fg_clock_phase(u64 since_real_ns, u64 step_ns, u64 period_ns)
{
    return g_core_service_framegen.fg_clock_phase
               ? g_core_service_framegen.fg_clock_phase(since_real_ns, step_ns, period_ns)
               : 0.0;
}
inline u64 core_service_fg_next_due(u64 due_ns, u64 now_ns, u64 step_ns)
{
    return g_core_service_framegen.fg_next_due ? g_core_service_framegen.fg_next_due(due_ns, now_ns, step_ns)
                                               : now_ns + step_ns;
}
inline void core_service_fg_trip_behind(double now_s)
{
    if (g_core_service_framegen.fg_trip_behind)
        g_core_service_framegen.fg_trip_behind(now_s);
}
inline void core_service_fg_cost_cold(int samples)
{
    if (g_core_service_framegen.fg_cost_cold)
        g_core_service_framegen.fg_cost_cold(samples);
}
inline int core_service_fg_view_affine(const FgFit* fit, int view, double phase, float m[9], float t[3])
{
    return g_core_service_framegen.fg_view_affine ? g_core_service_framegen.fg_view_affine(fit, view, phase, m, t) : 0;
}
inline int core_service_fg_view_affine_older(const FgFit* fit, int view, double phase, float m[9], float t[3])
{
    return g_core_service_framegen.fg_view_affine_older
               ? g_core_service_framegen.fg_view_affine_older(fit, view, phase, m, t)
               : 0;
}
// Without the hook the flags are left as they are.
inline void core_service_fg_hud_match(const FgPrimList* a, const FgPrimList* b, float tolerance, u8* flags)
{
    if (g_core_service_framegen.fg_hud_match)
        g_core_service_framegen.fg_hud_match(a, b, tolerance, flags);
}
inline void core_service_video_telemetry_compose(i32 path, i32 scale, i32 first_w, i32 first_h, i32 output_w,
                                                 i32 output_h, i32 second_w, i32 second_h)
{
    if (g_core_service_framegen.video_telemetry_compose)
        g_core_service_framegen.video_telemetry_compose(path, scale, first_w, first_h, output_w, output_h, second_w,
                                                        second_h);
}
inline void core_service_latency_mark(int mark)
{
    if (g_core_service_framegen.latency_mark)
        g_core_service_framegen.latency_mark(mark);
}
// 1 while a reader keeps the history of presented pictures (the debug server) and the present-image ring
// takes them: a present otherwise costs this one test. 0 at start; the ring clears it once it is off for
// the run (switched off, or its block could not be had).
extern u8 g_present_image_ring_open;
inline void core_service_set_present_image_ring_open(int open)
{
    __atomic_store_n(&g_present_image_ring_open, static_cast<u8>(open ? 1 : 0), __ATOMIC_RELAXED);
}
// 1 when the ring would keep the picture about to be presented.
inline int core_service_present_image_wanted()
{
    return __atomic_load_n(&g_present_image_ring_open, __ATOMIC_RELAXED) &&
                   g_core_service_framegen.present_image_accepting && g_core_service_framegen.present_image_accepting()
               ? 1
               : 0;
}
inline void core_service_present_image_push_argb(int frame, const u32* pixels, int width, int height, int row_step)
{
    if (g_core_service_framegen.present_image_push_argb)
        g_core_service_framegen.present_image_push_argb(frame, pixels, width, height, row_step);
}
// Without the service no headset session runs.
inline int core_service_openxr_session_running()
{
    return g_core_service_framegen.openxr_session_running ? g_core_service_framegen.openxr_session_running() : 0;
}
inline void core_service_openxr_shutdown()
{
    if (g_core_service_framegen.openxr_shutdown)
        g_core_service_framegen.openxr_shutdown();
}
