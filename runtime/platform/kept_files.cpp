#include "platform/kept_files.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/install_paths.h"

namespace fs = std::filesystem;

namespace {

fs::path s_writable_folder;

// A file the program writes back is small (settings, a cached path, key bindings); a copy larger than
// this is no such file and is not made.
constexpr uint64_t kSeedMaxBytes = 16u << 20;

bool exists_any(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool same_folder(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec)
        return a.lexically_normal() == b.lexically_normal();
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// The folder a write of `path` makes its entries in: the path itself when it is a folder already (a
// folder the program fills, "mods"), else the folder that holds it.
fs::path folder_written_into(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec) ? path : path.parent_path();
}

// The installation's file becomes the writable folder's first copy; a folder or anything unreadable is
// left for the program to make anew there.
void seed_copy(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    if (!fs::is_regular_file(from, ec))
        return;
    std::vector<unsigned char> bytes;
    if (!platform_read_file(from.string().c_str(), &bytes, nullptr, kSeedMaxBytes))
        return;
    fs::create_directories(to.parent_path(), ec);
    psx::atomic_create_file(to.string(), bytes.data(), bytes.size());
}

}  // namespace

void kept_files_set_writable_folder(const fs::path& folder) { s_writable_folder = folder; }

const fs::path& kept_files_writable_folder() { return s_writable_folder; }

fs::path kept_file_path(const char* argv0, const fs::path& name)
{
    const fs::path program = exe_dir_from_argv(argv0);
    const fs::path beside = program / name;
    if (s_writable_folder.empty() || same_folder(s_writable_folder, program))
        return beside;
    const fs::path kept = s_writable_folder / name;
    if (exists_any(kept))
        return kept;
    if (platform_folder_writable(folder_written_into(beside)) || !platform_folder_writable(kept.parent_path()))
        return beside;
    seed_copy(beside, kept);
    return kept;
}

bool platform_folder_writable(const fs::path& folder)
{
    fs::path at = folder.empty() ? fs::path(".") : folder;
    while (!exists_any(at)) {
        const fs::path parent = at.parent_path();
        if (parent.empty() || parent == at)
            return false;
        at = parent;
    }
    std::error_code ec;
    if (!fs::is_directory(at, ec))
        return false;
    std::string probe = (at / ".kivrel-write-probe-XXXXXX").string();
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}
