// The set-up wizard's Generate & rebuild on a machine with a system toolchain and no toolchain feed, as
// the host runs it: generate takes the test disc's boot program into generated/, the toolchain step takes
// the system's toolchain, the deferred rebuild script runs the generator's ensure-toolchain and rebuild,
// and the program the build publishes starts and boots the test disc. The system toolchain and the build
// are stand-ins of the test's own on PATH: cmake "builds" by placing this build's program and BIOS image
// in the build folder, with a published program that boots the test disc headless.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "execution/game_text.h"
#include "overlays/codegen_host_install.h"
#include "overlays/codegen_host_python.h"
#include "overlays/codegen_host_rebuild.h"
#include "overlays/codegen_host_setup.h"
#include "overlays/codegen_host_state.h"
#include "overlays/codegen_host_toolchain.h"
#include "platform/host_paths.h"
#include "platform/process.h"
#include "support/exe_side.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

extern "C" char** environ;

// The host's state and the program's folder, put back however the test ends.
struct HostStateReset {
    ~HostStateReset()
    {
        g_cfg = nullptr;
        g_ready = 0;
        g_project_root[0] = g_build_dir[0] = g_python[0] = g_cli_path[0] = '\0';
        g_tc_child_env.entries.clear();
        platform_set_executable_folder_override("");
    }
};

void make_program(const fs::path& path, const std::string& text)
{
    test_write_file(path.string(), text);
    ::chmod(path.c_str(), 0755);
}

TEST(SetupRebuildRun, WithTheSystemToolchainAndNoFeedGenerateAndRebuildFinishAndTheProgramBoots)
{
    TempDir tmp;
    const fs::path root = fs::path(tmp.path()) / "project", build = root / "build-release",
                   tools = fs::path(tmp.path()) / "tools";
    fs::create_directories(root);
    fs::create_directories(tools);
    fs::create_directory_symlink(fs::path(KV_CONTRACT_DIR).parent_path().parent_path() / "kivrel", root / "kivrel");
    test_write_file((root / "game.toml").string(), "[game]\nname = \"Kelvane\"\n");

    std::string python;
    {
        ScopedEnv system_path("PATH", "/usr/bin:/bin");
        python = platform_find_program("python3");
    }
    ASSERT_FALSE(python.empty());
    fs::create_symlink(fs::canonical(python), tools / "python3");
    make_program(tools / "c++", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\n"
                                "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && { : > \"$2\"; exit 0; }; shift; done\n"
                                "exit 1\n");
    // The build: the program (linked, not copied), the image it installs beside it, and a published
    // program that boots the disc headless with what the build placed.
    make_program(
        tools / "cmake",
        "#!/bin/sh\n"
        "case \"$1\" in\n"
        "--version) exit 0 ;;\n"
        "--build)\n"
        "    B=$2\n"
        "    ln -f \"$KV_TEST_PROGRAM\" \"$B/Kelvarion\" 2>/dev/null || cp \"$KV_TEST_PROGRAM\" \"$B/Kelvarion\"\n"
        "    mkdir -p \"$B/bios\" && cp \"$KV_TEST_BIOS\" \"$B/bios/videdozu.bin\"\n"
        "    printf '#!/bin/sh\\nexec \"%s/Kelvarion\" --no-launcher --headless --disc \"%s\"\\n' \"$B\" "
        "\"$KV_TEST_DISC\" > \"$B/Boot\" && chmod 755 \"$B/Boot\"\n"
        "    echo Boot > \"$B/kivrel_exe_name-psx-runtime.txt\"\n"
        "    exit 0 ;;\n"
        "esac\n"
        "while [ $# -gt 0 ]; do [ \"$1\" = -B ] && mkdir -p \"$2\" && : > \"$2/CMakeCache.txt\"; shift; done\n"
        "exit 0\n");
    const std::string packs = tmp.file("packs.toml");
    test_write_file(packs, "");
    ScopedEnv env;
    env.set("PATH", (tools.string() + ":/usr/bin:/bin").c_str());
    for (const char* name :
         {"KIVREL_TOOLCHAIN_FEED_WEB", "KIVREL_TOOLCHAIN_FEED_API", "DORVIK_TOOLCHAIN_DIR", "KIVREL_TOOLCHAIN_DIR",
          "TOOLCHAIN_DIR", "ZUK_TOOLCHAIN_DIR", "DORVIK_PYTHON", "PYTHON", "CXX", "CMAKE"})
        env.set(name, nullptr);
    env.set("KIVREL_TOOLCHAIN_PACKS", packs.c_str());
    env.set("XDG_CACHE_HOME", tmp.file("cache").c_str());
    env.set("XDG_DATA_HOME", tmp.file("data").c_str());
    env.set("HOME", tmp.path().c_str());
    // The project lies in the test's folder, which the host would take for an unpacked download's.
    fs::create_directories(tmp.file("systmp"));
    env.set("TMPDIR", tmp.file("systmp").c_str());
    env.set("KV_TEST_PROGRAM", KV_PROGRAM_PATH);
    env.set("KV_TEST_BIOS", KV_BUNDLED_BIOS);
    env.set("KV_TEST_DISC", KV_TEST_DISC_CUE);
    env.set("SDL_VIDEODRIVER", "offscreen");
    env.set("SDL_AUDIODRIVER", "dummy");

    // The wizard's choices are kept beside the program and in the current folder too: both the test's own.
    fs::create_directories(tmp.file("exe"));
    fs::create_directories(tmp.file("cwd"));
    HostStateReset reset;
    platform_set_executable_folder_override(tmp.file("exe"));
    ScopedCwd cwd(tmp.file("cwd"));

    // The host's state as apply leaves it for this project.
    g_cfg = &kCodegenConfig;
    g_ready = 1;
    g_python[0] = '\0';
    g_toolchain_bin[0] = g_cli_toolchain_bin[0] = '\0';
    g_tc_child_env.entries.clear();
    std::snprintf(g_cli_path, sizeof g_cli_path, "%s/kivrel/kivrel_cli.py", root.c_str());
    std::snprintf(g_project_root, sizeof g_project_root, "%s", root.c_str());
    std::snprintf(g_game_toml, sizeof g_game_toml, "%s/game.toml", root.c_str());
    std::snprintf(g_build_dir, sizeof g_build_dir, "%s", build.c_str());
    std::snprintf(g_cmake_target, sizeof g_cmake_target, "psx-runtime");
    std::snprintf(g_exe_basename, sizeof g_exe_basename, "Kelvarion");
    std::snprintf(g_exe_path, sizeof g_exe_path, "%s/Kelvarion", build.c_str());
    std::snprintf(g_display, sizeof g_display, "Kelvane");

    char output[1100] = {}, message[1024] = {};
    ASSERT_EQ(host_prepare_generate(KV_TEST_DISC_CUE, output, sizeof output, message, sizeof message, nullptr, nullptr),
              1)
        << message;
    ASSERT_TRUE(fs::exists(root / "generated" / "SCES_904.18_dispatch.c"));
    EXPECT_FALSE(host_toolchain_pack_offered()) << "no feed, no pins";
    ASSERT_EQ(host_rebuild_game(KV_TEST_DISC_CUE, output, sizeof output, message, sizeof message, nullptr, nullptr), 1)
        << "the toolchain step takes the system's toolchain: " << message;

    // The script, as the relaunch starts it once this process (here: one that has ended) is gone.
    PlatformChild ended;
    ASSERT_TRUE(platform_spawn_child("/bin/true", {"true"}, {}, "", true, &ended));
    platform_child_wait(&ended, 30000);
    platform_child_close(&ended);
    test_write_file(output, host_rebuild_script_text(0, nullptr, ended.pid));
    std::vector<std::string> envp;
    for (char** e = environ; *e; e++)
        envp.push_back(*e);
    PlatformChild script;
    std::string error, said;
    ASSERT_TRUE(platform_spawn_child("/bin/sh", {"sh", output}, envp, build.string(), true, &script, &error)) << error;
    const int code = platform_child_wait_draining(&script, 180000, &said, 1 << 20);
    platform_child_close(&script);
    const std::string log = test_read_file((build / "trenlo_deferred_rebuild.log").string());
    EXPECT_NE(log.find("The toolchain is ready: " + tools.string() + "/cmake and " + tools.string() + "/c++"),
              std::string::npos)
        << log;
    EXPECT_NE(said.find("Starting Kelvane..."), std::string::npos) << said << log;
    EXPECT_TRUE(fs::exists(build / "bios" / "videdozu.bin"));
    // The published program booted the test disc with the rebuilt program and its BIOS image.
    EXPECT_EQ(code, 0) << said;
    EXPECT_NE(said.find("kivrel: the booted program (disc SCES_904.18) matches the compiled text"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Bundled BIOS Missing"), std::string::npos) << said;
}

}  // namespace KV_TEST_FILE
