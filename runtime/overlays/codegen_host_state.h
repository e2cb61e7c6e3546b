// The code-generation host's state and the path helpers its files share. One instance for the process; the
// entry points run on the main thread and the launcher's jobs one at a time, so nothing here is locked.
#pragma once

#include <cstddef>
#include <string>

#include "core/service_overlays.h"

extern const CodegenHostConfig* g_cfg;  // the descriptor in use, or null
extern char g_project_root[1024];       // empty while no project was found
extern char g_exe_path[1100];           // the built program expected in the build folder
extern int g_ready;                     // apply found the root, the tool and the configuration file
extern int g_relaunch_is_helper;        // the relaunch path is the rebuild script
extern char g_cli_path[1104];           // the code generator's tool
extern char g_game_toml[1104];          // the game's configuration file
extern char g_build_dir[1104];          // the build folder; empty when none could be formed
extern char g_helper_path[1104];        // the rebuild script
extern char g_display[128];             // the game's display name
extern char g_cmake_target[256];
extern char g_exe_basename[256];
// The discs the configuration file lists (at most eight), as full paths.
extern int g_num_discs;
extern char g_disc_paths[8][1024];

// Apply's steps (codegen_host_apply.cpp). The discs of the configuration file's [game] table `discs`
// array into g_disc_paths (relative ones joined with the root): their count.
int codegen_host_scan_disc_list(const char* toml_path);
// The build folder into g_build_dir: the descriptor's variable, the first existing probe under the root,
// else the root joined with the descriptor's name. 0 when it does not fit.
int codegen_host_resolve_build_dir(const CodegenHostConfig* config);
// g_exe_path: the build folder and the program's name (the one the build published, when it is a plain
// file name). 0 when it does not fit.
int codegen_host_resolve_exe_path(const CodegenHostConfig* config);

// The project root: from the descriptor's environment variable, else searched up from the current folder
// and then from the program's folder (also through a releases layout). 1 and g_project_root set, or 0.
int discover_project_root();
// 1 when `dir` holds the project's marker file and code-generator tool.
int looks_like_project_root(const char* dir);
// Tests `dir` and its parents (at most ten folders): 1 and g_project_root set when one is a project.
int walk_up_for_project_root(const char* dir);
// A program run from X/releases/<version> finds its sources in X/src/current: 1 and g_project_root set.
int try_dorvik_src_current(const char* dir);
// The code generator's tool under `root` into `out` (1,100 bytes): 1 when it exists as a file.
int resolve_cli_path(const char* root, char* out);
// The folder that holds the running program into `out` (1,024 bytes): 1, or 0 when the system cannot tell.
int resolve_host_exe_dir(char* out);
// 1 when the generated sources must be produced first, else 0. Records the descriptor in g_cfg.
int kivrel_codegen_host_sources_missing(const CodegenHostConfig* config);
// 1 when no BIOS back end is available to the build, else 0.
int bios_backends_missing();

// "base", a separator and "name" into `out`: 1 when it fits. No separator after an empty base or one that
// already ends in one.
int join_path(char* out, size_t size, const char* base, const char* name);
// The full path of the first existing file among `name`, the project root joined with it (when it is
// relative) and the expected program's folder joined with it: 1, or 0 when none exists.
int absolutize_existing_file(char* out, size_t size, const char* name);
// `value` and a newline into the file named `name` beside `exe_path`, or that file deleted for an empty
// value. 1 on success.
int write_sidecar_near_exe(const char* exe_path, const char* name, const char* value);
// `value` and a newline into `path` (replaced whole), or the file deleted for an empty value. 1 on success.
int write_line_file(const char* path, const char* value);
// 1 when `path` is an existing file (or folder); a null or empty path is neither.
int host_is_file(const char* path);
int host_is_dir(const char* path);
// `text` (null: empty) into `out`, cut to `size`.
void host_copy_cut(char* out, size_t size, const char* text);
// The first line of the file at `path`, cut to `limit` bytes, trailing blanks, tabs and line ends removed;
// empty when it cannot be read.
std::string host_first_line(const char* path, size_t limit);
// A job's message into the launcher's buffer (`size` as the launcher passes it), cut to fit.
void host_say(char* message, int size, const char* text);
// Prints `text` to standard output as a JSON string: quote and backslash escaped, every byte below 0x20
// as \u00XX; a null text prints "".
void host_json_str(const char* text);
// The folder of `path` into `out`: trailing separators, the last component and the separators before it
// dropped; "." when nothing is left. 1 when it fits.
int host_path_folder(char* out, size_t size, const char* path);
