#include "platform/output_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool platform_bare_file_name(const char* name)
{
    if (!name || !name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20)
            return false;
    return true;
}

bool platform_ensure_plain_folder(const std::string& folder, unsigned mode)
{
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 || lstat(folder.c_str(), &st) != 0)
            return false;
    }
    return S_ISDIR(st.st_mode);
}

bool platform_output_target_allowed(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

namespace {

// A private temporary beside `path` with the text, flushed: its name, or "" with the reason in `error`.
std::string private_temporary(const std::string& path, const std::string& text, std::string* error)
{
    static unsigned s_serial = 0;
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp%lu.%u", static_cast<unsigned long>(getpid()), ++s_serial);
    const std::string temp = path + suffix;
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return "";
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == text.size() && fsync(fd) == 0;
    const int write_errno = errno;
    if (close(fd) != 0 || !written) {
        if (error)
            *error = std::strerror(written ? errno : write_errno);
        unlink(temp.c_str());
        return "";
    }
    return temp;
}

}  // namespace

bool platform_write_private_file(const std::string& path, const std::string& text, std::string* error)
{
    const std::string temp = private_temporary(path, text, error);
    if (temp.empty())
        return false;
    if (rename(temp.c_str(), path.c_str()) != 0) {
        if (error)
            *error = std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

int platform_create_private_file(const std::string& path, const std::string& text, std::string* error)
{
    const std::string temp = private_temporary(path, text, error);
    if (temp.empty())
        return -1;
    const int linked = link(temp.c_str(), path.c_str());
    const int link_errno = errno;
    unlink(temp.c_str());
    if (linked == 0)
        return 1;
    if (link_errno == EEXIST)
        return 0;
    if (error)
        *error = std::strerror(link_errno);
    return -1;
}
