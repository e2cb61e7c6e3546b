/*
 * Measures how the running program performs and reports it in three independent ways: an FPS
 * readout, a periodic frame report and the runtime performance diagnostics. Counters here and in
 * other modules grow as running totals, and the reports subtract a remembered baseline from the
 * current value, then move that baseline forward. The pump calls pump_diagnostics_tick, which
 * drives the three, while pump_note_pacer_wait, runtime_perf_note_span and runtime_perf_frame_end
 * feed in the time spans. The environment settings are read lazily on first use. The state is
 * plain globals without locking.
 */
#include "frontend/pump/pump_telemetry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/env.h"
#include "core/frame_count.h"
#include "devices/video_timing.h"
#include "execution/dirty_ram.h"
#include "framegen/video_telemetry.h"
#include "frontend/audio/audio_output.h"
#include "frontend/diag/openxr_receipt.h"
#include "frontend/input/host_actions.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/dynres.h"
#include "frontend/present/host_window.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_dynres.h"
#include "gpu/renderer_pacing.h"
#include "netplay/netplay.h"
#include "netplay/netplay_rollback.h"
#include "netplay/present_netplay.h"
#include "platform/clock.h"
#include "platform/process_stats.h"
#include "spu/audio_trace.h"

// Netplay sums gathered since the last FPS line; fps_readout_line divides them by the frame count
// and clears them. The tick values are nanoseconds, as its division by 1e6 to milliseconds shows.
u64 s_np_timing_frames = 0, s_np_admit_ticks = 0, s_np_guest_ticks = 0;
// Running total of pacer waits in nanoseconds. It is not cleared here; the frame report keeps its
// previous value and works with the difference.
u64 g_frame_report_wait_ticks = 0;
// The initialiser is positional, so it has to follow the field order of RuntimePerf. The 5000 is
// the report interval in milliseconds that stands unless the environment gives a valid one.
RuntimePerf g_runtime_perf = {false, false, 5000, 0, {0, 0, 0, 0}, false, false, false, 0, 0};

namespace {

constexpr u64 kSecondNs = 1000000000ull;

typedef unsigned long long ull;

// ---- FPS readout ----

int s_fps_telemetry_enabled = -1;
u64 s_fps_last_time = 0;  // 0: not started
u64 s_fps_last_frame = 0;
// Window title without the readout, taken on the first step and put back when the readout is
// switched off. Empty means not taken yet.
std::string s_fps_base_title;

// Writes one line to stderr. The long netplay form needs at least one counted frame, since the
// sums are divided by that count. Building it also takes the collected present gaps and replay
// ticks, so it should run once per interval.
void fps_readout_line(double game, double speed, u64 frames)
{
    if (netplay_timing_enabled() && s_np_timing_frames > 0) {
        u32 gaps[128];
        const u32 n = netplay_take_present_gaps(gaps, 128);
        std::sort(gaps, gaps + n);
        // Index of the 95th percentile in the sorted gaps: 20 gaps give (1900 - 95) / 100 = 18,
        // the 19th smallest, and one gap gives index 0. With no gaps the unsigned subtraction
        // would wrap, hence the test of n.
        const u32 p95 = n ? gaps[(n * 95 - 95) / 100] : 0, max = n ? gaps[n - 1] : 0;
        const double counted = static_cast<double>(s_np_timing_frames);
        const u64 replay = psx_netplay_rb_take_replay_ticks();
        std::fprintf(stderr,
                     "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
                     "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
                     game, speed, ull(frames), s_np_guest_ticks / 1e6 / counted, s_np_admit_ticks / 1e6 / counted,
                     replay * 100.0 / counted, p95, max, ull(n));
        // Cleared together so that the next averages cover their own interval and the sums keep
        // matching the frame count.
        s_np_timing_frames = s_np_admit_ticks = s_np_guest_ticks = 0;
    } else {
        std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, speed, ull(frames));
    }
    std::fflush(stderr);
}

// ---- frame report ----

struct FrameReport {
    int interval_ms = -1;  // -1 until read
    u64 first_ticks = 0, last_ticks = 0;
    u64 last_frames = 0;
    u64 last_pc = 0;  // counter at the last report
    u64 last_wait = 0, last_q_ns = 0, last_busy_ns = 0, last_gen = 0, last_real = 0;
};
FrameReport s_report;

// ---- runtime performance diagnostics ----

// What the benchmark window and the cadence line compare.
struct PerfSnapshot {
    // Monotonic time in nanoseconds at which the snapshot was taken.
    u64 counter;
    u64 cpu;  // the process's processor time, nanoseconds
    u64 frame;
    RuntimePerfTotals totals;
    u64 dirty_insns, dirty_dispatches;
    u64 spu_frames;
    u64 underruns, overflows;
    // Renderer upload totals in the order the cadence line prints them: calls, rectangles, pixels,
    // then processor, texture and draw time in microseconds.
    u64 upload[6];
};

// Kept apart from s_perf_last because the cadence line moves its own baseline forward several
// times while a benchmark window may still be open.
PerfSnapshot s_bench_snapshot;
bool s_perf_have_last = false;
PerfSnapshot s_perf_last;

// The audio figures of the cadence line: the resampling buffer's when it runs, else the legacy queue's.
void audio_figures(double* fill_ms, u64* underruns, u64* overflows, double* corr)
{
    double target = 0;
    int legacy = 0;
    i32 rate = 0;
    const int ready = psx_audio_out_stats(fill_ms, &target, underruns, overflows, corr, &legacy, &rate);
    // The legacy fill comes from the queued size at 176400 per second, so 17640 queued reads as
    // 100 ms. Without an open device it is 0. Overflows and correction have no legacy counterpart
    // and are set to 0 to overwrite whatever the stats call left.
    if (!ready || legacy) {
        *fill_ms = sdl_audio_device ? psx_sdl_audio_queued_size() / 176400.0 * 1000.0 : 0.0;
        *underruns = g_legacy_underruns;
        *overflows = 0;
        *corr = 0;
    }
}

// Collects the running totals at one moment so that two snapshots can be subtracted. Fill and
// correction are momentary values with no meaningful difference, so they are read here and
// dropped.
PerfSnapshot take_snapshot(u64 now)
{
    PerfSnapshot s{};
    s.counter = now;
    s.cpu = platform_process_cpu_ns();
    s.frame = s_frame_count;
    s.totals = g_runtime_perf.totals;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = g_dirty_window_dispatches;
    s.spu_frames = audio_trace_tap_total(0);
    double fill = 0, corr = 0;
    audio_figures(&fill, &s.underruns, &s.overflows, &corr);
    g_renderer_diag->runtime_diag(s.upload);
    return s;
}

// Runs once, from the first diagnostics tick, so later changes to the environment have no effect.
// When the main switch is off the other two variables are not even parsed.
void runtime_perf_init()
{
    RuntimePerf& p = g_runtime_perf;
    p.initialised = true;
    p.enabled = psx_env_on("PSX_RUNTIME_PERF_DIAG");
    if (!p.enabled)
        return;
    if (const char* ms = psx_env_value("PSX_RUNTIME_PERF_DIAG_MS"); ms && ms[0]) {
        // The parser writes its result only on success, so a rejected text leaves the default
        // interval in place.
        if (!runtime_perf_interval_parse(ms, &p.interval_ms))
            std::fprintf(stderr, "kivrel: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    }
    if (const char* w = psx_env_value("PSX_BENCH_WINDOW"); w && w[0]) {
        // A rejected window leaves bench_set false, which makes bench_window_step return at once.
        p.bench_set = bench_window_parse(w, &p.bench_start, &p.bench_end);
        if (!p.bench_set)
            std::fprintf(
                stderr,
                "kivrel: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n", w);
    }
    std::printf("kivrel: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_set)
        std::printf(", bench=%llu:%llu", ull(p.bench_start), ull(p.bench_end));
    std::printf("\n");
    std::fflush(stdout);
}

// Nanoseconds to milliseconds.
double ms(u64 ns) { return ns / 1e6; }

// Prints one benchmark result per run. The window opens on the tick whose frame number equals the
// start and closes on the one that equals the end: 100:400 reports frames=300. Both tests are
// exact matches, so the tick has to see these frame numbers.
void bench_window_step(u64 now)
{
    RuntimePerf& p = g_runtime_perf;
    if (!p.bench_set || p.bench_finished)
        return;
    if (!p.bench_started && s_frame_count == p.bench_start) {
        s_bench_snapshot = take_snapshot(now);
        p.bench_started = true;
    } else if (p.bench_started && s_frame_count == p.bench_end) {
        const PerfSnapshot& a = s_bench_snapshot;
        const RuntimePerfTotals& t = p.totals;
        // Read directly instead of through a full snapshot, because the result line needs neither
        // audio nor upload figures.
        const u64 cpu = platform_process_cpu_ns();
        // The overlay loader and the overlay capture export no counters yet: their deltas stay 0.
        std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f cpu_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                    "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                    "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                    "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                    "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                    ull(p.bench_start), ull(p.bench_end), ull(s_frame_count - a.frame), ms(now - a.counter),
                    ms(cpu - a.cpu), ms(t.guest_work - a.totals.guest_work), ms(t.pacer - a.totals.pacer),
                    ms(t.autocapture - a.totals.autocapture), ms(t.provider_poll - a.totals.provider_poll),
                    ull(g_dirty_ram_insns_run - a.dirty_insns), ull(g_dirty_window_dispatches - a.dirty_dispatches),
                    0ull, 0ull, 0u, 0u, 0u, 0ull, 0u, 0u, 0, 0ull);
        std::fflush(stdout);
        p.bench_finished = true;
    }
}

// Prints the rates since the previous snapshot and makes the current one the new baseline. Times
// are shown as milliseconds per second: 4000 ms of guest work within 5 s reads as 800.0.
void cadence_line(u64 now)
{
    const PerfSnapshot cur = take_snapshot(now);
    const PerfSnapshot& last = s_perf_last;
    const double secs = (cur.counter - last.counter) / 1e9;
    // A zero-length period gives 0 instead of a division by zero.
    auto rate = [secs](double delta) { return secs > 0 ? delta / secs : 0.0; };
    double fill = 0, corr = 0;
    // Asked for again because the snapshot does not keep fill and correction. The underrun and
    // overflow counts can drop when audio_figures changes between the buffer and the legacy queue,
    // so the line below prints 0 in that case instead of a wrapped difference.
    u64 underruns = 0, overflows = 0;
    audio_figures(&fill, &underruns, &overflows, &corr);
    const RuntimePerfTotals& t = cur.totals;
    std::printf(
        "kivrel: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
        "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
        "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
        "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu "
        "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f "
        "last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
        rate(static_cast<double>(cur.frame - last.frame)), rate(static_cast<double>(cur.spu_frames - last.spu_frames)),
        fill, ull(underruns >= last.underruns ? underruns - last.underruns : 0),
        ull(overflows >= last.overflows ? overflows - last.overflows : 0), corr,
        rate(static_cast<double>(cur.upload[0] - last.upload[0])),
        rate(static_cast<double>(cur.upload[1] - last.upload[1])),
        rate(static_cast<double>(cur.upload[2] - last.upload[2])) / 1e6,
        rate(static_cast<double>(cur.upload[3] - last.upload[3])) / 1000.0,
        rate(static_cast<double>(cur.upload[4] - last.upload[4])) / 1000.0,
        rate(static_cast<double>(cur.upload[5] - last.upload[5])) / 1000.0,
        rate(ms(t.guest_work - last.totals.guest_work)), rate(ms(t.pacer - last.totals.pacer)),
        rate(ms(t.autocapture - last.totals.autocapture)), rate(ms(t.provider_poll - last.totals.provider_poll)),
        rate(static_cast<double>(cur.dirty_insns - last.dirty_insns)),
        rate(static_cast<double>(cur.dirty_dispatches - last.dirty_dispatches)), 0ull, 0ull, 0u, 0ull, 0ull, 0ull, 0u,
        0u, 0u, 0.0, 0.0, 0.0, 0u, 0, 0ull);
    std::fflush(stdout);
    // The next period starts exactly where this one ended, so the time spent printing is counted
    // in it.
    s_perf_last = cur;
}

}  // namespace

// ---- FPS readout ----

bool fps_telemetry_enabled()
{
    // Negative means undecided: the environment is asked once, and a toggle afterwards overrides
    // it for the rest of the run.
    if (s_fps_telemetry_enabled < 0)
        s_fps_telemetry_enabled = psx_env_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    return s_fps_telemetry_enabled == 1;
}

// Refreshes the title, the on-screen status and the stderr line about once a second. The first
// call after a start only sets the baseline, so figures appear a second later at the earliest.
void fps_telemetry_step(u64 now)
{
    if (!fps_telemetry_enabled())
        return;
    if (s_fps_last_time == 0) {
        // Zero marks "not started", so a clock reading of 0 is stored as 1.
        s_fps_last_time = now ? now : 1;
        s_fps_last_frame = s_frame_count;
        // The title has to be taken before the readout first changes it; otherwise the figures
        // would be appended to earlier figures.
        if (sdl_window && s_fps_base_title.empty())
            s_fps_base_title = host_window_title();
        return;
    }
    // The first test covers a clock reading behind the baseline, where the unsigned difference
    // would wrap to a huge interval.
    if (now < s_fps_last_time || now - s_fps_last_time < kSecondNs)
        return;
    const double secs = (now - s_fps_last_time) / 1e9;
    const u64 frames = s_frame_count - s_fps_last_frame;
    const double game = frames / secs;
    // Speed relative to the video standard's field rate: 100 frames in 2 s are 50 fps, which is
    // 1.00x on PAL and 0.83x on NTSC.
    const double speed = game / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    // Stays 0 unless frame interpolation runs on the GL path, and 0 drops the display figure from
    // both texts. A fixed interpolation rate takes precedence over the host's refresh rate.
    double display = 0;
    if (video_state().frame_interpolation && video_state().gl_active)
        display = video_state().frame_interpolation_fps > 0 ? video_state().frame_interpolation_fps : g_host_refresh_hz;

    if (!video_state().headless && sdl_window) {
        char title[256];
        int n = display > 0 ? std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                                            s_fps_base_title.c_str(), game, speed, display)
                            : std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title.c_str(),
                                            game, speed);
        VideoCadence cadence;
        psx_video_telemetry_cadence(1000, 0, &cadence);
        // snprintf returns the length the full text would have had, so n can exceed the buffer.
        // The present figures are appended only when the first part fitted, which keeps both title
        // + n and the remaining size valid.
        if (n >= 0 && static_cast<size_t>(n) < sizeof title)
            std::snprintf(title + n, sizeof title - n, " [Present %.1f fps, %u hitch, max %u ms]", cadence.fps,
                          cadence.hitches, cadence.max_us / 1000);
        host_window_set_title(title);
    }
    if (!video_state().headless) {
        char status[96];
        if (display > 0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, speed, display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game, speed);
        host_osd_set_status(status);
    }
    fps_readout_line(game, speed, s_frame_count);
    s_fps_last_time = now;
    s_fps_last_frame = s_frame_count;
}

// Switches the readout by hotkey. Turning it off restores the saved title and removes the
// on-screen status.
void fps_telemetry_toggle()
{
    const bool was_on = fps_telemetry_enabled();
    s_fps_telemetry_enabled = was_on ? 0 : 1;
    // Makes the next step set a fresh baseline, so the time spent switched off does not enter the
    // first average.
    s_fps_last_time = 0;
    if (was_on) {
        if (sdl_window && !s_fps_base_title.empty())
            host_window_set_title(s_fps_base_title.c_str());
        host_osd_set_status(nullptr);
        host_osd_push("FPS readout off", 1500);
    } else {
        host_osd_push("FPS readout on", 1500);
    }
    // Forgotten in both directions, so that the next start picks up a title that changed in the
    // meantime. It has to come after the restore above, which still needs the text.
    s_fps_base_title.clear();
}

void fps_telemetry_register_host_action()
{
    // The table is read, changed in one entry and written back, so that actions registered by
    // others are kept.
    PsxHostActions a = psx_host_actions();
    a.fps_telemetry_toggle = fps_telemetry_toggle;
    psx_host_actions_set(&a);
}

// ---- frame report ----

int frame_report_interval_parse(const char* text)
{
    // Null, text without a leading number, zero and negatives all come out as 0, which turns the
    // report off. Trailing text is ignored: "500ms" gives 500.
    const int v = text ? std::atoi(text) : 0;
    return v < 1 ? 0 : v;
}

// Prints a line to stdout once the interval has passed. The first call reads the setting and takes
// baselines; with the report off, later calls end at the interval test.
void frame_report_tick()
{
    FrameReport& r = s_report;
    if (r.interval_ms < 0) {
        r.interval_ms = frame_report_interval_parse(psx_env_value("PSX_FRAME_REPORT_MS"));
        if (r.interval_ms > 0) {
            std::printf("kivrel: frame report every %d ms\n", r.interval_ms);
            std::fflush(stdout);
            r.first_ticks = r.last_ticks = psx_sdl_ticks_ms();
            r.last_frames = s_frame_count;
            r.last_pc = platform_monotonic_ns();
            r.last_wait = g_frame_report_wait_ticks;
            g_renderer_pacing->frame_gen_counts(&r.last_gen, &r.last_real);
        }
    }
    if (r.interval_ms <= 0)
        return;
    const u64 ticks = psx_sdl_ticks_ms();
    if (ticks - r.last_ticks < static_cast<u64>(r.interval_ms))
        return;
    const u64 now = platform_monotonic_ns();
    const double elapsed = (now - r.last_pc) / 1e9;
    RtStats ring;
    g_renderer_pacing->render_thread_stats(&ring);
    // Time the emulation thread spent waiting on the renderer, summed over its three kinds of
    // wait. Together with the pacer wait it counts as idle time.
    const u64 q_ns = ring.frame_wait_ns + ring.space_wait_ns + ring.acquire_wait_ns;
    double emu_busy = 0, render_busy = 0;
    if (elapsed > 0) {
        // Busy is what remains after the waits: 0.5 s on the renderer and 0.7 s in the pacer
        // within 2 s give 100 * (1 - 0.6) = 40 percent.
        const double waited = (q_ns - r.last_q_ns) * 1e-9 + (g_frame_report_wait_ticks - r.last_wait) / 1e9;
        emu_busy = 100.0 * (1.0 - waited / elapsed);
        render_busy = ring.running ? 100.0 * (ring.render_busy_ns - r.last_busy_ns) * 1e-9 / elapsed : 0.0;
    }
    // The frame rates use the millisecond clock that also decides when a report is due, while the
    // busy and generated-frame figures use the nanosecond clock. Each needs its own baseline,
    // last_ticks and last_pc.
    const double since_last_s = (ticks - r.last_ticks) / 1000.0;
    const double since_start_s = (ticks - r.first_ticks) / 1000.0;
    const double fps = since_last_s > 0 ? (s_frame_count - r.last_frames) / since_last_s : 0.0;
    const double avg_fps = since_start_s > 0 ? s_frame_count / since_start_s : 0.0;
    GlDynresStats dyn{};
    g_renderer_dynres->dynres_stats(&dyn);
    const i32 level = dyn.level;
    const double load = dynres_load();
    u64 gen = 0, real = 0;
    g_renderer_pacing->frame_gen_counts(&gen, &real);
    const double gen_fps = elapsed > 0 ? (gen - r.last_gen) / elapsed : 0.0;
    const double real_fps = elapsed > 0 ? (real - r.last_real) / elapsed : 0.0;
    std::printf("kivrel: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
                "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
                ull(s_frame_count), ull(ticks - r.first_ticks), fps, avg_fps, emu_busy, render_busy, level, load,
                gen_fps, real_fps);
    std::fflush(stdout);
    // These baselines move together; one left behind would make its next figure span two
    // intervals.
    r.last_ticks = ticks;
    r.last_frames = s_frame_count;
    r.last_pc = now;
    r.last_wait = g_frame_report_wait_ticks;
    r.last_q_ns = q_ns;
    r.last_busy_ns = ring.render_busy_ns;
    r.last_gen = gen;
    r.last_real = real;
}

// ---- runtime performance diagnostics ----

bool runtime_perf_interval_parse(const char* text, u32* out)
{
    if (!text || !text[0])
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != 0)
        return false;
    *out = static_cast<u32>(v < 250 ? 250 : v > 600000 ? 600000 : v);
    return true;
}

// Reads "start:end" as two plain decimal numbers with start >= 1 and end > start. Signs, blanks
// and a second colon are refused because they are not digits. The outputs are written only when
// both halves pass.
bool bench_window_parse(const char* text, u64* start, u64* end)
{
    if (!text)
        return false;
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text || !colon[1])
        return false;
    auto whole = [](const char* a, const char* b, u64* v) {
        if (a == b)
            return false;
        u64 n = 0;
        for (const char* p = a; p < b; ++p) {
            // The limit guarantees that n * 10 + 9 still fits in 64 bits. It is slightly strict:
            // the last few values below the 64-bit maximum are refused as well.
            if (*p < '0' || *p > '9' || n > (~0ull - 9) / 10)
                return false;
            n = n * 10 + static_cast<u64>(*p - '0');
        }
        *v = n;
        return true;
    };
    u64 s = 0, e = 0;
    if (!whole(text, colon, &s) || !whole(colon + 1, colon + std::strlen(colon), &e) || s < 1 || e <= s)
        return false;
    *start = s;
    *end = e;
    return true;
}

// Closes the guest's time span, then serves the benchmark window and the cadence line with the
// same clock reading.
void runtime_perf_diag_tick()
{
    if (!g_runtime_perf.initialised)
        runtime_perf_init();
    if (!g_runtime_perf.enabled)
        return;
    const u64 now = platform_monotonic_ns();
    // Guest work is the time from the end of the previous pump to this tick; 0 means no pump has
    // ended yet. It is added before the benchmark step so that the closing frame's work is inside
    // the window's totals.
    if (g_runtime_perf.last_pump_end && now >= g_runtime_perf.last_pump_end)
        g_runtime_perf.totals.guest_work += now - g_runtime_perf.last_pump_end;
    bench_window_step(now);
    // The first tick has nothing to compare with, so it only stores the baseline.
    if (!s_perf_have_last) {
        s_perf_last = take_snapshot(now);
        s_perf_have_last = true;
        return;
    }
    if (now - s_perf_last.counter >= static_cast<u64>(g_runtime_perf.interval_ms) * 1000000ull)
        cadence_line(now);
}

// Has to be called last in the pump, just before the guest resumes, because the next tick counts
// the time from this stamp as guest work.
void runtime_perf_frame_end()
{
    if (g_runtime_perf.enabled)
        g_runtime_perf.last_pump_end = platform_monotonic_ns();
}

// The frame report's total grows even with the diagnostics off, since that report has its own
// switch. The diagnostics total grows only while they are enabled.
void pump_note_pacer_wait(u64 ns)
{
    g_frame_report_wait_ticks += ns;
    if (g_runtime_perf.enabled)
        g_runtime_perf.totals.pacer += ns;
}

// Span 1 is added to the autocapture time and span 2 to the provider poll time; other numbers are
// ignored.
void runtime_perf_note_span(int span, u64 ns)
{
    if (!g_runtime_perf.enabled)
        return;
    if (span == 1)
        g_runtime_perf.totals.autocapture += ns;
    else if (span == 2)
        g_runtime_perf.totals.provider_poll += ns;
}

// Runs the reports in turn; each checks its own switch. The FPS readout is held back during the
// netplay load barrier.
void pump_diagnostics_tick()
{
    openxr_ready_report_tick(s_frame_count);
    frame_report_tick();
    runtime_perf_diag_tick();
    if (!psx_netplay_in_load_barrier())
        fps_telemetry_step(platform_monotonic_ns());
}
