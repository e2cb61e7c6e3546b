// Fake toolchain packs and a cleared host environment for the code-generation host's tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "execution/game_text.h"
#include "overlays/codegen_host_python.h"
#include "overlays/codegen_host_setup.h"
#include "overlays/codegen_host_state.h"
#include "overlays/codegen_host_toolchain.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// A stub compiler that answers --version and "links" by writing the file after -o.
inline const char kStubCompiler[] = "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\n"
                                    "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && { : > \"$2\"; exit 0; }; shift; done\n"
                                    "exit 1\n";
// A stub compiler that answers --version and fails every compile.
inline const char kFailingCompiler[] = "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\nexit 1\n";

inline void make_file(const std::string& path, const std::string& text = "#!/bin/sh\nexit 0\n")
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test_write_file(path, text);
    chmod(path.c_str(), 0755);
}

// A pack folder: bin/cmake and, when asked, python/bin/python3, a compiler and a version file.
inline std::string make_pack(const std::string& root, bool with_python, const char* compiler = nullptr,
                             const char* version = nullptr)
{
    make_file(root + "/bin/cmake");
    if (with_python)
        make_file(root + "/python/bin/python3");
    if (compiler)
        make_file(root + "/bin/c++", compiler);
    if (version)
        test_write_file(root + "/dorvik-toolchain.json", std::string("{\"version\": \"") + version + "\"}");
    return root;
}

// Every place the host looks for a Python or a pack, cleared for one test, with the shared cache and the
// older cache inside the test's folder.
struct HostEnv {
    ScopedEnv env;
    explicit HostEnv(const TempDir& tmp)
    {
        for (const char* name :
             {"DORVIK_PYTHON", "PYTHON", "DORVIK_TOOLCHAIN_DIR", "KIVREL_TOOLCHAIN_DIR", "TOOLCHAIN_DIR",
              "ZUK_TOOLCHAIN_DIR", "DORVIK_TOOLCHAIN_MIN_VERSION", "CMAKE", "CMAKE_PREFIX_PATH"})
            env.set(name, nullptr);
        env.set("XDG_CACHE_HOME", (tmp.path() + "/cache").c_str());
        env.set("XDG_DATA_HOME", (tmp.path() + "/data").c_str());
        g_project_root[0] = '\0';
        g_cli_toolchain_bin[0] = '\0';
        g_toolchain_bin[0] = '\0';
        g_cmake[0] = '\0';
        g_python[0] = '\0';
        g_tc_repair_note[0] = '\0';
        g_tc_child_env.entries.clear();
        reset_setup_state();
    }
    ~HostEnv()
    {
        g_project_root[0] = '\0';
        g_cli_toolchain_bin[0] = '\0';
        g_tc_child_env.entries.clear();
        reset_setup_state();
    }
    // The set-up state the wizard and apply leave, which lives until the process ends.
    static void reset_setup_state()
    {
        g_cfg = nullptr;
        g_ready = 0;
        g_relaunch_is_helper = 0;
        g_exe_path[0] = g_cli_path[0] = g_game_toml[0] = g_build_dir[0] = g_helper_path[0] = '\0';
        g_wizard_bios[0] = '\0';
        g_wizard_bios_explicit = 0;
        g_wizard_disc_count = 0;
        g_loop_breaker_note[0] = '\0';
        g_num_discs = 0;
    }
};

// A project tree for the game's own descriptor (kCodegenConfig) in the test's folder: game.toml, the real code generator linked in as kivrel/, and a
// system temporary folder of its own outside it (a root under the temporary folder is refused). The root
// variable names it, bytecode stays out of the source tree, and the current folder is "cwd" beside it.
struct ProjectTree {
    std::string root;
    std::string cwd;
    ScopedEnv env;
    std::filesystem::path saved_cwd;
    ProjectTree(const TempDir& tmp, const std::string& name = "project", const std::string& toml = "[game]\n")
        : root(tmp.file(name)), cwd(tmp.file("cwd")), saved_cwd(std::filesystem::current_path())
    {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(cwd);
        std::filesystem::create_directories(tmp.file("systmp"));
        test_write_file(root + "/game.toml", toml);
        std::filesystem::create_directory_symlink(KV_SOURCE_DIR "/kivrel", root + "/kivrel");
        env.set("KELVARION_PROJECT_ROOT", root.c_str());
        env.set("KELVARION_BUILD_DIR", nullptr);
        env.set("KELVARION_FORCE_SETUP", nullptr);
        env.set("TMPDIR", tmp.file("systmp").c_str());
        env.set("PYTHONDONTWRITEBYTECODE", "1");
        std::filesystem::current_path(cwd);
    }
    ~ProjectTree() { std::filesystem::current_path(saved_cwd); }
    std::string file(const std::string& name) const { return root + "/" + name; }
};

// A stand-in for Python: a script that appends its arguments, NUL-separated and ended by a line feed, to
// `log`, and then runs `then` (sh text).
inline std::string make_recording_python(const std::string& path, const std::string& log, const std::string& then = "")
{
    make_file(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + log + "'\necho >> '" + log + "'\n" + then + "\nexit 0\n");
    return path;
}

// The runs a recording script logged: each its arguments.
inline std::vector<std::vector<std::string>> recorded_runs(const std::string& log)
{
    std::vector<std::vector<std::string>> runs;
    const std::string text = test_read_file(log);
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\0') {
            args.push_back(arg);
            arg.clear();
        } else if (text[i] == '\n' && arg.empty()) {
            runs.push_back(args);
            args.clear();
        } else {
            arg += text[i];
        }
    }
    return runs;
}

// What a job reported: each fraction with its text ("(none)" for none).
struct ProgressLog {
    using Report = std::pair<float, std::string>;
    std::vector<Report> reports;
    static void record(void* context, float fraction, const char* text)
    {
        static_cast<ProgressLog*>(context)->reports.emplace_back(fraction, text ? text : "(none)");
    }
};
