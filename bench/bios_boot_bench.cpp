// The BIOS's boot as a benchmark: from the reset vector, through the kernel's set-up, the shell and the
// boot sequence reading a test disc's SYSTEM.CNF and loading its PS-X EXE, to the program's first
// instruction; once in the compiled BIOS and once with the interpreter fetching from the ROM, in guest
// instructions per second, with the ratio printed at the end.
//
// The interpreted boot counts the guest instructions it runs, and the compiled boot runs the same
// instructions; the cycle each boot ends on is printed, so that a disagreement shows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "boot_ratio.h"
#include "cdrom/cdrom.h"
#include "core/cycles.h"
#include "execution/dirty_ram.h"
#include "psx_memory_map.h"
#include "support/bios_machine.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"

namespace {

constexpr u64 kBudget = 4000000000ull;  // guest cycles: the shell's wait for the disc with room to spare

// The disc: SYSTEM.CNF naming the tests' boot program as a PS-X EXE.
struct BootDisc {
    u32 entry = 0;
    std::vector<u8> iso;
};

const BootDisc& boot_disc()
{
    static const BootDisc s_disc = [] {
        BootDisc d;
        GuestImage g;
        std::string error;
        if (!guest_image_load("boot_exe", &g, &error)) {
            std::fprintf(stderr, "bios_boot_bench: %s\n", error.c_str());
            return d;
        }
        std::vector<u8> text = g.bytes;
        text.resize((text.size() + 2047) / 2048 * 2048);  // the drive reads whole sectors
        std::vector<u8> program(2048 + text.size());
        std::memcpy(program.data(), "PS-X EXE", 8);
        psx_store_le32(program.data() + 0x10, g.symbol("_start"));
        psx_store_le32(program.data() + 0x18, g.base);
        psx_store_le32(program.data() + 0x1C, static_cast<u32>(text.size()));
        std::memcpy(program.data() + 2048, text.data(), text.size());
        disc_fixture::ListedTree tree;
        const std::string cnf = "BOOT = cdrom:\\BOOT.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n";
        tree.files = {{"SYSTEM.CNF", std::vector<u8>(cnf.begin(), cnf.end())}, {"BOOT.EXE", program}};
        d.iso = disc_fixture::build_listed_iso(tree);
        d.entry = g.symbol("_start");
        return d;
    }();
    return s_disc;
}

struct BootResult {
    bool reached = false;
    u64 cycles = 0, interpreted = 0;
};

// One boot from the reset vector to the program's first instruction.
BootResult boot(BiosCode code)
{
    const BootDisc& disc = boot_disc();
    BiosMachine m(shipped_bios(), code);
    const std::string path = m.dir.file("boot.iso");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(disc.iso.data()), disc.iso.size());
    cdrom_init(path.c_str());
    m.stop_at(disc.entry);
    const u64 interpreted = g_dirty_ram_insns_run;
    m.run_from(0xBFC00000, kBudget);
    BootResult r;
    r.reached = m.calls(disc.entry).size() == 1;
    r.cycles = psx_get_cycle_count();
    r.interpreted = g_dirty_ram_insns_run - interpreted;
    return r;
}

BootResult s_interpreted_boot;

void report(benchmark::State& state)
{
    const double instructions = static_cast<double>(s_interpreted_boot.interpreted);
    state.counters["guest_ips"] =
        benchmark::Counter(instructions * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["guest_insns"] = instructions;
}

void run_boots(benchmark::State& state, BiosCode code, const char* failure)
{
    BootResult r;
    for (auto _ : state)
        r = boot(code);
    if (!r.reached)
        state.SkipWithError(failure);
    report(state);
}

void BM_BootCompiled(benchmark::State& state)
{
    run_boots(state, BiosCode::Compiled, "the compiled boot did not reach the program's first instruction");
}
BENCHMARK(BM_BootCompiled)->Unit(benchmark::kMillisecond);

void BM_BootInterpreted(benchmark::State& state)
{
    run_boots(state, BiosCode::Interpreted, "the interpreted boot did not reach the program's first instruction");
}
BENCHMARK(BM_BootInterpreted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (boot_disc().iso.empty())
        return 1;
    s_interpreted_boot = boot(BiosCode::Interpreted);
    if (!s_interpreted_boot.reached) {
        std::fprintf(stderr, "bios_boot_bench: the boot did not reach the program's first instruction\n");
        return 1;
    }
    const BootResult compiled = boot(BiosCode::Compiled);
    std::printf("boot: %llu guest instructions; it ends on cycle %llu interpreted, %llu compiled\n",
                static_cast<unsigned long long>(s_interpreted_boot.interpreted),
                static_cast<unsigned long long>(s_interpreted_boot.cycles),
                static_cast<unsigned long long>(compiled.cycles));
    run_boot_benchmarks("BM_BootCompiled", "compiled boot");
    return 0;
}
