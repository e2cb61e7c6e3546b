// The freeze watchdog: detects a frozen emulation thread and dumps its state.
#pragma once

// Once per process: a freeze dump of kind "fatal".
void freeze_heartbeat_fatal_dump(const char* reason);
// The host pump's heartbeats: paused while a menu holds the guest, fed once per frame.
void freeze_heartbeat_set_paused(int paused);
void starvation_watchdog_heartbeat();
