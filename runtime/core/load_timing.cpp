#include "core/load_timing.h"

// Stand-in until the instruction-cache model lands: there are no cache lines to invalidate.
void psx_icache_isc_store(u32, u32, u32) {}

namespace {

// GTE command latency by command number; numbers that are no command cost nothing.
constexpr u8 PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0,  0, 0,  7, 0,  0,  0, 0,  0,  5,  0, 0, 0,   // 0x00-0x0F
    7,  7,  7, 18, 12, 0, 43, 0, 0,  0, 7,  16, 10, 0, 13, 0,  // 0x10-0x1F
    29, 0,  0, 0,  0,  0, 0,  0, 4,  7, 16, 0,  0,  4, 4,  0,  // 0x20-0x2F
    22, 0,  0, 0,  0,  0, 0,  0, 0,  0, 0,  0,  0,  4, 4,  38, // 0x30-0x3F
};

}  // namespace

u32 psx_gte_cmd_latency(u32 command) { return PSX_GTE_LAT_M1[command & 0x3F]; }

// Stand-in until cycle accounting lands: guest time does not move yet, so the GTE is never busy and
// the ready cycle stays where it is.
u64 psx_gte_set(CPUState* cpu, u32) { return cpu->gte_ready_cycle; }
