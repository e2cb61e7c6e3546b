// Ending the process, starting it again and running outside programs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Flushes the standard streams and ends the process with `code`; exit handlers (card flush) run.
[[noreturn]] void platform_exit(int code);

// The runtime's orderly stop (the cards flushed, the captures, the audio and the windows closed, in
// start-up's fixed order), which start-up installs as the program starts: the libraries below it (the
// in-game menu's quit, the end of a netplay session, the debug server's quit) ask for it before they end
// the process. Without one installed it does nothing; null removes it.
void platform_set_runtime_stop(void (*stop)());
void platform_stop_runtime();

// This process's id.
long platform_process_id();

// Replaces this process with a fresh start of the same program and the same arguments (no shell), which
// keeps the session's lock (platform/session_lock.h). Returns only when that fails, with errno saying why.
void platform_relaunch_self(int argc, char** argv);
// Test-only: the hook receives the argument vector that platform_relaunch_self would start, in place of
// the start. Its result stands for the start's: 0 ends this process with exit code 0, as the new start
// takes over; any other value is the errno of a failed start, and platform_relaunch_self returns. Null
// removes the hook.
void platform_set_relaunch_hook(int (*hook)(int argc, char** argv));

// Runs `program` (looked up on PATH when it has no '/') with `args` as its own argv entries, never
// through a shell, and waits for it. Its standard output is collected into `output` (at most
// `max_output` bytes are kept); standard error is left to this process. It runs in a process group of
// its own that dies with this process, as platform_spawn_child's does: neither it nor what it started
// outlives this process, however that ends. Returns the exit status, or -1 when the program could not be
// started or did not exit normally.
int platform_run_capture(const char* program, const std::vector<std::string>& args, std::string* output,
                         size_t max_output = 65536);

// Runs the program at `path` with `argv` as its argument vector (argv[0] included), never through a
// shell, at a lower scheduling priority, and waits for it. It inherits standard input; its standard
// output and error both arrive, in the order written, as chunks passed to `on_output`. Its process group
// dies with this process, as platform_run_capture's does. Returns the exit status, or -1 when the pipe or
// the process could not be made or it did not exit normally.
int platform_run_streaming(const std::string& path, const std::vector<std::string>& argv,
                           void (*on_output)(void* context, const char* data, size_t length), void* context);

// Starts the program at `path` with `argv` as its argument vector (argv[0] included), never through a
// shell, and does not wait for it. It inherits the environment, the current folder and the standard
// streams, and runs in a process group of its own, so it outlives this process and a signal to this
// process's group does not reach it. It runs in `folder` instead when that is not empty, and it is handed
// the session's lock (platform/session_lock.h), as the program that continues this one. Returns its
// process id, or -1 with the reason in `error` (a folder it cannot enter is such a failure).
long platform_spawn_detached(const std::string& path, const std::vector<std::string>& argv,
                             std::string* error = nullptr, const std::string& folder = "");

// A child started by platform_spawn_child: its process id (the leader of a process group of its own), the
// read ends of its standard output and error (error is -1 when it shares the output pipe) and a
// descriptor that keeps it alive: when this process ends, even by SIGKILL, that descriptor closes and the
// child's whole group is killed.
struct PlatformChild {
    long pid = -1;
    int out_fd = -1;
    int err_fd = -1;
    int life_fd = -1;
};

// Starts the program at `path` (not looked up on PATH) with `argv` (argv[0] included) and exactly the
// environment `envp` ("NAME=value" entries; nothing of this process's environment is passed unless it is
// in them), never through a shell. Its standard input is /dev/null; its standard output and error arrive on
// close-on-exec pipes (one shared pipe with `merge_stderr`); it runs at a lower scheduling priority in a
// process group of its own, in `folder` when that is not empty, with no signal blocked, and dies when this
// process does (its direct program also with the group's keeper, through PR_SET_PDEATHSIG). False with the
// reason in `error`.
bool platform_spawn_child(const std::string& path, const std::vector<std::string>& argv,
                          const std::vector<std::string>& envp, const std::string& folder, bool merge_stderr,
                          PlatformChild* child, std::string* error = nullptr);
// Waits for the child to end: its exit status, or -1 when it ended by a signal or cannot be waited for.
// With a deadline (`timeout_ms` of 0 or more) a child still running then has its whole group killed
// first, and -2 is returned; so has one still running when this program gets SIGINT or SIGTERM
// (`platform_soft_exit_pending`), deadline or not, so that nothing waits on a build while it ends. The pipes stay open for the caller to drain and close.
int platform_child_wait(PlatformChild* child, long timeout_ms = -1);
// The same, reading the child's pipes while it runs (at most `max_output` bytes are kept in `output`,
// which may be null) and closing them at their end, so a child that writes more than a pipe holds is
// never stalled; the deadline counts from the call.
int platform_child_wait_draining(PlatformChild* child, long timeout_ms, std::string* output, size_t max_output = 65536);
// Kills every process of the child's group (its program and whatever that started), at once.
void platform_child_kill_group(const PlatformChild& child);
// Closes what is left of the child's descriptors (after a wait).
void platform_child_close(PlatformChild* child);

// The full path of `program` found on PATH (or `program` itself when it contains a '/' and is executable);
// empty when there is none.
std::string platform_find_program(const char* program);
