#include "execution/verified_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

#include "core/sha256.h"
#include "platform/atomic_file.h"
#include "platform/dynlib.h"
#include "platform/file_io.h"

namespace {

// Every library opened here with the descriptor it was opened through. The descriptor stays open while
// the library is, so the name the dynamic loader knows it by ("/proc/self/fd/<n>") is never reused for
// another file, which the loader would otherwise take for the library it already has.
// Modules are opened on the emulation thread and on the overlay publish thread.
std::vector<std::pair<void*, int>> s_open;
std::mutex s_open_lock;

bool regular_file(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether a library opened here is the file behind `fd` (the same device and inode). Called with
// s_open_lock held.
bool open_library_of_file(int fd)
{
    struct stat file;
    if (fstat(fd, &file) != 0)
        return false;
    for (const auto& open : s_open) {
        struct stat st;
        if (fstat(open.second, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino)
            return true;
    }
    return false;
}

}  // namespace

std::string verified_library_folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string verified_library_record_path(const std::string& path) { return path + ".sha256"; }

std::string verified_library_folder_problem(const std::string& folder)
{
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0)
        return "cache folder " + folder + " is missing";
    if (!S_ISDIR(st.st_mode))
        return "cache folder " + folder + " is not a folder";
    if (st.st_uid != geteuid())
        return "cache folder " + folder + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "cache folder " + folder + " is group- or world-writable";
    return "";
}

bool verified_library_record(const std::string& path, std::string* error)
{
    u8 digest[32];
    if (psx_sha256_file(path.c_str(), digest) != 0) {
        if (error)
            *error = "cannot hash " + path;
        return false;
    }
    return psx::atomic_write_file(verified_library_record_path(path), psx_digest_hex(digest, sizeof digest) + "\n",
                                  error);
}

namespace {

// Whether the digest recorded for `path` is that of the bytes readable at `bytes_path` (the same file,
// possibly through a descriptor); 0 when it is, 1 without a record, 2 when it differs. With `bytes` the
// file is read whole and hashed in memory, and the bytes are kept.
int digest_check(const std::string& path, const std::string& bytes_path, std::vector<unsigned char>* bytes = nullptr)
{
    std::vector<unsigned char> recorded;
    u8 digest[32];
    if (!platform_read_file(verified_library_record_path(path).c_str(), &recorded, nullptr, 256))
        return 1;
    std::string want(recorded.begin(), recorded.end());
    while (!want.empty() && (want.back() == '\n' || want.back() == '\r'))
        want.pop_back();
    if (bytes) {
        if (!platform_read_file(bytes_path.c_str(), bytes))
            return 2;
        psx_sha256_compute(bytes->data(), bytes->size(), digest);
        return want == psx_digest_hex(digest, sizeof digest) ? 0 : 2;
    }
    return psx_sha256_file(bytes_path.c_str(), digest) == 0 && want == psx_digest_hex(digest, sizeof digest) ? 0 : 2;
}

}  // namespace

bool verified_file_matches_record(const std::string& path, std::string* why, std::vector<unsigned char>* bytes)
{
    const int check = regular_file(path) ? digest_check(path, path, bytes) : 1;
    if (check != 0 && why)
        *why = check == 1 ? "has no recorded SHA-256" : "does not match its recorded SHA-256";
    return check == 0;
}

void* verified_library_open(const std::string& path, VerifiedLibraryError* error, std::string* detail,
                            std::vector<unsigned char>* bytes)
{
    auto fail = [&](VerifiedLibraryError e, const std::string& why) -> void* {
        *error = e;
        if (detail)
            *detail = why;
        return nullptr;
    };
    if (!regular_file(path))
        return fail(VERIFIED_LIBRARY_MISSING, "");
    const std::string folder = verified_library_folder_problem(verified_library_folder(path));
    if (!folder.empty())
        return fail(VERIFIED_LIBRARY_FOLDER, folder);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(VERIFIED_LIBRARY_MISSING, "");
    void* library = verified_library_open_fd(path, fd, error, detail, bytes);
    close(fd);
    return library;
}

void* verified_library_open_fd(const std::string& path, int caller_fd, VerifiedLibraryError* error, std::string* detail,
                               std::vector<unsigned char>* bytes)
{
    auto fail = [&](VerifiedLibraryError e, const std::string& why) -> void* {
        *error = e;
        if (detail)
            *detail = why;
        return nullptr;
    };
    const int fd = fcntl(caller_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return fail(VERIFIED_LIBRARY_MISSING, "");
    const std::string by_fd = "/proc/self/fd/" + std::to_string(fd);
    const int check = digest_check(path, by_fd, bytes);
    if (check != 0) {
        close(fd);
        return fail(check == 1 ? VERIFIED_LIBRARY_NO_RECORD : VERIFIED_LIBRARY_MISMATCH, "");
    }
    std::lock_guard<std::mutex> hold(s_open_lock);
    // The dynamic loader hands back the library it has for the same file, and adds the name it was asked
    // for to that library's names: once this descriptor were closed and its number reused, every later
    // module opened through that number would be handed the old library. The same file is refused here,
    // before the loader sees its name.
    if (open_library_of_file(fd)) {
        close(fd);
        return fail(VERIFIED_LIBRARY_OPEN_FAILED, "the same shared object is loaded already");
    }
    std::string reason;
    void* library = platform_dynlib_open(by_fd, &reason);
    if (!library) {
        close(fd);
        return fail(VERIFIED_LIBRARY_OPEN_FAILED, reason);
    }
    for (const auto& open : s_open)
        if (open.first == library) {  // loaded before under another name: not the bytes just checked
            // The descriptor's name is the library's now: it stays open, so its number names nothing else.
            platform_dynlib_close(library);
            return fail(VERIFIED_LIBRARY_OPEN_FAILED, "the same shared object is loaded already");
        }
    s_open.emplace_back(library, fd);
    *error = VERIFIED_LIBRARY_OK;
    return library;
}

void verified_library_close(void* library)
{
    std::lock_guard<std::mutex> hold(s_open_lock);
    for (size_t i = 0; i < s_open.size(); i++)
        if (s_open[i].first == library) {
            platform_dynlib_close(library);
            // The dynamic loader knows the library by its descriptor's name; while it stays loaded the
            // descriptor stays open, or another module opened through the same number would be handed
            // this one.
            if (!platform_dynlib_still_loaded("/proc/self/fd/" + std::to_string(s_open[i].second)))
                close(s_open[i].second);
            s_open.erase(s_open.begin() + static_cast<long>(i));
            return;
        }
}
