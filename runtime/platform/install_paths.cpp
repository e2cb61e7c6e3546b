#include "platform/install_paths.h"

#include <cstdio>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/host_paths.h"
#include "platform/kept_files.h"

namespace fs = std::filesystem;

namespace {

// A cached path is one line; a first line longer than this is not a path.
constexpr size_t kCacheLineMax = 8192;

fs::path absolute_parent(const char* text)
{
    std::error_code ec;
    fs::path abs = KivrelV4::host_absolute(fs::path(text), ec);
    if (ec)
        return {};
    return abs.parent_path();
}

}  // namespace

fs::path exe_dir_from_argv(const char* argv0)
{
    // The platform layer owns the /proc/self/exe lookup, so a test's override of the folder moves
    // the mods root and every sidecar file together.
    const std::string folder = platform_executable_folder();
    if (!folder.empty())
        return fs::path(folder);
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && appimage[0]) {
        fs::path dir = absolute_parent(appimage);
        if (!dir.empty())
            return dir;
    }
    if (argv0 && argv0[0]) {
        fs::path dir = absolute_parent(argv0);
        if (!dir.empty())
            return dir;
    }
    return ".";
}

fs::path sidecar_cfg_path(const char* argv0, const char* file_name)
{
    return exe_dir_from_argv(argv0) / fs::path(file_name ? file_name : "");
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path)
{
    if (path.empty())
        return path;
    return KivrelV4::host_resolve(exe_dir_from_argv(argv0), path);
}

fs::path read_cached_path(const char* argv0, const char* cache_name)
{
    std::string file = kept_file_path(argv0, cache_name ? cache_name : "").string();
    std::string line(kCacheLineMax, '\0');
    std::string why;
    long n = platform_read_file_prefix(file.c_str(), line.data(), line.size(), &why);
    if (n < 0 && !platform_nothing_at(file.c_str()))
        std::fprintf(stderr, "kivrel: %s: %s; not read, and left as it is\n", file.c_str(), why.c_str());
    if (n <= 0)
        return {};
    line.resize(static_cast<size_t>(n));
    size_t end = line.find('\n');
    if (end == std::string::npos) {
        if (line.size() == kCacheLineMax)
            return {};
    } else {
        line.resize(end);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.empty())
        return {};
    return anchor_on_exe_dir(argv0, fs::path(line));
}

bool write_cached_path(const char* argv0, const char* cache_name, const fs::path& path)
{
    fs::path exe_dir = exe_dir_from_argv(argv0);
    // The generic form writes "/" between components; on this host "\" is an ordinary file-name
    // character and stays as it is.
    std::string text = KivrelV4::relative_to_folder(path, exe_dir).generic_string() + "\n";
    return psx::atomic_write_file(kept_file_path(argv0, cache_name ? cache_name : "").string(), text);
}

fs::path find_upward(const fs::path& start, const fs::path& relative)
{
    std::error_code ec;
    fs::path dir = KivrelV4::host_absolute(start, ec);
    if (ec) {
        dir = fs::current_path(ec);
        if (ec)
            return {};
    }
    if (!fs::is_directory(dir, ec))
        dir = dir.parent_path();
    while (true) {
        if (fs::exists(fs::symlink_status(dir / relative, ec)))
            return dir;
        fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir)
            return {};
        dir = parent;
    }
}

namespace KivrelV4 {

bool host_path_is_absolute(const fs::path& path) { return path.is_absolute(); }

fs::path host_absolute(const fs::path& path, std::error_code& ec)
{
    if (host_path_is_absolute(path)) {
        ec.clear();
        return path;
    }
    return fs::absolute(path, ec);
}

fs::path host_resolve(const fs::path& base, const fs::path& path)
{
    fs::path candidate = host_path_is_absolute(path) ? path : base / path;
    if (!host_path_is_absolute(candidate))
        candidate = fs::absolute(candidate);
    return candidate;
}

fs::path relative_to_folder(const fs::path& path, const fs::path& folder)
{
    if (path.empty() || folder.empty() || !host_path_is_absolute(path))
        return path;
    try {
        std::error_code ec;
        fs::path canonical_folder = fs::weakly_canonical(folder, ec);
        if (ec)
            return path;
        fs::path canonical_path = fs::weakly_canonical(path, ec);
        if (ec)
            return path;
        fs::path rel = canonical_path.lexically_relative(canonical_folder);
        if (rel.empty() || rel.is_absolute() || *rel.begin() == "..")
            return path;
        return rel;
    } catch (...) {
        // Only memory exhaustion throws here; the promise is to hand the path back untouched.
        return path;
    }
}

}  // namespace KivrelV4

namespace psx_win_utf8 {

std::string from_utf8(const char* text) { return text ? std::string(text) : std::string(); }

std::string multi_sz_from_utf8(const char* list)
{
    if (!list)
        return std::string(2, '\0');
    size_t length = 0;
    while (list[length] != '\0')
        length += std::char_traits<char>::length(list + length) + 1;
    std::string out(list, length + 1);  // up to and including the NUL of the final empty string
    if (out.empty() || out.back() != '\0')
        out.push_back('\0');
    if (out.size() < 2 || out[out.size() - 2] != '\0')
        out.push_back('\0');
    return out;
}

}  // namespace psx_win_utf8
