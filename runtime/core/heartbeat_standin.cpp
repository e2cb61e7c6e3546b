// Stand-in until the freeze watchdog's heartbeat lands: there is no sampler to pause or to feed.
#include "core/freeze_watchdog.h"

void freeze_heartbeat_set_paused(int) {}
void starvation_watchdog_heartbeat() {}
