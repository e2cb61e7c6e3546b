// How the code-generation host meets the system it runs on, decided once here: where the program is
// (the folder of /proc/self/exe), which paths are absolute (a leading "/"), how a PATH list is separated
// (":") and what an executable's name ends in (nothing).
#pragma once

#include <cstddef>

// The separator of the entries of a PATH list.
constexpr char kCodegenHostPathListSeparator = ':';
// Appended to a program's base name to name its executable file.
constexpr const char* kCodegenHostExeSuffix = "";

// True when `path` starts at the file system's root.
inline bool codegen_host_path_is_absolute(const char* path) { return path && path[0] == '/'; }
