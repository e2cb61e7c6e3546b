#include "support/child_run.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

extern char** environ;

namespace {

constexpr const char* kChildRole = "KV_TEST_CHILD";
constexpr const char* kChildOf = "KV_TEST_CHILD_OF";

// A test program started as a test's child ends when the test that started it ends, however that ends.
struct EndWithParent {
    EndWithParent()
    {
        const char* parent = std::getenv(kChildOf);
        if (!parent)
            return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (std::to_string(static_cast<long>(getppid())) != parent)
            _exit(124);  // the parent ended before the signal was asked for
    }
} s_end_with_parent;

// The threads of this process: /proc/self/task holds one entry a thread.
int thread_count()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 1;
    int n = 0;
    while (const dirent* e = readdir(tasks))
        n += e->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
    return n;
}

// Why a fork is refused now, or "" when this process runs no other thread. A fork copies only the
// calling thread: a lock another thread held (the allocator's, the sanitizers') would stay held in the
// child for good.
std::string fork_refusal()
{
    const int threads = thread_count();
    if (threads <= 1)
        return "";
    return "[the test did not fork: " + std::to_string(threads) +
           " threads run, and a forked child may inherit a lock one of them holds; start it with "
           "run_test_child_until]\n";
}

// A fork whose child ends when this process does (its pending output written first, so that the child
// does not write it again). The heap's free pages go back to the system first: the test programs keep
// what they free (start/test_heap.cpp), and a fork copies the page table of every page held, then makes
// each of them copied again on the next write in either process.
pid_t fork_bound_child()
{
    std::fflush(nullptr);
    malloc_trim(0);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(124);
    return 0;
}

// Forks the child with its output in `capture`'s two files; the child's pid, or -1. With other threads
// running the fork is refused and the reason is the child's error.
pid_t start_child(const std::function<int()>& body, const std::string& cwd, const std::vector<std::string>& env,
                  const std::string& out_path, const std::string& err_path)
{
    const std::string refused = fork_refusal();
    if (!refused.empty()) {
        test_write_file(err_path, refused);
        return -1;
    }
    pid_t pid = fork_bound_child();
    if (pid != 0)
        return pid;
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(125);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
    for (const std::string& entry : env) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos)
            unsetenv(entry.c_str());
        else
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    int code = body();
    std::fflush(nullptr);
    _exit(code);
}

// This test program again, for the current test alone, as a fresh process (posix_spawn: fork and exec).
pid_t start_test_child(const std::string& role, const std::string& cwd, const std::vector<std::string>& env,
                       const std::string& out_path, const std::string& err_path)
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (n <= 0 || !test)
        return -1;
    std::vector<std::string> args = {self,
                                     std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
    std::vector<std::string> vars;
    const auto named = [](const std::string& entry, const std::string& name) {
        return entry.compare(0, name.size(), name) == 0 && (entry.size() == name.size() || entry[name.size()] == '=');
    };
    std::vector<std::string> changes = env;
    changes.push_back(kChildRole);
    changes.back() += "=" + role;
    changes.push_back(kChildOf);
    changes.back() += "=" + std::to_string(static_cast<long>(getpid()));
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& c : changes)
            replaced = replaced || named(entry, c.substr(0, c.find('=')));
        if (!replaced)
            vars.push_back(entry);
    }
    for (const std::string& c : changes)
        if (c.find('=') != std::string::npos)
            vars.push_back(c);
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::fflush(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool reap(pid_t pid, int options, int* status)
{
    for (;;) {
        pid_t r = waitpid(pid, status, options);
        if (r >= 0 || errno != EINTR)
            return r == pid;
    }
}

ChildResult collect(int status, const std::string& out_path, const std::string& err_path)
{
    ChildResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = test_read_file(out_path);
    result.err = test_read_file(err_path);
    return result;
}

// Waits for the child `pid` until it ends, or until its standard error holds `err_text` (it is then sent
// SIGTERM and waited for), or for two minutes (kSanitizedWaitScale times two in a sanitized build; it is
// then killed).
ChildResult wait_until(pid_t pid, const std::string& err_text, const std::string& out_path, const std::string& err_path)
{
    int status = 0;
    for (int polls = 0;; polls++) {
        if (reap(pid, WNOHANG, &status))
            return collect(status, out_path, err_path);
        if (test_read_file(err_path).find(err_text) != std::string::npos) {
            kill(pid, SIGTERM);
            break;
        }
        if (polls == 12000 * kSanitizedWaitScale) {  // 10 ms apart: two minutes a scale
            kill(pid, SIGKILL);
            reap(pid, 0, &status);
            ChildResult result = collect(status, out_path, err_path);
            result.exit_code = -1;
            result.err += "[the test killed the child: no \"" + err_text + "\" in " +
                          std::to_string(2 * kSanitizedWaitScale) + " minutes]\n";
            return result;
        }
        usleep(10000);
    }
    reap(pid, 0, &status);
    return collect(status, out_path, err_path);
}

// What a child that could not be started reports.
ChildResult not_started(const std::string& err_path)
{
    ChildResult result;
    result.err = test_read_file(err_path);
    if (result.err.empty())
        result.err = "[the test could not start its child]\n";
    return result;
}

}  // namespace

ChildResult run_in_child(const std::function<int()>& body, const std::string& cwd, const std::vector<std::string>& env)
{
    TempDir capture;
    const std::string out_path = capture.file("stdout"), err_path = capture.file("stderr");
    const pid_t pid = start_child(body, cwd, env, out_path, err_path);
    int status = 0;
    if (pid < 0)
        return not_started(err_path);
    if (!reap(pid, 0, &status))
        return {};
    return collect(status, out_path, err_path);
}

ChildResult run_in_child_until(const std::function<int()>& body, const std::string& err_text, const std::string& cwd,
                               const std::vector<std::string>& env)
{
    TempDir capture;
    const std::string out_path = capture.file("stdout"), err_path = capture.file("stderr");
    const pid_t pid = start_child(body, cwd, env, out_path, err_path);
    if (pid < 0)
        return not_started(err_path);
    return wait_until(pid, err_text, out_path, err_path);
}

ChildResult run_test_child_until(const std::string& role, const std::string& err_text,
                                 const std::function<void()>& started, const std::string& cwd,
                                 const std::vector<std::string>& env)
{
    TempDir capture;
    const std::string out_path = capture.file("stdout"), err_path = capture.file("stderr");
    const pid_t pid = start_test_child(role, cwd, env, out_path, err_path);
    if (pid < 0)
        return not_started(err_path);
    if (started)
        started();
    return wait_until(pid, err_text, out_path, err_path);
}

pid_t test_fork()
{
    const std::string refused = fork_refusal();
    if (!refused.empty()) {
        ADD_FAILURE() << refused;
        return -1;
    }
    return fork_bound_child();
}

pid_t test_start_program(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& out_path, const std::string& err_path)
{
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = -1;
    if (out >= 0 && err >= 0) {
        std::fflush(nullptr);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(124);
            if (dup2(out, 1) < 0 || dup2(err, 2) < 0 || (!cwd.empty() && chdir(cwd.c_str()) != 0))
                _exit(126);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
    }
    if (out >= 0)
        close(out);
    if (err >= 0)
        close(err);
    return pid;
}

bool test_child_role(const char* role)
{
    const char* mine = std::getenv(kChildRole);
    return mine && role && std::strcmp(mine, role) == 0;
}

bool test_is_child() { return std::getenv(kChildRole) != nullptr; }

bool test_in_fresh_process(const std::vector<std::string>& env)
{
    constexpr const char* kRole = "fresh-process";
    if (test_child_role(kRole))
        return true;
    const ChildResult r = run_test_child_until(kRole, "never written: the test ends by itself", {}, "", env);
    EXPECT_EQ(r.exit_code, 0) << "the test failed in its fresh process:\n" << r.out << r.err;
    return false;
}

ChildResult run_in_fresh_child(const std::function<int()>& body, const std::string& cwd,
                               const std::vector<std::string>& env)
{
    return run_in_fresh_child_until(body, "never written: the body ends by itself", cwd, env);
}

ChildResult run_in_fresh_child_until(const std::function<int()>& body, const std::string& err_text,
                                     const std::string& cwd, const std::vector<std::string>& env)
{
    constexpr const char* kRole = "fresh-child";
    constexpr const char* kCall = "KV_TEST_FRESH_CALL";
    // The calls are told apart by their order within the current test.
    static const testing::TestInfo* s_test = nullptr;
    static int s_calls = 0;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test != s_test) {
        s_test = test;
        s_calls = 0;
    }
    const int call = s_calls++;
    if (test_child_role(kRole)) {
        const char* wanted = std::getenv(kCall);
        if (!wanted || std::atoi(wanted) != call)
            return ChildResult{0, "", ""};
        const int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    std::vector<std::string> all = env;
    all.push_back(std::string(kCall) + "=" + std::to_string(call));
    return run_test_child_until(kRole, err_text, {}, cwd, all);
}

int test_in_fresh_child(const std::function<void()>& body, const std::vector<std::string>& env)
{
    const ChildResult r = run_in_fresh_child(
        [&body] {
            body();
            return testing::Test::HasFailure() ? 1 : 0;
        },
        "", env);
    if (r.exit_code != 0)
        ADD_FAILURE() << "the body run in a fresh process failed:\n" << r.out << r.err;
    return r.exit_code;
}

std::map<std::string, std::string> child_reported_values(const std::string& out)
{
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line.find(' ') == std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return values;
}

// Out of line, so that no caller's own checks are inlined around the write.
[[gnu::noinline, gnu::no_sanitize("null")]] void child_write_through_null()
{
    *static_cast<volatile int*>(nullptr) = 1;
}

bool test_process_ended(long pid)
{
    for (int i = 0; i < 2000; i++) {
        const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
        std::FILE* f = std::fopen(stat.c_str(), "r");
        if (!f)
            return true;
        char text[512] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        const char* close_paren = std::strrchr(text, ')');
        if (n == 0 || (close_paren && close_paren[1] == ' ' && (close_paren[2] == 'Z' || close_paren[2] == 'X')))
            return true;
        usleep(5000);
    }
    return false;
}
