// Dispatches per second of the overlay loader on its three paths, with functions registered straight
// from records and a host function that returns at once, so the loader's own cost is what is measured:
// the hit (a valid function whose pages were not written: one page-generation sum, no CRC), the miss
// cache (watched code that no module covers: one array read once the miss is recorded) and the
// revalidation (a page of the function written before every call: a CRC over its 256 bytes). And what
// the diagnostics add to a hit: the call fingerprint log, and a shadow comparison on every call (the
// interpreter's run of the function's first words with the bus recording, and the native replay).
// And a VBlank poll loop, as a game waits for its frame with interrupts off, run interpreted and
// natively from the routine compiled whole and cut at the loop's inner words: cut, every pass leaves the
// module for the dispatcher three times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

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
#include "support/codegen_machine.h"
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

// The poll routine in RAM where overlays load; with a module, the loader on a cache that holds it as
// publication leaves it.
struct PollRoutine {
    TempDir cache;
    CodegenMachine m{"overlay_poll"};
    PollRoutine(const char* module, const char* manifest)
    {
        guest_image_mark_as_code(m.image);
        overlays_register_console_hooks();
        overlay_loader_reset();
        if (!module)
            return;
        overlay_loader_init(cache.path().c_str(), "SLUS_000.01", 0);
        const std::string folder = overlay_loader_cache_folder("gcc", 0x80000000);
        overlay_loader_reset();
        std::filesystem::create_directories(folder);
        char name[32];
        std::snprintf(name, sizeof name, "/%08X_%08X", m.image.base,
                      crc32_compute(m.image.bytes.data(), m.image.bytes.size()));
        std::filesystem::copy_file(module, folder + name + ".so");
        std::filesystem::copy_file(manifest, folder + name + ".ranges");
        std::string error;
        if (!overlay_loader_record_module((folder + name + ".so").c_str(), &error))
            std::fprintf(stderr, "overlay_dispatch_bench: %s\n", error.c_str());
        overlay_loader_init(cache.path().c_str(), "SLUS_000.01", 0);
    }
    ~PollRoutine() { overlay_loader_reset(); }
};

// Frames of the poll loop: each iteration waits for two vertical blanks. Reports the native calls a frame.
void poll_frames(benchmark::State& state, const char* module, const char* manifest)
{
    constexpr u32 kFrames = 2;
    PollRoutine routine(module, manifest);
    const u64 calls = overlay_loader_counters().native_calls;
    for (auto _ : state) {
        routine.m.cpu.gpr[4] = kFrames;
        routine.m.call(routine.m.sym("_start"));
    }
    const double frames = static_cast<double>(state.iterations() * kFrames);
    state.counters["native_calls_per_frame"] =
        static_cast<double>(overlay_loader_counters().native_calls - calls) / frames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

void BM_PollLoopInterpreted(benchmark::State& state) { poll_frames(state, nullptr, nullptr); }
BENCHMARK(BM_PollLoopInterpreted)->Unit(benchmark::kMillisecond);

void BM_PollLoopNativeWhole(benchmark::State& state)
{
    poll_frames(state, KV_OVL_POLL_WHOLE, KV_OVL_POLL_WHOLE_RANGES);
}
BENCHMARK(BM_PollLoopNativeWhole)->Unit(benchmark::kMillisecond);

void BM_PollLoopNativeCut(benchmark::State& state) { poll_frames(state, KV_OVL_POLL_CUT, KV_OVL_POLL_CUT_RANGES); }
BENCHMARK(BM_PollLoopNativeCut)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
