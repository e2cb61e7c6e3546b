// The code generator's benchmark: one guest workload (tests/guest/codegen_bench.c, rounds of the
// interpreter benchmark's CRC over a buffer, sort and matrix product) run three ways: natively on the host, in the interpreter, and as generated
// game-text code under the dispatcher, in guest instructions per second, with the ratios at the end.
//
// The guest instruction count of one run is measured once: with precise slicing switched on, every
// block of the generated code offers itself to the slice gate with its instruction count, and the gate
// (wrapped by this program's link) adds the counts up and lets every block run natively.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/dispatcher.h"
#include "gen_bench_game_decls.h"
#include "psx_memory_map.h"
#include "support/codegen_machine.h"

namespace native_bench {
#include "guest/codegen_bench.c"
}  // namespace native_bench

extern "C" int __real__Z20psx_slice_block_implP8CPUStatejji(CPUState* cpu, u32 pc, u32 count, int force);

namespace {

constexpr u32 kRounds = 4;
bool s_counting = false;
u64 s_counted = 0;

struct BenchMachine {
    BenchMachine() : m("codegen_bench")
    {
        m.use_game_tables(&gen_bench_game::k_psx_game_text);
        std::memcpy(ram + (m.sym("bench_rounds") & g_psx_ram_mask), &kRounds, 4);
    }
    void run() { m.call(m.sym("_start")); }
    CodegenMachine m;
};

// Guest instructions of one run of the workload.
u64 guest_instructions()
{
    static u64 count = 0;
    if (count == 0) {
        BenchMachine b;
        s_counted = 0;
        s_counting = true;
        g_psx_precise_slice = 1;
        b.run();
        g_psx_precise_slice = 0;
        s_counting = false;
        count = s_counted;
    }
    return count;
}

void report(benchmark::State& state)
{
    double instructions = static_cast<double>(guest_instructions());
    state.counters["guest_ips"] = benchmark::Counter(instructions * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["guest_insns"] = instructions;
}

void BM_Native(benchmark::State& state)
{
    native_bench::bench_rounds = kRounds;
    for (auto _ : state) {
        native_bench::main();
        benchmark::DoNotOptimize(native_bench::bench_result);
    }
    report(state);
}
BENCHMARK(BM_Native)->Unit(benchmark::kMicrosecond);

void BM_Generated(benchmark::State& state)
{
    guest_instructions();
    BenchMachine b;
    for (auto _ : state)
        b.run();
    native_bench::bench_rounds = kRounds;
    native_bench::main();
    if (b.m.read32(b.m.sym("bench_result")) != native_bench::bench_result)
        state.SkipWithError("the generated run's results differ from the native build's");
    report(state);
}
BENCHMARK(BM_Generated)->Unit(benchmark::kMicrosecond);

// The same program with no compiled tables installed: the dispatcher hands the whole text to the
// interpreter.
void BM_Interpreter(benchmark::State& state)
{
    guest_instructions();
    CodegenMachine m("codegen_bench");
    std::memcpy(ram + (m.sym("bench_rounds") & g_psx_ram_mask), &kRounds, 4);
    u64 before = g_dirty_ram_insns_run, runs = 0;
    for (auto _ : state) {
        m.call(m.sym("_start"));
        runs++;
    }
    if (g_dirty_ram_insns_run - before != guest_instructions() * runs)
        state.SkipWithError("the interpreter ran another number of instructions than the generated code");
    report(state);
}
BENCHMARK(BM_Interpreter)->Unit(benchmark::kMicrosecond);

// Keeps the time per run of each benchmark, so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            double per_run = run.GetAdjustedCPUTime();
            if (run.benchmark_name() == "BM_Native")
                native_time = per_run;
            else if (run.benchmark_name() == "BM_Generated")
                generated_time = per_run;
            else if (run.benchmark_name() == "BM_Interpreter")
                interpreter_time = per_run;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double native_time = 0, generated_time = 0, interpreter_time = 0;
};

}  // namespace

// The slice gate of this program: it counts the instructions of every block offered to it while a
// count is running and never slices.
extern "C" int __wrap__Z20psx_slice_block_implP8CPUStatejji(CPUState* cpu, u32 pc, u32 count, int force)
{
    if (s_counting) {
        s_counted += count;
        return 0;
    }
    return __real__Z20psx_slice_block_implP8CPUStatejji(cpu, pc, count, force);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.native_time > 0 && reporter.generated_time > 0)
        std::printf("generated code runs the workload %.1f times slower than the native build\n",
                    reporter.generated_time / reporter.native_time);
    if (reporter.interpreter_time > 0 && reporter.generated_time > 0)
        std::printf("generated code runs the workload %.1f times faster than the interpreter\n",
                    reporter.interpreter_time / reporter.generated_time);
    return 0;
}
