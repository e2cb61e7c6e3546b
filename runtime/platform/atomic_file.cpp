#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<unsigned> s_temp_serial{0};

bool fail(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
    return false;
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Opens a temporary file beside the target whose name no other writer, in this process or another, uses.
int open_unique_temp(const std::string& path, const char* suffix_format, std::string* temp)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, suffix_format, static_cast<unsigned long>(getpid()),
                      s_temp_serial.fetch_add(1));
        *temp = path + suffix;
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool write_all(int fd, const unsigned char* p, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

namespace psx {

bool atomic_write_file(const std::string& path, const void* data, size_t size, std::string* error)
{
    AtomicFilePart part{data, size};
    return atomic_write_file_parts(path, &part, 1, ".tmp-%lu-%u", error);
}

bool atomic_write_file_parts(const std::string& path, const AtomicFilePart* parts, size_t count,
                             const char* temp_suffix, std::string* error)
{
    if (path.empty())
        return fail(error, "no path", ENOENT);
    std::string temp;
    int fd = open_unique_temp(path, temp_suffix, &temp);
    if (fd < 0)
        return fail(error, "cannot create a temporary file beside " + path, errno);

    struct stat target;
    if (stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
        fchmod(fd, target.st_mode & 07777);

    bool ok = true;
    for (size_t i = 0; ok && i < count; i++)
        ok = write_all(fd, static_cast<const unsigned char*>(parts[i].data), parts[i].size);
    int err = errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    // close can report a late write error (a network file system does); it counts like any other.
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        return fail(error, "cannot write " + temp, err);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        unlink(temp.c_str());
        return fail(error, "cannot replace " + path, err);
    }
    // The rename is done; flushing the folder makes it survive a power loss. Some file systems cannot
    // flush a folder, which leaves the new file in place all the same.
    int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool atomic_write_file(const std::string& path, const std::string& text, std::string* error)
{
    return atomic_write_file(path, text.data(), text.size(), error);
}

}  // namespace psx
