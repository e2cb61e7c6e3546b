// Frame generation's present step in the render thread's replay: for every replayed present it tracks
// the displayed buffers and the flips, takes the guest's late note, the ring's back-pressure and the stale
// rule's decision to the planning, checks that the two newest captured frames can be compared and fits the
// camera motion between them. When generated frames go ahead, the real frame is drawn into the held
// surface instead of the window and the tick shows the generated frames before it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/service_framegen.h"
#include "framegen/fg_plan.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_rt_ring.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_wide.h"

namespace {

// The ring's frame-wait plus space-wait time at the last present step (ns).
u64 s_fg_bp_ns_seen = 0;

// The formatted no-plan reason. Two buffers taken in turn, so that the report, which reads the published
// pointer on another thread, reads a text that the next present step does not overwrite.
char s_fg_why[2][96];
int s_fg_why_next = 0;

void set_noplan_why(const char* why) { g_gl.fg.shared.noplan_why.store(why, std::memory_order_release); }

// The first check on the captured pair that fails, or null when the two frames can be compared.
const char* pair_fault(const FgFrame& older, const FgFrame& newer)
{
    if (!older.valid)
        return "older list invalid";
    if (!newer.valid)
        return "newer list invalid";
    if (older.disp_w != newer.disp_w || older.disp_h != newer.disp_h) {
        char* why = s_fg_why[s_fg_why_next];
        s_fg_why_next ^= 1;
        std::snprintf(why, sizeof s_fg_why[0], "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", older.disp_w,
                      older.disp_h, older.disp_x, older.disp_y, newer.disp_w, newer.disp_h, newer.disp_x, newer.disp_y);
        return why;
    }
    if (older.wide_w != newer.wide_w)
        return "wide width changed";
    if (older.scale <= 0)
        return "no scale";
    return nullptr;
}

// The camera fit between the pair for `n` generated frames: 1 when the fit holds (or is forced through),
// 0 when it is rejected, -1 when the scratch cannot grow. `*from_older` says which frame is replayed.
int fit_camera(const FgFrame& older, const FgFrame& newer, int n, int reproject, int forced, int* from_older_out)
{
    const u32 prims = std::max(older.prims.count, newer.prims.count);
    GlFgFitScratch& f = g_gl.fg.fg_fit;
    f.classes_n = 0;
    *from_older_out = 0;
    if (!gl_fg_grow(reinterpret_cast<void**>(&f.classes), &f.classes_cap, 3 * prims, sizeof(FgVertexClass)))
        return -1;
    const u64 t0 = rt_now_ns();
    FgCamParams params{};
    core_service_fg_cam_defaults(&params);
    params.keep_partial = reproject;
    params.suppress_small_views = reproject;
    if (reproject)
        params.inlier_fraction = 0.3f;
    f.fit = FgFit{};
    int ok = 0;
    bool from_older = false;
    if (!reproject) {
        // Redraw replays the older frame's commands when the camera moved forward from it: fitted
        // backward, the view with the most identified vertices must have moved away from the viewer.
        ok = core_service_fg_cam_fit(&newer.prims, &older.prims, &params, &f.fit, f.classes);
        if (ok) {
            u32 best = 0;
            for (u32 v = 1; v < f.fit.views; ++v)
                if (f.fit.view[v].gathered > f.fit.view[best].gathered)
                    best = v;
            from_older = f.fit.views > 0 && f.fit.view[best].t[2] > 0.0;
        }
    }
    if (!from_older) {
        f.fit = FgFit{};
        ok = core_service_fg_cam_fit(&older.prims, &newer.prims, &params, &f.fit, f.classes);
    }
    *from_older_out = from_older ? 1 : 0;
    const FgFrame& source = from_older ? older : newer;
    if (source.wide_present) {
        for (u32 v = 0; v < f.fit.views; ++v) {
            float* box = f.fit.view[v].box;
            if (box[0] <= 0.0f && box[2] >= static_cast<float>(source.disp_w - 1)) {
                box[0] -= static_cast<float>(source.wide_margin);
                box[2] += static_cast<float>(source.wide_margin);
            }
        }
    }
    const double match_ms = static_cast<double>(rt_now_ns() - t0) * 1e-6;
    // Positions that cannot grow skip the placement; the fit stands.
    const u32 positions = 3 * source.prims.count;
    if (ok)
        f.classes_n = positions;
    if (ok && gl_fg_grow(reinterpret_cast<void**>(&f.px), &f.px_cap, positions, sizeof(float)) &&
        gl_fg_grow(reinterpret_cast<void**>(&f.py), &f.py_cap, positions, sizeof(float))) {
        core_service_fg_cam_place(&source.prims, &f.fit, f.classes, 1.0 / (n + 1), f.px, f.py, nullptr);
        if (f.fit.clamped > 0) {
            f.fit.valid = 0;
            f.fit.reason = "camera passes through geometry";
            ok = 0;
            f.classes_n = 0;
        }
    }
    gl_fg_publish_fit(f.fit, match_ms);
    if (ok || forced)
        return 1;
    g_gl.fg.shared.rejected.fetch_add(1, std::memory_order_relaxed);
    g_gl.fg.shared.reject_why.store(f.fit.reason ? f.fit.reason : "", std::memory_order_release);
    return 0;
}

// Copies the present and draws it into the held surface instead of the window: 0 when the copy cannot
// grow (the present then goes on as usual).
bool hold_real_frame(u16 op, const RtCommandHeader* header, const RtPresentPayload* payload)
{
    GlFgHeld& h = g_gl.fg.fg_held;
    if (g_gl.mode.raster_ok != 1)
        return false;  // without the card there is no surface to hold the frame in
    const u32 bytes = header && header->payload >= sizeof(RtPresentPayload) ? header->payload : sizeof *payload;
    if (!gl_fg_grow(reinterpret_cast<void**>(&h.payload), &h.payload_cap, bytes, 1))
        return false;
    std::memcpy(h.payload, payload, bytes);
    h.payload_bytes = bytes;
    h.op = op;
    h.held = 0;
    h.capture = 1;
    rth_present_payload(op, reinterpret_cast<const RtPresentPayload*>(h.payload));
    h.capture = 0;
    return true;
}

}  // namespace

int gl_fg_grow(void** p, u32* cap, u32 n, size_t size)
{
    if (n <= *cap)
        return 1;
    void* q = std::realloc(*p, static_cast<size_t>(n) * size);
    if (!q)
        return 0;
    *p = q;
    *cap = n;
    return 1;
}

FgPresentOutcome fg_on_present(u16 op, const RtCommandHeader* header, const RtPresentPayload* payload, bool drop)
{
    const u32* a = payload->args;
    const int x = static_cast<i32>(a[0]), y = static_cast<i32>(a[1]);
    const bool wide = op == RT_PRESENT_WIDE;
    int w = static_cast<i32>(a[2]), h = static_cast<i32>(a[3]);
    if (wide) {
        w = g_gl.wide.wide_w - 2 * g_gl.wide.wide_off;
        if (w <= 0)
            w = 320;
        h = static_cast<i32>(a[2]);
    }
    if (gl_fg_capture_present(wide ? 1 : 0, x, y, w, h, static_cast<i32>(wide ? a[3] : a[4]),
                              wide ? 0 : static_cast<i32>(a[5]))) {
        // A duplicate: while generated frames are shown it would only repeat the held frame early.
        return gl_fg_sequence_pending() ? FG_PRESENT_SWALLOWED : FG_PRESENT_HANDED_BACK;
    }

    // What the planning weighs: the late note, the producer's waits since the last step, the stale rule.
    FgPresentInputs in{};
    in.late = core_service_fg_take_late();
    const u64 waited = rt_producer_wait_ns();
    in.ring_wait_s = static_cast<double>(waited - s_fg_bp_ns_seen) * 1e-9;
    s_fg_bp_ns_seen = waited;
    in.behind = drop ? 1 : 0;
    FgPlanCounters pc{};
    core_service_fg_plan_counters(&pc);
    in.hold_until_ns = pc.hold_until_ns;
    in.forced = gl_fg_forced();
    in.now_ns = rt_now_ns();
    FgCostSample costs[4];
    in.costs = costs;
    in.cost_count = gl_fg_cost_samples(costs, 4);

    const FgFrame* newer = gl_fg_newer();
    const FgFrame* older = gl_fg_older();
    const char* fault = nullptr;
    if (!newer || !older || (newer->valid && (newer->disp_x != x || newer->disp_y != y)))
        fault = "newer list is another buffer";
    else
        fault = pair_fault(*older, *newer);
    set_noplan_why(fault ? fault : "");
    in.frames_fit = fault ? 0 : 1;

    if (!fault)
        fg_surfaces_ensure(newer->wide_present);

    FgPlanResult plan{};
    core_service_fg_plan_present(&in, &plan);
    if (plan.count < 1)
        return FG_PRESENT_HANDED_BACK;
    int from_older = 0;
    if (fit_camera(*older, *newer, plan.count, gl_renderer_frame_generation_method(), in.forced, &from_older) != 1 ||
        !hold_real_frame(op, header, payload)) {
        // The real frame is shown at once; the planning must not count a sequence as running when it trips.
        core_service_fg_sequence_end();
        return FG_PRESENT_HANDED_BACK;
    }
    // Reprojection warps a copy of the held frame's picture; a failed copy only leaves the tick to replay.
    if (gl_renderer_frame_generation_method() && (g_gl.mode.raster_ok & 1))
        gl_rp_copy_real_frame(newer);
    gl_fg_sequence_start(older, newer, from_older, in.now_ns);
    if (const u64 next = fg_tick(nullptr, rt_now_ns()))
        rt_tick_at(next);
    return FG_PRESENT_SHOWN;
}
