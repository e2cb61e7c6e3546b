// The deferred rebuild: the running program cannot rebuild itself under its own feet, so the host writes a
// POSIX sh script into the build folder ("trenlo_deferred_rebuild.sh") that waits for the game to end,
// makes sure the toolchain is there, runs the generator's "rebuild" and starts the new program with
// "--launcher"; the relaunch after the launcher closes starts it. Every value in the script is one
// single-quoted word, so no path or name the player chose is ever read as shell syntax.
#pragma once

#include <string>

#include "overlays/codegen_host_install.h"

// The rebuild job (and its profile-guided variant, which trains on the disc's video playback): 1 with the
// script's path in `output` and g_relaunch_is_helper set, or 0 with a message.
int host_rebuild_game(const char* disc_path, char* output, int output_size, char* message, int message_size,
                      CodegenHostProgressFn progress, void* context);
int host_pgo_optimize(const char* disc_path, char* output, int output_size, char* message, int message_size,
                      CodegenHostProgressFn progress, void* context);
int host_rebuild_game_ex(const char* disc_path, int pgo, char* output, int output_size, char* message, int message_size,
                         CodegenHostProgressFn progress, void* context);

// The script's text for the host's state, waiting for the process `parent_pid`; `disc_path` is the PGO
// variant's training disc.
std::string host_rebuild_script_text(int pgo, const char* disc_path, long parent_pid);
// `value` as one sh word: in single quotes, each quote written as '\''.
std::string host_sh_quote(const char* value);
