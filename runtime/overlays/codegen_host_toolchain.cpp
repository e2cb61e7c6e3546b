// Finding the code-generation host's toolchain pack: the bin folder that holds cmake, from the places a
// player or the installer may have put it.
#include "overlays/codegen_host_toolchain.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/env.h"
#include "overlays/codegen_host_paths.h"
#include "overlays/codegen_host_python.h"
#include "overlays/codegen_host_state.h"
#include "platform/process.h"

extern char** environ;

namespace fs = std::filesystem;

char g_toolchain_bin[1400];
char g_cli_toolchain_bin[1400];
char g_cmake[1400];
CodegenHostChildEnv g_tc_child_env;

namespace {

bool bin_holds_cmake(const fs::path& bin)
{
    std::error_code ec;
    return fs::is_regular_file(bin / "cmake", ec);
}

int take_bin(const fs::path& bin, char* out, size_t size)
{
    const std::string text = bin.string();
    if (text.size() >= size)
        return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

int resolve_toolchain_bin_under(const char* dir, char* out, size_t size)
{
    std::error_code ec;
    if (!dir || !*dir || !fs::is_directory(dir, ec))
        return 0;
    const fs::path folder(dir);
    if (bin_holds_cmake(folder / "bin"))
        return take_bin(folder / "bin", out, size);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A pack set aside by a repair ("<name>.broken") is never taken up again.
        const bool set_aside = name.size() > 7 && name.compare(name.size() - 7, 7, ".broken") == 0;
        if (name.empty() || name[0] == '.' || set_aside || !it->is_directory(ec))
            continue;
        if (bin_holds_cmake(it->path() / "bin"))
            return take_bin(it->path() / "bin", out, size);
    }
    return 0;
}

int shared_toolchain_base_dir(char* out, size_t size)
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache && *cache && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return 0;
        base = std::string(home) + "/.cache";
    }
    return join_path(out, size, base.c_str(), "kivrel/toolchain");
}

int resolve_toolchain_bin(char* out, size_t size)
{
    if (g_cli_toolchain_bin[0] && bin_holds_cmake(g_cli_toolchain_bin))
        return take_bin(g_cli_toolchain_bin, out, size);
    for (const char* variable :
         {"DORVIK_TOOLCHAIN_DIR", "KIVREL_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZUK_TOOLCHAIN_DIR"}) {
        const char* value = psx_env_value(variable);
        if (value && *value && resolve_toolchain_bin_under(value, out, size))
            return 1;
    }
    if (g_project_root[0]) {
        char stamp[1104];
        if (join_path(stamp, sizeof stamp, g_project_root, "toolchain/.kivrel-bin")) {
            std::ifstream file(stamp);
            std::string line;
            if (file && std::getline(file, line)) {
                while (!line.empty() &&
                       (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
                    line.pop_back();
                if (!line.empty() && bin_holds_cmake(line))
                    return take_bin(line, out, size);
            }
        }
        char project_toolchain[1104];
        if (join_path(project_toolchain, sizeof project_toolchain, g_project_root, "toolchain") &&
            resolve_toolchain_bin_under(project_toolchain, out, size))
            return 1;
    }
    char base[1104];
    if (shared_toolchain_base_dir(base, sizeof base)) {
        char candidate[1104];
        for (const char* leaf : {"latest", "offline"})
            if (join_path(candidate, sizeof candidate, base, leaf) && resolve_toolchain_bin_under(candidate, out, size))
                return 1;
        if (resolve_toolchain_bin_under(base, out, size))
            return 1;
    }
    return 0;
}

int read_pack_version(const char* pack_root, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    char path[1104];
    if (!join_path(path, sizeof path, pack_root, "dorvik-toolchain.json"))
        return 0;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    char text[4096];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const std::string body(text, length);
    const size_t key = body.find("\"version\"");
    if (key == std::string::npos)
        return 0;
    const size_t open = body.find('"', key + 9);
    if (open == std::string::npos)
        return 0;
    const size_t close = body.find('"', open + 1);
    if (close == std::string::npos)
        return 0;
    std::string value = body.substr(open + 1, close - open - 1);
    // A NUL byte inside the value ends the text a caller sees: keep only what comes before it.
    value.resize(std::strlen(value.c_str()));
    if (value.size() >= size)
        value.resize(size - 1);
    std::memcpy(out, value.c_str(), value.size() + 1);
    return value.empty() ? 0 : 1;
}

const char* toolchain_version_skip_letter(const char* text)
{
    if ((text[0] == 'v' || text[0] == 'V') && std::isdigit(static_cast<unsigned char>(text[1])))
        return text + 1;
    return text;
}

unsigned long toolchain_version_component(const char*& p, bool* had_digit)
{
    unsigned long value = 0;
    *had_digit = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        *had_digit = true;
        const unsigned long digit = static_cast<unsigned long>(*p - '0');
        value = value > (~0ul - digit) / 10 ? ~0ul : value * 10 + digit;
        p++;
    }
    return value;
}

int pack_meets_min_version(const char* installed, const char* minimum)
{
    if (!minimum || !*minimum)
        return 1;
    if (!installed || !*installed)
        return 0;
    const char* have = toolchain_version_skip_letter(installed);
    const char* need = toolchain_version_skip_letter(minimum);
    for (;;) {
        if (!std::isdigit(static_cast<unsigned char>(*need)))
            return 1;
        bool have_digit = false, need_digit = false;
        const unsigned long a = toolchain_version_component(have, &have_digit);
        const unsigned long b = toolchain_version_component(need, &need_digit);
        if (a > b)
            return 1;
        if (a < b)
            return 0;
        if (!have_digit)
            return 0;
        if (*have == '.')
            have++;
        if (*need == '.')
            need++;
    }
}

const char* codegen_host_child_env_get(const char* name)
{
    for (const auto& entry : g_tc_child_env.entries)
        if (entry.first == name)
            return entry.second.c_str();
    return psx_env_value(name);
}

void codegen_host_child_env_set(const char* name, const char* value)
{
    for (auto& entry : g_tc_child_env.entries)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    g_tc_child_env.entries.emplace_back(name, value);
}

std::vector<std::string> codegen_host_child_envp()
{
    std::vector<std::string> envp;
    for (char** e = environ; e && *e; e++) {
        const char* equals = std::strchr(*e, '=');
        const std::string name = equals ? std::string(*e, equals - *e) : std::string(*e);
        bool replaced = false;
        for (const auto& entry : g_tc_child_env.entries)
            replaced = replaced || entry.first == name;
        if (!replaced)
            envp.emplace_back(*e);
    }
    for (const auto& entry : g_tc_child_env.entries)
        envp.push_back(entry.first + "=" + entry.second);
    // The generator and the build write their temporary files where this process would.
    if (!codegen_host_child_env_get("TMPDIR")) {
        std::error_code ec;
        const std::string temp = fs::temp_directory_path(ec).string();
        if (!ec && !temp.empty())
            envp.push_back("TMPDIR=" + temp);
    }
    return envp;
}

namespace {
// The group of the child a job runs now, for the launcher's cancel (0 while none runs).
std::atomic<long> s_running_child{0};
}  // namespace

void codegen_host_cancel_child()
{
    const long pid = s_running_child.load();
    if (pid > 0) {
        PlatformChild child;
        child.pid = pid;
        platform_child_kill_group(child);
    }
}

int codegen_host_run_child(const std::vector<std::string>& argv, long timeout_ms, bool merge_stderr,
                           bool (*on_output)(void* context, const char* data, size_t length), void* context,
                           int* exit_code, const std::string& folder)
{
    *exit_code = 1;
    // A program that is not there is a step that could not start, not one that failed.
    if (argv.empty() || access(argv[0].c_str(), X_OK) != 0)
        return 0;
    PlatformChild child;
    if (!platform_spawn_child(argv[0], argv, codegen_host_child_envp(), folder, merge_stderr, &child))
        return 0;
    s_running_child.store(child.pid);
    // A negative limit is none: the child runs until it ends or the user cancels it.
    const bool unbounded = timeout_ms < 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(unbounded ? 0 : timeout_ms);
    auto left_ms = [&] {
        if (unbounded)
            return 1000L;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<long>(left.count()) : 0L;
    };
    bool stopped = false, timed_out = false;
    int open_fds = child.err_fd >= 0 ? 2 : 1;
    pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
    char block[16384];
    // Both pipes are drained while the child runs, so one that fills can never hold it.
    while (open_fds > 0 && !stopped) {
        const long left = left_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        const int ready = poll(fds, child.err_fd >= 0 ? 2 : 1, static_cast<int>(left < 1000 ? left : 1000));
        if (ready < 0)
            break;
        for (int i = 0; i < 2 && !stopped; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, block, sizeof block);
            if (n <= 0) {
                fds[i].fd = -1;
                open_fds--;
                continue;
            }
            if (i == 0 && on_output && !on_output(context, block, static_cast<size_t>(n)))
                stopped = true;
        }
    }
    if (stopped || timed_out)
        platform_child_kill_group(child);
    const int status = platform_child_wait(&child, unbounded ? -1 : left_ms());
    s_running_child.store(0);
    platform_child_close(&child);
    if (stopped)
        *exit_code = -3;
    else if (timed_out || status == -2)
        *exit_code = -2;
    else
        *exit_code = status < 0 ? 1 : status;
    return 1;
}

namespace {

struct KeptOutput {
    std::string* text;
};

bool keep_output(void* context, const char* data, size_t length)
{
    std::string* text = static_cast<KeptOutput*>(context)->text;
    if (text && text->size() < 4096)
        text->append(data, std::min(length, 4096 - text->size()));
    return true;
}

}  // namespace

int run_cmdline_wait(const std::vector<std::string>& argv, int* exit_code, long timeout_ms, std::string* output)
{
    KeptOutput kept{output};
    return codegen_host_run_child(argv, timeout_ms, true, keep_output, &kept, exit_code);
}

int pack_root_has_cmake_direct(const char* dir)
{
    return dir && *dir && bin_holds_cmake(fs::path(dir) / "bin") ? 1 : 0;
}

int resolve_existing_dir(const char* path, char* out)
{
    std::error_code ec;
    if (!path || !*path || !fs::is_directory(path, ec))
        return 0;
    return take_bin(path, out, 1400);
}

int unwrap_toolchain_pack_root(const char* dir, char* out)
{
    if (pack_root_has_cmake_direct(dir))
        return take_bin(dir, out, 1400);
    char bin[1400];
    if (!resolve_toolchain_bin_under(dir, bin, sizeof bin))
        return 0;
    const fs::path root = fs::path(bin).parent_path();
    return pack_root_has_cmake_direct(root.string().c_str()) ? take_bin(root, out, 1400) : 0;
}

const char* toolchain_min_version()
{
    const char* value = psx_env_value("DORVIK_TOOLCHAIN_MIN_VERSION");
    if (!value || !*value)
        return "1.0.14";
    std::string lower(value);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "0" || lower == "off" || lower == "none")
        return nullptr;
    return value;
}

int pack_root_meets_min_version(const char* pack_root)
{
    const char* minimum = toolchain_min_version();
    if (!minimum)
        return 1;
    char version[128];
    if (!read_pack_version(pack_root, version, sizeof version))
        return 0;
    return pack_meets_min_version(version, minimum);
}

namespace {

// `front` and the previous value of the children's list variable `name`, the list limited to 8,191 bytes.
void prepend_list(const char* name, const std::string& front)
{
    const char* previous = codegen_host_child_env_get(name);
    std::string list = front;
    if (previous && *previous) {
        list += kCodegenHostPathListSeparator;
        list += previous;
    }
    if (list.size() > 8191)
        list.resize(8191);
    codegen_host_child_env_set(name, list.c_str());
}

}  // namespace

int activate_toolchain_path()
{
    g_toolchain_bin[0] = '\0';
    if (!resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin))
        return 0;
    const std::string root = fs::path(g_toolchain_bin).parent_path().string();
    const std::string python_home = root + "/python";
    char interpreter[1104];
    const bool has_python = python_exe_under_py_root(python_home.c_str(), interpreter, sizeof interpreter);
    // The interpreter lives in the Python home's bin folder on this system, so that is what goes on PATH.
    const std::string front =
        has_python ? fs::path(interpreter).parent_path().string() + kCodegenHostPathListSeparator + g_toolchain_bin
                   : std::string(g_toolchain_bin);
    prepend_list("PATH", front);
    if (has_python)
        codegen_host_child_env_set("DORVIK_PYTHON", interpreter);
    if (!root.empty()) {
        codegen_host_child_env_set("DORVIK_TOOLCHAIN_DIR", root.c_str());
        codegen_host_child_env_set("ZLIB_ROOT", root.c_str());
        const char* prefix = codegen_host_child_env_get("CMAKE_PREFIX_PATH");
        if (!prefix || !*prefix)
            codegen_host_child_env_set("CMAKE_PREFIX_PATH", root.c_str());
        else if (!std::strstr(prefix, root.c_str()))
            prepend_list("CMAKE_PREFIX_PATH", root);
    }
    return 1;
}

int find_cmake()
{
    g_cmake[0] = '\0';
    const char* named = psx_env_value("CMAKE");
    std::error_code ec;
    if (named && *named && fs::is_regular_file(named, ec))
        return take_bin(named, g_cmake, sizeof g_cmake);
    char bin[1400];
    if ((g_toolchain_bin[0] && take_bin(g_toolchain_bin, bin, sizeof bin)) || resolve_toolchain_bin(bin, sizeof bin)) {
        const fs::path cmake = fs::path(bin) / "cmake";
        if (fs::is_regular_file(cmake, ec))
            return take_bin(cmake, g_cmake, sizeof g_cmake);
    }
    const std::string on_path = platform_find_program("cmake");
    return !on_path.empty() && take_bin(on_path, g_cmake, sizeof g_cmake) ? 1 : 0;
}

int activate_installed_pack_root(const char* dir)
{
    char root[1400];
    if (!unwrap_toolchain_pack_root(dir, root))
        return 0;
    const std::string bin = std::string(root) + "/bin";
    if (!take_bin(bin, g_cli_toolchain_bin, sizeof g_cli_toolchain_bin))
        return 0;
    codegen_host_child_env_set("DORVIK_TOOLCHAIN_DIR", root);
    codegen_host_child_env_set("KIVREL_TOOLCHAIN_DIR", root);
    write_project_toolchain_stamp(bin.c_str());
    if (!activate_toolchain_path() || !find_cmake())
        return 0;
    int code = 1;
    if (!run_cmdline_wait({g_cmake, "--version"}, &code, 30000) || code != 0)
        return 0;
    return toolchain_bin_is_healthy(bin.c_str());
}
