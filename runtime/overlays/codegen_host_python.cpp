// Choosing the Python for the code generator: one the player named, the toolchain pack's own, or the
// machine's.
#include "overlays/codegen_host_python.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "overlays/codegen_host_state.h"
#include "overlays/codegen_host_toolchain.h"
#include "platform/process.h"

namespace fs = std::filesystem;

// Settles which interpreter the generator runs under and keeps it in g_python. find_python goes
// from the player's choice to the pack's interpreter to the machine's, and a candidate counts only
// once take_python has copied it, so one that is too long for the buffer falls through to the
// next. The python3 on PATH is run as a child to report its own full path, and reading its output
// and waiting for its end share one deadline.
char g_python[512];

namespace {

// Links are followed, so a python3 that links to a regular file counts; an error such as a denied
// folder gives false instead of an exception.
bool is_file(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool take_python(const std::string& path)
{
    // At most 511 bytes fit beside the closing NUL. A refusal leaves g_python as it was.
    if (path.empty() || path.size() >= sizeof g_python)
        return false;
    std::memcpy(g_python, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

int python_path_is_store(const char*) { return 0; }

int python_env_usable(const char* path) { return path && *path && is_file(path) && !python_path_is_store(path); }

int python_exe_under_py_root(const char* folder, char* out, size_t size)
{
    std::error_code ec;
    if (!folder || !*folder || !fs::is_directory(folder, ec))
        return 0;
    for (const char* name : {"bin/python3", "bin/python"}) {
        char candidate[1104];
        if (join_path(candidate, sizeof candidate, folder, name) && is_file(candidate) &&
            std::strlen(candidate) < size) {
            std::memcpy(out, candidate, std::strlen(candidate) + 1);
            return 1;
        }
    }
    return 0;
}

int capture_cmd_first_line(const std::vector<std::string>& argv, char* out)
{
    // Cleared first, so every failing return leaves an empty string.
    out[0] = '\0';
    if (argv.empty())
        return 0;
    PlatformChild child;
    if (!platform_spawn_child(argv[0], argv, codegen_host_child_envp(), "", false, &child))
        return 0;
    std::string line;
    bool ended = false;
    char block[512];
    // A child that prints nothing and never ends must not hold the host: reading stops at the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(8000);
    while (!ended) {
        // Worked out anew on each pass, so output that trickles in cannot extend the deadline:
        // after 3 seconds, poll gets about 5000 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{child.out_fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = read(child.out_fd, block, sizeof block);
        if (n <= 0)
            break;
        // At most 1,099 bytes are kept, which with the NUL fill the caller's 1,100; the rest of a
        // longer line is dropped.
        for (ssize_t i = 0; i < n && !ended; i++) {
            if (block[i] == '\r')
                continue;
            if (block[i] == '\n')
                ended = true;
            else if (line.size() < 1099)
                line += block[i];
        }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The wait gets what reading left of the eight seconds, and 0 rather than a negative number
    // once they are used up.
    platform_child_wait(&child, left.count() > 0 ? static_cast<long>(left.count()) : 0);
    platform_child_close(&child);
    if (line.empty())
        return 0;
    std::memcpy(out, line.c_str(), line.size() + 1);
    return 1;
}

int store_python_localcache_mirror(const char*, char*) { return 0; }

int harvest_store_python_toolchain(int) { return 0; }

int find_python()
{
    for (const char* variable : {"DORVIK_PYTHON", "PYTHON"}) {
        const char* value = codegen_host_child_env_get(variable);
        if (python_env_usable(value) && take_python(value))
            return 1;
    }
    char bin[1400];
    if (resolve_toolchain_bin(bin, sizeof bin)) {
        // The pack keeps Python beside its bin folder: "/opt/pack/bin" leads to
        // "/opt/pack/python", where bin/python3 is tried before bin/python.
        const fs::path python_home = fs::path(bin).parent_path() / "python";
        char found[1104];
        if (python_exe_under_py_root(python_home.string().c_str(), found, sizeof found) && take_python(found))
            return 1;
    }
    const std::string on_path = platform_find_program("python3");
    if (on_path.empty())
        return 0;
    char reported[1100];
    // The python3 on PATH may be a wrapper script, so the interpreter itself is asked for its
    // path.
    if (capture_cmd_first_line({on_path, "-c", "import sys; print(sys.executable)"}, reported) &&
        python_env_usable(reported) && take_python(reported))
        return 1;
    return take_python("python3") ? 1 : 0;
}
