// The code-generation host: regenerates the recompiled game and BIOS sources with the project's code
// generator on a player's own disc and rebuilds the program. Start-up reaches it through the game
// text's glue (core/game_text.h), which hands over the game's descriptor.
#pragma once

struct TrenloLauncherCGameInfo;

// The game build's code-generation descriptor: fourteen texts, in this order. An absent or empty text
// takes the host's default; a descriptor without CMake target or executable base name counts as none.
struct CodegenHostConfig {
    const char* display_name;
    const char* project_root_env;   // environment variable naming the project root
    const char* build_dir_env;      // environment variable naming the build folder
    const char* force_setup_env;    // environment variable that forces the set-up
    const char* generator_tool;     // the code generator, relative to the project root
    const char* root_marker;        // a file that marks the project root
    const char* config_file;        // the game's configuration, relative to the project root
    const char* dispatch_marker;    // a generated file whose absence means the sources are missing
    const char* build_dir_name;
    const char* cmake_target;
    const char* exe_basename;
    const char* build_hint;          // not read by the host
    const char* rebuild_hint;        // hint of the generate-and-rebuild action
    const char* generate_only_hint;  // hint of the generate-only action
};

// Fills the launcher's game-info record with the host's set-up entries; the result means nothing to
// the caller (0).
int kivrel_codegen_host_apply(TrenloLauncherCGameInfo* info, const CodegenHostConfig* config);
// Starts the program again (or the rebuild helper) for the disc path given, and ends this process.
[[noreturn]] void kivrel_codegen_host_relaunch_or_exit(const char* disc_path);
// Answers "--setup-selfcheck" and ends the process; returns for any other command line.
void kivrel_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv);
