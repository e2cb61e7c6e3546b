// The Python the code generator and the rebuild run under.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

extern char g_python[512];  // the chosen interpreter: a full path, or a bare name found on PATH

// Picks the interpreter: DORVIK_PYTHON, then PYTHON (each when it names a file), then the toolchain pack's
// own, then the one python3 on PATH reports, then the bare name python3 when PATH has it. 1 with g_python
// set, or 0.
int find_python();
// 1 when `path` names an existing file that is not a sandboxed Store install.
int python_env_usable(const char* path);
// A sandboxed Store install has no counterpart on this system: always 0.
int python_path_is_store(const char* path);
// The interpreter in `folder` (a pack's "python" folder) into `out`: 1, or 0 when it holds none.
int python_exe_under_py_root(const char* folder, char* out, size_t size);
// Runs `argv` (argv[0] the program's path, no shell) for at most eight seconds and puts the first
// non-empty line it printed into `out` (1,100 bytes, carriage returns dropped): 1, or 0.
int capture_cmd_first_line(const std::vector<std::string>& argv, char* out);
// Store sandboxes do not exist here: no mirror (0).
int store_python_localcache_mirror(const char* path, char* out);
// Store sandboxes do not exist here: no pack to adopt (0).
int harvest_store_python_toolchain(int link);
