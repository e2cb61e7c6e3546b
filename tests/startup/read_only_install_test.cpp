// A read-only installation, as a package manager lays it out for another user: the copied installation with
// its folders' write bits taken and, for a test run as root, mounted read-only in the run's own mount
// namespace (support/read_only_folder.h). With a writable folder the launcher's PLAY boots the disc and
// everything the run writes is kept there, to be read from there first at the next start; without one the
// game plays all the same and says once, in one line and on screen, what it cannot keep. And one program a
// writable folder: a second start on a folder in use is refused until the first one ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/host_paths.h"
#include "support/copied_installation.h"
#include "support/launcher_child.h"
#include "support/program_child.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

#include "osd_toast_hook.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlayed = "the boot program handed over to the test disc's next program";
constexpr const char* kUnkept = "are not kept this run";
constexpr const char* kShellWaits = "tty: Boot shell: console starting\n";
// The launcher's window at the script's size, and PLAY in its footer (the same on every page).
constexpr int kWidth = 800, kHeight = 600, kPlayX = 670, kPlayY = 538;

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every entry below `folder`, relative to it.
std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        out.insert(fs::relative(e.path(), folder).string());
    return out;
}

std::string window_size_text()
{
    return "logical_width=" + std::to_string(kWidth) + "\nlogical_height=" + std::to_string(kHeight) + "\n";
}

// The dashboard captured, then PLAY.
std::string play_script(const std::string& shot)
{
    return launcher_script({"size:" + std::to_string(kWidth) + "x" + std::to_string(kHeight), "shot:" + shot,
                            "click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY), "wait:60"});
}

// No line of a writer that could not write: what is not kept is said once, by start-up.
bool text_lacks_complaints(const std::string& err)
{
    for (const char* complaint : {"cannot write", "could not", "not saved", "cannot create", "cannot publish",
                                  "texture pack folder", "cannot lock", "mods unavailable"})
        if (contains(err, complaint))
            return false;
    return true;
}

struct ReadOnlyInstall : testing::Test {
    // The installed program started with `args` on its folder made read-only, ended once its standard error
    // holds `until`; exit code kReadOnlyUnavailableExit when the folder could not be made so.
    ChildResult start(const std::vector<std::string>& args, const std::string& until, std::vector<std::string> env = {})
    {
        const std::string home = install.home().string();
        env.push_back("HOME=" + install.cwd.path());
        return install.start(args, until, env, [home] {
            const std::string why = test_make_read_only_here(home);
            if (why.empty())
                return 0;
            std::fprintf(stderr, "%s\n", why.c_str());
            return kReadOnlyUnavailableExit;
        });
    }

    Installation install;
    TempDir writable;
    LauncherTheme theme = launcher_theme_by_name("psx");
};

}  // namespace

// With a writable folder, PLAY in the launcher boots the disc; the mods' state, the settings, the cached
// BIOS and disc, the key files and the cards are all kept in that folder, and nothing in the installation
// changes. The installation's own settings.toml is the writable folder's first copy; from then on that copy
// is read first: with --memcard-dir, and without it through the [memcard] dir the installation's file names.
TEST_F(ReadOnlyInstall, PlayWithAWritableFolderKeepsWhatItWritesThereAndReadsItFirst)
{
    // The built-in font, which the capture's text search reads.
    fs::remove_all(install.home() / "assets" / "fonts");
    test_write_file((install.home() / "settings.toml").string(),
                    "[video]\nfov_scale = 50\n\n[memcard]\ndir = \"" + writable.path() + "\"\n");
    test_write_file(writable.file("launcher-window.ini"), window_size_text());
    const std::set<std::string> installed = entries(install.home());
    const ReadOnlyFolderBits read_only(install.home().string());

    const std::string shot = install.cwd.file("dashboard.png");
    const ChildResult played =
        start({"--launcher", "--hidden-window", "--disc", KV_TEST_DISC_CUE, "--memcard-dir", writable.path()}, kPlayed,
              {"ZUZ_SCRIPT=" + play_script(shot), "ZUZ_TEST_HIDDEN=1"});
    if (played.exit_code == kReadOnlyUnavailableExit)
        GTEST_SKIP() << "the installation cannot be made read-only here: " << played.err;
    EXPECT_TRUE(contains(played.err, kPlayed)) << "PLAY boots the disc\n" << played.out << played.err;
    EXPECT_TRUE(text_lacks_complaints(played.err)) << played.err;
    EXPECT_FALSE(contains(played.err, kUnkept)) << played.err;
    UiShot dashboard;
    ASSERT_TRUE(launcher_shot_read(shot, &dashboard));
    EXPECT_TRUE(launcher_shot_find(dashboard, "PLAY", theme.on_accent, kPlayX - 60, kPlayY - 20, 120, 40, 120).found);
    EXPECT_FALSE(launcher_shot_find(dashboard, "not kept", theme.warn).found) << "everything is kept";

    EXPECT_EQ(entries(install.home()), installed) << "the installation is left as it was";
    for (const char* kept : {"mods/state.toml", "settings.toml", "bios.cfg", "disc.cfg", "keybinds.ini", "input.ini",
                             "card1.mcd", "card2.mcd", "kivrel-session.lock"})
        EXPECT_TRUE(fs::is_regular_file(writable.file(kept))) << kept;
    const std::string settings = test_read_file(writable.file("settings.toml"));
    EXPECT_TRUE(contains(settings, "fov_scale = 50")) << "the installation's file was copied over first\n" << settings;

    std::string changed = settings;
    changed.replace(changed.find("fov_scale = 50"), 14, "fov_scale = 99");
    test_write_file(writable.file("settings.toml"), changed);
    const std::vector<std::string> headless = {"--headless", "--no-launcher", "--disc", KV_TEST_DISC_CUE};
    std::vector<std::string> named = headless;
    named.insert(named.end(), {"--memcard-dir", writable.path()});
    for (const auto& args : {named, headless}) {
        SCOPED_TRACE(args.size() == headless.size() ? "through [memcard] dir" : "with --memcard-dir");
        const ChildResult again = start(args, kPlayed);
        EXPECT_TRUE(contains(again.err, kPlayed)) << again.out << again.err;
        EXPECT_TRUE(contains(again.err, "kivrel: settings.toml [video] fov_scale 99 ignored")) << again.err;
        EXPECT_FALSE(contains(again.err, "fov_scale 50")) << again.err;
        EXPECT_TRUE(text_lacks_complaints(again.err)) << again.err;
    }
    EXPECT_EQ(entries(install.home()), installed);
}

// Without a writable folder the launcher says on its page what the run cannot keep, PLAY boots the disc,
// and the run's log says it once, with no other complaint about a file it cannot write.
TEST_F(ReadOnlyInstall, WithoutAWritableFolderTheLauncherSaysWhatIsNotKeptAndPlays)
{
    fs::remove_all(install.home() / "assets" / "fonts");
    test_write_file((install.home() / "launcher-window.ini").string(), window_size_text());
    const std::set<std::string> installed = entries(install.home());
    const ReadOnlyFolderBits read_only(install.home().string());

    const std::string shot = install.cwd.file("dashboard.png");
    const ChildResult r = start({"--launcher", "--hidden-window", "--disc", KV_TEST_DISC_CUE}, kPlayed,
                                {"ZUZ_SCRIPT=" + play_script(shot), "ZUZ_TEST_HIDDEN=1"});
    if (r.exit_code == kReadOnlyUnavailableExit)
        GTEST_SKIP() << "the installation cannot be made read-only here: " << r.err;
    EXPECT_TRUE(contains(r.err, kPlayed)) << r.out << r.err;
    EXPECT_EQ(count(r.err, kUnkept), 1u) << r.err;
    EXPECT_TRUE(contains(r.err, "kivrel: " + install.home().string() +
                                    " cannot be written: settings, mod choices, memory cards and save states "
                                    "are not kept this run (name a writable folder with --memcard-dir)\n"))
        << r.err;
    EXPECT_TRUE(text_lacks_complaints(r.err)) << r.err;
    UiShot dashboard;
    ASSERT_TRUE(launcher_shot_read(shot, &dashboard));
    EXPECT_TRUE(launcher_shot_find(dashboard, "not kept", theme.warn).found) << "the launcher shows the notice";
    EXPECT_EQ(entries(install.home()), installed);
}

// Without a launcher the game's own display shows the short form once, as the session starts (main's path
// in this process, on the read-only installation's folder, logs the toasts it pushes).
TEST_F(ReadOnlyInstall, WithoutALauncherTheGamesDisplayShowsItOnce)
{
    const std::string home = install.home().string();
    const ReadOnlyFolderBits read_only(home);
    const ChildResult r = run_program_in_child({"--no-launcher", "--hidden-window", "--disc", KV_TEST_DISC_CUE},
                                               program_child_env(), install.cwd.path(), kPlayed, [home] {
                                                   const std::string why = test_make_read_only_here(home);
                                                   if (!why.empty()) {
                                                       std::fprintf(stderr, "%s\n", why.c_str());
                                                       _exit(kReadOnlyUnavailableExit);
                                                   }
                                                   platform_set_executable_folder_override(home);
                                               });
    if (r.exit_code == kReadOnlyUnavailableExit)
        GTEST_SKIP() << "the installation cannot be made read-only here: " << r.err;
    EXPECT_TRUE(contains(r.err, kPlayed)) << r.out << r.err;
    EXPECT_EQ(count(r.err, kUnkept), 1u) << r.err;
    EXPECT_EQ(count(r.err, "test: toast=Read-only folder: settings, cards and states not kept\n"), 1u) << r.err;
    EXPECT_TRUE(text_lacks_complaints(r.err)) << r.err;
}

// A second program on a writable folder in use says that one runs already and ends with exit code 1; once
// the first has ended, the folder is free again.
TEST(SessionLockRun, ASecondStartOnTheSameFolderIsRefusedWhileTheFirstRuns)
{
    Installation install;
    TempDir cards;
    const std::vector<std::string> args = {"--headless", "--no-launcher", "--memcard-dir", cards.path()};
    std::vector<std::string> first_args = {install.program()};
    first_args.insert(first_args.end(), args.begin(), args.end());
    const std::string out = install.cwd.file("first.out"), err = install.cwd.file("first.err");
    const pid_t first = test_start_program(install.program(), first_args, install.cwd.path(), out, err);
    ASSERT_GT(first, 0);
    bool waiting = false;
    for (int i = 0; i < 1200 * kSanitizedWaitScale && !waiting; i++) {
        waiting = contains(test_read_file(err), kShellWaits);
        if (!waiting)
            usleep(100000);
    }
    ASSERT_TRUE(waiting) << test_read_file(err);

    // Bounded by the shell's line, which a start that is not refused reaches.
    const ChildResult second = install.start(args, kShellWaits);
    EXPECT_EQ(second.exit_code, 1) << second.err;
    EXPECT_TRUE(contains(second.err, "kivrel: another Kelvarion already runs on " + cards.path() +
                                         ", so this one ends: two programs would write the same memory cards, "
                                         "save states and settings. Close the other one, or give this one "
                                         "another --memcard-dir.\n"))
        << second.err;
    EXPECT_FALSE(contains(second.err, kShellWaits)) << "the refused start runs no guest";

    kill(first, SIGTERM);
    int status = 0;
    waitpid(first, &status, 0);
    const ChildResult third = install.start(args, kShellWaits);
    EXPECT_TRUE(contains(third.err, kShellWaits)) << third.err;
    EXPECT_FALSE(contains(third.err, "already runs")) << third.err;
}

}  // namespace KV_TEST_FILE
