#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/crash_signals.h"
#include "platform/session_lock.h"

extern char** environ;

void platform_exit(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

namespace {
int (*s_relaunch_hook)(int argc, char** argv) = nullptr;

// The null-ended vector of `texts`' characters that exec takes; it points into `texts`.
std::vector<char*> c_vector(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}
}  // namespace

void platform_set_relaunch_hook(int (*hook)(int argc, char** argv)) { s_relaunch_hook = hook; }

namespace {
void (*s_runtime_stop)() = nullptr;
}

void platform_set_runtime_stop(void (*stop)()) { s_runtime_stop = stop; }

void platform_stop_runtime()
{
    if (s_runtime_stop)
        s_runtime_stop();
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
    if (s_relaunch_hook) {
        const int failure = s_relaunch_hook(static_cast<int>(args.size()) - 1, args.data());
        if (failure == 0)
            platform_exit(0);
        errno = failure;
        return;
    }
    // The program started in this one's place continues the session, and keeps its lock.
    std::vector<std::string> entries = platform_session_lock_handover_environment();
    std::vector<char*> env = c_vector(entries);
    const int lock = platform_session_lock_fd();
    if (lock >= 0)
        fcntl(lock, F_SETFD, 0);
    execve("/proc/self/exe", args.data(), env.data());
    if (lock >= 0)
        fcntl(lock, F_SETFD, FD_CLOEXEC);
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

void no_op_handler(int) {}

// The keeper: the group's leader between this process (`parent`) and the program. It exits with the
// program's status (with `mirror_signal`, a program ended by a signal ends it by the same signal); when
// this process is gone first it kills the whole group, itself included. That end is seen twice over: the
// life pipe reaches its end, and the keeper is no longer `parent`'s child (which also holds where a fork
// of this process still holds the pipe's write end). It ignores SIGINT and SIGTERM, which a group's end
// asks of the program alone. Runs between fork and exit, so it calls only async-signal-safe functions;
// SIGCHLD is blocked but while it waits, so that the program's end, or this process's, wakes it at once.
[[noreturn]] void keeper_main(pid_t parent, pid_t program, int life_fd, bool mirror_signal)
{
    sigset_t child_ended, waiting;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_ended, &waiting);
    sigdelset(&waiting, SIGCHLD);
    while (true) {
        int status = 0;
        const pid_t done = waitpid(program, &status, WNOHANG);
        if (done == program && WIFSIGNALED(status) && mirror_signal) {
            const int signal = WTERMSIG(status);
            const struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            struct sigaction standard = {};
            standard.sa_handler = SIG_DFL;
            sigaction(signal, &standard, nullptr);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal);
            sigprocmask(SIG_UNBLOCK, &only, nullptr);
            kill(getpid(), signal);
        }
        if (done == program)
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
        if (done < 0 && errno != EINTR)
            _exit(127);
        if (getppid() != parent) {
            kill(0, SIGKILL);
            _exit(127);
        }
        struct pollfd fd = {life_fd, POLLIN, 0};
        const struct timespec backstop = {1, 0};
        if (ppoll(&fd, 1, &backstop, &waiting) > 0) {
            char byte;
            if (read(life_fd, &byte, 1) <= 0) {
                kill(0, SIGKILL);
                _exit(127);
            }
        }
    }
}

// Starts the program at `path` under a keeper of its own, the leader of a new process group: `streams`
// (descriptors of this process) become its standard input, output and error, and it runs in `folder`
// when that is not empty, at a lower priority with `lower_priority`, with no signal blocked. The keeper
// holds the read end of the life pipe, whose write end (close-on-exec) goes to `life_write`: while this
// process lives, it holds it. The keeper's pid, or -1 with errno set.
pid_t start_kept(const char* path, char* const* args, char* const* env, const std::string& folder, const int streams[3],
                 bool lower_priority, bool mirror_signal, int* life_write)
{
    int life[2] = {-1, -1};
    if (pipe2(life, O_CLOEXEC) != 0)
        return -1;
    const char* chdir_to = folder.empty() ? nullptr : folder.c_str();
    const pid_t parent = getpid();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (lower_priority)
            setpriority(PRIO_PROCESS, 0, 10);  // a compile must not take frames from the game
        for (int target = 0; target < 3; target++)
            if (streams[target] != target)
                dup2(streams[target], target);
        if (chdir_to && chdir(chdir_to) != 0)
            _exit(127);
        // Nothing of this process's open files goes along but the life pipe's read end: above all not its
        // write end, which would keep the keeper from ever seeing this process end.
        const unsigned keep = static_cast<unsigned>(life[0]);
        if (keep > 3)
            close_range(3, keep - 1, 0);
        close_range(keep + 1, ~0u, 0);
        // The end of the thread that made the keeper wakes it (a thread's end, not only the process's,
        // sends this signal): it then asks whether this process still lives.
        prctl(PR_SET_PDEATHSIG, SIGCHLD);
        if (getppid() != parent)
            _exit(127);  // this process ended before the keeper began to watch
        struct sigaction ignore = {}, was_int = {}, was_term = {}, on_child = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, &was_int);
        sigaction(SIGTERM, &ignore, &was_term);
        on_child.sa_handler = no_op_handler;
        sigaction(SIGCHLD, &on_child, nullptr);
        const pid_t keeper = getpid();
        const pid_t program = fork();
        if (program == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Not a comparison with init's id: an orphan goes to the nearest subreaper, which may be another.
            if (getppid() != keeper)
                _exit(127);
            // As a program run for its output, this one starts with no signal blocked and SIGINT and SIGTERM
            // as this process had them, so it can be asked to end (a dialog, a compiler): this process
            // blocks SIGINT and SIGTERM for its signal thread.
            sigaction(SIGINT, &was_int, nullptr);
            sigaction(SIGTERM, &was_term, nullptr);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(path, args, env);
            _exit(127);
        }
        if (program < 0)
            _exit(127);
        // The keeper holds no end of the output pipes, so they end when the program's group closes them.
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        keeper_main(parent, program, life[0], mirror_signal);
    }
    const int saved = errno;
    close(life[0]);
    if (pid < 0) {
        close(life[1]);
        errno = saved;
        return -1;
    }
    setpgid(pid, pid);  // also here, so a group kill right after the start reaches it
    *life_write = life[1];
    return pid;
}

void close_if_open(int* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Runs `path` with `argv` (argv[0] included), its standard output (and with `both` its standard error)
// on a pipe whose chunks go to `on_output`, and waits for it. The exit status, or -1.
int run_piped(const std::string& path, const std::vector<std::string>& argv, bool both, bool lower_priority,
              void (*on_output)(void* context, const char* data, size_t length), void* context)
{
    if (access(path.c_str(), X_OK) != 0)
        return -1;
    std::vector<std::string> copies(argv);
    std::vector<char*> args = c_vector(copies);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // The program inherits standard input (and without `both` standard error), and runs under a keeper,
    // so that when this process ends, by a crash or SIGKILL too, neither the program nor what it
    // started (a dialog's helpers, a build's compilers) lives on.
    const int streams[3] = {STDIN_FILENO, fds[1], both ? fds[1] : STDERR_FILENO};
    int life = -1;
    const pid_t pid = start_kept(path.c_str(), args.data(), environ, "", streams, lower_priority, true, &life);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    char buffer[511];
    // A SIGINT or SIGTERM for this program ends the child too (a file dialog, a build), so that nothing
    // it started lives on after it: asked first, its group killed a second later.
    long terminating_ms = -1;
    while (true) {
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = poll(&pfd, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0) {
            if (platform_soft_exit_pending()) {
                if (terminating_ms < 0) {
                    kill(-pid, SIGTERM);
                    terminating_ms = 0;
                } else if ((terminating_ms += 100) == 1000) {
                    kill(-pid, SIGKILL);
                }
            }
            continue;
        }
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
    int waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    close(life);
    if (waited != pid)
        return -1;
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

long platform_process_id() { return static_cast<long>(getpid()); }

long platform_spawn_detached(const std::string& path, const std::vector<std::string>& argv, std::string* error,
                             const std::string& folder)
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // A detached start is the program's successor (a rebuilt program, the edition a disc belongs to): it
    // is given the session's lock, which a duplicate onto itself passes through the exec, and its
    // environment names the descriptor.
    if (const int lock = platform_session_lock_fd(); lock >= 0)
        posix_spawn_file_actions_adddup2(&actions, lock, lock);
    std::vector<std::string> entries = platform_session_lock_handover_environment();
    std::vector<char*> env = c_vector(entries);
    std::fflush(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error)
            *error = std::strerror(rc);
        return -1;
    }
    return static_cast<long>(pid);
}

bool platform_spawn_child(const std::string& path, const std::vector<std::string>& argv,
                          const std::vector<std::string>& envp, const std::string& folder, bool merge_stderr,
                          PlatformChild* child, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (path.empty() || argv.empty())
        return fail("no program to run");
    // Everything the child needs is made before the fork: after it only async-signal-safe calls are made.
    std::vector<std::string> arg_copies(argv), env_copies(envp);
    std::vector<char*> args = c_vector(arg_copies), env = c_vector(env_copies);
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0 || pipe2(out, O_CLOEXEC) != 0 || (!merge_stderr && pipe2(err, O_CLOEXEC) != 0)) {
        const std::string why = std::strerror(errno);
        for (int* fd : {&out[0], &out[1], &err[0], &err[1]})
            close_if_open(fd);
        if (null_fd >= 0)
            close(null_fd);
        return fail("cannot make the child's pipes: " + why);
    }
    const int streams[3] = {null_fd, out[1], merge_stderr ? out[1] : err[1]};
    int life = -1;
    const pid_t pid = start_kept(path.c_str(), args.data(), env.data(), folder, streams, true, false, &life);
    const std::string why = pid < 0 ? std::strerror(errno) : "";
    close(null_fd);
    close_if_open(&out[1]);
    close_if_open(&err[1]);
    if (pid < 0) {
        close_if_open(&out[0]);
        close_if_open(&err[0]);
        return fail("cannot start " + path + ": " + why);
    }
    child->pid = static_cast<long>(pid);
    child->out_fd = out[0];
    child->err_fd = err[0];
    child->life_fd = life;
    return true;
}

int platform_child_wait(PlatformChild* child, long timeout_ms)
{
    if (!child || child->pid <= 0)
        return -1;
    const pid_t pid = static_cast<pid_t>(child->pid);
    int status = 0;
    int result = 0;
    long waited = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            child->pid = -1;
            return -1;
        }
        // The deadline, or a SIGINT or SIGTERM for this program, which must not wait on a build.
        if ((timeout_ms >= 0 && waited >= timeout_ms) || platform_soft_exit_pending()) {
            platform_child_kill_group(*child);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result = -2;
            break;
        }
        usleep(5000);
        waited += 5;
    }
    child->pid = -1;
    close_if_open(&child->life_fd);
    if (result == -2)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int platform_child_wait_draining(PlatformChild* child, long timeout_ms, std::string* output, size_t max_output)
{
    if (!child || child->pid <= 0)
        return -1;
    // A child that writes more than a pipe holds blocks until someone reads: read both pipes while
    // waiting, so only the deadline ends a chatty child early.
    const auto start = std::chrono::steady_clock::now();
    auto elapsed_ms = [&start] {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    while (child->out_fd >= 0 || child->err_fd >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        for (int fd : {child->out_fd, child->err_fd})
            if (fd >= 0)
                fds[count++] = {fd, POLLIN, 0};
        const int ready = poll(fds, count, 5);
        if (ready < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < count && ready > 0; i++) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                if (output && output->size() < max_output)
                    output->append(buffer, std::min(static_cast<size_t>(n), max_output - output->size()));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            int* fd = fds[i].fd == child->out_fd ? &child->out_fd : &child->err_fd;
            close_if_open(fd);
        }
        if ((timeout_ms >= 0 && elapsed_ms() >= timeout_ms) || platform_soft_exit_pending())
            return platform_child_wait(child, 0);
    }
    return platform_child_wait(child, timeout_ms < 0 ? -1 : std::max(0L, timeout_ms - elapsed_ms()));
}

void platform_child_kill_group(const PlatformChild& child)
{
    if (child.pid > 0)
        kill(-static_cast<pid_t>(child.pid), SIGKILL);
}

void platform_child_close(PlatformChild* child)
{
    if (!child)
        return;
    close_if_open(&child->out_fd);
    close_if_open(&child->err_fd);
    close_if_open(&child->life_fd);
}
