#include "core/freeze_watchdog.h"

// Stand-in until the watchdog lands: there is no heartbeat to dump, so the fatal dump has nothing to add
// to the crash report.
void freeze_heartbeat_fatal_dump(const char*) {}
