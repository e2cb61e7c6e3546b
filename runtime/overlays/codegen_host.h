// The code-generation host: regenerates the recompiled game and BIOS sources with the project's code
// generator on a player's own disc and rebuilds the program. Start-up reaches it through the game
// text's glue (execution/game_text.h), which hands over the game's descriptor.
#pragma once

#include "core/service_overlays.h"

// The descriptor (CodegenHostConfig) is the console's record (core/service_overlays.h), which the game text's
// glue fills.

// Fills the launcher's game-info record with the host's set-up entries; the result means nothing to
// the caller (0).
int kivrel_codegen_host_apply(TrenloLauncherCGameInfo* info, const CodegenHostConfig* config);
// Starts the program again (or the rebuild helper) for the disc path given, and ends this process.
[[noreturn]] void kivrel_codegen_host_relaunch_or_exit(const char* disc_path);
// Where the relaunch path comes from: the launcher's recorded path (buffer, size) → 1, or 0 when it has
// none. The launcher is the PC side's, so start-up fills this slot at the program's entry; an empty slot
// answers no path.
extern int (*g_codegen_host_relaunch_path)(char* buffer, int size);
// Answers "--setup-selfcheck" and ends the process; returns for any other command line.
void kivrel_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv);
