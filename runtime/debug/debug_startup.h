// The diagnostic switches the debug server reads from the environment when it starts. The early ones
// (the cold-boot pad, the recorded frame, the read watch, the PC probe, the cycle watch) apply even when
// the listener then fails; the rest (the function-trace arming and filter, the PGXP trace's sources, the
// default trace ranges and PSX_WTRACE_BOOT_RANGES, the empty watch tables) only once it listens.
#pragma once

void debug_startup_early_switches();
void debug_startup_after_listen();
