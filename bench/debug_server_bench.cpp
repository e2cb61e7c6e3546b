// What the debug server's hooks cost the paths they sit on: the end of a host span too short to record
// (a clock reading and a compare), the pad sampling's override query, and the RAM-code loop on a guest
// workload with the dispatch watch armed (argument 1: every dispatch and transfer reported, no straight
// runs) and not (argument 0: the flag's test alone), and a device register write with the MMIO traces
// off (argument 0: the flag's test), on with no range over it (1), and on with a range over it (2).
#include <benchmark/benchmark.h>

#include <string>

#include "debug/debug_server.h"
#include "debug/host_timeline.h"
#include "debug/overrides.h"
#include "debug/trace_ranges.h"
#include "debug/trace_rings.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/machine.h"

namespace {

#include "guest/bench_workload.h"

constexpr u32 kSeed = 12345u;
constexpr u32 kCaller = 0x80001000;

void BM_HostSpanEndShort(benchmark::State& state)
{
    const u64 before = host_span_total();
    for (auto _ : state)
        host_span_end(HOST_SPAN_MOD_WORK, host_span_begin(), 0);
    if (host_span_total() - before > 16)
        state.SkipWithError("short spans were recorded");
}
BENCHMARK(BM_HostSpanEndShort)->Unit(benchmark::kNanosecond);

void BM_InputOverrideQuery(benchmark::State& state)
{
    debug_server_set_input_override(0, 0xFFEF, 0);
    debug_server_set_axis_override(1, 0x80808080);
    for (auto _ : state) {
        u32 axes = 0;
        benchmark::DoNotOptimize(debug_server_get_input_override());
        benchmark::DoNotOptimize(debug_server_get_axis_override(&axes));
        benchmark::DoNotOptimize(debug_server_get_pad_type_override());
    }
    debug_server_set_input_override(0, -1, 0);
    debug_server_set_axis_override(0, 0x80808080);
}
BENCHMARK(BM_InputOverrideQuery)->Unit(benchmark::kNanosecond);

void BM_DirtyRamLoopWatch(benchmark::State& state)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    debug_register_console_hooks();
    GuestImage image;
    std::string error;
    if (!guest_image_load("bench_workload", &image, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    guest_image_place_in_ram(image);
    guest_image_mark_as_code(image);
    const bool armed = state.range(0) != 0;
    if (armed)
        cycle_watch_arm(0x80000004, 0, 1024);  // an address the workload never runs
    const u32 entry = image.symbol("_start");
    const u32 result = image.symbol("bench_result") & g_psx_ram_mask;
    static bench_workload native;
    const u32 expected = bench_workload_run(&native, kSeed);
    u64 instructions = 0;
    for (auto _ : state) {
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[31] = kCaller;
        const u64 before = g_dirty_ram_insns_run;
        psx_dispatch_call(&cpu, entry, kCaller);
        instructions += g_dirty_ram_insns_run - before;
    }
    cycle_watch_disarm();
    if (psx_load_le32(ram + result) != expected)
        state.SkipWithError("the guest workload's result differs from the native one");
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
}
BENCHMARK(BM_DirtyRamLoopWatch)->Arg(0)->Arg(1)->ArgName("armed")->Unit(benchmark::kMillisecond);

void BM_MmioWriteTrace(benchmark::State& state)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    debug_register_console_hooks();
    const DebugTraceRanges saved = g_debug_trace_ranges;
    g_debug_trace_ranges = DebugTraceRanges{};
    trace_ranges_install_defaults();
    if (state.range(0) >= 1 && !trace_rings_allocate()) {
        state.SkipWithError("no memory for the rings");
        return;
    }
    if (state.range(0) == 2) {
        DebugTraceRanges& r = g_debug_trace_ranges;
        r.wtrace_ranges[r.wtrace_range_count][0] = 0x1F801100;  // timer 0's counter
        r.wtrace_ranges[r.wtrace_range_count][1] = 0x1F801104;
        ++r.wtrace_range_count;
    }
    for (auto _ : state)
        cpu.write32(0x1F801100, 0);
    trace_rings_release();
    g_debug_trace_ranges = saved;
}
BENCHMARK(BM_MmioWriteTrace)->Arg(0)->Arg(1)->Arg(2)->ArgName("trace")->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
