// The launcher's hand-over: what apply fills in the game-info record for a project tree, and the relaunch
// after hand-off code 3, observed through child runs since it ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_records.h"
#include "overlays/codegen_host.h"
#include "overlays/codegen_host_fixture.h"
#include "overlays/codegen_host_rebuild.h"
#include "overlays/console_hooks.h"
#include "support/child_run.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

std::string s_relaunch_path;

int test_relaunch_path(char* buffer, int size)
{
    if (s_relaunch_path.empty())
        return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", s_relaunch_path.c_str());
    return 1;
}

// Empties the slot and its path when a test ends, also when an ASSERT returns early.
// AnEmptySlotEndsWithTheNoPathText relies on it: its second half installs the slot and expects
// s_relaunch_path to be empty.
struct SlotGuard {
    ~SlotGuard()
    {
        g_codegen_host_relaunch_path = nullptr;
        s_relaunch_path.clear();
    }
};

// Waits for a detached program's record to appear: the event itself, bounded only against a hang.
bool wait_for_file(const std::string& path)
{
    // 12000 polls of 10 ms are 120 seconds, stretched by kSanitizedWaitScale for slower
    // instrumented builds. A record that appears sooner ends the wait at once.
    for (int i = 0; i < 12000 * kSanitizedWaitScale; i++) {
        // Existence is not enough: the shell creates the file when it opens the redirection and
        // writes the arguments first. The line feed comes last, from the script's echo, so its
        // presence means one whole record can be read.
        if (fs::exists(path) && test_read_file(path).find('\n') != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Returns the text and leaves the writing to the caller. A comment sits between the header and the
// array, and each entry has a trailing comma and comment, so the scan has to step over them. A
// count of 2 gives discs/disc1.cue and discs/disc2.cue.
std::string write_discs_toml(int count, const char* header = "[game]")
{
    std::string toml = "title = \"x\"\n" + std::string(header) + "\n# the set\ndiscs = [\n";
    for (int i = 1; i <= count; i++)
        toml += "  \"discs/disc" + std::to_string(i) + ".cue\", # disc " + std::to_string(i) + "\n";
    // The second table's array is a trap: with the header "[ game ]" the expected count is 0, so
    // "nope.cue" must not be picked up from [other].
    return toml + "]\n[other]\ndiscs = [\"nope.cue\"]\n";
}

// Runs apply on a tree with no generated folder and no build folder, so the set-up flags rise and
// the paths come from the descriptor alone. In these tests tmp is declared first and therefore
// destroyed last: ProjectTree restores the current folder while the temporary one still exists.
TEST(CodegenHostApply, FillsTheSetUpFieldsInRebuildMode)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    TrenloLauncherCGameInfo info{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    EXPECT_EQ(info.build_tools_host, 1);
    EXPECT_EQ(info.setup_required, 1) << "the generated sources are missing";
    EXPECT_EQ(info.build_required, 1);
    EXPECT_EQ(info.generate_available, 1);
    EXPECT_STREQ(info.generate_title, "Generate BIOS + game C & rebuild");
    EXPECT_STREQ(info.generate_busy_text, "Generating BIOS + game sources\u2026");
    EXPECT_STREQ(info.generate_done_text, "Sources ready \u2014 building\u2026");
    EXPECT_STREQ(info.generate_button, "Generate & rebuild\u2026");
    // These pointers are the way the launcher reaches the host's jobs. The relaunch tests call
    // persist_setup and rebuild through the record too, so a swapped pointer would start the wrong
    // job there.
    EXPECT_EQ(info.generate, host_prepare_generate);
    EXPECT_EQ(info.rebuild, host_rebuild_game);
    EXPECT_EQ(info.pgo_optimize, host_pgo_optimize);
    EXPECT_EQ(info.persist_setup, host_persist_setup);
    EXPECT_EQ(info.persist_user, nullptr);
    EXPECT_EQ(info.rebuild_after_generate, 1);
    EXPECT_EQ(info.restart_after_build, 1);
    EXPECT_EQ(info.toolchain_available, 1);
    EXPECT_NE(info.toolchain_is_ready, nullptr);
    EXPECT_NE(info.toolchain_ensure, nullptr);
    EXPECT_NE(info.toolchain_update_available, nullptr);
    EXPECT_NE(info.toolchain_repair_note, nullptr);
    EXPECT_EQ(info.discs, nullptr);
    // No build folder exists: the root joined with the descriptor's name, and the rebuild mode stays.
    EXPECT_EQ(std::string(g_build_dir), tree.file("build-release"));
    EXPECT_EQ(std::string(g_exe_path), tree.file("build-release/Kelvarion"));
    EXPECT_EQ(std::string(g_game_toml), tree.file("game.toml"));
    EXPECT_EQ(g_ready, 1);
}

// Start-up reaches apply through the game text's glue, which hands over the game's own descriptor.
TEST(CodegenHostApply, TheGameTextsGlueReachesIt)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    overlays_register_console_hooks();
    TrenloLauncherCGameInfo info{};
    psx_game_codegen_setup_apply(&info);
    EXPECT_EQ(info.build_tools_host, 1);
    EXPECT_EQ(info.generate, host_prepare_generate);
    // Compared by address: the host keeps a pointer to the descriptor, not a copy, so the
    // descriptor has to outlive the host's use of it.
    EXPECT_EQ(g_cfg, &kCodegenConfig);
    EXPECT_EQ(std::string(info.generate_note), kCodegenConfig.rebuild_hint) << "the descriptor's own hint";
}

// Walks the choice of build folder from probe to probe and then to the variable. The resolve
// functions are called again on the same state, so each call has to replace the previous answer
// and not keep it.
TEST(CodegenHostApply, BuildFolderAndProgramName)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    fs::create_directories(tree.file("build"));
    TrenloLauncherCGameInfo info{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    EXPECT_EQ(std::string(g_build_dir), tree.file("build")) << "the first probe that exists";

    // Apply's own steps from here on, on the state it left.
    test_write_file(tree.file("build/kivrel_exe_name-psx-runtime.txt"), "Game2  \r\n");
    // Trailing blanks and the CR LF ending are cut from the name file: "Game2  \r\n" gives
    // build/Game2.
    ASSERT_EQ(codegen_host_resolve_exe_path(&kCodegenConfig), 1);
    EXPECT_EQ(std::string(g_exe_path), tree.file("build/Game2"));
    // Joined as it stands, this name would lead out of the build folder, to the root's own "evil".
    // The resolver still returns 1, because it falls back to the descriptor's name.
    test_write_file(tree.file("build/kivrel_exe_name-psx-runtime.txt"), "../evil\n");
    ASSERT_EQ(codegen_host_resolve_exe_path(&kCodegenConfig), 1);
    EXPECT_EQ(std::string(g_exe_path), tree.file("build/Kelvarion")) << "a path is no program name";

    // build-ci is made and build removed before the next call, so the probe that matched earlier
    // can no longer win.
    fs::create_directories(tree.file("build-ci"));
    fs::remove_all(tree.file("build"));
    ASSERT_EQ(codegen_host_resolve_build_dir(&kCodegenConfig), 1);
    EXPECT_EQ(std::string(g_build_dir), tree.file("build-ci"));
    // The variable goes ahead of the probes, although build-ci exists and "elsewhere" was never
    // created. A folder named this way need not exist yet.
    tree.env.set("KELVARION_BUILD_DIR", tmp.file("elsewhere").c_str());
    ASSERT_EQ(codegen_host_resolve_build_dir(&kCodegenConfig), 1);
    EXPECT_EQ(std::string(g_build_dir), tmp.file("elsewhere"));
    // The path is tidied as text: "out" does not exist, yet "out/../rel" becomes "rel" below the
    // current folder. That folder is tree.cwd and not the project root, which is what tells the
    // two bases apart.
    tree.env.set("KELVARION_BUILD_DIR", "out/../rel");
    ASSERT_EQ(codegen_host_resolve_build_dir(&kCodegenConfig), 1);
    EXPECT_EQ(std::string(g_build_dir), tree.cwd + "/rel") << "a relative folder is taken from the current one";
}

// Feeds the scanner one configuration after another. It returns the number of discs it kept and
// leaves their paths in g_disc_paths.
TEST(CodegenHostApply, TheDiscListOfTheConfiguration)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    // The scan is called without apply here, so the root has to be set by hand: HostEnv emptied
    // it, and relative entries are joined to it.
    std::snprintf(g_project_root, sizeof g_project_root, "%s", tree.root.c_str());
    struct Case {
        const char* rule;
        std::string toml;
        int discs;
    };
    // The last row must stay last: the path checks after the loop read what it left in
    // g_disc_paths. The first row shows the cap, where the ninth entry is dropped and the list is
    // not refused.
    const Case cases[] = {
        {"nine discs give eight", write_discs_toml(9), 8},
        {"two discs give two", write_discs_toml(2), 2},
        {"blanks inside the brackets are no game table", write_discs_toml(3, "[ game ]"), 0},
        {"an empty array on one line ends the scan", "[game]\ndiscs = [] \"a.cue\", \"b.cue\"\n", 0},
        {"a key that only begins with discs", "[game]\ndiscsets = [\"a.cue\", \"b.cue\"]\n", 0},
        {"two on one line, an absolute path kept", "[game]\ndiscs=[\"/abs/one.cue\", \"two.cue\"]\n", 2},
    };
    for (const Case& c : cases) {
        test_write_file(tree.file("game.toml"), c.toml);
        EXPECT_EQ(codegen_host_scan_disc_list(tree.file("game.toml").c_str()), c.discs) << c.rule;
    }
    EXPECT_STREQ(g_disc_paths[0], "/abs/one.cue");
    EXPECT_EQ(std::string(g_disc_paths[1]), tree.file("two.cue")) << "a relative entry is under the root";
}

// Checks both ends of the range through apply: nine entries are cut to eight, and a single disc
// gives no roster at all.
TEST(CodegenHostApply, TheDiscRosterHasTwoToEightDiscs)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp, "project", write_discs_toml(9));
    TrenloLauncherCGameInfo info{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    ASSERT_EQ(info.disc_count, 8);
    ASSERT_NE(info.discs, nullptr);
    EXPECT_EQ(info.persist_setup_discs, host_persist_setup_discs);
    // Numbers count from 1 while the array counts from 0, so discs[0] is disc 1 with
    // discs/disc1.cue. The label stays null, and the paths are already absolute.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(info.discs[i].number, i + 1);
        EXPECT_EQ(info.discs[i].label, nullptr);
        EXPECT_EQ(std::string(info.discs[i].path), tree.file("discs/disc" + std::to_string(i + 1) + ".cue"));
    }
    test_write_file(tree.file("game.toml"), write_discs_toml(1));
    // A fresh record keeps the first run's values from being mistaken for the second's. The host's
    // globals are not reset, though, so apply itself has to drop the eight discs it found before.
    info = TrenloLauncherCGameInfo{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    EXPECT_EQ(info.disc_count, 0);
    EXPECT_EQ(info.discs, nullptr);
    EXPECT_EQ(info.persist_setup_discs, nullptr);
}

// Takes one tree through four applies: sources missing, forced without sources, forced with them,
// and not forced with them. The stamp file is followed throughout, since it has to survive the
// forced runs for the last step to show its removal.
TEST(CodegenHostApply, SetUpFlagsAndTheLoopBreakerNote)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    const std::string stamp = tree.file(".kivrel_last_generate");
    // The stamp holds the time of the last generate as decimal seconds and a line feed. Sixty
    // seconds ago counts as recent, which the note depends on.
    test_write_file(stamp, std::to_string(static_cast<long long>(std::time(nullptr)) - 60) + "\n");
    fs::create_directories(tree.file("generated"));
    // A dispatch file under another game's name: the folder exists and is not empty, yet the
    // sources still count as missing. The check has to look for this game's own file,
    // SCES_904.18_dispatch.c.
    test_write_file(tree.file("generated/SLUS_000.00_dispatch.c"), "");

    // Sources missing after a recent generate: the note replaces the hint.
    TrenloLauncherCGameInfo info{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    EXPECT_EQ(info.setup_required, 1);
    ASSERT_NE(info.generate_note, nullptr);
    // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
    // the note is free to change.
    EXPECT_EQ(std::string(info.generate_note).rfind("A Generate completed here recently", 0), 0u) << info.generate_note;

    // A forced set-up with the sources there raises the flags and shows no note.
    tree.env.set("KELVARION_FORCE_SETUP", "1");
    info = TrenloLauncherCGameInfo{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    EXPECT_EQ(info.setup_required, 1);
    EXPECT_EQ(info.build_required, 1);
    EXPECT_EQ(std::string(info.generate_note).find("A Generate completed"), std::string::npos) << "forced: no note";
    fs::create_directories(tree.file("generated"));
    test_write_file(tree.file("generated/SCES_904.18_dispatch.c"), "");
    info = TrenloLauncherCGameInfo{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    EXPECT_EQ(info.setup_required, 1) << "forced even with the sources there";
    EXPECT_TRUE(fs::exists(stamp)) << "a forced set-up keeps the stamp";

    // "0..." does not force; with the sources there the flags stay down and the stamp goes.
    tree.env.set("KELVARION_FORCE_SETUP", "0");
    info = TrenloLauncherCGameInfo{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    EXPECT_EQ(info.setup_required, 0);
    EXPECT_EQ(info.build_required, 0);
    // With the sources in place and nothing forced, the stamp has done its work. Removing it keeps
    // the note about a recent generate from turning up later.
    EXPECT_FALSE(fs::exists(stamp));
}

// Covers the two ways of having no path: no slot at all, and a slot that returns 0. Both have to
// end the process with code 1.
TEST(CodegenHostRelaunch, AnEmptySlotEndsWithTheNoPathText)
{
    SlotGuard guard;
    g_codegen_host_relaunch_path = nullptr;
    // The call ends its process, so it runs in a child and is judged by exit code and error
    // output. The 99 is reached only if the call returns, which makes that case distinct from the
    // expected 1.
    ChildResult r = run_in_child([] {
        kivrel_codegen_host_relaunch_or_exit(nullptr);
        return 99;
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("kivrel-codegen: relaunch requested but no path\n"), std::string::npos) << r.err;

    // s_relaunch_path is empty here, so the slot returns 0. The disc path handed to the relaunch
    // must not be taken for a program to start.
    g_codegen_host_relaunch_path = test_relaunch_path;
    r = run_in_child([] {
        kivrel_codegen_host_relaunch_or_exit("/d/x.cue");
        return 99;
    });
    EXPECT_EQ(r.exit_code, 1) << "a slot that answers no path";
}

TEST(CodegenHostRelaunch, StartsTheProgramWithLauncherAndKeepsTheChoices)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    SlotGuard guard;
    TrenloLauncherCGameInfo info{};
    // Made before apply so that the build folder exists, because the host writes its configuration
    // files there as well as in the root and the current folder.
    fs::create_directories(tree.file("build-release"));
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    const std::string started = tmp.file("started.log");
    // The fake program records its own path, its arguments and its current folder, each ended by
    // NUL, and then a line feed. That is the layout recorded_runs splits, and the line feed is
    // what wait_for_file waits for.
    make_file(tree.file("build-release/Kelvarion"),
              "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" \"$(pwd)\" >> '" + started + "'\necho >> '" + started + "'\n");
    s_relaunch_path = tree.file("build-release/Kelvarion");
    g_codegen_host_relaunch_path = test_relaunch_path;

    // The built-in BIOS chosen: every bios.cfg the host writes goes, and the disc is kept.
    for (const std::string& folder : {tree.root, tree.cwd, tree.file("build-release")})
        test_write_file(folder + "/bios.cfg", "/old/bios.bin\n");
    info.persist_setup(nullptr, nullptr, "");
    // The files are put back after persist_setup has run. Their absence later can then only come
    // from the relaunch, which has to remember the choice of the built-in BIOS.
    for (const std::string& folder : {tree.root, tree.cwd, tree.file("build-release")})
        test_write_file(folder + "/bios.cfg", "/old/bios.bin\n");
    const ChildResult r = run_in_child([] {
        kivrel_codegen_host_relaunch_or_exit("/d/game.cue");
        return 99;
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("kivrel-codegen: relaunching " + s_relaunch_path), std::string::npos) << r.err;
    ASSERT_TRUE(wait_for_file(started));
    // The last entry is the folder the program started in: the project root, although the test
    // itself runs in tree.cwd. The disc is not among the arguments; it travels in disc.cfg,
    // checked below.
    EXPECT_EQ(recorded_runs(started)[0], (std::vector<std::string>{s_relaunch_path, "--launcher", tree.root}));
    for (const std::string& folder : {tree.root, tree.cwd, tree.file("build-release")}) {
        EXPECT_FALSE(fs::exists(folder + "/bios.cfg")) << folder;
        EXPECT_EQ(test_read_file(folder + "/disc.cfg"), "/d/game.cue\n") << folder;
    }
}

// Follows a rebuild that cannot happen while the program runs: the job writes a script and returns
// its path, the relaunch starts that script, and the script rebuilds and starts the program after
// the old process has ended.
TEST(CodegenHostRelaunch, AScheduledRebuildStartsTheScript)
{
    TempDir tmp;
    HostEnv host(tmp);
    ProjectTree tree(tmp);
    SlotGuard guard;
    fs::create_directories(tree.file("generated"));
    test_write_file(tree.file("generated/SCES_904.18_dispatch.c"), "");
    // A pack whose stub tools pass the smoke test, and a stand-in Python the script runs.
    host.env.set("TOOLCHAIN_DIR", make_pack(tmp.file("pack"), false, kStubCompiler, "1.0.14").c_str());
    const std::string log = tmp.file("python.log");
    host.env.set("DORVIK_PYTHON", make_recording_python(tmp.file("python"), log).c_str());
    TrenloLauncherCGameInfo info{};
    kivrel_codegen_host_apply(&info, &kCodegenConfig);
    ASSERT_NE(info.rebuild, nullptr);
    const std::string started = tmp.file("started.log");
    make_file(tree.file("build-release/Kelvarion"),
              "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" >> '" + started + "'\necho >> '" + started + "'\n");

    // As in the game: the rebuild job and then the relaunch run in the one process, whose end the script
    // waits for.
    g_codegen_host_relaunch_path = test_relaunch_path;
    // The record is captured by value, so the child works on its own copy. The slot's path is set
    // inside the child because the script's name is known only once rebuild has returned.
    const ChildResult r = run_in_child([info] {
        char out[512] = "", message[256] = "";
        ProgressLog progress;
        // Non-zero here means scheduled, with the script's path in out; on failure the reason is
        // in message. Exit code 2 keeps a failed job apart from the relaunch's 1 and from the 99
        // of a call that returned.
        if (!info.rebuild("/d/game.cue", out, sizeof out, message, sizeof message, ProgressLog::record, &progress)) {
            std::printf("rebuild failed: %s\n", message);
            return 2;
        }
        // g_relaunch_is_helper and the progress reports change in the child's memory, where the
        // parent cannot read them, so they are passed back as text.
        std::printf("script=%s\nhelper=%d\nlast=%s\n", out, g_relaunch_is_helper,
                    progress.reports.back().second.c_str());
        // Flushed by hand because the next call ends the process, and text still in the buffer
        // could be lost on the way to the parent.
        std::fflush(stdout);
        s_relaunch_path = out;
        kivrel_codegen_host_relaunch_or_exit(nullptr);
        return 99;
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("script=" + tree.file("build-release/trenlo_deferred_rebuild.sh") + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("helper=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("last=Exiting so Windows can rebuild safely\u2026\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("kivrel-codegen: starting deferred rebuild helper\n"), std::string::npos) << r.err;
    // The script waits for the relaunching process, rebuilds through the stand-in and starts the program.
    ASSERT_TRUE(wait_for_file(started)) << test_read_file(log);
    EXPECT_EQ(recorded_runs(started)[0],
              (std::vector<std::string>{tree.file("build-release/Kelvarion"), "--launcher"}));
    const auto runs = recorded_runs(log);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0][1], "ensure-toolchain");
    EXPECT_EQ(runs[1][1], "rebuild");
}

}  // namespace KV_TEST_FILE
