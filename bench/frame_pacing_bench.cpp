// How closely the pump's pacer and the interpolation schedule wake on the real clock: the frame pacer
// (`frame_pacer_wait`) at 60 and 144 Hz over 600 periods, and the presents of the schedule at 60 -> 240 Hz
// over 600 source intervals. Each run reports the wake lateness (how long after the deadline the wait
// returned: median, 99th percentile, worst) and the CPU time a wait costs per period: both sleep to the
// deadline and never spin, so it stays near nothing. A frame's own work is simulated by a short busy
// stretch, so the pacer sleeps a little less than a period each time.
//
// Google Benchmark runs them as BM_PacerWait/60, BM_PacerWait/144 and BM_Schedule240, with the figures as
// counters (microseconds); `--whole-run` prints the same figures as one table without the library. Run it
// pinned to one core, several times, and compare medians: the figures are the scheduler's as much as ours.
//
// BM_Interpolation/120 and /144 run the OpenGL renderer's interpolation on Mesa (a hidden window): a
// 60 Hz guest picture, blended presents at the target rate over 240 source intervals, and report the
// present cadence as the telemetry measures it (p50 and p99 interval, hitches) and the CPU time each
// present costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "framegen/console_hooks.h"
#include "framegen/frame_schedule.h"
#include "framegen/video_telemetry.h"
#include "frontend/pump/frame_pacer.h"
#include "gpu/renderer_diag.h"
#include "gpu/renderer_pacing.h"
#include "gpu/renderer_present.h"
#include "platform/clock.h"
#include "support/gl_test_context.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

namespace {

constexpr int kPeriods = 600;
constexpr u64 kWorkNs = 2000000;  // the frame's own work before each wait

u64 thread_cpu_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

void busy_for(u64 ns)
{
    const u64 end = platform_monotonic_ns() + ns;
    while (platform_monotonic_ns() < end) {
    }
}

struct Figures {
    double p50_us, p99_us, worst_us, wait_cpu_us;
};

Figures summarise(std::vector<u64>& late_ns, u64 wait_cpu_ns)
{
    std::sort(late_ns.begin(), late_ns.end());
    const auto at = [&](double q) {
        return late_ns[std::min(late_ns.size() - 1, static_cast<size_t>(q * static_cast<double>(late_ns.size())))] /
               1000.0;
    };
    return {at(0.5), at(0.99), late_ns.back() / 1000.0, wait_cpu_ns / 1000.0 / static_cast<double>(late_ns.size())};
}

Figures run_pacer(double hz)
{
    const double period_ms = 1000.0 / hz;
    FramePacer pacer{0};
    frame_pacer_wait(&pacer, period_ms);
    std::vector<u64> late;
    late.reserve(kPeriods);
    u64 wait_cpu = 0;
    for (int i = 0; i < kPeriods; i++) {
        busy_for(kWorkNs);
        const u64 deadline = pacer.deadline;
        const u64 cpu0 = thread_cpu_ns();
        frame_pacer_wait(&pacer, period_ms);
        const u64 woke = platform_monotonic_ns();
        wait_cpu += thread_cpu_ns() - cpu0;
        late.push_back(woke > deadline ? woke - deadline : 0);
    }
    return summarise(late, wait_cpu);
}

// Waits for a due time as the interpolation's presents do: one sleep to it. The wait's CPU time.
u64 wait_until(u64 due)
{
    const u64 cpu0 = thread_cpu_ns();
    platform_sleep_until_ns(due);
    return thread_cpu_ns() - cpu0;
}

Figures run_schedule()
{
    const u64 freq = frame_pacer_host_clock()->frequency;
    FrameInterpolationSchedule s{};
    std::vector<u64> late;
    late.reserve(kPeriods * 4);
    u64 wait_cpu = 0;
    for (int i = 0; i < kPeriods; i++) {
        busy_for(kWorkNs / 4);
        frame_interpolation_schedule_begin(&s, platform_monotonic_ns(), freq, 60.0, 240.0);
        u64 due = 0;
        float weight = 0;
        while (frame_interpolation_schedule_next(&s, platform_monotonic_ns(), &due, &weight)) {
            wait_cpu += wait_until(due);
            const u64 woke = platform_monotonic_ns();
            late.push_back(woke > due ? woke - due : 0);
        }
    }
    // Four presents an interval: the wait per source period is the sum of theirs.
    Figures f = summarise(late, wait_cpu);
    f.wait_cpu_us *= static_cast<double>(late.size()) / kPeriods;
    return f;
}

struct InterpFigures {
    double p50_us, p99_us, hitches, cost_us;  // cost: CPU per present
    bool ran;
};

// A 60 Hz guest (a square moving 8 pixels a frame) under interpolation at `target_hz`.
InterpFigures run_interpolation(double target_hz)
{
    constexpr int kW = 320, kH = 240, kIntervals = 240;
    GpuPorts gpu;
    gpu.boot();
    if (!gl_scene_start(1) || !gl_test_present_window(kW, kH))
        return {0, 0, 0, 0, false};
    framegen_register_console_hooks();
    g_renderer_present->set_display_aspect(4, 3);
    show_test_display(gpu, false);
    g_renderer_pacing->set_interpolation(1, target_hz, target_hz, 60.0, 0);
    VideoCadence c{};
    psx_video_telemetry_cadence(0, 1, &c);  // the next present starts the intervals afresh
    u64 presents0 = 0, presents1 = 0;
    g_renderer_diag->interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &presents0);
    const u64 cpu0 = thread_cpu_ns();
    for (int f = 0; f < kIntervals; ++f) {
        gpu.gp0({0x02000000u, gp0_xy(0, 0), gp0_xy(kW, kH)});
        gpu.gp0({0x02FFFFFFu, gp0_xy((8 * f) % (kW - 32), 96), gp0_xy(32, 32)});
        g_renderer_present->present_vram(0, 0, kW, kH, 0, 0);
    }
    const u64 cpu = thread_cpu_ns() - cpu0;
    g_renderer_diag->interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &presents1);
    psx_video_telemetry_cadence(0, 0, &c);
    g_renderer_pacing->set_interpolation(0, target_hz, 0, 0, 0);
    gl_test_present_window_done();
    gl_test_stop();
    gpu_scene_reset();
    const u64 presents = presents1 - presents0;
    return {static_cast<double>(c.p50_us), static_cast<double>(c.p99_us), static_cast<double>(c.hitches),
            presents ? static_cast<double>(cpu) / 1000.0 / static_cast<double>(presents) : 0, true};
}

void BM_Interpolation(benchmark::State& state)
{
    InterpFigures f{};
    for (auto _ : state)
        f = run_interpolation(static_cast<double>(state.range(0)));
    if (!f.ran) {
        state.SkipWithError("no OpenGL window here");
        return;
    }
    state.counters["p50_us"] = f.p50_us;
    state.counters["p99_us"] = f.p99_us;
    state.counters["hitches"] = f.hitches;
    state.counters["cost_us"] = f.cost_us;
}
BENCHMARK(BM_Interpolation)->Arg(120)->Arg(144)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void report(benchmark::State& state, const Figures& f)
{
    state.counters["p50_us"] = f.p50_us;
    state.counters["p99_us"] = f.p99_us;
    state.counters["worst_us"] = f.worst_us;
    state.counters["wait_cpu_us"] = f.wait_cpu_us;
}

void BM_PacerWait(benchmark::State& state)
{
    Figures f{};
    for (auto _ : state)
        f = run_pacer(static_cast<double>(state.range(0)));
    report(state, f);
}
BENCHMARK(BM_PacerWait)->Arg(60)->Arg(144)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Schedule240(benchmark::State& state)
{
    Figures f{};
    for (auto _ : state)
        f = run_schedule();
    report(state, f);
}
BENCHMARK(BM_Schedule240)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_row(const char* name, const Figures& f)
{
    std::printf("%-22s %9.1f %9.1f %9.1f %12.1f\n", name, f.p50_us, f.p99_us, f.worst_us, f.wait_cpu_us);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--whole-run") == 0) {
            std::printf("%-22s %9s %9s %9s %12s  (microseconds; wait = CPU per period)\n", "run", "late p50", "p99",
                        "worst", "wait");
            print_row("pacer 60 Hz", run_pacer(60.0));
            print_row("pacer 144 Hz", run_pacer(144.0));
            print_row("schedule 60 -> 240 Hz", run_schedule());
            std::printf("%-22s %9s %9s %9s %12s  (present interval; cost = CPU per present)\n", "interpolation", "p50",
                        "p99", "hitches", "cost");
            for (double hz : {120.0, 144.0}) {
                const InterpFigures f = run_interpolation(hz);
                char name[32];
                std::snprintf(name, sizeof name, "60 -> %.0f Hz", hz);
                if (f.ran)
                    std::printf("%-22s %9.1f %9.1f %9.0f %12.1f\n", name, f.p50_us, f.p99_us, f.hitches, f.cost_us);
                else
                    std::printf("%-22s no OpenGL window here\n", name);
            }
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
