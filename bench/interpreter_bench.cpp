// Guest instructions per second of the interpreter on a guest workload (a CRC over a buffer, a sort and a
// small matrix product), beside the same C built natively. Both report items per second: guest
// instructions for the interpreter, workload runs for both (compare the runs).
#include <benchmark/benchmark.h>

#include <string>

#include "core/dirty_ram.h"
#include "core/dispatcher.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/machine.h"

namespace {

#include "guest/bench_workload.h"

constexpr u32 kSeed = 12345u;
constexpr u32 kCaller = 0x80001000;

void BM_InterpreterWorkload(benchmark::State& state)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    GuestImage image;
    std::string error;
    if (!guest_image_load("bench_workload", &image, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    guest_image_place_in_ram(image);
    guest_image_mark_as_code(image);
    const u32 entry = image.symbol("_start");
    const u32 result = image.symbol("bench_result") & g_psx_ram_mask;

    static bench_workload native;
    const u32 expected = bench_workload_run(&native, kSeed);
    u64 instructions = 0, runs = 0;
    for (auto _ : state) {
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[31] = kCaller;
        const u64 before = g_dirty_ram_insns_run;
        psx_dispatch_call(&cpu, entry, kCaller);
        instructions += g_dirty_ram_insns_run - before;
        runs++;
    }
    if (psx_load_le32(ram + result) != expected)
        state.SkipWithError("the guest workload's result differs from the native one");
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
    state.counters["guest_insns_per_run"] = benchmark::Counter(static_cast<double>(instructions) / (runs ? runs : 1));
    state.counters["runs_per_s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpreterWorkload)->Unit(benchmark::kMillisecond);

void BM_NativeWorkload(benchmark::State& state)
{
    static bench_workload work;
    u64 runs = 0;
    for (auto _ : state) {
        u32 r = bench_workload_run(&work, kSeed);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
        runs++;
    }
    state.counters["runs_per_s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NativeWorkload)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
