// Dispatches per second of the overlay loader on its three paths, with functions registered straight
// from records and a host function that returns at once, so the loader's own cost is what is measured:
// the hit (a valid function whose pages were not written: one page-generation sum, no CRC), the miss
// cache (watched code that no module covers: one array read once the miss is recorded) and the
// revalidation (a page of the function written before every call: a CRC over its 256 bytes). And what
// the diagnostics add to a hit: the call fingerprint log, and a shadow comparison on every call (the
// interpreter's run of the function's first words with the bus recording, and the native replay).
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/code_tracking.h"
#include "core/crc32.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_fingerprint.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_state.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace {

constexpr u32 kEntry = 0x800A0000;
constexpr u32 kLength = 256;

void returns(CPUState*) {}
constexpr u32 kReturnWords[] = {0x03E00008, 0};  // jr ra; nop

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
        std::memcpy(ram + phys, kReturnWords, sizeof kReturnWords);  // what the interpreter runs of it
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

void BM_DispatchHitFingerprinted(benchmark::State& state)
{
    overlay_fp_set_enabled(1);
    dispatch_repeatedly(state, kEntry);
    overlay_fp_set_enabled(0);
    overlay_fp_reset();
}
BENCHMARK(BM_DispatchHitFingerprinted);

// Every call compared: the function is made eligible again before each one (its host function leaves
// another end than the interpreter, so each comparison also records a divergence, kept or counted).
void BM_DispatchShadowCompared(benchmark::State& state)
{
    Loader loader;
    overlay_loader_set_diff_mode(1);
    OverlayCandidate& c = g_overlay_cand[overlay_cand_first_at(kEntry & PSX_PHYS_MASK)];
    loader.cpu.gpr[29] = 0x801FFF00;
    for (auto _ : state) {
        c.shadow_passes = 0;
        c.never_native = 0;
        loader.cpu.gpr[31] = 0x80001000;
        benchmark::DoNotOptimize(overlay_loader_dispatch_full(&loader.cpu, kEntry));
    }
    overlay_loader_set_diff_mode(0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchShadowCompared);

}  // namespace

BENCHMARK_MAIN();
