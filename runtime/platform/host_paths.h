// Path text helpers that start-up and the disc code share.
// Stand-in until the executable-folder and cached-path helpers land: only the absolute-path test exists.
#pragma once

#include <string>

namespace KivrelV4 {

// Decided on the text alone. Absolute are: a rooted POSIX path ("/x"), a network path (two separators and
// then a name: "\\server\x", "//server/x") and a drive path with a root ("C:\x", "C:/x"); "C:x" and "\x"
// are not. Separators are '\' and '/'.
bool host_path_is_absolute(const std::string& path);

}  // namespace KivrelV4
