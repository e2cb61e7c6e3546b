// The code-generation host's state and the path helpers its files share. One instance for the process; the
// entry points run on the main thread and the launcher's jobs one at a time, so nothing here is locked.
#pragma once

#include <cstddef>

#include "core/service_hooks.h"

extern const CodegenHostConfig* g_cfg;  // the descriptor in use, or null
extern char g_project_root[1024];       // empty while no project was found
extern char g_exe_path[1100];           // the built program expected in the build folder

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
// Prints `text` to standard output as a JSON string: quote and backslash escaped, every byte below 0x20
// as \u00XX; a null text prints "".
void host_json_str(const char* text);
// The folder of `path` into `out`: trailing separators, the last component and the separators before it
// dropped; "." when nothing is left. 1 when it fits.
int host_path_folder(char* out, size_t size, const char* path);
