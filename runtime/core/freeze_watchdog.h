// The freeze watchdog: detects a frozen emulation thread and dumps its state.
#pragma once

// Once per process: a freeze dump of kind "fatal".
void freeze_heartbeat_fatal_dump(const char* reason);
