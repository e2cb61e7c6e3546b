/*
 * Makes a folder unwritable in two separate ways: by clearing write bits for as long as an object
 * lives, and by bind-mounting the folder read-only in a mount namespace of the calling process.
 * The second way probes the folder first, so where the cleared bits already stop writing it
 * changes nothing.
 */
#include "support/read_only_folder.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/kept_files.h"

namespace fs = std::filesystem;

namespace {

void set_write_bits(const std::string& folder, bool writable)
{
    std::error_code ec;
    const fs::perms bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto apply = [&](const fs::path& path) {
        fs::permissions(path, bits, writable ? fs::perm_options::add : fs::perm_options::remove, ec);
    };
    // Folders below first while they can still be listed: taking the bits never stops a listing.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            apply(it->path());
    // The folder itself is changed even when the walk below it stopped early on an error.
    apply(folder);
}

}  // namespace

ReadOnlyFolderBits::ReadOnlyFolderBits(std::string folder) : m_folder(std::move(folder))
{
    set_write_bits(m_folder, false);
}

ReadOnlyFolderBits::~ReadOnlyFolderBits() { set_write_bits(m_folder, true); }

std::string test_make_read_only_here(const std::string& folder)
{
    if (!platform_folder_writable(folder))
        return {};
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace of its own: ") + std::strerror(errno);
    // Mounts made here must not reach the namespace the test runs in.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    // A new bind mount ignores MS_RDONLY and takes its source's flags, so a second call remounts
    // it read-only; it runs only if the bind worked.
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::string("cannot mount the folder read-only: ") + std::strerror(errno);
    // Probed again, so that success rests on a refused write and not on the mount calls' results.
    if (platform_folder_writable(folder))
        return "the folder still takes new files";
    return {};
}
