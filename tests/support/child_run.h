// Runs a piece of a test in a child process of its own (fork), so that a path that ends the process
// (an exit code, a fatal halt) can be observed: its exit code and what it wrote to standard output and
// standard error.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct ChildResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs `body` in a child whose current folder is `cwd` (when not empty) and whose environment has the
// given "NAME=value" entries added (a bare "NAME" removes it). The child exits with body's result.
ChildResult run_in_child(const std::function<int()>& body, const std::string& cwd = "",
                         const std::vector<std::string>& env = {});

// The "name=value" lines (without spaces) of a child's report, by name.
std::map<std::string, std::string> child_reported_values(const std::string& out);
