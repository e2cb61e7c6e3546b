/*
 * Places prebuilt modules where the overlay loader looks for them, and sets up and sums up the
 * guest runs that use them. A module and its manifest are copied into the folder the loader names,
 * and their digests are recorded on request. A copier run then stages the routine's bytes in RAM
 * and starts the loader on that cache. Placing a module starts and resets the loader, so fill a
 * cache before starting a run on it.
 */
#include "overlays/overlay_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/crc32.h"
#include "execution/dirty_ram.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_loader.h"
#include "psx_memory_map.h"

namespace fs = std::filesystem;

const OverlayProgram kOverlayMix = {"codegen_mix", KV_OVL_MIX, KV_OVL_MIX_RANGES};
const OverlayProgram kOverlayIrq = {"codegen_irq", KV_OVL_IRQ, KV_OVL_IRQ_RANGES};
const OverlayProgram kOverlayTraps = {"overlay_traps", KV_OVL_TRAPS, KV_OVL_TRAPS_RANGES};
const OverlayProgram kOverlaySlots = {"overlay_slots", KV_OVL_SLOTS, KV_OVL_SLOTS_RANGES};
const OverlayProgram kOverlayRoutine = {"overlay_routine", KV_OVL_ROUTINE, KV_OVL_ROUTINE_RANGES};

std::string overlay_cache_name(const CodegenMachine& m)
{
    char name[32];
    std::snprintf(name, sizeof name, "%08X_%08X.so", m.image.base,
                  crc32_compute(m.image.bytes.data(), m.image.bytes.size()));
    return name;
}

std::string overlay_manifest_beside(const std::string& module)
{
    // Drops the three characters of ".so": "800A0000_00000001.so" gives
    // "800A0000_00000001.ranges".
    return module.substr(0, module.size() - 3) + ".ranges";
}

std::string overlay_place_in_cache(const TempDir& cache, const OverlayProgram& p, const CodegenMachine& m, bool record,
                                   const char* tier, u32 segment, const std::string& name)
{
    overlay_loader_init(cache.path().c_str(), kOverlayGame, 0);
    const std::string folder = overlay_loader_cache_folder(tier, segment);
    overlay_loader_reset();
    fs::create_directories(folder);
    const std::string path = folder + "/" + (name.empty() ? overlay_cache_name(m) : name);
    fs::copy_file(p.module, path, fs::copy_options::overwrite_existing);
    fs::copy_file(p.manifest, overlay_manifest_beside(path), fs::copy_options::overwrite_existing);
    std::string error;
    // Recording comes after both copies because it covers the manifest as well as the module.
    if (record) {
        EXPECT_TRUE(overlay_loader_record_module(path.c_str(), &error)) << error;
    }
    return path;
}

void overlay_flip_byte(const std::string& path, size_t offset)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    char c = 0;
    f.read(&c, 1);
    c = static_cast<char>(c ^ 0x01);
    // The read moved the file position past the byte, so it is set back before writing; a stream
    // also needs a seek between reading and writing.
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(&c, 1);
}

OverlayPublishedCache::OverlayPublishedCache(const OverlayProgram& p)
{
    CodegenMachine m(p.name);
    module = overlay_place_in_cache(dir, p, m, true);
}

OverlayRun overlay_finish(CodegenMachine& m, u64 interpreted_before, std::vector<CheckRecord> checks)
{
    OverlayRun r;
    static_cast<GuestRunEnd&>(r) = guest_run_end(m, std::move(checks));
    // The global count keeps running across runs, so the caller's earlier reading is subtracted.
    r.interpreted_insns = g_dirty_ram_insns_run - interpreted_before;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &r.native_dispatches, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
    return r;
}

OverlayCopierRun::OverlayCopierRun(const TempDir* cache)
{
    std::string error;
    EXPECT_TRUE(guest_image_load(kOverlayRoutine.name, &routine, &error)) << error;
    guest_image_mark_as_code(m.image);
    overlays_register_console_hooks();
    overlay_loader_reset();
    std::memcpy(ram + (kOverlayStaging & PSX_PHYS_MASK), routine.bytes.data(), routine.bytes.size());
    // Without a cache the loader stays reset, which gives the interpreted run to compare against.
    if (cache)
        overlay_loader_init(cache->path().c_str(), kOverlayGame, 0);
}

OverlayCopierRun::~OverlayCopierRun() { overlay_loader_reset(); }

void OverlayCopierRun::copy_and_call()
{
    m.cpu.gpr[4] = kOverlayStaging;
    m.cpu.gpr[5] = kOverlayRoutineAt;
    // The size is rounded up to whole words, so 0x5D bytes are passed as 0x60.
    m.cpu.gpr[6] = (static_cast<u32>(routine.bytes.size()) + 3) & ~3u;
    // The fourth argument is the routine's entry; the call below goes to the copier's own _start.
    m.cpu.gpr[7] = routine.symbol("_start");
    m.call(m.sym("_start"));
}
