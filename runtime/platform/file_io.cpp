#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void set_error(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

std::string too_large_text(uint64_t size, uint64_t limit)
{
    return "file too large (" + std::to_string(size) + " bytes, at most " + std::to_string(limit) + ")";
}

const char* file_kind(unsigned mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file of a known kind";
}

}  // namespace

std::string platform_not_regular_text(unsigned mode)
{
    return std::string("not a regular file (") + file_kind(mode) + ")";
}

FILE* platform_open_regular_file(const char* path, std::string* error, uint64_t max_bytes)
{
    if (!path) {
        set_error(error, "no path");
        return nullptr;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(error, std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        set_error(error, std::strerror(err));
        close(fd);
        errno = err;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        set_error(error, platform_not_regular_text(st.st_mode));
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        set_error(error, too_large_text(static_cast<uint64_t>(st.st_size), max_bytes));
        close(fd);
        errno = EFBIG;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        set_error(error, std::strerror(errno));
        close(fd);
    }
    return f;
}

long platform_read_file_prefix(const char* path, void* buffer, size_t capacity, std::string* error)
{
    FILE* f = platform_open_regular_file(path, error);
    if (!f)
        return -1;
    size_t total = 0;
    while (total < capacity) {
        size_t n = std::fread(static_cast<char*>(buffer) + total, 1, capacity - total, f);
        if (n == 0)
            break;
        total += n;
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        set_error(error, "read error");
        return -1;
    }
    return static_cast<long>(total);
}

bool platform_read_file(const char* path, std::vector<unsigned char>* out, std::string* error, uint64_t max_bytes)
{
    FILE* f = platform_open_regular_file(path, error, max_bytes);
    if (!f)
        return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        set_error(error, std::strerror(errno));
        std::fclose(f);
        return false;
    }
    out->clear();
    out->reserve(static_cast<size_t>(st.st_size));
    unsigned char chunk[65536];
    size_t n;
    bool grew = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // The file may grow while it is read; the limit holds for what is read, not only for the size seen.
        if (out->size() + n > max_bytes) {
            grew = true;
            break;
        }
        out->insert(out->end(), chunk, chunk + n);
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (grew) {
        set_error(error, too_large_text(out->size() + n, max_bytes));
        out->clear();
        return false;
    }
    if (failed)
        set_error(error, "read error");
    return !failed;
}

bool platform_file_size(const char* path, uint64_t* size, std::string* error)
{
    struct stat st;
    if (!path || stat(path, &st) != 0) {
        const int err = path ? errno : EINVAL;
        set_error(error, path ? std::strerror(err) : "no path");
        errno = err;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        set_error(error, platform_not_regular_text(st.st_mode));
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool platform_nothing_at(const char* path)
{
    struct stat st;
    return path && lstat(path, &st) != 0 && errno == ENOENT;
}
