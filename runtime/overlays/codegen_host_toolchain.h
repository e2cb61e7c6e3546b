// The code-generation host's compiler toolchain: the pack in use and whether it is ready for a rebuild.
#pragma once

extern char g_tc_repair_note[320];  // what the last repair of the toolchain did, or empty

// Activates the toolchain and tests that its CMake and compilers work: true when a rebuild can run. Sets
// g_tc_repair_note when something was mended or is broken.
bool host_toolchain_is_ready();
