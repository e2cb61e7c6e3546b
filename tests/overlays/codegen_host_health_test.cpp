// The code-generation host's toolchain in use: activation into the children's environment, the smoke test,
// readiness and the repairs, which must never touch a folder the player made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "overlays/codegen_host_fixture.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// PATH as the host's children will see it. A variable that is not set gives an empty string, so a
// missing PATH shows up as a failed comparison and not as a string built from null.
std::string child_path() { return codegen_host_child_env_get("PATH") ? codegen_host_child_env_get("PATH") : ""; }

// A project tree the host accepts as the root.
void use_project(const TempDir& tmp)
{
    // Both files are empty: being present at these places is what marks the folder as a project
    // here.
    make_file(tmp.file("project/game.toml"), "");
    make_file(tmp.file("project/kivrel/kivrel_cli.py"), "");
    // Call this after HostEnv has been built, because its constructor empties g_project_root. The
    // root is set directly, without the host's own search for it.
    std::snprintf(g_project_root, sizeof g_project_root, "%s", tmp.file("project").c_str());
}

}  // namespace

// Activation must change the environment kept for children and leave this process's own alone.
// HostEnv cleared the variables beforehand, so a value found in the process environment afterwards
// would have been put there by activation.
TEST(CodegenHostActivation, ChildrenSeeThePackWithoutChangingThisProcess)
{
    TempDir tmp;
    HostEnv host(tmp);
    const std::string pack = make_pack(tmp.file("pack"), true);
    host.env.set("TOOLCHAIN_DIR", pack.c_str());
    const std::string own_path = std::getenv("PATH");
    ASSERT_EQ(activate_toolchain_path(), 1);
    EXPECT_EQ(std::string(g_toolchain_bin), pack + "/bin");
    const std::string once = child_path();
    // The order decides which tools win: the pack's Python folder, then its bin folder, then the
    // inherited PATH. A pack tool therefore hides one of the same name on the system.
    EXPECT_EQ(once, pack + "/python/bin:" + pack + "/bin:" + own_path);
    EXPECT_STREQ(codegen_host_child_env_get("DORVIK_PYTHON"), (pack + "/python/bin/python3").c_str());
    EXPECT_STREQ(codegen_host_child_env_get("DORVIK_TOOLCHAIN_DIR"), pack.c_str());
    EXPECT_STREQ(codegen_host_child_env_get("ZLIB_ROOT"), pack.c_str());
    EXPECT_EQ(std::string(std::getenv("PATH")), own_path);
    EXPECT_EQ(std::getenv("DORVIK_TOOLCHAIN_DIR"), nullptr);

    // A second activation puts the folders in front again; the prefix path names the pack once.
    ASSERT_EQ(activate_toolchain_path(), 1);
    const std::string twice = child_path();
    // The second run builds on the children's PATH and not on the process's own. With P and B for
    // the pack's two folders, the result is P:B:P:B followed by the old PATH.
    EXPECT_EQ(twice, pack + "/python/bin:" + pack + "/bin:" + once) << twice;
    EXPECT_STREQ(codegen_host_child_env_get("CMAKE_PREFIX_PATH"), pack.c_str());

    // A child really starts with that environment.
    std::string output;
    // Starts at 1 so that the 0 checked below must have been written by the runner.
    int code = 1;
    ASSERT_EQ(run_cmdline_wait({"/bin/sh", "-c", "printf %s \"$DORVIK_TOOLCHAIN_DIR\""}, &code, 10000, &output), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, pack);

    // A second HostEnv clears the variables and the children's environment again while the first
    // is still alive. With no pack to be found, activation returns 0 and must leave no entries
    // behind.
    HostEnv none(tmp);
    EXPECT_EQ(activate_toolchain_path(), 0);
    EXPECT_TRUE(g_tc_child_env.entries.empty());
}

// Separates the runner's two answers: the return value says whether the child started, and code
// says how it ended. A child that runs out of time did start, so it returns 1 and has the code -2.
TEST(CodegenHostActivation, ChildRunnerReportsHowTheChildEnded)
{
    TempDir tmp;
    HostEnv host(tmp);
    struct Case {
        std::vector<std::string> argv;
        long timeout_ms;
        int started;
        int code;
    };
    // A signal is reported as 128 plus its number, so signal 9 gives 137. In the time-out row exec
    // replaces the shell with sleep, so the process being ended is the sleeping one; 200 ms is far
    // below its 30 seconds.
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 3"}, 10000, 1, 3},           {{"/bin/sh", "-c", "exit 0"}, 10000, 1, 0},
        {{"/bin/sh", "-c", "kill -9 $$"}, 10000, 1, 128 + 9},  // as the child's group keeper reports a signal
        {{"/bin/sh", "-c", "exec sleep 30"}, 200, 1, -2},     {{"/nonexistent/program"}, 10000, 0, 1},
    };
    for (const Case& c : cases) {
        // No row expects 99, so the runner has to write the code each time, also when the program
        // could not be started.
        int code = 99;
        EXPECT_EQ(run_cmdline_wait(c.argv, &code, c.timeout_ms), c.started) << c.argv.back();
        EXPECT_EQ(code, c.code) << c.argv.back();
    }
}

// The search runs afresh on each call: the variable wins while it names a program, and otherwise
// the pack is used. The value left in g_cmake by the step before must not count as an answer.
TEST(CodegenHostActivation, CmakeFromTheVariableThenThePack)
{
    TempDir tmp;
    HostEnv host(tmp);
    const std::string pack = make_pack(tmp.file("pack"), false);
    host.env.set("TOOLCHAIN_DIR", pack.c_str());
    ASSERT_EQ(find_cmake(), 1);
    EXPECT_EQ(std::string(g_cmake), pack + "/bin/cmake");
    make_file(tmp.file("own/cmake"));
    host.env.set("CMAKE", tmp.file("own/cmake").c_str());
    ASSERT_EQ(find_cmake(), 1);
    EXPECT_EQ(std::string(g_cmake), tmp.file("own/cmake"));
    host.env.set("CMAKE", tmp.file("own").c_str());  // a folder is not a program
    // An unusable CMAKE is skipped and not treated as an error, so the call still succeeds with
    // the pack's own program.
    ASSERT_EQ(find_cmake(), 1);
    EXPECT_EQ(std::string(g_cmake), pack + "/bin/cmake");
}

// Each failing row breaks one thing, and the reason names the first check that failed: cmake, then
// the compiler's presence, then whether it runs, then whether it compiles and links the probe
// program.
TEST(CodegenHostHealth, SmokeTestOfStubPacks)
{
    TempDir tmp;
    HostEnv host(tmp);
    struct Case {
        const char* name;
        const char* cmake;     // the stub's text; null: none
        const char* compiler;  // bin/c++; null: none
        bool clang_name;       // the compiler is bin/clang++
        bool healthy;
        const char* reason;
    };
    const char* ok = "#!/bin/sh\nexit 0\n";
    // As a compiler this one already fails at --version, while kFailingCompiler answers --version
    // and fails at the compile. That difference separates the last two reasons.
    const char* broken = "#!/bin/sh\nexit 1\n";
    const Case cases[] = {
        {"good", ok, kStubCompiler, false, true, ""},
        {"clang", ok, kStubCompiler, true, true, ""},
        {"no-cmake", nullptr, kStubCompiler, false, false, "cmake is missing or does not run"},
        {"cmake-fails", broken, kStubCompiler, false, false, "cmake is missing or does not run"},
        {"no-compiler", ok, nullptr, false, false, "the bin folder holds no c++ or clang++"},
        {"compiler-fails", ok, broken, false, false, "the C++ compiler does not run"},
        {"link-fails", ok, kFailingCompiler, false, false, "the probe program did not compile and link"},
    };
    for (const Case& c : cases) {
        // One folder for each row, so a tool left by an earlier row cannot make up for one that is
        // missing here.
        const std::string bin = tmp.file(std::string(c.name) + "/bin");
        fs::create_directories(bin);
        if (c.cmake)
            make_file(bin + "/cmake", c.cmake);
        if (c.compiler)
            make_file(bin + (c.clang_name ? "/clang++" : "/c++"), c.compiler);
        std::string reason;
        EXPECT_EQ(toolchain_bin_is_healthy(bin.c_str(), &reason), c.healthy ? 1 : 0) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

// Repeats the smoke test with the system's own cmake and g++, which shows that the probe program
// is one a real compiler accepts and not just one the stubs wave through.
TEST(CodegenHostHealth, RealCompilerPassesTheSmokeTest)
{
    const std::string cmake = platform_find_program("cmake");
    const std::string compiler = platform_find_program("g++");
    ASSERT_FALSE(cmake.empty());
    ASSERT_FALSE(compiler.empty());
    TempDir tmp;
    HostEnv host(tmp);
    use_project(tmp);
    const std::string pack = tmp.file("pack");
    fs::create_directories(pack + "/bin");
    fs::create_symlink(cmake, pack + "/bin/cmake");
    // The link is named c++ because the smoke test looks for c++ or clang++ in the bin folder and
    // would not find g++.
    fs::create_symlink(compiler, pack + "/bin/c++");
    // Readiness asks for more than a passing smoke test: without a version file the pack would
    // fall below the default minimum, as the table in ReadinessFollowsTheMinimumVersion shows.
    test_write_file(pack + "/dorvik-toolchain.json", "{\"version\": \"1.0.14\"}");
    host.env.set("DORVIK_TOOLCHAIN_DIR", pack.c_str());
    std::string reason;
    EXPECT_EQ(toolchain_bin_is_healthy((pack + "/bin").c_str(), &reason), 1) << reason;
    EXPECT_TRUE(host_toolchain_is_ready()) << g_tc_repair_note;
    EXPECT_STREQ(g_tc_repair_note, "");
    EXPECT_EQ(std::string(g_cmake), pack + "/bin/cmake");
}

// Varies the version file and the minimum around a pack that passes the smoke test, so the version
// rule alone decides each row.
TEST(CodegenHostHealth, ReadinessFollowsTheMinimumVersion)
{
    TempDir tmp;
    struct Case {
        const char* version;  // null: no version file
        const char* minimum;  // DORVIK_TOOLCHAIN_MIN_VERSION; null: unset
        bool ready;
    };
    // With no minimum set, 1.0.14 passes and 1.0.13 does not, nor does a pack without a version
    // file. A leading "v" is ignored. "OFF", "none" and "0" switch the rule off, which lets the
    // unversioned pack through. Parts left out do not count as zero: "1.0" is below "1.0.0".
    const Case cases[] = {
        {"1.0.14", nullptr, true}, {"v1.0.14", nullptr, true}, {"1.0.13", nullptr, false}, {nullptr, nullptr, false},
        {nullptr, "OFF", true},    {nullptr, "none", true},    {nullptr, "0", true},       {"1.0.13", "1.0.12", true},
        {"1.0", "1.0.0", false},   {"1.0.14", "", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Built anew for each row, so the paths and the note found for one pack are gone before
        // the next is judged. A null minimum then leaves the variable unset.
        HostEnv host(tmp);
        use_project(tmp);
        const std::string pack = make_pack(tmp.file("pack" + std::to_string(index++)), false, kStubCompiler, c.version);
        host.env.set("TOOLCHAIN_DIR", pack.c_str());
        host.env.set("DORVIK_TOOLCHAIN_MIN_VERSION", c.minimum);
        EXPECT_EQ(host_toolchain_is_ready(), c.ready)
            << (c.version ? c.version : "(none)") << " / " << (c.minimum ? c.minimum : "(unset)");
        // A pack that only fails the minimum is not broken: nothing is noted or moved.
        EXPECT_STREQ(g_tc_repair_note, "");
        EXPECT_TRUE(fs::exists(pack + "/bin/cmake"));
    }
}

// Puts the same broken compiler into two packs. Who made the folder decides what happens: the
// player's is reported and left, while the installer's is moved out of the way.
TEST(CodegenHostRepair, BrokenPacksOfTheInstallerAreSetAside)
{
    TempDir tmp;
    HostEnv host(tmp);
    use_project(tmp);
    // A pack the player named that cannot link: reported, left in place.
    const std::string players = make_pack(tmp.file("mine"), false, kFailingCompiler, "1.0.14");
    host.env.set("TOOLCHAIN_DIR", players.c_str());
    EXPECT_FALSE(host_toolchain_is_ready());
    EXPECT_STREQ(g_tc_repair_note, "Portable toolchain is installed but cannot compile/link (path or library error). "
                                   "Redownload the latest pack.");
    EXPECT_TRUE(fs::exists(players + "/bin/c++"));
    EXPECT_FALSE(fs::exists(players + ".broken"));

    // The same fault in a pack of the installer's: moved to "<name>.broken", an older one replaced.
    const std::string ours = make_pack(tmp.file("cache/kivrel/toolchain/1.0.14"), false, kFailingCompiler, "1.0.14");
    // This marker, in a folder of the shared cache, shows that the installer made the pack. The
    // player's pack above has neither, and so it must not be moved.
    make_file(ours + "/" + kToolchainInstallMarker, "kivrel\n");
    // An older broken pack already holds the target name. It carries version 1.0.13, so the 1.0.14
    // read back below proves that it was replaced and not kept.
    make_pack(ours + ".broken", false, kFailingCompiler, "1.0.13");
    make_file(ours + ".broken/" + kToolchainInstallMarker, "kivrel\n");
    host.env.set("TOOLCHAIN_DIR", ours.c_str());
    EXPECT_FALSE(host_toolchain_is_ready());
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_EQ(test_read_file(ours + ".broken/dorvik-toolchain.json"), "{\"version\": \"1.0.14\"}");
    // The pinned bin folder must not be left pointing into a pack that has just been moved away.
    EXPECT_STREQ(g_cli_toolchain_bin, "");
}

// Tries "latest" as a plain file, as a link and as a real folder. Each block builds its own
// HostEnv but shares the temporary folder, so what one block leaves at that path matters to the
// next.
TEST(CodegenHostRepair, BrokenLatest)
{
    TempDir tmp;
    // HostEnv points XDG_CACHE_HOME at tmp's "cache" folder, so this is the shared cache the host
    // will look in.
    const std::string cache = tmp.file("cache/kivrel/toolchain");
    const std::string latest = cache + "/latest";
    const char* note = "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the "
                       "latest pack to continue.";
    {
        // A plain file: broken, but nothing is deleted.
        HostEnv host(tmp);
        use_project(tmp);
        make_file(latest, "not a pack");
        make_file(tmp.file("project/toolchain/.kivrel-bin"), "/somewhere/bin\n");
        // The same bin folder is remembered twice, in the project's stamp file and in this global.
        // Both have to be cleared, or the host would go back to a folder it has just found broken.
        std::snprintf(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, "/somewhere/bin");
        EXPECT_FALSE(host_toolchain_is_ready());
        EXPECT_STREQ(g_tc_repair_note, note);
        EXPECT_EQ(test_read_file(latest), "not a pack");
        EXPECT_FALSE(fs::exists(tmp.file("project/toolchain/.kivrel-bin")));
        EXPECT_STREQ(g_cli_toolchain_bin, "");
        // The host left the file in place, so it is removed here to free the name for the next
        // block's link.
        fs::remove(latest);
    }
    {
        // A link to a pack that fails: the link goes, the pack it pointed at stays.
        HostEnv host(tmp);
        use_project(tmp);
        const std::string pack = make_pack(cache + "/1.0.14", false, kFailingCompiler, "1.0.14");
        fs::create_directory_symlink(pack, latest);
        EXPECT_EQ(heal_broken_toolchain_pointers(), 1);
        EXPECT_STREQ(g_tc_repair_note, note);
        // symlink_status looks at the link itself. A plain exists would follow it and would also
        // answer false for a link whose target had gone, so it could not prove that the link was
        // removed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(latest)));
        EXPECT_TRUE(fs::exists(pack + "/bin/c++"));
    }
    {
        // A folder the player made in its place stays; a healthy one is not broken.
        HostEnv host(tmp);
        // Here "latest" is a real folder without the installer's marker. The result is still 1
        // because the pack is broken, but its files have to remain.
        const std::string pack = make_pack(latest, false, kFailingCompiler);
        EXPECT_EQ(heal_broken_toolchain_pointers(), 1);
        EXPECT_TRUE(fs::exists(pack + "/bin/cmake"));
        make_file(pack + "/bin/c++", kStubCompiler);
        // The note of the first call is cleared by hand, so the empty note checked below shows
        // that a healthy pack writes none.
        g_tc_repair_note[0] = '\0';
        EXPECT_EQ(heal_broken_toolchain_pointers(), 0);
        EXPECT_STREQ(g_tc_repair_note, "");
    }
}

// junction_dir may take the place of something that holds nothing of value: an empty folder, one
// with just the host's stamp, or a link that leads nowhere. It must refuse a folder with the
// player's files, or a plain file.
TEST(CodegenHostRepair, LinksReplaceOnlyWhatIsTheirs)
{
    TempDir tmp;
    HostEnv host(tmp);
    const std::string pack = make_pack(tmp.file("pack"), false);
    const std::string other = make_pack(tmp.file("other"), false);
    struct Case {
        const char* name;
        // Puts something at the link's path before the call. The lambdas below capture nothing,
        // which is what lets them convert to this plain function pointer; the other pack is passed
        // in for that reason.
        void (*prepare)(const std::string& link, const std::string& other);
        int made;
        // Kept apart from made because a working link to another pack is left as it is and still
        // counts as success: the call returns 1, yet the link does not lead to "pack".
        bool leads_to_pack;  // the link leads to "pack" afterwards
    };
    const Case cases[] = {
        {"absent", [](const std::string&, const std::string&) {}, 1, true},
        {"empty-folder", [](const std::string& link, const std::string&) { fs::create_directories(link); }, 1, true},
        {"stamp-only",
         [](const std::string& link, const std::string&) { make_file(link + "/.kivrel-bin", "/x/bin\n"); }, 1, true},
        {"dangling-link",
         [](const std::string& link, const std::string&) {
             // The folder above the link has to exist first, since creating a symbolic link does
             // not create its parents.
             fs::create_directories(fs::path(link).parent_path());
             fs::create_directory_symlink("/nonexistent/pack", link);
         },
         1, true},
        {"link-to-pack",
         [](const std::string& link, const std::string& other) {
             fs::create_directories(fs::path(link).parent_path());
             fs::create_directory_symlink(other, link);
         },
         1, false},
        {"players-files", [](const std::string& link, const std::string&) { make_file(link + "/notes.txt", "mine"); },
         0, false},
        {"plain-file", [](const std::string& link, const std::string&) { make_file(link, "mine"); }, 0, false},
    };
    for (const Case& c : cases) {
        const std::string link = tmp.file(std::string("links/") + c.name + "/toolchain");
        c.prepare(link, other);
        EXPECT_EQ(junction_dir(link.c_str(), pack.c_str()), c.made) << c.name;
        // With an error code, equivalent answers false for a path that does not resolve, where the
        // other overload would throw and end the test.
        std::error_code ec;
        EXPECT_EQ(fs::equivalent(link, pack, ec), c.leads_to_pack) << c.name;
    }
    EXPECT_EQ(test_read_file(tmp.file("links/players-files/toolchain/notes.txt")), "mine");
    EXPECT_EQ(test_read_file(tmp.file("links/plain-file/toolchain")), "mine");
    // A target that does not exist is refused, so no link to nothing is made.
    EXPECT_EQ(junction_dir(tmp.file("links/x").c_str(), tmp.file("missing").c_str()), 0);
}

// A pack in the older cache, below XDG_DATA_HOME, is offered under the shared cache's "latest" by
// a link, so its files stay where they are.
TEST(CodegenHostRepair, OlderCacheIsLinked)
{
    TempDir tmp;
    HostEnv host(tmp);
    const std::string legacy = make_pack(tmp.file("data/kivrel/toolchains/cmake-clang-v1/latest"), false);
    migrate_legacy_kivrel_toolchain();
    const std::string latest = tmp.file("cache/kivrel/toolchain/latest");
    EXPECT_TRUE(fs::is_symlink(latest));
    EXPECT_TRUE(fs::equivalent(latest, legacy));
    // The cache folder made on the way is open to its owner alone, mode 0700.
    EXPECT_EQ(fs::status(tmp.file("cache/kivrel/toolchain")).permissions() & fs::perms::all, fs::perms::owner_all);

    // A shared "latest" that is a pack already is kept.
    fs::remove(latest);
    make_pack(latest, false);
    migrate_legacy_kivrel_toolchain();
    EXPECT_FALSE(fs::is_symlink(latest));
}

// Checks the path rules that the repairs lean on when they decide what may be touched.
TEST(CodegenHostRepair, PathHelpers)
{
    TempDir tmp;
    struct Leaf {
        const char* path;
        int leaf;
    };
    // The path must end in "latest" or in "latest/bin", with a closing slash ignored. Whole names
    // are compared, so "latest-old" fails, and so does "/c/latest/x/bin", where another folder
    // stands between.
    const Leaf leaves[] = {{"/c/latest", 1},     {"/c/latest/", 1},      {"/c/latest/bin", 1}, {"/c/1.0/bin", 0},
                           {"/c/latest-old", 0}, {"/c/latest/x/bin", 0}, {"latest", 1},        {"", 0}};
    for (const Leaf& l : leaves)
        EXPECT_EQ(path_is_toolchain_latest_leaf(l.path), l.leaf) << l.path;

    fs::create_directories(tmp.file("base/inner"));
    fs::create_directories(tmp.file("base-sibling"));
    fs::create_directory_symlink(tmp.file("base-sibling"), tmp.file("base/escape"));
    struct Under {
        std::string path;
        int under;
    };
    // Paths are resolved before they are compared. "base-sibling" shares the leading text but is
    // another folder, and base/escape is a link that leads out to it, so both give 0. A path that
    // does not exist gives 0, and the folder counts as being under itself.
    const Under unders[] = {{tmp.file("base/inner"), 1},    {tmp.file("base"), 1},
                            {tmp.file("base-sibling"), 0},  {tmp.file("base/escape"), 0},
                            {tmp.file("base/inner/.."), 1}, {tmp.file("base/missing"), 0}};
    for (const Under& u : unders)
        EXPECT_EQ(path_is_under_dir(u.path.c_str(), tmp.file("base").c_str()), u.under) << u.path;

    EXPECT_EQ(mkdir_p(tmp.file("made/a/b").c_str()), 1);
    EXPECT_EQ(fs::status(tmp.file("made/a/b")).permissions() & fs::perms::all, fs::perms::owner_all);
    // A folder that is there already counts as success, so callers need not check first. A plain
    // file in its place gives 0, and so does the name of 1400 characters.
    EXPECT_EQ(mkdir_p(tmp.file("made/a/b").c_str()), 1);
    make_file(tmp.file("made/file"), "x");
    EXPECT_EQ(mkdir_p(tmp.file("made/file").c_str()), 0);
    EXPECT_EQ(mkdir_p(std::string(1400, 'a').c_str()), 0);
}

// After an installation the new pack has to be remembered in three places: the global for this
// run, the stamp file in the project and the environment for children. The stamp is written below
// the project root, which is why use_project comes first.
TEST(CodegenHostRepair, InstalledPackBecomesTheOneInUse)
{
    TempDir tmp;
    HostEnv host(tmp);
    use_project(tmp);
    const std::string pack = make_pack(tmp.file("holder/1.0.14"), false, kStubCompiler, "1.0.14");
    // The folder handed over is the holder, not the pack: the pack lies one level down in
    // "1.0.14", and the call has to find it there.
    ASSERT_EQ(activate_installed_pack_root(tmp.file("holder").c_str()), 1);
    EXPECT_EQ(std::string(g_cli_toolchain_bin), pack + "/bin");
    EXPECT_EQ(test_read_file(tmp.file("project/toolchain/.kivrel-bin")), pack + "/bin\n");
    EXPECT_STREQ(codegen_host_child_env_get("KIVREL_TOOLCHAIN_DIR"), pack.c_str());
    // A folder that exists but holds no pack is refused with 0.
    EXPECT_EQ(activate_installed_pack_root(tmp.file("project/kivrel").c_str()), 0);
}
