#include "support/child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace {

// Forks the child with its output in `capture`'s two files; the child's pid, or -1.
pid_t start_child(const std::function<int()>& body, const std::string& cwd, const std::vector<std::string>& env,
                  const std::string& out_path, const std::string& err_path)
{
    std::fflush(nullptr);
    pid_t pid = fork();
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

}  // namespace

ChildResult run_in_child(const std::function<int()>& body, const std::string& cwd, const std::vector<std::string>& env)
{
    TempDir capture;
    const std::string out_path = capture.file("stdout"), err_path = capture.file("stderr");
    const pid_t pid = start_child(body, cwd, env, out_path, err_path);
    int status = 0;
    if (pid < 0 || !reap(pid, 0, &status))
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
        return {};
    int status = 0;
    for (int polls = 0;; polls++) {
        if (reap(pid, WNOHANG, &status))
            return collect(status, out_path, err_path);
        if (test_read_file(err_path).find(err_text) != std::string::npos) {
            kill(pid, SIGTERM);
            break;
        }
        if (polls == 12000) {  // 10 ms apart: two minutes
            kill(pid, SIGKILL);
            reap(pid, 0, &status);
            ChildResult result = collect(status, out_path, err_path);
            result.exit_code = -1;
            result.err += "[the test killed the child: no \"" + err_text + "\" in two minutes]\n";
            return result;
        }
        usleep(10000);
    }
    reap(pid, 0, &status);
    return collect(status, out_path, err_path);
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
