#include "platform/session_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int s_fd = -1;

bool same_file(int fd, const struct stat& file)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// A descriptor of the lock file that this process was started with: the session it continues handed it
// over, and with it the lock (a lock belongs to the open file, which the descriptor still names).
int inherited_descriptor(const struct stat& file)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        if (same_file(static_cast<int>(fd), file)) {
            found = static_cast<int>(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

SessionLockResult platform_session_lock_take(const fs::path& folder, std::string* detail)
{
    const std::string path = (folder / kSessionLockFileName).string();
    struct stat file;
    const bool present = stat(path.c_str(), &file) == 0;
    if (s_fd >= 0) {
        if (present && same_file(s_fd, file))
            return SessionLockResult::taken;
        platform_session_lock_release();
    }
    int fd = present ? inherited_descriptor(file) : -1;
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
