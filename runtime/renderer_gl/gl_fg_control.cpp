// Frame generation's switches and figures: on and off, the method, forcing, the display and guest
// rates, the holds the render-thread cost controller asks for, the source notes that tie a precise
// triangle to its 3D vertices, the cost counters under their sequence number, the share of the frame
// left to the real frame, and the report. The switches park the render thread (acquire guard) before
// they touch what it owns; everything else is atomics.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/env.h"
#include "core/service_framegen.h"
#include "framegen/fg_plan.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_live.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_swap.h"

namespace {

// Turns frame generation on and off, picks its method, and gathers its figures for the rest of the
// program. The setters keep their choice in three atomics here, and a change of method is also
// passed to the planning, so the two must change together. Queries take a copy of the planning's
// counters and add the shared atomics, which include the camera fit that the present step
// publishes through here. Triangle sources travel the other way, as a command recorded into the
// render thread's stream.
std::atomic<i32> s_fg_on{0};         // read by the GPU emulation without the guard
std::atomic<i32> s_fg_force{0};      // from PSX_FRAME_GEN_FORCE
std::atomic<i32> s_fg_reproject{0};  // 1 reprojection, 0 redraw; the planning is told each change

// Only the first character counts: "1" and "10" both force, while an unset variable, "0" or "true"
// does not.
int env_forces()
{
    const char* v = psx_env_value("PSX_FRAME_GEN_FORCE");
    return v && v[0] == '1' ? 1 : 0;
}

// A bounded append that keeps counting the full length, so the caller learns what the report needs.
struct FgReport {
    char* buf;
    int size;
    int len;
    bool failed;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        // Once the text has filled the buffer, vsnprintf gets a null target with no room and only
        // measures. With size 10 and len 8, a five-character piece writes one character and the
        // terminator, and len becomes 13.
        char* at = buf && len < size ? buf + len : nullptr;
        const size_t room = at ? static_cast<size_t>(size - len) : 0;
        const int n = std::vsnprintf(at, room, fmt, ap);
        va_end(ap);
        if (n < 0)
            failed = true;
        else
            len += n;
    }
};

// A null pointer means no reason has been stored yet; the empty string keeps %s from receiving
// null. The acquire load pairs with the release store of a reason, so the characters behind the
// pointer are visible too.
const char* fg_text(const std::atomic<const char*>& t)
{
    const char* s = t.load(std::memory_order_acquire);
    return s ? s : "";
}

// %llu needs exactly unsigned long long, and u64 may be a different type of the same width on some
// platforms.
unsigned long long fg_ull(u64 v) { return static_cast<unsigned long long>(v); }

}  // namespace

int gl_fg_forced() { return s_fg_force.load(std::memory_order_acquire); }

void gl_renderer_set_frame_generation(int on)
{
    gl_rth_acquire("frame_generation");
    s_fg_on.store(on != 0 ? 1 : 0, std::memory_order_release);
    // The environment is read again on each call, so a changed variable takes effect at the next
    // switch and not before.
    s_fg_force.store(env_forces(), std::memory_order_release);
    if (!on)
        rp_free();
    // There is no early return for an unchanged value: even switching on twice resets the capture.
    gl_fg_capture_reset();
    if (!on)
        gl_fg_surfaces_free();
}

void gl_renderer_frame_gen_counts(u64* generated, u64* real)
{
    // Either pointer may be null. The two relaxed loads are independent, so the counts can come
    // from slightly different moments.
    if (generated)
        *generated = g_gl.fg.shared.generated.load(std::memory_order_relaxed);
    if (real)
        *real = g_gl.fg.shared.real.load(std::memory_order_relaxed);
}

int gl_renderer_frame_generation() { return s_fg_on.load(std::memory_order_acquire); }

void gl_renderer_set_frame_generation_method(int method)
{
    gl_rth_acquire("frame_generation_method");
    // Any value except 1 selects redraw, so 2 is stored as 0.
    const i32 reproject = method == 1 ? 1 : 0;
    // Choosing the current method again keeps the captured frames, which the reset below would
    // discard.
    if (reproject == s_fg_reproject.load(std::memory_order_acquire))
        return;
    s_fg_reproject.store(reproject, std::memory_order_release);
    core_service_fg_set_method(reproject);
    if (!reproject)
        rp_free();
    gl_fg_capture_reset();
}

int gl_renderer_frame_generation_method() { return s_fg_reproject.load(std::memory_order_acquire); }

void gl_renderer_fg_source(const GteFgSource sources[3], const i32 xs[3], const i32 ys[3])
{
    if (!gl_renderer_frame_generation() || !rth_record_mode())
        return;
    FgSourceNote note{};
    for (int k = 0; k < 3; ++k) {
        // xy alternates x and y per vertex, and view holds three coordinates per vertex: vertex 2
        // fills xy[4], xy[5] and view[6] to view[8].
        note.id[k] = sources[k].hash;
        note.xy[2 * k] = xs[k];
        note.xy[2 * k + 1] = ys[k];
        for (int c = 0; c < 3; ++c)
            note.view[3 * k + c] = sources[k].view[c];
        note.h[k] = sources[k].h;
    }
    void* p = rt_cmd_begin(RT_FG_SOURCE, 0, sizeof note);
    if (!p)
        return;  // the note is a hint: a refused one leaves the triangle without identities
    std::memcpy(p, &note, sizeof note);
    rt_cmd_commit();
}

// Returns 1.0 when nothing is known to be generated, otherwise the part of the flip period left
// after the generated frames' cost. Two vblanks at 60 Hz give 33.3 ms; with 4 slots and 4 ms per
// frame including the swap, (28.3 - 12) / 33.3 is about 0.49. At 8 ms the result would be 0.13, so
// the floor of 0.35 applies.
double gl_renderer_frame_gen_real_share()
{
    if (!gl_renderer_frame_generation() || !rth_record_mode())
        return 1.0;
    FgPlanCounters pc{};
    if (!core_service_fg_plan_counters(&pc) || pc.flip_vblanks < 2)
        return 1.0;
    const double period = pc.flip_vblanks / pc.guest_hz, refresh = pc.refresh_hz;
    // The negated comparisons also turn away NaN, which a plain "<= 0" would let through.
    if (!(period > 0) || !(refresh > 0))
        return 1.0;
    const int slots = core_service_fg_slots(period, refresh);
    double c = pc.estimate_s;
    if (!(c > 0) || slots < 2)
        return 1.0;
    c += pc.swap_s;
    const double share = std::max((0.85 * period - c * (slots - 1)) / period, 0.35);
    return c <= 0 || share > 1.0 ? 1.0 : share;
}

void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz)
{
    core_service_fg_set_rates(refresh_hz, guest_hz);
}

void gl_renderer_frame_gen_hold(int kind, double seconds)
{
    if (!gl_renderer_frame_generation())
        return;
    const bool reproject = gl_renderer_frame_generation_method() != 0;
    if (kind == 1 && reproject)
        return;
    const double hold = reproject ? std::min(seconds, 0.05) : seconds;
    const u64 now = rt_now_ns();
    // A request for 2 s lasts 2 s in redraw and 0.05 s in reprojection; zero or negative seconds
    // become 100 ms.
    const u64 until = hold > 0 ? now + static_cast<u64>(hold * 1e9) : now + 100000000ull;
    // Only the emulation thread posts holds, so reading the running one first cannot race another post;
    // a shorter hold never cuts a running one short.
    FgPlanCounters pc{};
    core_service_fg_plan_counters(&pc);
    core_service_fg_hold(std::max(until, pc.hold_until_ns), kind == 1 ? "dynres over budget" : "dynres stepped down");
}

void gl_renderer_frame_gen_costs(u64* generated, u64* measured, u64* cost_ns)
{
    FgPlanCounters pc{};
    core_service_fg_plan_counters(&pc);
    // Both values come from the same copy of the counters, so a caller can divide one by the other
    // for a mean.
    const u64 m = pc.cost_measurements, c = pc.cost_ns;
    if (generated)
        *generated = g_gl.fg.shared.generated.load();
    if (measured)
        *measured = m;
    if (cost_ns)
        *cost_ns = c;
}

void gl_fg_publish_fit(const FgFit& fit, double match_ms)
{
    g_gl.fg.shared.match_ms.store(match_ms);
    g_gl.fg.shared.fit_prims.store(fit.prims);
    g_gl.fg.shared.fit_views.store(fit.views);
    // Pairs and inliers describe the first view only, and are zero when the fit found no view.
    g_gl.fg.shared.fit_pairs.store(fit.views ? fit.view[0].pairs : 0);
    g_gl.fg.shared.fit_inliers.store(fit.views ? fit.view[0].inliers : 0);
    // The report reads these by index under its place_ keys, so the order must match there.
    const u32 classes[4] = {fit.camera, fit.object, fit.neighbour, fit.unchanged};
    for (int i = 0; i < 4; ++i)
        g_gl.fg.shared.fit_class[i].store(classes[i]);
    g_gl.fg.shared.fit_clamped.store(fit.clamped);
    g_gl.fg.shared.fit_guessed.store(fit.guessed);
    g_gl.fg.shared.fit_valid.store(fit.valid);
    const double w = fit.views ? fit.view[0].q[0] : 1.0;
    // The angle is twice the arc cosine of the quaternion's w: 0.9659 gives about 30 degrees. The
    // absolute value treats q and -q as the same rotation, and the cap at 1 keeps rounding from
    // making acos return NaN.
    g_gl.fg.shared.cam_angle_deg.store(2.0 * std::acos(std::min(std::fabs(w), 1.0)) * 57.29578);
    const double* t = fit.view[0].t;
    g_gl.fg.shared.cam_shift.store(fit.views ? std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) : 0.0);
}

// Writes JSON members without the enclosing braces and returns the full length without the
// terminator. A result of size or more means the text was cut; -1 means an unusable buffer or a
// formatting error.
int gl_renderer_frame_gen_json(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = '\0';
    GlFgShared& s = g_gl.fg.shared;
    FgPlanCounters pc{};
    core_service_fg_plan_counters(&pc);
    const u64 now = rt_now_ns(), until = pc.hold_until_ns;
    // The comparison comes first because the unsigned subtraction would wrap for a hold already
    // over.
    const double held_s = until > now ? static_cast<double>(until - now) / 1e9 : 0.0;
    const int on = gl_renderer_frame_generation();
    FgReport r{buffer, size, 0, false};
    // Planning (breaker, estimator, ceiling) is not running: it allows and has no samples.
    r.add("\"enabled\":%d,\"active\":%d,\"forced\":%d,", on, on && gl_renderer_render_thread_active() ? 1 : 0,
          gl_fg_forced());
    r.add("\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,\"flushed\":%llu,\"not_planned\":%llu,",
          fg_ull(s.generated.load()), fg_ull(s.real.load()), fg_ull(s.flips.load()), fg_ull(s.dups.load()),
          fg_ull(s.flushed.load()), fg_ull(pc.not_planned));
    r.add("\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,\"refresh_hz\":%.1f,", pc.last_planned, pc.last_slots,
          pc.flip_vblanks, pc.refresh_hz);
    const double real_ms = pc.real_cpu_s * 1000.0, real_gpu_ms = pc.real_gpu_s * 1000.0;
    r.add(
        "\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,\"match_ms\":%.3f,",
        real_ms, pc.estimate_s * 1000.0, 0.0, 0.0, pc.swap_s * 1000.0, s.match_ms.load());
    r.add("\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%u,", s.fit_prims.load(),
          s.fit_views.load(), s.fit_pairs.load(), s.fit_inliers.load(), s.src_seen.load());
    r.add("\"breaker_s\":%.2f,\"trips\":%llu,\"last_trip\":\"%s\",\"held_s\":%.2f,\"last_hold\":\"%s\",", 0.0,
          fg_ull(pc.trips_late + pc.trips_backed_up + pc.trips_behind), fg_text(s.last_trip), held_s,
          pc.last_hold ? pc.last_hold : "");
    r.add("\"swaps\":%llu,\"gen_samples\":%u,\"gen_cold\":%u,\"gen_probes\":%u,", fg_ull(gl_swap_count()), 0u, 0u, 0u);
    r.add("\"ignored_late\":%llu,\"ignored_bp\":%llu,\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,\"ceiling\":%d,",
          fg_ull(pc.ignored_late), fg_ull(pc.ignored_backpressure), real_ms, real_gpu_ms, 0);
    r.add("\"trips_late\":%llu,\"trips_backed_up\":%llu,\"trips_behind\":%llu,", fg_ull(pc.trips_late),
          fg_ull(pc.trips_backed_up), fg_ull(pc.trips_behind));
    r.add("\"place_camera\":%u,\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,",
          s.fit_class[0].load(), s.fit_class[1].load(), s.fit_class[2].load(), s.fit_class[3].load());
    r.add("\"skip_unplaced\":%llu,\"rp_older\":%llu,\"pz_scale\":%.4f,\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,",
          fg_ull(s.skip_unplaced.load()), fg_ull(s.rp_older.load()), static_cast<double>(s.pz_scale.load()),
          s.cam_angle_deg.load(), s.cam_shift.load());
    r.add("\"clamped\":%u,\"guessed\":%u,\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":\"%s\",",
          s.fit_clamped.load(), s.fit_guessed.load(), s.fit_valid.load(), fg_ull(s.rejected.load()),
          fg_text(s.reject_why));
    // Reason texts go in unescaped, so they must not contain quotes or backslashes.
    r.add("\"noplan_why\":\"%s\",\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%u,\"reprojected\":%llu,", fg_text(s.noplan_why),
          0.0, s.rp_t_z.load(), s.rp_t_w.load(), s.rp_zn.load(), fg_ull(s.reprojected.load()));
    r.add("\"reproject_fallback\":%llu,\"reproject\":%d,\"np\":[%llu,%llu,%llu,%llu],",
          fg_ull(s.reproject_fallback.load()), gl_renderer_frame_generation_method(), fg_ull(pc.no_plan_breaker),
          fg_ull(pc.no_plan_stale), fg_ull(pc.no_plan_held), fg_ull(pc.no_plan_room));
    // The last piece ends without a comma; new members belong before it.
    r.add("\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu", fg_ull(s.end_ahead.load()), fg_ull(s.end_bp.load()),
          fg_ull(s.end_phase.load()));
    return r.failed ? -1 : r.len;
}

// Unlike the method setter, this neither parks the render thread nor frees or resets anything; it
// only changes the choice here and in the planning.
void gl_fg_reproject_off()
{
    s_fg_reproject.store(0, std::memory_order_release);
    core_service_fg_set_method(0);
}
