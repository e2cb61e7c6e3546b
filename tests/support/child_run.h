// Runs a piece of a test in a child process of its own, so that a path that ends the process (an exit
// code, a fatal halt) can be observed: its exit code and what it wrote to standard output and standard
// error. A fork copies only the calling thread, and a lock another thread held (the allocator's, the
// sanitizers') would stay held in the child for good: run_in_child forks only while the test runs no
// other thread (else it starts nothing and says why in `err`), and a test whose threads run when its
// child starts runs this test program again instead (run_test_child_until). Every child ends when the
// test program that started it ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// How many times as long a test waits for its child's program in a sanitized build, which runs that
// program several times slower; the two-minute bounds below are scaled by it too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSanitizedWaitScale = 10;
#else
constexpr int kSanitizedWaitScale = 1;
#endif

struct ChildResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs `body` in a child whose current folder is `cwd` (when not empty) and whose environment has the
// given "NAME=value" entries added (a bare "NAME" removes it). The child exits with body's result.
ChildResult run_in_child(const std::function<int()>& body, const std::string& cwd = "",
                         const std::vector<std::string>& env = {});

// The same for a body that does not end by itself (a session that runs on): once the child's standard
// error holds `err_text`, it is sent SIGTERM and the result is what it did then. A child that neither
// ends nor writes the text within two minutes (times kSanitizedWaitScale) is killed, with exit_code -1 and a line saying so at the
// end of `err`.
ChildResult run_in_child_until(const std::function<int()>& body, const std::string& err_text,
                               const std::string& cwd = "", const std::vector<std::string>& env = {});

// The same for a child that is this test program run again for the current test alone, with
// "KV_TEST_CHILD=<role>" in its environment: a fresh process, started by fork and exec, that threads of
// the test may talk to. The test's code runs again in it up to the point where test_child_role(role) is
// true; there the child does its part and exits. What it must share with the test (the test's folders)
// goes in `env`. `started` (optional) runs in the test once the child is started.
ChildResult run_test_child_until(const std::string& role, const std::string& err_text,
                                 const std::function<void()>& started = {}, const std::string& cwd = "",
                                 const std::vector<std::string>& env = {});
bool test_child_role(const char* role);
// Whether this process is such a child, in whatever role: the test program run again by its parent.
bool test_is_child();

// Runs the rest of the current test in a fresh process, for a test that must start from a new program's
// state whatever the tests before it left in this one (a ring that counts from the start, a window's
// threads): true in that child, this test program run again for the current test alone with `env`
// added, where the test goes on; false in the test once the child has ended, whose failures, output and
// exit are then the test's. Used as `if (!test_in_fresh_process()) return;`.
bool test_in_fresh_process(const std::vector<std::string>& env = {});

// run_in_child's fresh counterpart, for a part of a test that must meet a new program's state (a setting
// resolved once a process), which a fork would inherit from the tests before: `body` runs in this test
// program run again for the current test, in which the test runs up to the same call (the calls before
// it return an empty result without running their bodies), runs the body and exits with its result.
ChildResult run_in_fresh_child(const std::function<int()>& body, const std::string& cwd = "",
                               const std::vector<std::string>& env = {});
// The same for a body that does not end by itself: ended once its standard error holds `err_text`, as
// run_in_child_until ends its child.
ChildResult run_in_fresh_child_until(const std::function<int()>& body, const std::string& err_text,
                                     const std::string& cwd = "", const std::vector<std::string>& env = {});
// The same for a body that checks with the test's own assertions: the child's exit code, 0 when they
// passed and 1 when one failed (its output then in the test's failure).
int test_in_fresh_child(const std::function<void()>& body, const std::vector<std::string>& env = {});

// A bare fork for a test that drives its child itself (signals it, reads its pipes, waits for it): the
// child's pid, 0 in the child, -1 when no child was made. As run_in_child's, the fork is refused (with a
// test failure that says why) while another thread of the test program runs, and the child ends when the
// test program does.
pid_t test_fork();

// Starts the program at `path` with `args` (args[0] included) in a child whose standard output and error
// go to the two files and whose current folder is `cwd` (when not empty); it inherits this environment and
// ends with the test program. Between the fork and the exec the child makes system calls alone, so other
// threads may run. The child's pid, or -1.
pid_t test_start_program(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& out_path, const std::string& err_path);

// The "name=value" lines (without spaces) of a child's report, by name.
std::map<std::string, std::string> child_reported_values(const std::string& out);

// A write through a null pointer: the real fault that the crash handlers under test must see, made as
// a fault in the sanitizer build too, whose null check would otherwise end the child before the signal.
void child_write_through_null();

// Whether the process `pid` has ended: gone, or a zombie that a parent which never reaps (as the first
// process of a container may be) leaves. Waits up to ten seconds, a bound only a leaked process reaches.
bool test_process_ended(long pid);
