/*
 * Raises and lowers the renderer's internal scale to keep the frame's work within its time. Once
 * per VBlank dynres_feed_vblank turns clock and renderer counters into differences since the
 * previous VBlank, works out whether the frame is fit to judge by, feeds one of two controllers
 * and applies the level it returns. One controller serves direct rendering, the other a separate
 * render thread, and a change between them carries the level, limits and forced state across. All
 * state lives in g_dynres, which dynres_setup must fill before the first feed; forcing, status and
 * trace work on the same record.
 */
#include "frontend/present/dynres.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "devices/mdec.h"
#include "execution/fntrace.h"
#include "frontend/present/host_window.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/renderer_dynres.h"
#include "gpu/renderer_pacing.h"
#include "netplay/netplay.h"
#include "platform/clock.h"

// Shared by everything below. A last_counter of 0 means that no VBlank has been sampled, which
// makes the next feed take baselines instead of measuring.
DynresRecord g_dynres{};

namespace {

constexpr double kTicksPerSecond = 1e9;  // the performance counter is the monotonic clock in nanoseconds
// A swap longer than this many frame periods, in a frame without render passes, waited for the display
// rather than worked: it is not counted as the frame's cost.
constexpr double kSwapWaitPeriods = 1.5;
// Frame generation rests after the render-thread controller steps down, and briefly while it runs over.
constexpr double kFgHoldAfterDownS = 0.25, kFgHoldOverBudgetS = 0.1;
// The "up_blocked" object of the status stays below this length.
constexpr int kUpBlockedMax = 232;

// When set, the hook may rewrite the frame before the controller sees it. A nonzero answer marks
// the frame as scripted, and the holds found by the real measurement are then left out.
DynresFeedHook s_feed_hook = nullptr;

double now_seconds() { return static_cast<double>(platform_monotonic_ns()) / kTicksPerSecond; }

// Nanoseconds the recording side has waited for the render thread: for ring space and at frame ends.
u64 ring_wait_ns()
{
    RtStats st{};
    g_renderer_pacing->render_thread_stats(&st);
    return st.space_wait_ns + st.frame_wait_ns;
}

// Lines of picture at scale 1, used to turn line counts into levels and back; 240 stands in until
// a positive value is known.
i32 ref_lines() { return video_state().video_ref_lines > 0 ? video_state().video_ref_lines : 240; }

// Floor in lines: the setting, or the internal resolution when the setting follows it; a preset that
// matches the display is the primary display's height.
i32 floor_lines()
{
    // A nonzero environment value wins over the setting. -1 follows the internal resolution and -2
    // matches the display.
    i32 lines =
        video_state().video_dynres_min_env ? video_state().video_dynres_min_env : video_state().video_dynres_min;
    if (lines == -1) {
        const i32 ir = video_state().video_internal_res_env ? video_state().video_internal_res_env
                                                            : video_state().video_internal_res;
        // An internal resolution that itself matches the display is turned back into -1, which the
        // next test sends to the display height. With none set the value stays -1 and ends there
        // too; 720 is taken as 720 lines.
        if (ir)
            lines = ir == -2 ? -1 : ir;
    }
    if (lines == -1 || lines == -2) {
        lines = host_display_pixel_height(nullptr);
        // The cap applies only to a height taken from the display, not to a floor given in lines.
        if (video_state().video_match_max_lines > 0)
            lines = std::min(lines, video_state().video_match_max_lines);
    }
    // 0 means no floor. Anything below 2 lands here, including other negative values, and
    // dynres_setup then keeps the lowest level at 1.
    return lines < 2 ? 0 : lines;
}

// The whole text must be a number from 1 to 999; "4x", "0" and an empty text give 0, which callers
// take as not set. A number too large for strtol comes back as its limit and fails the range test.
int env_positive_int(const char* name)
{
    const char* v = psx_env_value(name);
    if (!v || !*v)
        return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return end && *end == '\0' && n > 0 && n < 1000 ? static_cast<int>(n) : 0;
}

// The renderer's view: the level in force, its ceiling and its step figures.
GlDynresStats renderer_stats()
{
    GlDynresStats st{};
    g_renderer_dynres->dynres_stats(&st);
    return st;
}

bool dynres_wanted()
{
    // A negative environment value means it is not set and leaves the decision to the user's
    // setting; 0 there switches the feature off whatever the setting says.
    return video_state().video_dynres_env >= 0 ? video_state().video_dynres_env != 0 : video_state().video_dynres != 0;
}

// Keeps a reason visible for at least one second, so that one lasting a single frame can still be
// read in the status. A null reason does not clear the text at once: it goes when its time has run
// out. A hold of 5 s shows for 5 s, a hold of 0 for 1 s.
void publish_reason(const char* reason, double hold, double now)
{
    if (reason) {
        g_dynres.reason = reason;
        g_dynres.reason_until_s = now + std::max(hold, 1.0);
    } else if (now >= g_dynres.reason_until_s) {
        g_dynres.reason = "";
    }
}

}  // namespace

int dynres_enabled() { return g_dynres.enabled; }
void dynres_set_enabled(int on) { g_dynres.enabled = on ? 1 : 0; }
// Overwrites an earlier pending value instead of adding to it. frame_hold consumes it at the next
// measured VBlank.
void dynres_hold_pending(double seconds) { g_dynres.pending_hold_s = seconds; }
// A running total that is not reset between frames; the feed subtracts the total it saw last time.
void dynres_note_pacer_wait(u64 ns) { g_dynres.pacer_total_ns += ns; }

// Starts a session from a blank record. The result is 0 without OpenGL and otherwise what printf
// returns, so it tells only whether there was something to report, not whether scaling is on.
int dynres_setup()
{
    // The file has to be closed before the record is cleared, or its handle would be lost.
    if (g_dynres.trace)
        std::fclose(g_dynres.trace);
    g_dynres = DynresRecord{};
    g_dynres.reason = "";
    if (!video_state().gl_active)
        return 0;
    const RendererDynres& gl = *g_renderer_dynres;
    const int ceiling = gl.dynamic_resolution_ceiling();
    if (ceiling <= 1 && dynres_wanted())
        return std::printf("kivrel: dynamic resolution off: the internal scale is fixed here (1x, the "
                           "high-resolution window, or dual raster)\n");
    const i32 lines = floor_lines();
    const i32 ref = ref_lines();
    int floor = 1;
    // Rounds up, so that the floor never shows fewer lines than asked for unless the ceiling is
    // lower. For 1080 lines over 240, (1080 + 239) / 240 gives 5, which is 1200 lines.
    if (ref < lines)
        floor = std::max(1, std::min((lines + ref - 1) / ref, ceiling));
    DynresParams p;
    DynrtParams prt;
    dynres_default_params(&p);
    dynrt_default_params(&prt);
    // Both controllers are prepared with the same limits and begin at the ceiling, since the
    // render thread may start or stop later and either one may be needed first.
    dynres_init(&g_dynres.ctl, &p, floor, ceiling, ceiling);
    dynrt_init(&g_dynres.rt, &prt, floor, ceiling, ceiling);
    g_dynres.decision_seen = g_dynres.ctl.reason;  // the trace starts with the first real decision
    // With floor and ceiling equal there is nothing to choose, and the feature counts as inert.
    g_dynres.enabled = floor < ceiling ? 1 : 0;
    // A forced level switches the feature on even where the range is a single level. Both
    // controllers are given it, because it is not yet known which will be fed; the renderer is
    // stepped directly, so this does not count among the steps.
    if (const int forced = env_positive_int("PSX_DYNRES_FORCE")) {
        g_dynres.enabled = 1;
        const int level = dynres_force(&g_dynres.ctl, forced);
        dynrt_force(&g_dynres.rt, forced);
        gl.step_internal_scale_now(level);
    }
    if (const char* path = psx_env_value("PSX_DYNRES_TRACE"); path && *path) {
        g_dynres.trace = std::fopen(path, "w");
        // A file that cannot be opened leaves the handle null, and the trace functions then write
        // nothing.
        if (g_dynres.trace)
            std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
    }
    g_dynres.trace_start_s = now_seconds();
    return std::printf("kivrel: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                       g_dynres.enabled ? "on" : "inert (floor = ceiling)", floor, ceiling, floor * ref, ceiling * ref);
}

void dynres_apply_level(int level)
{
    const RendererDynres& gl = *g_renderer_dynres;
    // Compares with the renderer's level rather than a remembered one. After a refused step the
    // two still differ, so the next VBlank tries again.
    const i32 current = renderer_stats().level;
    if (level == current)
        return;
    const u64 t0 = platform_monotonic_ns();
    if (!gl.step_internal_scale_now(level))
        return;
    const u64 ticks = platform_monotonic_ns() - t0;
    dynres_note_step_cost(&g_dynres.ctl, ticks / kTicksPerSecond);
    // Kept for the next feed, which takes the step's own time out of the guest's share. Otherwise
    // changing the resolution would itself look like load. The time adds up if more than one step
    // falls between two VBlanks.
    g_dynres.step_ticks += ticks;
    g_dynres.step_from = current;
    g_dynres.step_to = level;
    g_dynres.step_ms = ticks * 1000.0 / kTicksPerSecond;
    g_dynres.stepped = 1;
    // Asks the next feed to report the step, as only then is the length of the interval that
    // contained it known.
    g_dynres.step_notice = 1;
    g_dynres.steps++;
}

// Gives -1 while the feature is inert. Only the controller in use is told; follow_render_thread
// passes the forced level on if the other takes over. The result is the level the controller
// settled on, which the renderer may still refuse.
int psx_dynres_force(int level)
{
    if (!g_dynres.enabled)
        return -1;
    const int applied = g_dynres.use_rt ? dynrt_force(&g_dynres.rt, level) : dynres_force(&g_dynres.ctl, level);
    dynres_apply_level(applied);
    return applied;
}

double dynres_load()
{
    if (!g_dynres.enabled)
        return 0.0;
    // The unused controller's load is stale, so the choice has to follow use_rt.
    return g_dynres.use_rt ? g_dynres.rt.load : g_dynres.ctl.load;
}

void dynres_set_feed_hook(DynresFeedHook hook) { s_feed_hook = hook; }

// Null pointers are skipped. Level and ceiling come from the renderer and hold even when the
// feature is inert, in which case the floor is reported as 0.
void psx_dynres_summary(i32* enabled, i32* level, i32* floor, i32* ceiling)
{
    const GlDynresStats st = renderer_stats();
    const i32 lv = st.level;
    if (enabled)
        *enabled = g_dynres.enabled;
    if (level)
        *level = lv;
    if (floor)
        *floor = g_dynres.enabled ? g_dynres.ctl.floor : 0;
    if (ceiling)
        *ceiling = st.ceiling;
}

namespace {

// The levels from floor to ceiling that may not step up yet, with the seconds left: {"4":12.5,...}.
void up_blocked_json(char* out, const double* until, int floor, int ceiling, double now,
                     double (*left)(const double*, int, double))
{
    // A length of 1 means that only the brace has been written, which is how the loop knows to
    // leave out the first comma.
    int n = std::snprintf(out, kUpBlockedMax, "{");
    for (int level = floor; level <= ceiling; level++) {
        const double s = left(until, level, now);
        if (s <= 0.0)
            continue;
        char item[32];
        const int m = std::snprintf(item, sizeof item, "%s\"%d\":%.1f", n > 1 ? "," : "", level, s);
        // Stops at an item that would not fit, never writing half of one. An accepted item leaves
        // n at 230 at most, so the closing brace and the terminator still fit into 232 characters.
        if (n + m + 1 >= kUpBlockedMax)
            break;
        std::memcpy(out + n, item, static_cast<size_t>(m) + 1);
        n += m;
    }
    std::snprintf(out + n, static_cast<size_t>(kUpBlockedMax - n), "}");
}

}  // namespace

// Writes members without the surrounding braces, in one of two sets depending on the controller in
// use; the render thread's set begins with a "mode" member the other lacks. A null buffer or a
// size below 1 gives 0.
int psx_dynres_status_json(char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    const DynresRecord& d = g_dynres;
    const GlDynresStats st = renderer_stats();
    const i32 level = st.level;
    const double now = now_seconds();
    const double hz = g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0;
    const char* reason = d.reason ? d.reason : "";
    const auto ull = [](u64 v) { return static_cast<unsigned long long>(v); };
    const auto left = [now](double until) { return until > now ? until - now : 0.0; };
    char up_blocked[kUpBlockedMax];
    int n;
    if (d.use_rt) {
        const DynrtController& c = d.rt;
        // The reason is printed only while this controller's hold is still running. After that
        // "hold" is empty even if the published reason has not expired.
        const double hold_s = left(c.hold_until_s);
        up_blocked_json(up_blocked, c.up_blocked_until_s, c.floor, c.ceiling, now, dynrt_up_blocked_s);
        n = std::snprintf(
            buffer, static_cast<size_t>(size),
            "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
            "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
            "\"cpu_ms\":%.2f,\"gpu_ms\":%.2f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.1f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"steps\":%llu,"
            "\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.2f,\"frames_measured\":%llu,\"gpu_frames\":%llu,"
            "\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":%s,\"fast_downs\":%llu,\"descent_armed\":%d",
            d.enabled, dynres_wanted() ? 1 : 0, st.ceiling, d.enabled ? c.floor : 0, level, level * ref_lines(),
            c.forced, c.load, 1.0 - c.params.headroom, c.bp_share, hz, d.trace_cpu_ms, d.trace_gpu_ms, c.guest_bound,
            c.over, c.c, hold_s > 0 ? reason : "", hold_s, c.reason ? c.reason : "", ull(c.downs), ull(c.ups),
            ull(c.undos), ull(c.relapses), ull(c.windows), ull(c.held_windows), ull(c.guest_bound_windows),
            ull(c.thin_windows), ull(st.steps), st.last_from, st.last_to, st.last_ms, ull(d.rt_frames),
            ull(d.rt_gpu_frames), ull(d.rt_dropped), left(c.down_blocked_until_s), up_blocked, ull(c.fast_descents),
            c.descent_armed);
    } else {
        const DynresController& c = d.ctl;
        const double hold_s = left(c.hold_until_s);
        up_blocked_json(up_blocked, c.up_blocked_until_s, c.floor, c.ceiling, now, dynres_up_blocked_s);
        n = std::snprintf(
            buffer, static_cast<size_t>(size),
            "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
            "\"forced\":%d,\"load\":%.3f,\"late\":%u,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.1f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,"
            "\"last_ms\":%.2f,\"last_interval_ms\":%.2f,\"last_prep_ms\":%.2f,\"last_seed_ms\":%.2f,"
            "\"last_rects_ms\":%.2f,\"last_wide_ms\":%.2f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,"
            "\"step_cost_ms\":%.2f,\"down_blocked_s\":%.1f,\"up_blocked\":%s",
            d.enabled, dynres_wanted() ? 1 : 0, st.ceiling, d.enabled ? c.floor : 0, level, level * ref_lines(),
            c.forced, c.load, c.late, hz, c.c, hold_s > 0 ? reason : "", hold_s, c.reason ? c.reason : "", ull(c.downs),
            ull(c.ups), ull(c.undos), ull(c.relapses), ull(c.windows), ull(c.windows_discarded), ull(st.steps),
            ull(st.deferred), st.last_from, st.last_to, st.last_ms, d.step_interval_ms, st.last_prep_ms,
            st.last_seed_ms, st.last_rects_ms, st.last_wide_ms, ull(st.hr_reallocs), ull(st.wide_reallocs),
            c.step_cost_s * 1000.0, left(c.down_blocked_until_s), up_blocked);
    }
    // snprintf returns the length the full text would have had, so a cut text is reported as what
    // really stands in the buffer: with 900 characters and a size of 512 the result is 511.
    return n < 0 ? 0 : n >= size ? size - 1 : n;
}

namespace {

// The render thread's frame, time and drop counters, taken as the baseline of the next frame's deltas.
void take_render_thread_costs(DynresRecord& d, const RendererDynres& gl)
{
    // Taken whenever the render thread becomes the measured path, so that work it did earlier is
    // not charged to the first frame.
    u64 costs[6] = {};
    gl.render_thread_costs(costs);
    d.rt_frames = costs[0], d.rt_cpu_ns = costs[2], d.rt_gpu_ns = costs[3];
    d.rt_gpu_frames = costs[4], d.rt_dropped = costs[5];
    d.ring_wait_ns = ring_wait_ns();
}

// The first VBlank: every figure the later frames measure against.
void take_first_sample(DynresRecord& d, const RendererDynres& gl, u64 now, const u64 ledger[6])
{
    // A clock reading of 0 is stored as 1, because 0 means that no sample has been taken.
    d.last_counter = now ? now : 1;
    std::memcpy(d.ledger, ledger, sizeof d.ledger);
    d.pacer_at_sample_ns = d.pacer_total_ns;
    int w = 0, h = 0;
    // If the size cannot be read the stored one stays 0 x 0, and the first size that can be read
    // later is then not mistaken for a resize.
    if (host_window_pixel_size(&w, &h)) {
        d.window_w = w;
        d.window_h = h;
    }
    // A game already running here counts as entered, so the next VBlank does not report a game
    // entry.
    d.game_started_last = fntrace_is_game_started() ? 1 : 0;
    d.rt_active_last = g_renderer_pacing->render_thread_active() ? 1 : 0;
    // A render thread already running at the first VBlank is the path in use from the start, measured
    // from here on.
    d.use_rt = d.rt_active_last;
    if (d.use_rt)
        take_render_thread_costs(d, gl);
}

// Why the controller should hold still this frame, and for how long; a later rule names the reason.
struct FrameHold {
    const char* reason;
    double hold;
    bool unstable;  // the frame's cost says nothing of the level's
    bool cap_half;  // the hold is kept to half a second on the render thread
};

// Collects the disturbances of this VBlank. The rules run in order: the last one that applies
// names the reason, the longest hold wins, and once one of them marks the frame unstable it stays
// so. It also updates the remembered game state and window size, so it must run exactly once per
// measured VBlank.
FrameHold frame_hold(DynresRecord& d)
{
    FrameHold h{nullptr, 0, false, false};
    const bool started = fntrace_is_game_started() != 0;
    if (!started) {
        // No hold is set during boot; the unstable mark alone repeats each VBlank until the game
        // starts.
        h.reason = "boot";
        h.unstable = true;
    } else if (!d.game_started_last) {
        h.reason = "game entry";
        h.hold = 5.0;
    }
    d.game_started_last = started ? 1 : 0;
    // Movies and a blank display are tested before fast-forward, so when both apply the first
    // reason is given.
    if (gpu_display_is_depth24() || display_disabled || mdec_recently_active(2)) {
        h.reason = "FMV or no display";
        h.hold = std::max(h.hold, 1.0);
        h.unstable = true;
    } else if (s_presentation_fast_forward) {
        h.reason = "fast-forward";
        h.hold = std::max(h.hold, 1.0);
        h.unstable = true;
    }
    if (psx_netplay_is_resimulating()) {
        h.reason = "resim";
        h.hold = std::max(h.hold, 1.0);
        h.unstable = true;
    }
    int ww = 0, wh = 0;
    if (host_window_pixel_size(&ww, &wh)) {
        // Both remembered sizes being 0 means none was known, which is not a resize.
        if ((d.window_w || d.window_h) && (ww != d.window_w || wh != d.window_h)) {
            h.reason = "window resize";
            h.hold = std::max(h.hold, 1.0);
        }
        d.window_w = ww;
        d.window_h = wh;
    }
    // Only a steady game entry qualifies: its 5 s become 0.5 s in feed_render_thread, while the
    // direct controller keeps the full 5 s.
    h.cap_half = h.reason && std::strcmp(h.reason, "game entry") == 0 && !h.unstable;
    // A longer pending hold replaces the one found above, and the half-second limit then depends
    // only on whether the frame is steady. A shorter one changes just the reason. Clearing it
    // makes it act on a single VBlank.
    if (d.pending_hold_s > 0) {
        if (d.pending_hold_s > h.hold) {
            h.hold = d.pending_hold_s;
            h.cap_half = !h.unstable;
        }
        h.reason = "savestate load";
        d.pending_hold_s = 0;
    }
    return h;
}

// A render thread that started or stopped hands its level to the other controller, which holds a second.
void follow_render_thread(DynresRecord& d, const RendererDynres& gl, int rt_active, FrameHold* h)
{
    if (rt_active == d.rt_active_last)
        return;
    // Measuring is switched together with the thread, before its counters are read as baselines
    // below.
    gl.render_thread_measure(rt_active);
    const i32 level = renderer_stats().level;
    if (rt_active) {
        // Keeps the old controller's limits and starts from the level the renderer really has, so
        // that the change of path does not itself move the resolution.
        dynrt_init(&d.rt, &d.rt.params, d.ctl.floor, d.ctl.ceiling, level);
        if (d.ctl.forced)
            dynrt_force(&d.rt, d.ctl.forced);
        take_render_thread_costs(d, gl);
        d.decision_seen = d.rt.reason;
        // A reason found by frame_hold is kept, which is why this function has to run after it.
        if (!h->reason)
            h->reason = "render thread started";
    } else {
        dynres_init(&d.ctl, &d.ctl.params, d.rt.floor, d.rt.ceiling, level);
        if (d.rt.forced)
            dynres_force(&d.ctl, d.rt.forced);
        d.decision_seen = d.ctl.reason;
        if (!h->reason)
            h->reason = "render thread stopped";
    }
    h->hold = std::max(h->hold, 1.0);
    d.rt_active_last = rt_active;
    // From here on forcing, load and status go to the new controller too.
    d.use_rt = rt_active;
}

// The render thread's frame as its controller samples it: the frames it drew, its CPU time, the
// recording side's waits and the generated frames' cost since the last VBlank.
DynrtSample render_thread_sample(DynresRecord& d, const RendererDynres& gl, double period, double elapsed,
                                 bool unstable)
{
    // The counters are running totals, so each is compared with the record and then stored there.
    // Calling this twice in one VBlank would give the second caller an empty frame.
    u64 costs[6] = {}, fg_cost = 0, fg_gen = 0;
    gl.render_thread_costs(costs);
    const u64 frames = costs[0], cpu = costs[2], gpu = costs[3];
    const u64 df = frames - d.rt_frames, dcpu = cpu - d.rt_cpu_ns, dgpu = gpu - d.rt_gpu_ns;
    d.rt_frames = frames;
    d.rt_cpu_ns = cpu;
    d.rt_gpu_ns = gpu;
    d.rt_gpu_frames = costs[4];
    d.rt_dropped = costs[5];
    d.trace_cpu_ms += dcpu / 1e6;
    // GPU time goes only into the trace sums; the sample carries the CPU time and the waits.
    d.trace_gpu_ms += dgpu / 1e6;
    d.trace_frames += df;
    const u64 ring_wait = ring_wait_ns();
    const u64 dwait = ring_wait - d.ring_wait_ns;
    d.ring_wait_ns = ring_wait;
    gl.frame_gen_costs(&fg_gen, nullptr, &fg_cost);
    const u64 dgen = fg_gen - d.fg_generated;
    // The average is taken over the frames generated since the last VBlank, which also avoids
    // dividing by zero: 6 ms for two frames gives 3 ms each. With no new ones the previous average
    // stays.
    if (dgen > 0)
        d.fg_cost_per_frame_s = (fg_cost - d.fg_cost_ns) * 1e-9 / static_cast<double>(dgen);
    d.fg_cost_accum_s += d.fg_cost_per_frame_s * static_cast<double>(dgen);
    d.fg_cost_ns = fg_cost;
    d.fg_generated = fg_gen;
    // The frame count is limited to 2^30 so that the cast to i32 cannot overflow.
    DynrtSample s{period,           elapsed, static_cast<i32>(std::min<u64>(df, 1u << 30)), dcpu * 1e-9, dwait * 1e-9,
                  unstable ? 1 : 0, 0.0};
    // Generated frames are charged only to a VBlank in which the thread drew a frame. If a game
    // draws at every second VBlank, 2 ms spent in the empty one wait here and are added to the
    // next. An unstable frame drops the amount, so that it cannot burden a later steady one.
    if (!unstable && df > 0) {
        s.busy_s += d.fg_cost_accum_s;
        s.gen_s = d.fg_cost_accum_s;
        d.fg_cost_accum_s = 0;
    } else if (unstable) {
        d.fg_cost_accum_s = 0;
    }
    return s;
}

// A new decision of the render thread's controller, as a line of the trace.
void trace_render_thread_decision(DynresRecord& d, double now_s, int level, double period)
{
    // Reason and time are both compared, since the same decision may be made twice in a row and
    // should then give two lines.
    if ((d.rt.reason == d.decision_seen && d.rt.reason_s == d.decision_seen_s) || !d.trace)
        return;
    d.decision_seen = d.rt.reason;
    d.decision_seen_s = d.rt.reason_s;
    static bool header_written = false;
    if (!header_written) {
        std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n", d.trace);
        header_written = true;
    }
    // The times are averaged over the frames drawn since the last traced decision; 1 replaces a
    // count of 0 to keep the division valid.
    const double n = d.trace_frames ? static_cast<double>(d.trace_frames) : 1.0;
    std::fprintf(d.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", now_s - d.trace_start_s, level, d.rt.load,
                 d.rt.bp_share, period > 0 ? 1.0 / period : 0.0, d.trace_cpu_ms / n, d.trace_gpu_ms / n,
                 d.rt.guest_bound, d.rt.reason ? d.rt.reason : "");
    // Reset only after the line is written, so the next averages start from this decision.
    d.trace_cpu_ms = d.trace_gpu_ms = 0;
    d.trace_frames = 0;
    // Hands the line to the system at once, so that it is not left in the stream's buffer if the
    // program ends abruptly.
    std::fflush(d.trace);
}

// A new decision of the direct controller, as a line of the trace.
void trace_direct_decision(DynresRecord& d, double now_s, int level)
{
    // Like the render thread's test, it needs the time as well as the reason to notice a repeated
    // decision.
    if ((d.ctl.reason == d.decision_seen && d.ctl.reason_s == d.decision_seen_s) || !d.trace)
        return;
    d.decision_seen = d.ctl.reason;
    d.decision_seen_s = d.ctl.reason_s;
    std::fprintf(d.trace, "%.3f,%d,%.3f,%u,%.2f,%s\n", now_s - d.trace_start_s, level, d.ctl.load, d.ctl.late,
                 d.ctl.samples_per_s, d.ctl.reason ? d.ctl.reason : "");
    std::fflush(d.trace);
}

// The last step's line, on the clock the controller sees this frame (a scripted one in a test).
void trace_step(DynresRecord& d, double elapsed, double t)
{
    if (!d.step_notice)
        return;
    // The notice is cleared with or without a trace file, because the interval is also shown by
    // the status.
    d.step_notice = 0;
    d.step_interval_ms = elapsed * 1000.0;
    // Load, late count and rate are left empty so that the text still falls into the sixth column,
    // the decision.
    if (d.trace)
        std::fprintf(d.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", t - d.trace_start_s, d.step_to,
                     d.step_from, d.step_to, d.step_ms, d.step_interval_ms);
}

// The render thread's controller fed one frame: the level it wants. A rise past the budget or a step down
// rests frame generation for a while.
int feed_render_thread(DynresRecord& d, const RendererDynres& gl, DynresScriptedFrame& frame, FrameHold h,
                       double period, double elapsed)
{
    // The real sample is taken even when a hook will replace it, as this keeps the stored counters
    // up to date. The hook may change the time in the frame too, so everything after it uses
    // frame.now_s and not the clock.
    frame.rt = render_thread_sample(d, gl, period, elapsed, h.unstable);
    const bool scripted = s_feed_hook && s_feed_hook(&frame);
    trace_step(d, elapsed, frame.now_s);
    if (!scripted) {
        // After these three the cost of a frame may differ at once from what the controller has
        // learnt, so it is told so before the hold is set.
        if (h.reason && (!std::strcmp(h.reason, "savestate load") || !std::strcmp(h.reason, "game entry") ||
                         !std::strcmp(h.reason, "window resize")))
            dynrt_arm_descent(&d.rt);
        // The limit comes before both the hold and the published reason, so that the two agree on
        // the time.
        if (h.cap_half)
            h.hold = std::min(h.hold, 0.5);
        if (h.hold > 0)
            dynrt_hold(&d.rt, frame.now_s, h.hold);
    }
    publish_reason(scripted ? nullptr : h.reason, h.hold, frame.now_s);
    const int level = dynrt_sample(&d.rt, frame.now_s, &frame.rt);
    // The downs counter is compared with the one seen last time, which makes the longer rest start
    // once per step down. The budget test is the second choice: with a headroom of 0.1 it applies
    // from a load of 0.9, and its short rest is renewed while that lasts.
    if (d.rt.downs != d.rt_downs_seen)
        gl.frame_gen_hold(0, kFgHoldAfterDownS);
    else if (d.rt.over && d.rt.load >= 1.0 - d.rt.params.headroom)
        gl.frame_gen_hold(1, kFgHoldOverBudgetS);
    d.rt_downs_seen = d.rt.downs;
    trace_render_thread_decision(d, frame.now_s, level, period);
    return level;
}

// The direct controller fed one frame, whose guest share is what the frame's host work left: the level
// it wants.
int feed_direct(DynresRecord& d, DynresScriptedFrame& frame, const FrameHold& h, double period, double elapsed,
                double guest)
{
    // The hook sees the finished sample and may replace it before the hold and the controller use
    // it. Unlike the render thread's path, no descent is armed and the hold is not shortened.
    frame.direct = DynresSample{period, elapsed, guest, h.unstable ? 1 : 0};
    const bool scripted = s_feed_hook && s_feed_hook(&frame);
    trace_step(d, elapsed, frame.now_s);
    if (h.hold > 0 && !scripted)
        dynres_hold(&d.ctl, frame.now_s, h.hold);
    publish_reason(scripted ? nullptr : h.reason, h.hold, frame.now_s);
    const int level = dynres_sample(&d.ctl, frame.now_s, &frame.direct);
    trace_direct_decision(d, frame.now_s, level);
    return level;
}

}  // namespace

// The order matters throughout: differences are taken first, baselines moved next, then the frame
// is judged, the controller chosen and fed, and the level applied last. The first call after a
// setup only stores baselines and leaves the level alone.
void dynres_feed_vblank()
{
    const RendererDynres& gl = *g_renderer_dynres;
    const u64 now = platform_monotonic_ns();
    u64 ledger[6];
    gl.host_ledger(ledger);
    DynresRecord& d = g_dynres;
    if (d.last_counter == 0) {
        take_first_sample(d, gl, now, ledger);
        return;
    }

    // The frame's host time, in seconds: interpolation's waits between its presents (dw), render passes
    // (a), the interpolated presents past the first (b), swaps (c), the pacer's waits (w) and the
    // resolution steps (e). What is left is the guest's.
    const double f = kTicksPerSecond;
    const double period = g_frame_period_ms / 1000.0;
    const double elapsed = (now - d.last_counter) / f;
    u64 delta[6];
    for (int i = 0; i < 6; i++)
        delta[i] = ledger[i] - d.ledger[i];
    const double a = delta[1] / f;
    // Takes the average present and leaves one out: three presents taking 6 ms together count as 4
    // ms. Below two there is nothing extra to take off, and the test also guards the division.
    const double b = delta[4] >= 2 ? (delta[4] - 1) * (delta[2] / f) / static_cast<double>(delta[4]) : 0.0;
    double c = delta[3] / f;
    // At 60 Hz the limit is about 25 ms. Setting c to 0 means this swap is not subtracted below,
    // so its time stays in the remainder.
    if (a <= 0 && kSwapWaitPeriods * period < elapsed)
        c = 0;
    const double dw = delta[0] / f;
    const double w = (d.pacer_total_ns - d.pacer_at_sample_ns) / f;
    const double e = d.step_ticks / f;
    d.last_counter = now;
    std::memcpy(d.ledger, ledger, sizeof ledger);
    d.pacer_at_sample_ns = d.pacer_total_ns;
    // Cleared before the new level is applied at the end, so that the ticks of that step are
    // counted in the next interval, where the time is really spent.
    d.step_ticks = 0;

    // Has to come before follow_render_thread, which may lengthen the hold and adds a reason only
    // where none was found.
    FrameHold h = frame_hold(d);
    const int rt_active = g_renderer_pacing->render_thread_active() ? 1 : 0;
    follow_render_thread(d, gl, rt_active, &h);
    DynresScriptedFrame frame{now / f, {}, {}};
    // Only the direct controller receives the remainder. In a VBlank of 16.7 ms with 5 ms of pacer
    // wait, 4 ms of render passes and 0.5 ms of swap, 7.2 ms are left as the guest's share.
    const int level = rt_active ? feed_render_thread(d, gl, frame, h, period, elapsed)
                                : feed_direct(d, frame, h, period, elapsed, elapsed - w - dw - c - a - b - e);
    dynres_apply_level(level);
}
