// Stand-in until the executable-folder and cached-path helpers land: see host_paths.h.
#include "platform/host_paths.h"

namespace KivrelV4 {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool host_path_is_absolute(const std::string& path)
{
    if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]))
        return true;
    // On this host a single leading slash is the file system's root.
    if (!path.empty() && path[0] == '/')
        return true;
    return path.size() >= 3 && path[1] == ':' && is_separator(path[2]) &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace KivrelV4
