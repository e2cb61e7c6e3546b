#include "debug/overrides.h"

#include <cstring>

DebugInputOverride g_debug_input_override;
CycleWatch g_cycle_watch;

void debug_override_cold_boot_pad(i32 pad_type)
{
    g_debug_input_override.buttons = 0xFFFF;
    g_debug_input_override.frames = 0;
    g_debug_input_override.axis_on = 1;
    g_debug_input_override.axes = 0x80808080;
    g_debug_input_override.pad_type = pad_type;
}

void cycle_watch_arm(u32 anchor, u32 end, u32 max_hits)
{
    CycleWatch& w = g_cycle_watch;
    w.armed = 0;
    w.anchor_raw = anchor;
    w.end_raw = end;
    w.anchor_phys = anchor & 0x1FFFFFFF;
    w.end_phys = end & 0x1FFFFFFF;
    w.in_region = 0;
    w.region_start = 0;
    w.max_hits = max_hits < 1 ? 1 : max_hits > kCycleWatchRing ? kCycleWatchRing : max_hits;
    w.hits = 0;
    w.last_phys = 0xFFFFFFFF;
    w.last_cycle = ~0ull;
    std::memset(w.ring, 0, sizeof w.ring);
    w.armed = 1;
}
