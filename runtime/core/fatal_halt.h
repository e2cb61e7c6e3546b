// The fatal halt: a condition the console cannot go on from ends the run here, from the devices as from
// execution. The reports it writes first are execution's (the crash report, the fatal freeze dump),
// reached through the table execution fills (core/execution_hooks.h).
#pragma once

#include <atomic>

// The first fatal reason; null while healthy. The freeze watchdog's thread reads it while the thread that
// fails sets it, so both go through the atomic (its text is written before the pointer is set).
extern std::atomic<const char*> g_psx_fatal_reason;

// Writes the crash report and the fatal freeze dump once, then ends the process with exit code 1 (or,
// while the debug server listens, parks the emulation and keeps serving it).
[[noreturn]] void psx_fatal_halt(const char* reason);
