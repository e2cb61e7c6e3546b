#include "platform/host_paths.h"

#include <unistd.h>

#include <mutex>
#include <vector>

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

namespace {

std::mutex s_exe_mu;
std::string s_exe_override;

}  // namespace

std::string platform_executable_folder()
{
    {
        std::lock_guard<std::mutex> lock(s_exe_mu);
        if (!s_exe_override.empty())
            return s_exe_override;
    }
    // The link names the program as it was started, whatever its length; grow until it fits.
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            const size_t slash = path.find_last_of('/');
            if (slash == std::string::npos)
                return {};
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

void platform_set_executable_folder_override(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(s_exe_mu);
    s_exe_override = folder;
    while (s_exe_override.size() > 1 && s_exe_override.back() == '/')
        s_exe_override.pop_back();
}
