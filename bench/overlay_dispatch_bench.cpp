// Dispatches per second of the overlay loader on its three paths, with functions registered straight
// from records and a host function that returns at once, so the loader's own cost is what is measured:
// the hit (a valid function whose pages were not written: one page-generation sum, no CRC), the miss
// cache (watched code that no module covers: one array read once the miss is recorded) and the
// revalidation (a page of the function written before every call: a CRC over its 256 bytes).
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/code_tracking.h"
#include "core/crc32.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_loader.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace {

constexpr u32 kEntry = 0x800A0000;
constexpr u32 kLength = 256;

void returns(CPUState*) {}

// A booted console, the loader active on an empty cache, and one valid function at kEntry.
struct Loader {
    TempDir dir;
    CPUState cpu = {};
    Loader()
    {
        test_machine_boot(&cpu, dir);
        overlays_register_console_hooks();
        overlay_loader_init(dir.path().c_str(), "SLUS_000.01", 0);
        const u32 phys = kEntry & PSX_PHYS_MASK;
        std::memset(ram + phys, 0, kLength);
        OverlayManifestFunction f = {};
        f.entry = kEntry;
        f.present = 1;
        f.count = 1;
        f.starts[0] = kEntry;
        f.lengths[0] = kLength;
        f.crc = crc32_compute(ram + phys, kLength);
        cand_register(phys, returns, &f, OVERLAY_OWNER_NONE, 2);
    }
    ~Loader() { overlay_loader_reset(); }
};

// Dispatches of one address, after a first one that the loop leaves as it was (a recorded miss).
void dispatch_repeatedly(benchmark::State& state, u32 address)
{
    Loader loader;
    overlay_loader_dispatch_full(&loader.cpu, address);
    for (auto _ : state)
        benchmark::DoNotOptimize(overlay_loader_dispatch_full(&loader.cpu, address));
    state.SetItemsProcessed(state.iterations());
}

void BM_DispatchHit(benchmark::State& state) { dispatch_repeatedly(state, kEntry); }
BENCHMARK(BM_DispatchHit);

// Above the overlay floor: watched code that no module covers.
void BM_DispatchMissCache(benchmark::State& state) { dispatch_repeatedly(state, 0x800C0000); }
BENCHMARK(BM_DispatchMissCache);

void BM_DispatchRevalidation(benchmark::State& state)
{
    Loader loader;
    const u32 phys = kEntry & PSX_PHYS_MASK;
    for (auto _ : state) {
        overlay_watch_note_write(phys, 4);  // as the bus reports a store of the same word
        benchmark::DoNotOptimize(overlay_loader_dispatch_full(&loader.cpu, kEntry));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchRevalidation);

}  // namespace

BENCHMARK_MAIN();
