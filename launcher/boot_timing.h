// Marks of the start-up's progress for timing: with PSX_LAUNCHER_BOOT_TIMING (or, when that is unset or
// empty, ZUZ_BOOT_TIMING) set, not empty and not "0", each mark prints the time since the previous mark
// and since the first one. The decision is taken at the first mark.
#pragma once

void launcher_boot_timing_mark(const char* step);
