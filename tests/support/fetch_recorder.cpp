/*
 * Wraps the emulated instruction fetch and, while recording, notes the address of each call and
 * empties the cache.
 */
#include "support/fetch_recorder.h"

#include "core/load_timing.h"

// The mangled name of void psx_icache_fetch(CPUState*, u32), wrapped by the linker.
extern "C" void __real__Z16psx_icache_fetchP8CPUStatej(CPUState* cpu, u32 pc);

namespace {
bool s_recording = false;
std::vector<u32> s_fetches;
}  // namespace

extern "C" void __wrap__Z16psx_icache_fetchP8CPUStatej(CPUState* cpu, u32 pc)
{
    // The real fetch runs first, so its fill of the cache is undone by the reset below.
    __real__Z16psx_icache_fetchP8CPUStatej(cpu, pc);
    if (s_recording) {
        s_fetches.push_back(pc);
        psx_icache_reset();
    }
}

void fetch_recorder_start()
{
    psx_icache_reset();
    s_fetches.clear();
    s_recording = true;
}

std::vector<u32> fetch_recorder_stop()
{
    s_recording = false;
    return std::move(s_fetches);
}
