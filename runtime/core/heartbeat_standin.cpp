// Stand-in until the freeze watchdog's heartbeat lands: there is no sampler to pause or feed, and no
// instruction runs from dirty RAM is counted yet.
#include "frontend/pump_standins.h"

u32 g_dirty_ram_insns_run = 0;
void freeze_heartbeat_set_paused(int) {}
void starvation_watchdog_heartbeat() {}
