#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

void platform_exit(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

void platform_relaunch_self(int argc, char** argv)
{
    static char self[] = "/proc/self/exe";
    std::vector<char*> args;
    if (argc <= 0)
        args.push_back(self);
    for (int i = 0; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(nullptr);
    execv("/proc/self/exe", args.data());
}

std::string platform_find_program(const char* program)
{
    if (!program || !program[0])
        return {};
    if (std::strchr(program, '/'))
        return access(program, X_OK) == 0 ? std::string(program) : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // An empty entry of PATH names the current folder.
        std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

namespace {

// Runs `path` with `argv` (argv[0] included), its standard output (and with `both` its standard error)
// on a pipe whose chunks go to `on_output`, and waits for it. The exit status, or -1.
int run_piped(const std::string& path, const std::vector<std::string>& argv, bool both, bool lower_priority,
              void (*on_output)(void* context, const char* data, size_t length), void* context)
{
    std::vector<std::string> copies(argv);
    std::vector<char*> args;
    for (std::string& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (both)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::fflush(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    if (lower_priority)
        setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 10);  // a long build must not starve the launcher
    char buffer[511];
    while (true) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (on_output)
            on_output(context, buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Capture {
    std::string* output;
    size_t max_output;
};

void keep_output(void* context, const char* data, size_t length)
{
    Capture& c = *static_cast<Capture*>(context);
    if (c.output && c.output->size() < c.max_output)
        c.output->append(data, std::min(length, c.max_output - c.output->size()));
}

}  // namespace

int platform_run_capture(const char* program, const std::vector<std::string>& args, std::string* output,
                         size_t max_output)
{
    std::string exe = platform_find_program(program);
    if (exe.empty())
        return -1;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    Capture capture{output, max_output};
    return run_piped(exe, argv, false, false, keep_output, &capture);
}

int platform_run_streaming(const std::string& path, const std::vector<std::string>& argv,
                           void (*on_output)(void* context, const char* data, size_t length), void* context)
{
    return run_piped(path, argv, true, true, on_output, context);
}

long platform_spawn_detached(const std::string& path, const std::vector<std::string>& argv, std::string* error)
{
    std::vector<std::string> copies(argv);
    std::vector<char*> args;
    for (std::string& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::fflush(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error)
            *error = std::strerror(rc);
        return -1;
    }
    return static_cast<long>(pid);
}
