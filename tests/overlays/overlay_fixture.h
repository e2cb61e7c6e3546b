// What the overlay tests share: the modules the build compiled from guest programs in the generator's
// overlay form, and placing one in a private cache folder as publication leaves it.
#pragma once

#include <string>
#include <vector>

#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/guest_run_compare.h"
#include "support/temp_dir.h"

inline constexpr char kOverlayGame[] = "SLUS_000.01";

struct OverlayProgram {
    const char* name;
    const char* module;
    const char* manifest;
};
extern const OverlayProgram kOverlayMix, kOverlayIrq, kOverlayTraps;
// A routine that runs where overlays load (0x800A0000), which overlay_copier copies into RAM and calls.
extern const OverlayProgram kOverlayRoutine;
// One of each kind of word a module hands to the runtime through its callback table.
extern const OverlayProgram kOverlaySlots;

struct OverlayRun : GuestRunEnd {
    u64 interpreted_insns, native_dispatches;
};

// The module's file name in the cache: the region's address and the CRC-32 of the program's bytes.
std::string overlay_cache_name(const CodegenMachine& m);
// Copies the module and its manifest into the game's cache folder of `tier` and `segment` under `cache`,
// as publication leaves them (the loader is started on `cache` to find the folder, and reset); with
// `record` their digests are recorded too. The module's path in the cache; `name` replaces its file name.
std::string overlay_place_in_cache(const TempDir& cache, const OverlayProgram& p, const CodegenMachine& m, bool record,
                                   const char* tier = "gcc", u32 segment = 0x80000000, const std::string& name = "");
// The manifest path beside a module path.
std::string overlay_manifest_beside(const std::string& module);
void overlay_flip_byte(const std::string& path, size_t offset);

// A cache with the program's module published in it.
struct OverlayPublishedCache {
    TempDir dir;
    std::string module;
    explicit OverlayPublishedCache(const OverlayProgram& p);
};

// The end of a run of the machine, with its interpreted steps and native dispatches since the marks.
OverlayRun overlay_finish(CodegenMachine& m, u64 interpreted_before, std::vector<CheckRecord> checks);

// Where the copier's "disc" left the routine's bytes, and where it copies them.
inline constexpr u32 kOverlayStaging = 0x80100000;
inline constexpr u32 kOverlayRoutineAt = 0x800A0000;

// A fresh console with the copier in RAM and the routine's bytes staged; the loader on `cache`.
struct OverlayCopierRun {
    CodegenMachine m{"overlay_copier"};
    GuestImage routine;
    explicit OverlayCopierRun(const TempDir* cache);
    ~OverlayCopierRun();
    // Copies the routine to where overlays load and calls it, as a game loads an overlay and runs it.
    void copy_and_call();
};
