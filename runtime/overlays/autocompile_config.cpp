// Configuring the autocompile pipeline, and the checks that tell at start-up why compiled code could
// never appear: a toolchain staged for another runtime, an interpreter not on PATH, a path in the command
// that does not exist. A finding is kept as the degraded reason; the command stays configured.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlays/autocompile.h"
#include "overlays/autocompile_state.h"
#include "platform/file_io.h"
#include "platform/process.h"

AutocompileState g_autocompile;

namespace {

constexpr size_t kCommandLimit = 8191;

void store_command(const char* command, const char* folder)
{
    g_autocompile.command = command;
    g_autocompile.folder = folder ? folder : "";
    if (!g_autocompile.section_ready) {
        g_autocompile.child = PlatformChild{};
        g_autocompile.exit_code.store(-1);
        g_autocompile.section_ready = true;
    }
}

// The command's first word: a double-quoted path whole, else up to the first space (259 characters at most).
std::string command_interpreter(const std::string& command)
{
    std::string word;
    if (!command.empty() && command[0] == '"') {
        const size_t end = command.find('"', 1);
        word = command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        word = command.substr(0, command.find(' '));
    }
    return word.substr(0, 259);
}

// The value after `option` in the command, past spaces and "=": quoted whole, else to the next space.
std::string option_value(const std::string& command, const char* option)
{
    size_t at = command.find(option);
    if (at == std::string::npos)
        return "";
    at += std::strlen(option);
    while (at < command.size() && (command[at] == ' ' || command[at] == '='))
        at++;
    std::string value;
    if (at < command.size() && command[at] == '"') {
        const size_t end = command.find('"', at + 1);
        value = command.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    } else {
        value = command.substr(at, command.find(' ', at) == std::string::npos ? std::string::npos
                                                                              : command.find(' ', at) - at);
    }
    return value.substr(0, 259);
}

void check_interpreter(const std::string& command)
{
    const std::string interpreter = command_interpreter(command);
    if (interpreter.empty())
        return;
    const std::string found = platform_find_program(interpreter.c_str());
    if (!found.empty() && found.size() < 260) {
        std::printf("kivrel: overlay autocompile interpreter: %s\n", found.c_str());
        return;
    }
    autocompile_set_degraded("overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run "
                             "will fail and overlay execution will stay in the interpreter.",
                             interpreter.c_str());
    std::printf("kivrel: overlay autocompile interpreter '%s' does not resolve on PATH \u2014 every compile run will "
                "fail.\n",
                interpreter.c_str());
}

void check_path_option(const std::string& command, const char* option)
{
    const std::string value = option_value(command, option);
    if (value.empty())
        return;
    const std::string resolved =
        value[0] != '/' && !g_autocompile.folder.empty() ? g_autocompile.folder + "/" + value : value;
    struct stat st;
    if (stat(resolved.c_str(), &st) == 0)
        return;
    autocompile_set_degraded("overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). "
                             "Every compile will fail and overlay execution will stay in the interpreter. Fix "
                             "the path in [runtime] overlay_autocompile_cmd, or build the recompiler where it "
                             "points.",
                             option, value.c_str(), resolved.c_str());
    std::printf("kivrel: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n  Every "
                "overlay compile will fail and execution will stay in the interpreter.\n  Query the debug "
                "server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
                option, value.c_str(), resolved.c_str());
}

}  // namespace

int autocompile_check_toolchain_hash(const char* include_folder, u32 runtime_hash)
{
    if (!include_folder || !include_folder[0] || runtime_hash == 0)
        return 1;
    const std::string header = std::string(include_folder) + "/overlay_codegen_hash.h";
    char bytes[1024];
    const long read = platform_read_file_prefix(header.c_str(), bytes, 1023);
    if (read <= 0)
        return 1;
    const std::string text(bytes, static_cast<size_t>(read));
    const size_t at = text.find("PSX_OVERLAY_CODEGEN_HASH");
    if (at == std::string::npos)
        return 1;
    const char* start = text.c_str() + at + std::strlen("PSX_OVERLAY_CODEGEN_HASH");
    char* end = nullptr;
    const unsigned long named = std::strtoul(start, &end, 0);
    if (end == start || named == runtime_hash)
        return 1;
    autocompile_set_degraded(
        "stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, so "
        "compiled shards would land in a cache directory the runtime never reads and every overlay would stay "
        "interpreted. Restage overlay_toolchain/ from the framework this runtime was built against (kivrel_cli.py "
        "rebuild, or tools/release_stage.py).",
        header.c_str(), named, static_cast<unsigned>(runtime_hash));
    return 0;
}

void autocompile_set_degraded(const char* format, ...)
{
    if (g_autocompile.degraded[0])
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_autocompile.degraded, sizeof g_autocompile.degraded, format, args);
    va_end(args);
}

const char* autocompile_degraded_reason() { return g_autocompile.degraded[0] ? g_autocompile.degraded : nullptr; }

void autocompile_configure(const char* command, const char* folder)
{
    const std::string text = command ? command : "";
    if (text.size() > kCommandLimit) {
        std::fprintf(stderr,
                     "kivrel: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile "
                     "DISABLED. Shorten the command (an @file for long --force-interior lists) instead of relying "
                     "on truncation.\n",
                     text.size(), kCommandLimit);
        g_autocompile.command.clear();
        g_autocompile.argv.clear();
        g_autocompile.folder = folder ? folder : "";
        return;
    }
    store_command(text.c_str(), folder);
    g_autocompile.argv.clear();
    if (text.empty())
        return;
    g_autocompile.argv = {"/bin/sh", "-c", text};
    check_interpreter(text);
    check_path_option(text, "--recompiler");
    check_path_option(text, "--runtime-include");
}

void autocompile_configure_argv(const std::vector<std::string>& argv, const char* folder)
{
    store_command("", folder);
    g_autocompile.argv = argv;
    if (argv.empty())
        return;
    // The program is found on PATH once, here; the run starts it by its full path.
    const std::string found = platform_find_program(argv[0].c_str());
    if (found.empty())
        check_interpreter(argv[0]);
    else
        g_autocompile.argv[0] = found;
}

void autocompile_set_cache_paths(const char* cache_folder, const char* capture_path)
{
    g_autocompile.cache_folder = std::string(cache_folder ? cache_folder : "").substr(0, 511);
    g_autocompile.capture_path = std::string(capture_path ? capture_path : "").substr(0, 511);
    if (!g_autocompile.cache_folder.empty())
        autocompile_sweep_work_files(g_autocompile.cache_folder);
}

int autocompile_configured() { return g_autocompile.argv.empty() ? 0 : 1; }

int autocompile_toolchain_on_path(const char* path_list)
{
    if (!path_list || !path_list[0])
        return 0;
    const std::string list = path_list;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const size_t length = end - start;
        if (length >= 1 && length <= 479) {
            for (const char* name : {"gcc", "cc", "clang"}) {
                const std::string candidate = list.substr(start, length) + "/" + name;
                const int fd = open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    close(fd);
                    return 1;
                }
            }
        }
        start = end + 1;
    }
    return 0;
}

int autocompile_toolchain_available()
{
    static int s_available = -1;
    if (s_available < 0)
        s_available = autocompile_toolchain_on_path(std::getenv("PATH"));
    return s_available;
}

void autocompile_reset()
{
    autocompile_shutdown();
    AutocompileState& a = g_autocompile;
    std::lock_guard<std::mutex> hold(a.section);
    a.command.clear();
    a.argv.clear();
    a.folder.clear();
    a.cache_folder.clear();
    a.capture_path.clear();
    a.degraded[0] = 0;
    a.section_ready = false;
    a.run_state.store(AUTOCOMPILE_IDLE);
    a.child = PlatformChild{};
    a.tail_len = a.head_len = a.line_len = 0;
    a.failure_said.clear();
    a.notice.clear();
    a.line_overflow = false;
    a.exit_code.store(-1);
    a.runs = a.fails = a.consecutive_fails = a.cleans = 0;
    a.retry_not_before_ms = 0;
    a.shard_ok = a.shard_fail = a.shard_skipped = 0;
    a.result_seen = 0;
    a.publish_drops = a.parse_fails = a.load_fails = 0;
    a.reported = false;
    a.waiting = {};
    a.ready = {};
    a.preparing = a.commit_active = 0;
    publish_reset_run_locked();
    a.rescans = a.shard_fail_total = 0;
}
