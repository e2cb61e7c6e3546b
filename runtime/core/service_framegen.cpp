/*
 * Forwards console calls to the framegen service through one table of function pointers, which
 * starts empty and is filled by an install. Each wrapper tests its slot, then calls it with the
 * arguments unchanged or falls back to a fixed behaviour. The fallbacks differ between wrappers,
 * and callers rely on them to run without the service. The render-pass flag lives here as well,
 * and its setter also refreshes state on the bus side.
 */
#include "core/service_framegen.h"

#include "core/bus.h"

int g_psx_render_pass_active = 0;
u8 g_present_image_ring_open = 0;

CoreFramegenHooks g_core_service_framegen = {};

void core_service_install_framegen(const CoreFramegenHooks* hooks)
{
    // The struct is copied, so later changes to the caller's own table have no effect until it is
    // installed again.
    g_core_service_framegen = hooks ? *hooks : CoreFramegenHooks{};
}

void core_service_set_render_pass_active(int active)
{
    // The flag is stored before the refresh, so the refresh runs with the new state. Change the
    // flag through this function, since writing it directly would leave the refresh out.
    g_psx_render_pass_active = active;
    psx_store_special_refresh();
}

// This wrapper does no store itself: with the slot empty the value goes nowhere and the caller is
// told RP_DROP_OTHER.
int core_service_render_pass_store_to(const RenderPassTarget* target, u32 address, u32 value, u32 size)
{
    return g_core_service_framegen.render_pass_store_to
               ? g_core_service_framegen.render_pass_store_to(target, address, value, size)
               : RP_DROP_OTHER;
}

// The fallback is 1, not 0: during a pass the I/O read path answers 0 without reaching the
// register when this refuses, so an empty slot must let reads through.
int core_service_render_pass_mmio_read_allowed(u32 address, u32 size)
{
    return g_core_service_framegen.render_pass_mmio_read_allowed
               ? g_core_service_framegen.render_pass_mmio_read_allowed(address, size)
               : 1;
}

int core_service_pass_refuse_write(const char* operation, int x, int y, int w, int h)
{
    return g_core_service_framegen.pass_refuse_write ? g_core_service_framegen.pass_refuse_write(operation, x, y, w, h)
                                                     : 0;
}

// The hook's answer replaces the swap result; without a hook the result comes back as it was
// given, so a failed swap still reads as failed.
bool core_service_video_telemetry_present(bool swap_result)
{
    return g_core_service_framegen.video_telemetry_present
               ? g_core_service_framegen.video_telemetry_present(swap_result)
               : swap_result;
}

// The fallback is -1, where the other int wrappers of this group answer 0, so a caller must not
// test for 0 alone. Nothing is added to the frame then.
int core_service_fg_frame_append(FgFrame* frame, u16 op, u16 flags, const void* payload, u32 bytes)
{
    return g_core_service_framegen.fg_frame_append
               ? g_core_service_framegen.fg_frame_append(frame, op, flags, payload, bytes)
               : -1;
}

void core_service_fg_frame_restart(FgFrame* frame, const FgDrawState& state)
{
    if (g_core_service_framegen.fg_frame_restart)
        g_core_service_framegen.fg_frame_restart(frame, state);
}

int core_service_fg_frame_convert(FgFrame* frame, const FgRawPrim* raw, int count)
{
    return g_core_service_framegen.fg_frame_convert ? g_core_service_framegen.fg_frame_convert(frame, raw, count) : 0;
}

// Releasing is left wholly to the hook; with the slot empty the frame is not touched.
void core_service_fg_frame_free(FgFrame* frame)
{
    if (g_core_service_framegen.fg_frame_free)
        g_core_service_framegen.fg_frame_free(frame);
}

int core_service_fg_raw_add(FgRawList* list, u16 op, const u32* payload, u32 command_index,
                            const FgTriangleExtras& extras)
{
    return g_core_service_framegen.fg_raw_add
               ? g_core_service_framegen.fg_raw_add(list, op, payload, command_index, extras)
               : 0;
}

void core_service_fg_raw_free(FgRawList* list)
{
    if (g_core_service_framegen.fg_raw_free)
        g_core_service_framegen.fg_raw_free(list);
}

// Nothing is remembered here: rates passed while the slot is empty do not reach a service
// installed later, so they have to be set again after the install. The same holds for the flip
// count and the method below.
void core_service_fg_set_rates(double refresh_hz, double guest_hz)
{
    if (g_core_service_framegen.fg_set_rates)
        g_core_service_framegen.fg_set_rates(refresh_hz, guest_hz);
}

void core_service_fg_set_flip_vblanks(int vblanks)
{
    if (g_core_service_framegen.fg_set_flip_vblanks)
        g_core_service_framegen.fg_set_flip_vblanks(vblanks);
}

void core_service_fg_set_method(int reprojection)
{
    if (g_core_service_framegen.fg_set_method)
        g_core_service_framegen.fg_set_method(reprojection);
}

void core_service_fg_note_real_frame(double cpu_s, double gpu_s)
{
    if (g_core_service_framegen.fg_note_real_frame)
        g_core_service_framegen.fg_note_real_frame(cpu_s, gpu_s);
}

void core_service_fg_note_swap(double seconds)
{
    if (g_core_service_framegen.fg_note_swap)
        g_core_service_framegen.fg_note_swap(seconds);
}

// The limit is in nanoseconds, unlike the frame and swap times around it, which are in seconds.
void core_service_fg_hold(u64 until_ns, const char* reason)
{
    if (g_core_service_framegen.fg_hold)
        g_core_service_framegen.fg_hold(until_ns, reason);
}

void core_service_fg_pace_frame_boundary(double now_s)
{
    if (g_core_service_framegen.fg_pace_frame_boundary)
        g_core_service_framegen.fg_pace_frame_boundary(now_s);
}

int core_service_fg_slots(double period_s, double refresh_hz)
{
    return g_core_service_framegen.fg_slots ? g_core_service_framegen.fg_slots(period_s, refresh_hz) : 0;
}

// 1 means that the hook was given *out. On 0 it is left unwritten, so the caller must check the
// answer before reading the counters.
int core_service_fg_plan_counters(FgPlanCounters* out)
{
    if (!g_core_service_framegen.fg_plan_counters)
        return 0;
    g_core_service_framegen.fg_plan_counters(out);
    return 1;
}

int core_service_fg_take_late()
{
    return g_core_service_framegen.fg_take_late ? g_core_service_framegen.fg_take_late() : 0;
}

// Follows the same rule: on 0 there is no plan and *out keeps its old contents.
int core_service_fg_plan_present(const FgPresentInputs* in, FgPlanResult* out)
{
    if (!g_core_service_framegen.fg_plan_present)
        return 0;
    g_core_service_framegen.fg_plan_present(in, out);
    return 1;
}

void core_service_fg_sequence_end()
{
    if (g_core_service_framegen.fg_sequence_end)
        g_core_service_framegen.fg_sequence_end();
}

int core_service_fg_cam_defaults(FgCamParams* params)
{
    if (!g_core_service_framegen.fg_cam_defaults)
        return 0;
    g_core_service_framegen.fg_cam_defaults(params);
    return 1;
}

// Passes on the hook's own result, so 0 can come from the hook or from an empty slot; in the
// latter case fit and classes are not written.
int core_service_fg_cam_fit(const FgPrimList* first, const FgPrimList* other, const FgCamParams* params, FgFit* fit,
                            FgVertexClass* classes)
{
    return g_core_service_framegen.fg_cam_fit ? g_core_service_framegen.fg_cam_fit(first, other, params, fit, classes)
                                              : 0;
}

// Returns no status: with the slot empty sx, sy and gaps keep what they held, so a caller that
// reads them regardless has to fill them first.
void core_service_fg_cam_place(const FgPrimList* list, FgFit* fit, const FgVertexClass* classes, double phase,
                               float* sx, float* sy, float* gaps)
{
    if (g_core_service_framegen.fg_cam_place)
        g_core_service_framegen.fg_cam_place(list, fit, classes, phase, sx, sy, gaps);
}

// As with the placement above, an empty slot leaves sx and sy unchanged.
void core_service_fg_hud_lerp(const FgPrimList* a, const FgPrimList* b, double phase, float* sx, float* sy,
                              float tolerance)
{
    if (g_core_service_framegen.fg_hud_lerp)
        g_core_service_framegen.fg_hud_lerp(a, b, phase, sx, sy, tolerance);
}
