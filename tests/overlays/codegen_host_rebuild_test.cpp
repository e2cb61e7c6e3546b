// The deferred rebuild script, written for the host's state and run under sh with a stand-in generator
// that records its arguments, a stand-in game process and stand-in built programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "overlays/codegen_host_fixture.h"
#include "overlays/codegen_host_rebuild.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// Declared with C linkage, the name means the C library's own environ even inside this namespace.
extern "C" char** environ;

// The list ends with a null pointer, not with a count. run() passes this copy on with one entry
// added, so the script sees the PATH of the test process.
std::vector<std::string> this_environment()
{
    std::vector<std::string> envp;
    for (char** e = environ; *e; e++)
        envp.push_back(*e);
    return envp;
}

// A project at `root` with the host's state pointing at it; the stand-in Python logs every run and, for
// "rebuild", builds the programs `builds` names in the build folder; each program logs its arguments and
// its current folder.
struct RebuildProject {
    // root comes first because members are initialised in the order of their declaration and build
    // is made from it. Both logs lie beside the project, not in it, so their paths stay plain even
    // when the project's folder name is full of shell syntax.
    std::string root, build, log, started;
    RebuildProject(const TempDir& tmp, const std::string& root_name, bool with_marker = true)
        : root(tmp.file(root_name)), build(root + "/build-release"), log(tmp.file("python.log")),
          started(tmp.file("started.log"))
    {
        fs::create_directories(build);
        fs::create_directories(root + "/generated");
        if (with_marker)
            test_write_file(root + "/generated/SCES_904.18_dispatch.c", "");
        // The shell's printf repeats its format for each argument, so the path, the arguments and
        // the current folder are each ended by a zero byte, and echo then ends the run with a line
        // feed. Fields may thus hold blanks and line feeds.
        const std::string program =
            "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" \"$(pwd)\" >> '" + started + "'\necho >> '" + started + "'\n";
        make_file(build + "/Kelvarion", program);
        make_file(build + "/Game2", program);
        make_recording_python(tmp.file("python"), log,
                              // An ended game may stay a zombie until the test reaps it.
                              "[ \"$2\" = rebuild ] && [ -n \"$KV_TEST_GAME_PID\" ] && "
                              "[ -r \"/proc/$KV_TEST_GAME_PID/stat\" ] && ! grep -q ') Z ' "
                              "\"/proc/$KV_TEST_GAME_PID/stat\" && cat \"/proc/$KV_TEST_GAME_PID/stat\" >> '" +
                                  log + "' && echo 'game still running' >> '" + log + "'\necho \"PATH=$PATH\" >> '" +
                                  log + ".path'");
        // host_rebuild_script_text() is given just the mode, the disc and the process id; the
        // paths and names come from these globals. A project must therefore be set up before
        // run(), and a later change to a global shows in the next script.
        g_cfg = &kCodegenConfig;
        g_ready = 1;
        std::snprintf(g_python, sizeof g_python, "%s", tmp.file("python").c_str());
        std::snprintf(g_cli_path, sizeof g_cli_path, "%s/kivrel/kivrel_cli.py", root.c_str());
        std::snprintf(g_project_root, sizeof g_project_root, "%s", root.c_str());
        std::snprintf(g_game_toml, sizeof g_game_toml, "%s/game.toml", root.c_str());
        std::snprintf(g_build_dir, sizeof g_build_dir, "%s", build.c_str());
        std::snprintf(g_cmake_target, sizeof g_cmake_target, "psx-runtime");
        std::snprintf(g_exe_basename, sizeof g_exe_basename, "Kelvarion");
        std::snprintf(g_exe_path, sizeof g_exe_path, "%s/Kelvarion", build.c_str());
        std::snprintf(g_display, sizeof g_display, "Kelvane");
        g_toolchain_bin[0] = '\0';
    }

    // Writes the script waiting for `game_pid` and runs it under sh to its end: its exit code and output.
    int run(long game_pid, std::string* output, int pgo = 0, const char* disc = nullptr, PlatformChild* game = nullptr)
    {
        const std::string script_path = build + "/trenlo_deferred_rebuild.sh";
        test_write_file(script_path, host_rebuild_script_text(pgo, disc, game_pid));
        std::vector<std::string> envp = this_environment();
        envp.push_back("KV_TEST_GAME_PID=" + std::to_string(game_pid));
        PlatformChild child;
        std::string error;
        EXPECT_TRUE(platform_spawn_child("/bin/sh", {"sh", script_path}, envp, build, true, &child, &error)) << error;
        if (game) {
            // Once the script says it waits, the game ends (and is reaped, so its id is gone).
            std::string seen;
            char block[512];
            // The awaited text can be split between two reads, so the search covers all that has
            // been read so far. An end of output or a read error also leaves the loop.
            while (seen.find("Waiting for Kelvane to exit...") == std::string::npos) {
                const ssize_t n = read(child.out_fd, block, sizeof block);
                if (n <= 0)
                    break;
                seen.append(block, static_cast<size_t>(n));
            }
            EXPECT_FALSE(fs::exists(log)) << "nothing ran while the game was running";
            platform_child_kill_group(*game);
            platform_child_wait(game, 30000);
            platform_child_close(game);
            *output = seen;
        }
        // Without a game the script's words are added to what *output already holds, so a caller
        // who runs twice clears the string in between. The output is read while waiting, as a full
        // pipe would otherwise stall the script.
        std::string rest;
        const int code = platform_child_wait_draining(&child, 60000, &rest);
        platform_child_close(&child);
        *output += rest;
        return code;
    }
};

// The id of a process that has ended and been reaped.
long ended_pid()
{
    // The child is waited for before its id is handed out, so the script finds no game to wait
    // for. The id is copied before the close.
    PlatformChild child;
    EXPECT_TRUE(platform_spawn_child("/bin/true", {"true"}, {}, "", true, &child));
    platform_child_wait(&child, 30000);
    const long pid = child.pid;
    platform_child_close(&child);
    return pid;
}

// The list is for a run without PGO and is compared whole, so a new, missing or moved argument
// fails the tests that use it.
std::vector<std::string> rebuild_args(const RebuildProject& p, const std::string& root)
{
    return {root + "/kivrel/kivrel_cli.py",
            "rebuild",
            "--project-root",
            root,
            "--config",
            root + "/game.toml",
            "--build-dir",
            p.build,
            "--target",
            "psx-runtime",
            "--exe-basename",
            "Kelvarion",
            "--no-pgo",
            "--prune-after",
            "build-intermediates"};
}

TEST(CodegenHostRebuild, TheScriptWaitsForTheGameThenRebuildsAndStartsTheProgram)
{
    TempDir tmp;
    HostEnv host(tmp);
    RebuildProject p(tmp, "project");
    PlatformChild game;
    ASSERT_TRUE(platform_spawn_child("/bin/sleep", {"sleep", "60"}, {}, "", true, &game));
    std::string output;
    const long pid = game.pid;
    ASSERT_EQ(p.run(pid, &output, 0, nullptr, &game), 0) << output;
    const std::string log = test_read_file(p.log);
    EXPECT_EQ(log.find("game still running"), std::string::npos) << "the rebuild ran after the game had ended\n" << log;
    const auto runs = recorded_runs(p.log);
    ASSERT_EQ(runs.size(), 2u) << log;
    EXPECT_EQ(runs[0], (std::vector<std::string>{p.root + "/kivrel/kivrel_cli.py", "ensure-toolchain", "--project-root",
                                                 p.root}));
    EXPECT_EQ(runs[1], rebuild_args(p, p.root));
    const auto started = recorded_runs(p.started);
    ASSERT_EQ(started.size(), 1u) << output;
    // The last field is the folder the program ran in. run() starts the script in the build
    // folder, so the script has to change to the project root before it starts the program.
    EXPECT_EQ(started[0], (std::vector<std::string>{p.build + "/Kelvarion", "--launcher", p.root}));
}

TEST(CodegenHostRebuild, ARootOfShellSyntaxReachesTheGeneratorAsItIs)
{
    TempDir tmp;
    HostEnv host(tmp);
    // The quote would end a single-quoted word, both touch forms would run as commands, the
    // percent sign would matter in a printf format, and the line feed would split a line of the
    // script.
    const std::string name = "it's $(touch x) `touch y` 100% a b\nline";
    RebuildProject p(tmp, name);
    std::string output;
    ASSERT_EQ(p.run(ended_pid(), &output), 0) << output;
    const auto runs = recorded_runs(p.log);
    ASSERT_EQ(runs.size(), 2u) << output;
    EXPECT_EQ(runs[0][3], p.root);
    EXPECT_EQ(runs[1], rebuild_args(p, p.root));
    const auto started = recorded_runs(p.started);
    ASSERT_EQ(started.size(), 1u) << output;
    EXPECT_EQ(started[0].back(), p.root) << "started in the project root";
    for (const std::string& folder : {tmp.path(), p.root, p.build})
        for (const char* planted : {"x", "y"})
            EXPECT_FALSE(fs::exists(folder + "/" + planted)) << folder << " " << planted;
}

TEST(CodegenHostRebuild, TheScriptStopsWithoutTheMarkerOrAProgram)
{
    TempDir tmp;
    HostEnv host(tmp);
    RebuildProject p(tmp, "project", false);
    std::string output;
    EXPECT_EQ(p.run(ended_pid(), &output), 1);
    EXPECT_NE(output.find("Build finished but the generated game code is missing:"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(p.started));

    // With the marker there and the program gone, the script gets past the check that stopped it
    // before and ends at the one for the program.
    test_write_file(p.root + "/generated/SCES_904.18_dispatch.c", "");
    fs::remove(p.build + "/Kelvarion");
    output.clear();
    EXPECT_EQ(p.run(ended_pid(), &output), 1);
    EXPECT_NE(output.find("Build finished but the game executable is missing:"), std::string::npos) << output;

    // A failed toolchain check stops before the rebuild. What the generator said is kept in the log
    // beside the script, with every line the script said.
    make_recording_python(g_python, p.log, "echo 'no cmake on PATH'; exit 1");
    fs::remove(p.log);
    output.clear();
    EXPECT_EQ(p.run(ended_pid(), &output), 1);
    EXPECT_NE(output.find("Toolchain missing."), std::string::npos) << output;
    EXPECT_EQ(recorded_runs(p.log).size(), 1u);
    const std::string kept = test_read_file(p.build + "/trenlo_deferred_rebuild.log");
    // rfind at position 0 asks whether the text starts with these lines. Two earlier runs used the
    // same build folder, so a log that was added to instead of started anew would fail here.
    EXPECT_EQ(
        kept.rfind("Waiting for Kelvane to exit...\nEnsuring toolchain...\nno cmake on PATH\n\nToolchain missing.", 0),
        0u)
        << kept;
}

TEST(CodegenHostRebuild, PathChangesOnlyWithAToolchainBinFolder)
{
    TempDir tmp;
    HostEnv host(tmp);
    RebuildProject p(tmp, "project");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string output;
    ASSERT_EQ(p.run(ended_pid(), &output), 0) << output;
    EXPECT_NE(test_read_file(p.log + ".path").find("PATH=" + path + "\n"), std::string::npos) << "PATH unchanged";

    fs::remove(p.log + ".path");
    // The folder is not created: the script puts the name in PATH as it stands. It must come
    // first, so that the pack's tools are found before the machine's.
    std::snprintf(g_toolchain_bin, sizeof g_toolchain_bin, "%s", tmp.file("pack/bin").c_str());
    ASSERT_EQ(p.run(ended_pid(), &output), 0) << output;
    EXPECT_NE(test_read_file(p.log + ".path").find("PATH=" + tmp.file("pack/bin") + ":" + path + "\n"),
              std::string::npos);
}

TEST(CodegenHostRebuild, ThePublishedNameMustBeAPlainFileName)
{
    TempDir tmp;
    HostEnv host(tmp);
    RebuildProject p(tmp, "project");
    const std::string name_file = p.build + "/kivrel_exe_name-psx-runtime.txt";
    // The file takes the place of g_exe_basename, which still says Kelvarion. The carriage return
    // is dropped and the second line has no effect, so Game2 is started.
    test_write_file(name_file, "Game2\r\nignored\n");
    std::string output;
    ASSERT_EQ(p.run(ended_pid(), &output), 0) << output;
    auto started = recorded_runs(p.started);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][0], p.build + "/Game2");

    const long gone = ended_pid();
    // Kelvarion is still in the build folder, but a refused name does not fall back to it: the
    // script ends with 1 and starts nothing. The cases are a name with a folder part, the two dot
    // folders, a blank, a semicolon and an empty line.
    for (const char* refused : {"../evil", "..", ".", "a b", "x;y", ""}) {
        fs::remove(p.started);
        test_write_file(name_file, std::string(refused) + "\n");
        output.clear();
        EXPECT_EQ(p.run(gone, &output), 1) << refused;
        EXPECT_NE(output.find("names no program that can be started"), std::string::npos) << refused << output;
        EXPECT_FALSE(fs::exists(p.started)) << refused;
    }
}

TEST(CodegenHostRebuild, PgoTrainsOnTheDiscAndNeedsOne)
{
    TempDir tmp;
    HostEnv host(tmp);
    RebuildProject p(tmp, "project");
    std::string output;
    ASSERT_EQ(p.run(ended_pid(), &output, 1, "/discs/my game.cue"), 0) << output;
    const auto runs = recorded_runs(p.log);
    ASSERT_EQ(runs.size(), 2u);
    // PGO replaces "--no-pgo" with these arguments at the end of the list. The disc's path has a
    // blank and must still arrive as one argument.
    EXPECT_EQ(std::vector<std::string>(runs[1].end() - 4, runs[1].end()),
              (std::vector<std::string>{"--disc", "/discs/my game.cue", "--force-pgo", "--pgo-video"}));

    // Without a disc the job fails before any toolchain work and writes no script.
    fs::remove(p.build + "/trenlo_deferred_rebuild.sh");
    host.env.set("TOOLCHAIN_DIR", nullptr);
    char out[512] = "", message[256] = "";
    EXPECT_EQ(host_pgo_optimize("", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "Select a playable disc image before optimizing FMV.");
    EXPECT_STREQ(g_toolchain_bin, "");
    EXPECT_TRUE(g_tc_child_env.entries.empty()) << "no toolchain was activated";
    EXPECT_FALSE(fs::exists(p.build + "/trenlo_deferred_rebuild.sh"));
    EXPECT_EQ(g_relaunch_is_helper, 0);

    // Without generated sources, before the disc is looked at.
    fs::remove(p.root + "/generated/SCES_904.18_dispatch.c");
    EXPECT_EQ(host_pgo_optimize("/discs/my game.cue", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "Generated game C is missing \u2014 finish Generate & rebuild in the setup wizard first.");
    // The sources are still missing and no disc is given, yet the missing build folder is what
    // gets reported.
    g_build_dir[0] = '\0';
    EXPECT_EQ(host_rebuild_game("", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "CMake build environment is not available.");
}

TEST(CodegenHostRebuild, QuotingKeepsEveryByte)
{
    EXPECT_EQ(host_sh_quote("plain"), "'plain'");
    // Nothing can be escaped between single quotes, so a quote is written by closing the quoted
    // part, adding a quote behind a backslash and opening a new quoted part. The shell joins the
    // three pieces into one word again.
    EXPECT_EQ(host_sh_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(host_sh_quote(""), "''");
    EXPECT_EQ(host_sh_quote(nullptr), "''");
    EXPECT_EQ(host_sh_quote("$(x) `y` \\ \"z\"\n"), "'$(x) `y` \\ \"z\"\n'");
}

}  // namespace KV_TEST_FILE
