#include "platform/session_lock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

int s_fd = -1;

bool same_file(int fd, const struct stat& file)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// A descriptor of the lock file that this process was started with: the session it continues handed it
// over, and with it the lock (a lock belongs to the open file, which the descriptor still names). Only the
// descriptor the session named is looked at: the others belong to whatever this process opened since,
// and another thread may be opening or closing them meanwhile. A name inherited from further up, whose
// descriptor is something else now, is no lock file and is passed over.
int inherited_descriptor(const char* named, const struct stat& file)
{
    if (!named || !named[0])
        return -1;
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(named, &end, 10);
    if (errno != 0 || *end != '\0' || fd < 0 || fd > INT_MAX)
        return -1;
    return same_file(static_cast<int>(fd), file) ? static_cast<int>(fd) : -1;
}

}  // namespace

SessionLockResult platform_session_lock_take(const fs::path& folder, const char* handed, std::string* detail)
{
    const std::string path = (folder / kSessionLockFileName).string();
    struct stat file;
    const bool present = stat(path.c_str(), &file) == 0;
    if (s_fd >= 0) {
        if (present && same_file(s_fd, file))
            return SessionLockResult::taken;
        platform_session_lock_release();
    }
    int fd = present ? inherited_descriptor(handed, file) : -1;
    if (fd < 0)
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    // A lock needs no write access: a lock file left in a folder that became read-only still serves.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (detail)
            *detail = std::strerror(errno);
        return SessionLockResult::not_taken;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return SessionLockResult::held_elsewhere;
        if (detail)
            *detail = std::strerror(err);
        return SessionLockResult::not_taken;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    s_fd = fd;
    return SessionLockResult::taken;
}

void platform_session_lock_release()
{
    if (s_fd < 0)
        return;
    close(s_fd);
    s_fd = -1;
}

int platform_session_lock_fd() { return s_fd; }

std::vector<std::string> platform_session_lock_handover_environment()
{
    const size_t name_length = std::strlen(kSessionLockVariable);
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, kSessionLockVariable, name_length) != 0 || (*entry)[name_length] != '=')
            entries.emplace_back(*entry);
    if (s_fd >= 0) {
        std::string named = kSessionLockVariable;
        named += '=';
        named += std::to_string(s_fd);
        entries.push_back(std::move(named));
    }
    return entries;
}
