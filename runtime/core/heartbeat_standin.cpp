// Stand-in until the freeze watchdog's heartbeat lands: there is no sampler to pause or to feed.
#include "frontend/pump_standins.h"

void freeze_heartbeat_set_paused(int) {}
void starvation_watchdog_heartbeat() {}
