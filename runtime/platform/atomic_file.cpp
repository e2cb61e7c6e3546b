#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"

namespace {

std::atomic<unsigned> s_temp_serial{0};
void (*s_before_rename)(const char*) = nullptr;

// The permissions a new file gets from open(..., 0666): read once, before any thread can race the
// umask() pair.
const mode_t s_new_file_mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}();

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
// Without a format the name is chosen by mkstemp, so not even a guess of it can be occupied beforehand.
int open_unique_temp(const std::string& path, const char* suffix_format, std::string* temp)
{
    if (!suffix_format) {
        std::string name = path + ".tmp.XXXXXX";
        int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            *temp = name;
            fchmod(fd, s_new_file_mode);
        }
        return fd;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, suffix_format, static_cast<unsigned long>(getpid()),
                      s_temp_serial.fetch_add(1));
        *temp = path + suffix;
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Whether `name` is one of the temporary names a writer of `base` uses: base + ".tmp." followed by the
// six characters mkstemp picks, or by a process id and a serial number ("<pid>.<n>").
bool is_temp_name_of(const std::string& name, const std::string& base)
{
    const std::string prefix = base + ".tmp.";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string tail = name.substr(prefix.size());
    const size_t dot = tail.find('.');
    if (dot == std::string::npos)
        return tail.size() == 6 && std::all_of(tail.begin(), tail.end(),
                                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    auto digits = [](const std::string& t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(tail.substr(0, dot)) && digits(tail.substr(dot + 1));
}

// Removes the temporaries of `path` that a killed writer left. A writer holds a lock on its temporary
// until it is renamed, so one that can be locked has no writer any more.
void remove_stale_temps(const std::string& path)
{
    const std::string folder = folder_of(path);
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!is_temp_name_of(name, base))
            continue;
        const std::string temp = folder + "/" + name;
        const int fd = open(temp.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(temp.c_str());
        close(fd);
    }
    closedir(dir);
}

// Opens a temporary as open_unique_temp does and takes the lock that marks it as being written, held on
// a second descriptor (`lock_fd`) until the rename, so the first can be closed (and its late errors
// seen) before it. Between the create and the lock another writer's sweep may take the new temporary
// for a killed writer's and unlink it; a temporary found unlinked once locked is given up for a new one.
int open_locked_temp(const std::string& path, const char* suffix_format, std::string* temp, int* lock_fd)
{
    for (int attempt = 0; attempt < 8; attempt++) {
        const int fd = open_unique_temp(path, suffix_format, temp);
        if (fd < 0)
            return -1;
        *lock_fd = dup(fd);
        if (*lock_fd < 0)
            return fd;
        flock(*lock_fd, LOCK_EX);
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_nlink > 0)
            return fd;
        close(*lock_fd);
        close(fd);
        *lock_fd = -1;
    }
    errno = EAGAIN;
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

// Flushes a written file to disk and closes it. `ok` says whether the writes went through; false, with
// the error in `err`, when they did not or the flush or the close failed: close can report a late write
// error (a network file system does), which counts like any other.
bool flush_and_close(int fd, bool ok, int* err)
{
    if (ok && fsync(fd) != 0) {
        ok = false;
        *err = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        *err = errno;
    }
    return ok;
}

}  // namespace

namespace psx {

bool atomic_write_file(const std::string& path, const void* data, size_t size, std::string* error)
{
    AtomicFilePart part{data, size};
    return atomic_write_file_parts(path, &part, 1, nullptr, error);
}

bool atomic_write_file_parts(const std::string& path, const AtomicFilePart* parts, size_t count,
                             const char* temp_suffix, std::string* error)
{
    if (path.empty() || path.back() == '/') {
        if (error)
            *error = "destination has no filename";
        return false;
    }
    // A FIFO, a device or a folder at the path is the user's, not a file of ours: it is never replaced.
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (error)
            *error = "atomic replace failed: " + path + ": " + platform_not_regular_text(existing.st_mode);
        return false;
    }
    std::string temp;
    int lock_fd = -1;
    int fd = open_locked_temp(path, temp_suffix, &temp, &lock_fd);
    if (fd < 0)
        return fail(error, "temporary write failed: cannot create a temporary file beside " + path, errno);
    auto release = [lock_fd] {
        if (lock_fd >= 0)
            close(lock_fd);
    };

    struct stat target;
    if (stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
        fchmod(fd, target.st_mode & 07777);

    bool ok = true;
    for (size_t i = 0; ok && i < count; i++)
        ok = write_all(fd, static_cast<const unsigned char*>(parts[i].data), parts[i].size);
    int err = errno;
    ok = flush_and_close(fd, ok, &err);
    if (!ok) {
        unlink(temp.c_str());
        release();
        return fail(error, "temporary write failed: cannot write " + temp, err);
    }
    if (s_before_rename)
        s_before_rename(temp.c_str());
    if (rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        unlink(temp.c_str());
        release();
        return fail(error, "atomic replace failed: cannot replace " + path, err);
    }
    release();
    // The rename is done; flushing the folder makes it survive a power loss. Some file systems cannot
    // flush a folder, which leaves the new file in place all the same.
    int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    remove_stale_temps(path);
    return true;
}

int atomic_create_file(const std::string& path, const void* data, size_t size, std::string* error)
{
    if (path.empty() || path.back() == '/') {
        if (error)
            *error = "destination has no filename";
        return -1;
    }
    if (!platform_nothing_at(path.c_str()))
        return 0;
    // Temporaries left by a killed writer are not locked; a stale one never blocks a name of ours.
    remove_stale_temps(path);
    std::string temp;
    int lock_fd = -1;
    const int fd = open_locked_temp(path, ".tmp.%lu.%u", &temp, &lock_fd);
    if (fd < 0) {
        fail(error, "temporary write failed: cannot create a temporary file beside " + path, errno);
        return -1;
    }
    auto release = [lock_fd] {
        if (lock_fd >= 0)
            close(lock_fd);
    };
    int err = 0;
    bool ok = write_all(fd, static_cast<const unsigned char*>(data), size);
    err = errno;
    if (!flush_and_close(fd, ok, &err)) {
        unlink(temp.c_str());
        release();
        fail(error, "temporary write failed: cannot write " + temp, err);
        return -1;
    }
    // Published only where nothing is: a file another writer put there first is left alone.
    int published = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (published != 0 && (errno == EINVAL || errno == ENOSYS)) {
        published = link(temp.c_str(), path.c_str());
        if (published == 0)
            unlink(temp.c_str());
    }
    err = errno;
    if (published != 0) {
        unlink(temp.c_str());
        release();
        if (err == EEXIST)
            return 0;
        fail(error, "atomic create failed: cannot create " + path, err);
        return -1;
    }
    release();
    const int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 1;
}

bool atomic_publish_file(const std::string& written, const std::string& path, std::string* error)
{
    auto fail_with = [error](int err) {
        if (error)
            *error = std::strerror(err);
        return false;
    };
    const int fd = open(written.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail_with(errno);
    if (fsync(fd) != 0) {
        const int err = errno;
        close(fd);
        return fail_with(err);
    }
    close(fd);
    if (rename(written.c_str(), path.c_str()) != 0)
        return fail_with(errno);
    int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void atomic_write_set_before_rename_hook(void (*hook)(const char*)) { s_before_rename = hook; }

bool atomic_write_file(const std::string& path, const std::string& text, std::string* error)
{
    return atomic_write_file(path, text.data(), text.size(), error);
}

bool append_file_line(const std::string& path, const std::string& line, std::string* error)
{
    const bool existed = !platform_nothing_at(path.c_str());
    // O_NONBLOCK: a FIFO named by mistake must not hang the writer; it is refused below.
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return fail(error, "cannot open " + path, errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return fail(error, "cannot append to " + path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        if (error)
            *error = "cannot append to " + path + ": " + platform_not_regular_text(st.st_mode);
        return false;
    }
    char last = '\n';
    if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    std::string text = last == '\n' ? std::string() : std::string("\n");
    text += line;
    bool ok = write_all(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    int err = errno;
    // A partial line would glue itself to the next one's start; the log goes back to where it was. Should
    // even that fail, the next append still begins with the newline the partial line lacks.
    if (!ok && ftruncate(fd, st.st_size) != 0) {
    }
    ok = flush_and_close(fd, ok, &err);
    if (!ok)
        return fail(error, "cannot append to " + path, err);
    // A new file's name must survive a power loss too.
    if (!existed) {
        const int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    return true;
}

}  // namespace psx
