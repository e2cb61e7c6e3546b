// The code generator's benchmark: two guest workloads run three ways, natively on the host, in the
// interpreter and as generated game-text code under the dispatcher, in guest instructions per second,
// with each way's ratio to the native build printed at the end. The first (tests/guest/codegen_bench.c)
// runs rounds of the interpreter benchmark's CRC over a buffer, sort and matrix product; the second
// (tests/guest/game_frame.c) looks like a game's frame loop: objects moved through a world of a few
// hundred KiB with calls and returns, a GTE transform per vertex, GP0 packets written to RAM and linked by
// depth, and a timer interrupt firing throughout.
//
// The guest instruction count of one run is measured once: with precise slicing switched on, every
// block of the generated code offers itself to the slice gate with its instruction count, and the gate
// (wrapped by this program's link) adds the counts up and lets every block run natively.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "gen_bench_game_decls.h"
#include "gen_frame_game_decls.h"
#include "psx_memory_map.h"
#include "support/codegen_machine.h"

namespace native_bench {
#include "guest/codegen_bench.c"
}  // namespace native_bench

namespace native_frame {
#include "guest/game_frame.c"
}  // namespace native_frame

extern "C" int __real__Z20psx_slice_block_implP8CPUStatejji(CPUState* cpu, u32 pc, u32 count, int force);

namespace {

constexpr u32 kRounds = 4;
constexpr u32 kFrames = 8;
bool s_counting = false;
u64 s_counted = 0;

// One of the two workloads: its guest program, its generated tables, the word that sizes a run and the
// word that holds the result.
struct Workload {
    const char* program;
    const PsxGameTextTables* tables;
    const char* size_symbol;
    u32 size;
    const char* result_symbol;
    u32 (*native)();
};

u32 native_bench_run()
{
    native_bench::bench_rounds = kRounds;
    native_bench::main();
    return native_bench::bench_result;
}

u32 native_frame_run()
{
    native_frame::frame_count = kFrames;
    native_frame::main();
    return native_frame::frame_result;
}

const Workload k_workloads[] = {
    {"codegen_bench", &gen_bench_game::k_psx_game_text, "bench_rounds", kRounds, "bench_result", native_bench_run},
    {"game_frame", &gen_frame_game::k_psx_game_text, "frame_count", kFrames, "frame_result", native_frame_run},
};

struct BenchMachine {
    BenchMachine(const Workload& w, bool generated) : m(w.program), work(w)
    {
        if (generated)
            m.use_game_tables(w.tables);
        std::memcpy(ram + (m.sym(w.size_symbol) & g_psx_ram_mask), &w.size, 4);
    }
    void run() { m.call(m.sym("_start")); }
    u32 result() { return m.read32(m.sym(work.result_symbol)); }
    CodegenMachine m;
    const Workload& work;
};

u64 s_guest_instructions[2];

// Counts the guest instructions of one run of each workload, before any benchmark runs, so that a
// profile of a benchmark holds its timed runs only.
void count_guest_instructions()
{
    for (int which = 0; which < 2; which++) {
        BenchMachine b(k_workloads[which], true);
        s_counted = 0;
        s_counting = true;
        psx_precise_slice_set(1);
        b.run();
        psx_precise_slice_set(0);
        s_counting = false;
        s_guest_instructions[which] = s_counted;
    }
}

u64 guest_instructions(int which) { return s_guest_instructions[which]; }

void report(benchmark::State& state, int which)
{
    double instructions = static_cast<double>(guest_instructions(which));
    state.counters["guest_ips"] =
        benchmark::Counter(instructions * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["guest_insns"] = instructions;
}

void BM_Native(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        u32 r = k_workloads[which].native();
        benchmark::DoNotOptimize(r);
    }
    report(state, which);
}
BENCHMARK(BM_Native)->Arg(0)->Arg(1)->ArgName("workload")->Unit(benchmark::kMicrosecond);

void BM_Generated(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    BenchMachine b(k_workloads[which], true);
    for (auto _ : state)
        b.run();
    if (b.result() != k_workloads[which].native())
        state.SkipWithError("the generated run's results differ from the native build's");
    report(state, which);
}
BENCHMARK(BM_Generated)->Arg(0)->Arg(1)->ArgName("workload")->Unit(benchmark::kMicrosecond);

// The same program with no compiled tables installed: the dispatcher hands the whole text to the
// interpreter.
void BM_Interpreter(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    BenchMachine b(k_workloads[which], false);
    u64 before = g_dirty_ram_insns_run, runs = 0;
    for (auto _ : state) {
        b.run();
        runs++;
    }
    if (g_dirty_ram_insns_run - before != guest_instructions(which) * runs)
        state.SkipWithError("the interpreter ran another number of instructions than the generated code");
    else if (b.result() != k_workloads[which].native())
        state.SkipWithError("the interpreted run's results differ from the native build's");
    report(state, which);
}
BENCHMARK(BM_Interpreter)->Arg(0)->Arg(1)->ArgName("workload")->Unit(benchmark::kMicrosecond);

// Keeps the time per run of each benchmark (with repetitions its median), so that the ratios can be
// printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    enum { kNative, kGenerated, kInterpreter };
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(median || run.run_type == Run::RT_Iteration))
                continue;
            const std::string& name = run.run_name.function_name;
            const int kind = name == "BM_Native" ? kNative : name == "BM_Generated" ? kGenerated : kInterpreter;
            const int which = run.run_name.args.back() == '1' ? 1 : 0;
            if (median || !median_seen[kind][which])
                time[kind][which] = run.GetAdjustedCPUTime();
            median_seen[kind][which] = median_seen[kind][which] || median;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time[3][2] = {};
    bool median_seen[3][2] = {};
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
    count_guest_instructions();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Every benchmark reports its time per run in microseconds.
    for (int which = 0; which < 2; which++) {
        const double native = reporter.time[RatioReporter::kNative][which];
        const double generated = reporter.time[RatioReporter::kGenerated][which];
        const double interpreted = reporter.time[RatioReporter::kInterpreter][which];
        if (native <= 0)
            continue;
        std::printf("%s: native 1.0", k_workloads[which].program);
        if (generated > 0)
            std::printf(", generated code 1/%.1f", generated / native);
        if (interpreted > 0)
            std::printf(", interpreter 1/%.1f", interpreted / native);
        std::printf("\n");
    }
    return 0;
}
