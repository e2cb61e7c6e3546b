/*
 * Checks how start-up finds its folders and files: the running program's folder, paths anchored on
 * it, the upward search for a marker, and the small cache files that remember a chosen path. Most
 * cases compare a result with one built from exe_dir_from_argv(nullptr), often after moving the
 * working folder elsewhere, so that a path taken from the wrong base shows up. The cache file
 * tests write beside the real executable, which other tests share, and therefore go through
 * helpers that own or save the file. The last test covers the UTF-8 text helpers and their double
 * NUL list ending.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "mods/mod_runtime.h"
#include "platform/host_paths.h"
#include "platform/install_paths.h"
#include "startup/settings_overrides.h"
#include "support/child_run.h"
#include "support/exe_side.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) { return test_read_file(p.string()); }

void write_text(const fs::path& p, const std::string& text) { test_write_file(p.string(), text); }

// Temporary files of `name` left in `dir`; other tests write beside the executable at the same time, so
// only this file's own leftovers count.
bool has_temp_leftovers(const fs::path& dir, const std::string& name)
{
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string file = entry.path().filename().string();
        // rfind with position 0 can match only at the start, so this asks whether the file name
        // begins with name. For x.cfg, x.cfg.tmp-1 counts, while x.cfg itself and y.cfg.tmp-1 do
        // not.
        if (file.rfind(name, 0) == 0 && file.find(".tmp-") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

TEST(ExeDir, IsTheFolderOfTheRunningProgramWhateverArgvAndCwdSay)
{
    TempDir elsewhere;
    ScopedCwd cwd(elsewhere.path());
    // None of these leads to the program: no name, an empty one, a relative one that does not
    // exist under the working folder, and an absolute one that does not exist. The folder has to
    // come from the running process.
    for (const char* argv0 : {static_cast<const char*>(nullptr), "", "some/where/else", "/nowhere/prog"}) {
        fs::path dir = exe_dir_from_argv(argv0);
        EXPECT_TRUE(dir.is_absolute()) << dir;
        // startup_tests is the test program itself, so its presence proves that this is the right
        // folder.
        EXPECT_TRUE(fs::exists(dir / "startup_tests")) << dir;
    }
    EXPECT_EQ(sidecar_cfg_path(nullptr, "settings.toml"), exe_dir_from_argv(nullptr) / "settings.toml");
    // An empty path stays empty and does not turn into the executable's folder, so that no path
    // given remains distinguishable.
    EXPECT_EQ(anchor_on_exe_dir(nullptr, ""), fs::path());
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "bios/x.bin"), exe_dir_from_argv(nullptr) / "bios/x.bin");
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "/abs/x.bin"), fs::path("/abs/x.bin"));
}

// Tests that run the program's own start-up in a child point the executable folder at a temporary one;
// the mods root and every sidecar file must move with it, and clearing the override must give back the
// program's real folder.
TEST(ExeDir, TheFolderOverrideMovesTheSidecarsAndTheModsRoot)
{
    // Taken before the override is set, as it is what the folder must return to at the end.
    const fs::path real = exe_dir_from_argv(nullptr);
    TempDir temp;
    const fs::path folder = temp.path();
    fs::create_directories(folder / "mods");
    // The override is given with a trailing slash and compared below with a path that has none.
    // The two are unequal as fs::path values, so the slash has to be dropped on the way.
    platform_set_executable_folder_override(temp.path() + "/");
    EXPECT_EQ(exe_dir_from_argv("/nowhere/prog"), folder);
    EXPECT_EQ(sidecar_cfg_path(nullptr, "settings.toml"), folder / "settings.toml");
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "bios/x.bin"), folder / "bios/x.bin");
    // The mods folder exists in the temporary folder by now, and starting the mod runtime while
    // the override holds must make it the root.
    StartupRun run;
    start_mod_runtime(run);
    EXPECT_EQ(KivrelV4::mod_runtime_root(), folder / "mods");
    platform_set_executable_folder_override("");
    EXPECT_EQ(exe_dir_from_argv(nullptr), real);
    EXPECT_EQ(fs::path(platform_executable_folder()), real);
    EXPECT_TRUE(fs::exists(real / "startup_tests"));
    std::string error;
    KivrelV4::mod_runtime_initialize({}, "", 0, {}, &error);
}

// Only a leading slash counts on this host. A drive letter or a backslash is an ordinary character
// in a POSIX name, so C:/x and \rooted are relative.
TEST(HostPaths, AbsoluteMeansRootedOnThisHost)
{
    struct Case {
        const char* path;
        bool absolute;
    } cases[] = {
        {"/games/x.bin", true}, {"//server/share/x", true},
        {"games/x.bin", false}, {"./x", false},
        {"C:relative", false},  {"C:/x", false},
        {"\\rooted", false},    {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KivrelV4::host_path_is_absolute(fs::path(c.path)), c.absolute) << c.path;
}

TEST(HostPaths, ResolveJoinsRelativePathsToTheBaseAndKeepsAbsoluteOnes)
{
    TempDir cwd_dir;
    ScopedCwd cwd(cwd_dir.path());
    EXPECT_EQ(KivrelV4::host_resolve("/base", "/elsewhere/x"), fs::path("/elsewhere/x"));
    EXPECT_EQ(KivrelV4::host_resolve("/base", "sub/x"), fs::path("/base/sub/x"));
    // A relative base is taken from the current folder.
    EXPECT_EQ(KivrelV4::host_resolve("rel", "x"), fs::current_path() / "rel/x");

    // The error code starts out set, so the check after the call shows that success clears it and
    // does not just leave it alone.
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(KivrelV4::host_absolute("/a/b", ec), fs::path("/a/b"));
    EXPECT_FALSE(ec);
    EXPECT_EQ(KivrelV4::host_absolute("a", ec), fs::current_path() / "a");
}

TEST(HostPaths, RelativeToFolderOnlyShortensPathsInsideTheFolder)
{
    TempDir g;
    // Only bios exists, so the table covers both paths that are really there and one whose folders
    // are not.
    fs::create_directories(fs::path(g.path()) / "bios");
    fs::path root = g.path();
    struct Case {
        fs::path path;
        fs::path expected;
    } cases[] = {
        {root / "bios/x.bin", "bios/x.bin"},
        {root / "bios/../bios/x.bin", "bios/x.bin"},
        {root / "not/yet/there.bin", "not/yet/there.bin"},  // the missing part is normalised on the text
        {root, "."},
        {root.string() + "2/x.bin", root.string() + "2/x.bin"},  // shares a prefix, lies outside
        {"/other/x.bin", "/other/x.bin"},
        {"bios/x.bin", "bios/x.bin"},  // relative input is returned as it is
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KivrelV4::relative_to_folder(c.path, root), c.expected) << c.path;
    // With no folder to shorten against, the path comes back whole.
    EXPECT_EQ(KivrelV4::relative_to_folder(root / "x", ""), root / "x");
}

TEST(FindUpward, ClimbsFromTheFolderOfTheStartAndStopsAtTheRoot)
{
    TempDir t;
    fs::path top = t.path();
    fs::create_directories(top / "a/b/c");
    write_text(top / "marker.txt", "x");
    write_text(top / "a/b/c/file.txt", "x");
    EXPECT_EQ(find_upward(top / "a/b/c", "marker.txt"), top);
    // The marker may have several parts. The search starts in a/b/c, which has no c/file.txt below
    // it, and finds it one level up, so the answer is a/b: the folder the marker is relative to,
    // not the one holding the file.
    EXPECT_EQ(find_upward(top / "a/b/c/file.txt", "c/file.txt"), top / "a/b")
        << "a file start searches from its folder";
    // The search begins in a/b, which contains no b, and succeeds in a.
    EXPECT_EQ(find_upward(top / "a/b/missing", "b"), top / "a") << "a missing start searches from its parent";
    EXPECT_EQ(find_upward(top / "a", "kv-no-such-marker-anywhere"), fs::path());
    // The parent of the root is the root itself, so the climb needs its own end there, or it would
    // never return.
    EXPECT_EQ(find_upward("/", "kv-no-such-marker-anywhere"), fs::path());
}

TEST(CacheFiles, FirstLineIsThePathAnchoredOnTheExecutableFolder)
{
    ExeSideFile cfg;
    TempDir elsewhere;
    // With the working folder elsewhere, a relative line such as bios/x.bin can give the expected
    // path only by being joined to the executable's folder.
    ScopedCwd cwd(elsewhere.path());
    fs::path exe_dir = exe_dir_from_argv(nullptr);
    struct Case {
        const char* content;
        fs::path expected;
    } cases[] = {
        {"/games/disc.cue\r\n", "/games/disc.cue"},
        {"bios/SCPH1001.BIN\n", exe_dir / "bios/SCPH1001.BIN"},
        {"bios/x.bin\nignored second line\n", exe_dir / "bios/x.bin"},
        {"/with trailing blank \r\r\n", "/with trailing blank "},
        {"\r\n", ""},
        {"", ""},
    };
    // Each row overwrites the same file. Together they show that CRs before the newline are all
    // dropped, a trailing blank is kept as part of the name, lines after the first are ignored,
    // and an empty first line gives no path.
    for (const Case& c : cases) {
        write_text(cfg.path, c.content);
        EXPECT_EQ(read_cached_path(nullptr, cfg.name.c_str()), c.expected) << c.content;
    }
    fs::remove(cfg.path);
    EXPECT_EQ(read_cached_path(nullptr, cfg.name.c_str()), fs::path()) << "a missing file reads as no path";
    // 20000 characters with no newline go past what the reader accepts as a line. The result is no
    // path at all, not a cut one.
    write_text(cfg.path, std::string(20000, 'a'));
    EXPECT_EQ(read_cached_path(nullptr, cfg.name.c_str()), fs::path()) << "an endless first line is not a path";
}

TEST(CacheFiles, WriterStoresPathsInsideTheExecutableFolderRelativeAndReplacesTheFile)
{
    ExeSideFile cfg;
    fs::path exe_dir = exe_dir_from_argv(nullptr);
    ASSERT_TRUE(write_cached_path(nullptr, cfg.name.c_str(), exe_dir / "bios" / "x.bin"));
    // The path was handed over absolute and is stored without the executable's folder, so it still
    // holds if that folder is moved as a whole. Reading it back joins the two again.
    EXPECT_EQ(read_text(cfg.path), "bios/x.bin\n");
    EXPECT_EQ(read_cached_path(nullptr, cfg.name.c_str()), exe_dir / "bios/x.bin");

    ASSERT_TRUE(write_cached_path(nullptr, cfg.name.c_str(), "/other/x.bin"));
    // The comparison covers the whole file, so nothing of the earlier line may remain.
    EXPECT_EQ(read_text(cfg.path), "/other/x.bin\n");
    EXPECT_FALSE(has_temp_leftovers(exe_dir, cfg.name));

    // The folder in the name does not exist beside the executable, so the file cannot be created
    // there.
    EXPECT_FALSE(write_cached_path(nullptr, "no-such-folder/x.cfg", "/a")) << "a failed write is reported";
}

// The start-up keeps the chosen BIOS and disc in these two files beside the executable.
TEST(CacheFiles, BiosAndDiscCfgLiveBesideTheExecutable)
{
    // These are the names the program really uses, so whatever a developer has there is saved
    // first and put back when the test ends.
    SavedExeSideFile bios("bios.cfg");
    SavedExeSideFile disc("disc.cfg");
    fs::path exe_dir = exe_dir_from_argv(nullptr);
    ASSERT_TRUE(write_cached_path(nullptr, "bios.cfg", exe_dir / "bios/SCPH1001.BIN"));
    ASSERT_TRUE(write_cached_path(nullptr, "disc.cfg", "/media/games/disc.cue"));
    EXPECT_EQ(read_text(exe_dir / "bios.cfg"), "bios/SCPH1001.BIN\n");
    EXPECT_EQ(read_text(exe_dir / "disc.cfg"), "/media/games/disc.cue\n");
    TempDir elsewhere;
    // The working folder changes between writing and reading, which must not affect what the
    // relative BIOS entry means.
    ScopedCwd cwd(elsewhere.path());
    EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), exe_dir / "bios/SCPH1001.BIN");
    EXPECT_EQ(read_cached_path(nullptr, "disc.cfg"), fs::path("/media/games/disc.cue"));
}

// A FIFO or a folder under a cache file's name is named on standard error, never waited on, and neither
// read as a path nor replaced by the next pick.
TEST(CacheFiles, AFifoOrAFolderUnderTheNameIsNamedAndLeftAlone)
{
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {{"bios.cfg", "a FIFO"}, {"disc.cfg", "a folder"}};
    for (const Case& c : cases) {
        SavedExeSideFile cfg(c.name);
        const std::string path = cfg.path.string();
        if (std::string(c.kind) == "a FIFO")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            ASSERT_TRUE(fs::create_directory(cfg.path));
        ChildResult r = run_in_child([&] {
            // Opening a FIFO that has no writer can block for good. The alarm's default action
            // ends the child after ten seconds, so a wait shows as a failed exit code and not as a
            // hung test.
            alarm(10);
            const bool read = !read_cached_path(nullptr, c.name).empty();
            const bool wrote = write_cached_path(nullptr, c.name, "/media/games/disc.cue");
            return read || wrote ? 3 : 0;
        });
        EXPECT_EQ(r.exit_code, 0) << c.name << ": waited, read or replaced";
        // The text is compared whole although the child both read and wrote, so the message may
        // appear only once for the two calls.
        EXPECT_EQ(r.err, "kivrel: " + path + ": not a regular file (" + c.kind + "); not read, and left as it is\n");
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link put in its place would not pass for
        // the FIFO or folder.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(std::string(c.kind) == "a FIFO" ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode)) << c.name;
    }
}

TEST(WideTexts, AreUtf8CopiesWithTheListEndingInTwoNuls)
{
    EXPECT_EQ(psx_win_utf8::from_utf8(nullptr), "");
    EXPECT_EQ(psx_win_utf8::from_utf8("Disc \xC3\xA9"), "Disc \xC3\xA9");
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8(nullptr), std::string(2, '\0'));
    // The literal holds a, the written NUL and the one the compiler adds, which makes the three
    // bytes expected: one entry and the list's end.
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8("a\0"), std::string("a\0\0", 3));
    // The expected strings are given their length, since building them from a plain literal would
    // stop at the first NUL. Here it is 5 + 1 + 5 + 1 + 1 = 13.
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8("Discs\0*.cue\0\0"), std::string("Discs\0*.cue\0\0", 13));
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8(""), std::string(2, '\0'));
}
