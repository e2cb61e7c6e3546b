// Ending the process.
#pragma once

// Flushes the standard streams and ends the process with `code`; exit handlers (card flush) run.
[[noreturn]] void platform_exit(int code);

// Replaces this process with a fresh start of the same program and the same arguments (no shell).
// Returns only when that fails.
void platform_relaunch_self(int argc, char** argv);
