// Ending the process.
#pragma once

// Flushes the standard streams and ends the process with `code`; exit handlers (card flush) run.
[[noreturn]] void platform_exit(int code);
