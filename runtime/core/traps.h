// Traps and the fatal halt: guest conditions that are not emulated further end the run here.
#pragma once

#include "psx_types.h"

extern const char* g_psx_fatal_reason;  // the first fatal reason; null while healthy

// Writes the message as the crash note "psx_crash.txt", then halts with it.
[[noreturn]] void trap_crash(const char* message);
// Writes the crash reports once and ends the process with exit code 1.
[[noreturn]] void psx_fatal_halt(const char* reason);
