// Fake toolchain packs and a cleared host environment for the code-generation host's tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "overlays/codegen_host_python.h"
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
    }
    ~HostEnv()
    {
        g_project_root[0] = '\0';
        g_cli_toolchain_bin[0] = '\0';
        g_tc_child_env.entries.clear();
    }
};
