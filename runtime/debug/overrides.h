// What a debugger forces on the console: player 1's buttons, axes and pad type, and the cycle watch, which
// times the guest between an anchor address and an end address (or notes each pass of the anchor). Start-up
// arms them from the environment; the input and cycle-watch commands change them at run time.
#pragma once

#include "psx_types.h"

struct DebugInputOverride {
    i32 buttons = -1;  // player 1's button word (active low), -1 none
    i32 frames = 0;    // frames left, 0 no limit
    i32 axis_on = 0;
    u32 axes = 0x80808080;  // four axis bytes
    i32 pad_type = -1;      // -1 none
};

struct CycleWatchHit {
    u32 index;
    u32 phys;
    u64 cycles;  // the guest cycle of a point hit, or the cycles from anchor to end of a region
};

constexpr int kCycleWatchRing = 1024;

struct CycleWatch {
    int armed = 0;
    u32 anchor_raw = 0, end_raw = 0;
    u32 anchor_phys = 0, end_phys = 0;  // an end of 0 watches the anchor alone
    int in_region = 0;
    u64 region_start = 0;
    u32 max_hits = 16;  // 1..1,024
    u32 hits = 0;
    u32 last_phys = 0xFFFFFFFF;
    u64 last_cycle = ~0ull;
    CycleWatchHit ring[kCycleWatchRing] = {};
};

extern DebugInputOverride g_debug_input_override;
extern CycleWatch g_cycle_watch;

// Holds player 1 at rest from the first frame on: no button, every axis centred, and the pad type given
// (0, 1 or 2).
void debug_override_cold_boot_pad(i32 pad_type);
// Disarms, stores the anchor and end (raw and physical) and the limit, clears the hits and the ring, and
// arms.
void cycle_watch_arm(u32 anchor, u32 end, u32 max_hits);
