// The overlay worker's run: where captures go, the loader's start, the compile command and its tier.
#include "startup/overlay_worker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "core/env.h"
#include "overlays/autocompile.h"
#include "overlays/code_provider.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_capture_file.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_loader.h"
#include "platform/launch_timing.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

constexpr char kCaptureFile[] = "overlay_captures.json";
constexpr int kEnvSearchFolders = 8;  // the executable's folder and its parents

// Never destroyed: a run that ends while the worker runs (a signal or a lost display during the disc
// prompt) must not meet a joinable thread in a destructor, which would abort it.
std::thread* s_worker = nullptr;
std::exception_ptr s_worker_error;

// The folder of the cache and the default capture file.
const fs::path& kept_folder(const OverlayWorkerSettings& s) { return s.kept_dir.empty() ? s.exe_dir : s.kept_dir; }

// An environment value; an empty one counts as unset.
std::string env_text(const char* name)
{
    const char* value = psx_env_value(name);
    return value ? value : "";
}

// Set with a first character other than "0".
bool env_switch(const char* name)
{
    const std::string value = env_text(name);
    return !value.empty() && value[0] != '0';
}

std::string trim(const std::string& text)
{
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The two capture keys of an environment file, and the folder their relative values are taken from.
struct CaptureKeys {
    std::string captures, root;
    fs::path base;
    bool found = false;
};

// Reads an environment file; one that does not open gives nothing.
void read_env_file(const fs::path& file, CaptureKeys& keys)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const OverlayEnvKeys found = overlay_env_file_parse(text);
    if (!found.found)
        return;
    keys.captures = found.captures;
    keys.root = found.root;
    keys.found = true;
    keys.base = file.parent_path();
}

// The project's environment files, then those of the executable's folder and its parents; the first
// file that gives a capture key ends the search.
CaptureKeys search_env_files(const fs::path& project_root, const fs::path& exe_dir)
{
    std::vector<fs::path> candidates;
    if (!project_root.empty()) {
        candidates.push_back(project_root / ".kivrel.env");
        candidates.push_back(project_root / ".env");
    }
    fs::path folder = exe_dir;
    for (int i = 0; i < kEnvSearchFolders && !folder.empty(); i++) {
        candidates.push_back(folder / ".kivrel.env");
        const fs::path parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = parent;
    }
    CaptureKeys keys;
    for (const fs::path& file : candidates) {
        read_env_file(file, keys);
        if (keys.found)
            break;
    }
    return keys;
}

fs::path resolve(const fs::path& base, const std::string& value)
{
    const fs::path path(value);
    return path.is_absolute() ? path : base / path;
}

fs::path choose_capture_file(const OverlayWorkerSettings& s)
{
    CaptureKeys keys;
    keys.captures = env_text("PSX_OVERLAY_CAPTURES");
    keys.root = env_text("PSX_OVERLAY_CAPTURE_ROOT");
    keys.base = s.project_root;
    if (keys.captures.empty() && keys.root.empty())
        keys = search_env_files(s.project_root, s.exe_dir);
    const fs::path fallback = kept_folder(s) / kCaptureFile;
    fs::path capture = fallback;
    if (!keys.captures.empty())
        capture = resolve(keys.base, keys.captures);
    else if (!keys.root.empty())
        capture = resolve(keys.base, keys.root) / s.game_id / kCaptureFile;
    std::error_code ec;
    const fs::path folder = capture.parent_path();
    if (!folder.empty())
        fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "kivrel: cannot create overlay capture store %s: %s\n", folder.c_str(),
                     ec.message().c_str());
        return fallback;
    }
    return capture.lexically_normal();
}

void configure_history(const OverlayWorkerSettings& s)
{
    std::string folder;
    if (s.capture_history && !s.capture_persist_dir.empty()) {
        const fs::path path = resolve(s.project_root, s.capture_persist_dir);
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec)
            std::fprintf(stderr, "kivrel: cannot create overlay capture history %s: %s\n", path.c_str(),
                         ec.message().c_str());
        else
            folder = path.string();
    }
    overlay_capture_configure_history(s.capture_history ? 1 : 0, folder.empty() ? nullptr : folder.c_str(),
                                      s.game_id.c_str());
}

bool python_on_path()
{
    const std::string path = env_text("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty() && access((folder + "/python3").c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The first line of compiler.txt without trailing spaces and line ends (a tab stays, so a line ending in
// one names no file); empty unless it names an existing entry. `named` gets the line either way.
std::string staged_compiler(const fs::path& toolchain, std::string* named)
{
    std::ifstream in(toolchain / "compiler.txt", std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return "";
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    *named = line;
    std::error_code ec;
    if (line.empty() || !fs::exists(fs::path(line), ec))
        return "";
    return line;
}

// A C++ compiler on PATH, for a toolchain whose compiler.txt names one this machine does not have.
std::string path_compiler()
{
    for (const char* name : {"c++", "g++", "clang++"})
        if (std::string found = platform_find_program(name); !found.empty())
            return found;
    return "";
}

// The digest of the capture file at `path` when it holds a record; 0 when it is missing or empty.
u64 capture_with_records(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("\"schema\"") == std::string::npos)
        return 0;
    return overlay_capture_digest(text.data(), text.size());
}

// The compile command: a shell line from game.toml or the environment, or the staged compile script run
// from an argument vector.
struct CompileCommand {
    std::string shell;
    std::vector<std::string> argv;
    bool any() const { return !shell.empty() || !argv.empty(); }
};

std::vector<std::string> staged_argv(const fs::path& toolchain, const OverlayWorkerSettings& s, const std::string& gcc)
{
    char config[16];
    std::snprintf(config, sizeof config, "%08x", static_cast<unsigned>(s.config_hash));
    std::vector<std::string> argv = {"python3",     (toolchain / "compile_overlays.py").string(),
                                     "--game",      s.game_id,
                                     "--config",    config,
                                     "--toolchain", toolchain.string()};
    if (!gcc.empty()) {
        argv.push_back("--gcc");
        argv.push_back(gcc);
    }
    return argv;
}

void run_worker(const OverlayWorkerSettings& s)
{
    KivrelV4::HostLaunchTimingScope timing(KivrelV4::HOST_LAUNCH_OVERLAY_WORKER, "overlay", "overlay_worker");
    const fs::path cache = kept_folder(s) / "cache";
    const fs::path toolchain = s.exe_dir / "overlay_toolchain";

    fs::path capture = choose_capture_file(s);
    if (!overlay_capture_set_path(capture.c_str())) {
        capture = kept_folder(s) / kCaptureFile;
        if (!overlay_capture_set_path(capture.c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("kivrel: additive overlay capture store = %s (+ .d history)\n", capture.c_str());
    configure_history(s);

    overlay_loader_init(cache.c_str(), s.game_id.c_str(), s.config_hash);
    for (u32 address : s.native_block)
        overlay_loader_native_block_add(address);
    if (!s.native_block.empty())
        std::printf("kivrel: overlay native blocklist seeded with %zu entr%s\n", s.native_block.size(),
                    s.native_block.size() == 1 ? "y" : "ies");
    overlay_autocapture_set_enabled(0);

    std::error_code ec;
    const bool script = fs::is_regular_file(toolchain / "compile_overlays.py", ec);
    const bool python = python_on_path();
    const bool staged = python && script &&
                        (env_switch("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN") ||
                         autocompile_check_toolchain_hash((toolchain / "include").c_str(),
                                                          static_cast<u32>(overlay_loader_codegen_hash())));
    // The modules are C++: the staged script builds with compiler.txt's compiler when this machine has it,
    // else with one from PATH. What the search found is said once, with what it will use.
    std::string named;
    std::string gcc = staged_compiler(toolchain, &named);
    const bool named_missing = gcc.empty() && !named.empty();
    if (staged && gcc.empty())
        gcc = path_compiler();
    const bool no_compiler = staged && gcc.empty();
    const bool gcc_available =
        (staged && !gcc.empty()) || (s.has_compile_cmd && (autocompile_toolchain_available() || !gcc.empty()));
    auto say_no_compiler = [&] {
        std::printf("kivrel: overlay autocompile off: no C++ compiler to build overlays with (%s, and none of c++, "
                    "g++ or clang++ is on PATH) (overlay gaps -> interpreter)\n",
                    named_missing ? ("compiler.txt names " + named + ", which does not exist").c_str()
                                  : "compiler.txt names none");
    };
    const int tier = overlay_backend_resolve(s.backend.empty() ? nullptr : s.backend.c_str(), gcc_available ? 1 : 0);

    CompileCommand command;
    if (tier == OVERLAY_BACKEND_TCC) {
        // The staged script builds with a C++ compiler only, so the tcc tier has no staged command.
        if (s.has_compile_cmd_tcc)
            command.shell = s.compile_cmd_tcc;
        else if (script && !python && !s.has_compile_cmd)
            std::printf("kivrel: overlay autocompile off: python3 is not on PATH, and the compile script %s runs "
                        "under it (overlay gaps -> interpreter)\n",
                        (toolchain / "compile_overlays.py").c_str());
        else if (no_compiler && !s.has_compile_cmd)
            say_no_compiler();
        else
            std::printf("kivrel: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        toolchain.c_str());
    } else if (s.has_compile_cmd) {
        command.shell = s.compile_cmd;
    } else if (no_compiler) {
        say_no_compiler();
    } else if (staged) {
        command.argv = staged_argv(toolchain, s, gcc);
        if (named_missing)
            std::printf("kivrel: overlay toolchain's compiler.txt names %s, which does not exist; %s from PATH "
                        "builds the overlays instead\n",
                        named.c_str(), gcc.c_str());
        std::printf("kivrel: gcc tier using bundled toolchain (%s) with %s\n", toolchain.c_str(), gcc.c_str());
    }
    const std::string override_cmd = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD");
    if (!override_cmd.empty()) {
        command = CompileCommand{override_cmd, {}};
        std::printf("kivrel: overlay autocompile command overridden by environment\n");
    }

    if (env_switch("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        std::printf("kivrel: overlay autocompile disabled by environment\n");
    } else if (command.any()) {
        autocompile_set_cache_paths(cache.c_str(), capture.c_str());
        std::string folder = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD");
        if (folder.empty())
            folder = s.project_root.string();
        if (!command.shell.empty())
            autocompile_configure(command.shell.c_str(), folder.c_str());
        else
            autocompile_configure_argv(command.argv, folder.c_str());
        overlay_autocapture_set_enabled(1);
        std::printf("kivrel: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(tier),
                    cache.c_str(), capture.c_str());
        // The capture an earlier session left: what of it no compile built yet is built in this one.
        if (const u64 digest = capture_with_records(capture))
            overlay_autocapture_offer(digest);
    }
    code_provider_init(s.backend.empty() ? nullptr : s.backend.c_str(), gcc_available ? 1 : 0);
    std::fflush(stdout);
    timing.entry.ok = 1;
}

}  // namespace

OverlayEnvKeys overlay_env_file_parse(const std::string& text)
{
    OverlayEnvKeys keys;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (key == "PSX_OVERLAY_CAPTURES")
            keys.captures = value;
        else if (key == "PSX_OVERLAY_CAPTURE_ROOT")
            keys.root = value;
        else
            continue;
        keys.found = true;
    }
    return keys;
}

void overlay_worker_run(const OverlayWorkerSettings& settings) { run_worker(settings); }

void overlay_worker_start(const OverlayWorkerSettings& settings)
{
    s_worker_error = nullptr;
    s_worker = new std::thread([settings] {
        try {
            run_worker(settings);
        } catch (...) {
            s_worker_error = std::current_exception();
        }
    });
}

bool overlay_worker_join()
{
    if (!s_worker)
        return true;
    KivrelV4::HostLaunchTimingScope timing(KivrelV4::HOST_LAUNCH_OVERLAY_JOIN, "overlay", "overlay_join");
    s_worker->join();
    delete s_worker;
    s_worker = nullptr;
    if (s_worker_error) {
        try {
            std::rethrow_exception(s_worker_error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kivrel: overlay cache init failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "kivrel: overlay cache init failed: unknown error\n");
        }
        s_worker_error = nullptr;
        return false;
    }
    timing.entry.ok = 1;
    return true;
}
