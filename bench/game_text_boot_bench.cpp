// The boot program's boot as a benchmark: from the reset vector, through the BIOS's boot of the test disc,
// the boot program's entry, its start-up sequence and frame loop, to the loop's end (the call of the
// closing routine); once with the game text compiled and once with none of it compiled, the BIOS compiled
// in both, in guest instructions per second, with the ratio printed at the end.
//
// The interpreted boot counts the guest instructions it runs in RAM, and the compiled boot runs the same
// instructions; the cycle each boot ends on is printed, so that a disagreement shows. Both boots start
// from a console reset afresh, its GPU included (the boot program leaves the display in PAL, whose longer
// frames would otherwise time the second boot from its reset on), so the two cycles are equal, and a gap
// between them is the two forms disagreeing. The switch
// PSX_FORCE_INTERP is read once per process, so the interpreted form here is the harness's: the game tables
// with no rows, which leaves every word of the text to the interpreter as that switch does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "boot_ratio.h"
#include "core/cycles.h"
#include "execution/dirty_ram.h"
#include "support/game_machine.h"
#include "support/gpu_scene.h"

namespace {

constexpr u64 kBudget = 4000000000ull;  // guest cycles: the staged loading's reads with room to spare
constexpr u32 kLoopEnd = 0x801CEED8;    // the closing routine, called once the frame loop has left

struct BootResult {
    bool reached = false;
    u64 cycles = 0, interpreted = 0;
};

BootResult boot(GameCode code)
{
    GameMachine m(code);
    gpu_scene_reset();  // the software renderer over VRAM, as a session draws
    m.insert_boot_disc(KV_TEST_DISC_CUE);
    m.stop_at(kLoopEnd);
    const u64 interpreted = g_dirty_ram_insns_run;
    m.run_from(0xBFC00000, kBudget);
    BootResult r;
    r.reached = m.calls(kLoopEnd).size() == 1 && m.calls(GameMachine::kFatalStop).empty();
    r.cycles = psx_get_cycle_count();
    r.interpreted = g_dirty_ram_insns_run - interpreted;
    return r;
}

BootResult s_interpreted_boot;

void run_boots(benchmark::State& state, GameCode code, const char* failure)
{
    BootResult r;
    for (auto _ : state)
        r = boot(code);
    if (!r.reached)
        state.SkipWithError(failure);
    const double instructions = static_cast<double>(s_interpreted_boot.interpreted);
    state.counters["guest_ips"] =
        benchmark::Counter(instructions * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["guest_insns"] = instructions;
}

void BM_GameBootCompiled(benchmark::State& state)
{
    run_boots(state, GameCode::Compiled, "the compiled boot did not reach the frame loop's end");
}
BENCHMARK(BM_GameBootCompiled)->Unit(benchmark::kMillisecond);

void BM_GameBootInterpreted(benchmark::State& state)
{
    run_boots(state, GameCode::Interpreted, "the interpreted boot did not reach the frame loop's end");
}
BENCHMARK(BM_GameBootInterpreted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    s_interpreted_boot = boot(GameCode::Interpreted);
    if (!s_interpreted_boot.reached) {
        std::fprintf(stderr, "game_text_boot_bench: the boot did not reach the frame loop's end\n");
        return 1;
    }
    const BootResult compiled = boot(GameCode::Compiled);
    std::printf("boot to the frame loop's end: %llu guest instructions; it ends on cycle %llu interpreted, %llu "
                "compiled\n",
                static_cast<unsigned long long>(s_interpreted_boot.interpreted),
                static_cast<unsigned long long>(s_interpreted_boot.cycles),
                static_cast<unsigned long long>(compiled.cycles));
    run_boot_benchmarks("BM_GameBootCompiled", "compiled game text");
    return 0;
}
