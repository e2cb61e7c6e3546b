// Path text helpers that start-up and the disc code share: the absolute-path test and the executable's
// folder. The remembered paths (the cached-path helpers) are beside them, in platform/install_paths.h.
#pragma once

#include <string>

namespace KivrelV4 {

// Decided on the text alone. Absolute are: a rooted POSIX path ("/x"), a network path (two separators and
// then a name: "\\server\x", "//server/x") and a drive path with a root ("C:\x", "C:/x"); "C:x" and "\x"
// are not. Separators are '\' and '/'.
bool host_path_is_absolute(const std::string& path);

}  // namespace KivrelV4

// The folder that holds the running program, with '/' separators and no trailing one; empty when the
// system cannot tell. Tests point it at a folder of their own with the override (empty clears it).
std::string platform_executable_folder();
void platform_set_executable_folder_override(const std::string& folder);

namespace KivrelV4 {

}  // namespace KivrelV4
