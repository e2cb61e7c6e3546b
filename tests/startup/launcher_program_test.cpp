// The program started as a player starts it, with the launcher first: main's path in a child process with
// "--launcher --disc <the build's test disc>", its launcher window driven by a script that captures the
// dashboard and clicks PLAY or ends without it; then what the choice did: the disc booted by the project's
// BIOS, or the settings kept and the program ended. The same once more with the built executable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/host_services.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "launcher/launcher_model.h"
#include "launcher/menu_provider.h"
#include "launcher/ui/window_loop.h"
#include "platform/process.h"
#include "startup/session.h"
#include "support/child_run.h"
#include "support/launcher_child.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kDiscAccepted = "tty: Boot shell: disc accepted, starting\n";

// The script's window size, and where the launcher puts PLAY's label at that size (in the footer, the same
// on every page); on the settings page the window-size cycle, the renderer's combo and its "Software" entry.
constexpr int kWidth = 800, kHeight = 600;
constexpr int kPlayX = 670, kPlayY = 538;
constexpr int kWindowSizeX = 662, kWindowSizeY = 170;
constexpr int kRendererX = 605, kRendererY = 212;
constexpr int kSoftwareX = 527, kSoftwareY = 262;

std::string click(int x, int y) { return "click:" + std::to_string(x) + "," + std::to_string(y); }

bool on_x_server()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return std::getenv("DISPLAY") && driver && std::string(driver) == "x11";
}

// The window's size file holding the script's size, where SDL's offscreen driver runs: that driver keeps
// a window's first drawable size, so the window must open at it; on an X server the script's own resize
// does it.
void open_at_script_size(const fs::path& window_ini)
{
    if (!on_x_server())
        test_write_file(window_ini.string(), "logical_width=" + std::to_string(kWidth) +
                                                 "\nlogical_height=" + std::to_string(kHeight) + "\n");
}

// An installation of the built program of its own in `home`: the executable, its BIOS image and its
// assets, linked from the build. The executable's path.
std::string link_installation(const fs::path& home)
{
    const auto link = [&](const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    };
    const fs::path program = fs::path(KV_PROGRAM_PATH);
    link(program, home / "Kelvarion");
    link(KV_BUNDLED_BIOS, home / "bios/videdozu.bin");
    link(program.parent_path() / "assets", home / "assets");
    return (home / "Kelvarion").string();
}

struct LauncherProgram : testing::Test {
    // Runs the program on the test disc with the launcher forced and `script`; a run that plays is ended
    // once the BIOS accepted the disc.
    ChildResult run(const std::string& script, bool plays, std::vector<std::string> env = {})
    {
        open_at_script_size(files.window_ini.path);
        env.push_back("ZUZ_SCRIPT=" + script);
        env.push_back("ZUZ_TEST_HIDDEN=1");
        // The run's window width as the session ends, which its window cannot show beyond the display.
        return run_program_in_child(
            {"--launcher", "--hidden-window", "--disc", KV_TEST_DISC_CUE, "--memcard-dir", cards.path()},
            program_child_env(env), cwd.path(), plays ? kDiscAccepted : "",
            [] { std::atexit([] { std::fprintf(stderr, "test: window_width=%d\n", g_session_video.video_win_w); }); });
    }
    std::string shot_path() const { return cwd.file("dashboard.png"); }
    std::string settings_shot_path() const { return cwd.file("settings.png"); }
    std::vector<std::string> play_script() const
    {
        return {"size:" + std::to_string(kWidth) + "x" + std::to_string(kHeight), "shot:" + shot_path(),
                click(kPlayX, kPlayY), "wait:60"};
    }
    // The same, but on the settings page first: the window size one step up (960 by 720 to 1280 by 960) and
    // the software renderer, captured, then PLAY.
    std::vector<std::string> play_changed_script() const
    {
        return {"size:" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                "shot:" + shot_path(),
                "view:settings",
                "wait:2",
                click(kWindowSizeX, kWindowSizeY),
                "wait:2",
                click(kRendererX, kRendererY),
                "wait:2",
                click(kSoftwareX, kSoftwareY),
                "wait:2",
                "shot:" + settings_shot_path(),
                click(kPlayX, kPlayY),
                "wait:60"};
    }

    LauncherInstallFiles files;
    TempDir cwd, cards;
    LauncherTheme theme = launcher_theme_by_name("psx");
};

}  // namespace

// PLAY: the dashboard's capture shows the disc the command line named and PLAY where the script clicks; on
// the settings page the script steps the window size up and picks the software renderer, and PLAY there
// carries both, and only they, into the run and settings.toml; the project's BIOS then boots that disc and
// disc.cfg names it for the next start (settings.toml does not: the command line named it). Without PLAY the
// launcher closes: settings.toml gets nothing the user did not change, disc.cfg and bios.cfg are left
// alone, and the window's size lies beside config.ini; a settings.toml that was no TOML is kept as
// settings.toml.bad first.
TEST_F(LauncherProgram, PlayBootsTheChosenDiscAndClosingKeepsTheSettings)
{
    struct Case {
        const char* name;
        bool plays;
        const char* settings_before;  // settings.toml before the run; null: none
    };
    // A settings.toml that is no TOML is kept as its backup before the launcher's close writes a new one.
    const std::string broken = "[video\nwindow_width = 640\n";
    for (const Case c : {Case{"play", true, nullptr}, Case{"close", false, broken.c_str()}}) {
        SCOPED_TRACE(c.name);
        fs::remove(shot_path());
        if (c.settings_before)
            test_write_file(files.settings.path.string(), c.settings_before);
        std::vector<std::string> script = play_changed_script();
        if (!c.plays)
            script.resize(2);  // the resize and the capture
        const ChildResult r = run(launcher_script(script), c.plays);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

        UiShot shot;
        ASSERT_TRUE(launcher_shot_read(shot_path(), &shot)) << r.err;
        EXPECT_EQ(shot.width, kWidth);
        EXPECT_EQ(shot.height, kHeight);
        EXPECT_TRUE(launcher_shot_find(shot, "kelvarion_disc.cue", theme.text, 0, 0, kWidth, kHeight * 3 / 4).found)
            << "the game panel names the disc given on the command line";
        const UiTextHit play =
            launcher_shot_find(shot, "PLAY", theme.on_accent, kPlayX - 60, kPlayY - 20, 120, 40, 120);
        EXPECT_TRUE(play.found) << "PLAY lies where the script clicks";

        const std::string saved = test_read_file(files.settings.path.string());
        const std::string disc = fs::weakly_canonical(KV_TEST_DISC_CUE).string();
        if (c.plays) {
            // The video page's changes reach settings.toml and the run.
            UiShot page;
            ASSERT_TRUE(launcher_shot_read(settings_shot_path(), &page));
            EXPECT_TRUE(
                launcher_shot_find(page, "Software", theme.text, kWidth / 2, kRendererY - 20, kWidth / 2, 40).found)
                << "the renderer's combo shows the choice";
            EXPECT_TRUE(
                launcher_shot_find(page, "1280", theme.text, kWidth / 2, kWindowSizeY - 20, kWidth / 2, 40).found)
                << "the window size went one step up";
            EXPECT_TRUE(contains(saved, "renderer          = \"software\"")) << saved;
            EXPECT_TRUE(contains(saved, "window_width      = 1280")) << saved;
            EXPECT_TRUE(contains(r.out, "kivrel: renderer backend requested: software\n")) << r.out;
            EXPECT_TRUE(contains(r.err, "test: window_width=1280\n")) << r.err;
            EXPECT_TRUE(contains(r.err, kDiscAccepted)) << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "/bios/videdozu.bin\n")) << "no BIOS chosen: the shipped one runs: " << r.out;
            EXPECT_FALSE(contains(saved, "[disc]")) << "the command line's disc is the run's: " << saved;
            EXPECT_FALSE(contains(saved, "[controller]")) << "the launcher's own repairs are no choice: " << saved;
            EXPECT_TRUE(contains(test_read_file(files.disc_cfg.path.string()), disc));
            EXPECT_TRUE(fs::exists(files.bios_cfg.path)) << "PLAY writes bios.cfg, with no path";
            EXPECT_EQ(test_read_file(files.bios_cfg.path.string()).find('/'), std::string::npos);
        } else {
            EXPECT_TRUE(contains(r.out, "kivrel: launcher closed; exiting.\n")) << r.out << r.err;
            EXPECT_FALSE(contains(r.err, "Boot shell")) << "no session was built";
            EXPECT_TRUE(contains(saved, "[video]")) << saved;
            EXPECT_FALSE(contains(saved, "[disc]")) << "the command line's disc is not written: " << saved;
            EXPECT_FALSE(contains(saved, "window_width")) << "nothing was changed: " << saved;
            EXPECT_FALSE(fs::exists(files.disc_cfg.path)) << "only PLAY writes disc.cfg";
            EXPECT_FALSE(fs::exists(files.bios_cfg.path)) << "and bios.cfg";
            EXPECT_EQ(test_read_file(files.window_ini.path.string()),
                      "# Launcher dimensions in logical UI units.\nlogical_width=800\nlogical_height=600\n");
            EXPECT_EQ(test_read_file(files.settings_backup.path.string()), broken) << "the broken bytes are kept";
            EXPECT_FALSE(contains(saved, "[video\n")) << saved;
        }
        fs::remove(files.settings.path);
        fs::remove(files.disc_cfg.path);
        fs::remove(files.bios_cfg.path);
    }
}

// The built program, started as a player starts it from an installation of its own (the executable, its
// BIOS image and its assets, linked from the build), with the same arguments and script: its log shows the
// capture and the disc booted, and the installation's files keep the disc.
TEST_F(LauncherProgram, TheBuiltProgramPlaysTheDiscItWasStartedWith)
{
    TempDir install;
    const fs::path home = install.path();
    const std::string exe = link_installation(home);
    open_at_script_size(home / "launcher-window.ini");

    const std::vector<std::string> env =
        program_child_env({"ZUZ_SCRIPT=" + launcher_script(play_script()), "ZUZ_TEST_HIDDEN=1"});
    const ChildResult r = run_in_child_until(
        [&] {
            std::vector<std::string> args = {
                exe, "--launcher", "--hidden-window", "--disc", KV_TEST_DISC_CUE, "--memcard-dir", cards.path()};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            return 90;
        },
        kDiscAccepted, cwd.path(), env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "[dbg] shot -> " + shot_path() + " (800x600)\n")) << r.err;
    EXPECT_TRUE(contains(r.err, kDiscAccepted)) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "loading BIOS from " + (home / "bios/videdozu.bin").string())) << r.out;
    const std::string disc = fs::weakly_canonical(KV_TEST_DISC_CUE).string();
    EXPECT_FALSE(contains(test_read_file((home / "settings.toml").string()), "[disc]"))
        << "the disc the command line named is the run's, not a setting";
    EXPECT_TRUE(contains(test_read_file((home / "disc.cfg").string()), disc));
    UiShot shot;
    EXPECT_TRUE(launcher_shot_read(shot_path(), &shot));
    EXPECT_EQ(shot.width, kWidth);
}

// A window the platform cannot give an OpenGL 3.3 context (Mesa told to offer 3.0): the launcher does not
// run (the entry reads no settings and builds no model), nothing it keeps is written, and the session
// starts as if there were no launcher, booting the disc of the command line.
TEST_F(LauncherProgram, AContextThePlatformCannotMakeLeavesTheSettingsAsTheyWere)
{
    const std::string settings = "[video]\nwindow_width = 960\n";
    const std::string config = "[Launcher]\nskip_launcher=0\n";
    const std::string window = "logical_width=1300\nlogical_height=950\n";
    test_write_file(files.settings.path.string(), settings);
    test_write_file(files.config_ini.path.string(), config);
    test_write_file(files.window_ini.path.string(), window);
    const ChildResult r = run_program_in_child(
        {"--launcher", "--hidden-window", "--disc", KV_TEST_DISC_CUE, "--memcard-dir", cards.path()},
        program_child_env({"MESA_GL_VERSION_OVERRIDE=3.0", "PSX_LAUNCHER_BOOT_TIMING=1", "ZUZ_SMOKE_FRAMES=3"}),
        cwd.path(), kDiscAccepted, {}, true);  // a new program: the timing switch is read once a process
    EXPECT_TRUE(contains(r.err, "tlui:run_window:enter")) << r.err;
    EXPECT_TRUE(contains(r.err, "host:after_run_window")) << r.err;
    EXPECT_FALSE(contains(r.err, "tlui:model+binds_ready")) << "no settings were loaded: " << r.err;
    EXPECT_FALSE(contains(r.out, "launcher closed")) << r.out;
    EXPECT_TRUE(contains(r.err, kDiscAccepted)) << "the session went on: " << r.err;
    EXPECT_EQ(test_read_file(files.settings.path.string()), settings);
    EXPECT_EQ(test_read_file(files.config_ini.path.string()), config);
    EXPECT_EQ(test_read_file(files.window_ini.path.string()), window);
    EXPECT_FALSE(fs::exists(files.bios_cfg.path));
}

// Stands in for a finished rebuild job: on its first frame the window closes for a relaunch, naming
// the program to start again.
std::string s_relaunch_program;
void close_for_relaunch(void*, LauncherPlatform*, LauncherModel* model)
{
    std::snprintf(model->build_output_path, sizeof model->build_output_path, "%s", s_relaunch_program.c_str());
    model->action = LAUNCHER_ACTION_RELAUNCH;
}

// A launcher that closes for a relaunch after a build: nothing is copied back, the line says so, and the
// code-generation host starts the program the launcher named with --launcher, writes disc.cfg for it and
// ends the run with 0.
TEST_F(LauncherProgram, ARelaunchAfterABuildStartsTheNamedProgramWithTheLauncher)
{
    TempDir relaunch;
    const std::string record = relaunch.file("started");
    s_relaunch_program = relaunch.file("Kelvarion");
    test_write_file(s_relaunch_program,
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record + ".part\nmv " + record + ".part " + record + "\n");
    fs::permissions(s_relaunch_program, fs::perms::owner_all);
    const ChildResult r = run_program_in_child(
        {"--launcher", "--hidden-window", "--disc", KV_TEST_DISC_CUE, "--memcard-dir", cards.path()},
        program_child_env({"ZUZ_TEST_HIDDEN=1"}), cwd.path(), "", [] {
            g_launcher_loop_observer = {close_for_relaunch, nullptr};
        });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "kivrel: relaunch after generate/rebuild\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "kivrel-codegen: relaunching " + s_relaunch_program + "\n")) << r.err;
    EXPECT_FALSE(fs::exists(files.settings.path)) << "a relaunch saves nothing";
    // The started program outlives the run; its record arrives once it has run.
    for (int i = 0; i < 12000 * kSanitizedWaitScale && !fs::exists(record); i++)
        usleep(10000);
    EXPECT_EQ(test_read_file(record), "--launcher\n");
    EXPECT_TRUE(contains(test_read_file(relaunch.file("disc.cfg")), fs::weakly_canonical(KV_TEST_DISC_CUE).string()))
        << "the disc goes with the relaunch";
}

// The in-game menu of these runs: it attaches to any game and, on its first picture, asks for "Return to
// launcher" as the real menu's item does, through the host's exit request.
const PsxMenuHost* s_menu_host_seen = nullptr;
bool s_return_asked = false;
PsxMenuProvider s_return_menu = {
    1,
    "return menu",
    nullptr,
    [](void*, SDL_Window*, void*, const PsxMenuHost* host) {
        s_menu_host_seen = host;
        return 1;
    },
    nullptr,
    nullptr,
    nullptr,
    [](void*, int, int) {
        if (!s_return_asked && s_menu_host_seen) {
            s_return_asked = true;
            s_menu_host_seen->request_exit(1);
        }
    },
    nullptr,
};

// Stands in for the start of the program again: the argument vector, one line each, into "relaunch.argv"
// of the current folder; the result is the start's (0 or an errno).
int s_relaunch_result = 0;
int record_relaunch(int argc, char** argv)
{
    std::string lines;
    for (int i = 0; i < argc; i++)
        lines += std::string(argv[i]) + "\n";
    test_write_file("relaunch.argv", lines);
    return s_relaunch_result;
}

// "Return to launcher" from the in-game menu outside netplay: the session is torn down and the program
// starts again with its own arguments and --launcher; when that start fails, the reason is said and the
// run ends with 1. The built program started on the recorded arguments opens the launcher.
TEST_F(LauncherProgram, ReturnToLauncherStartsTheProgramAgainWithTheLauncher)
{
    struct Case {
        const char* name;
        int start_result;
        int exit_code;
        const char* says;
    };
    const Case cases[] = {
        {"started", 0, 0, "kivrel: returning to the launcher\n"},
        {"start failed", ENOENT, 1, "kivrel: cannot start the launcher again: No such file or directory\n"},
    };
    std::vector<std::string> recorded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(cwd.file("relaunch.argv"));
        s_relaunch_result = c.start_result;
        const ChildResult r = run_program_in_child(
            {"--no-launcher", "--hidden-window", "--disc", KV_TEST_DISC_CUE, "--memcard-dir", cards.path()},
            program_child_env(), cwd.path(), "", [] {
                platform_set_relaunch_hook(record_relaunch);
                psx_menu_set_provider(&s_return_menu);
            });
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "kivrel: in-game menu ready (return menu)\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "kivrel: in-game menu -> frontend loop\n")) << r.out;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_FALSE(contains(r.out, "execution completed")) << "not the normal end: " << r.out;
        const std::string argv = test_read_file(cwd.file("relaunch.argv"));
        EXPECT_EQ(argv, "Kelvarion\n--no-launcher\n--hidden-window\n--disc\n" + std::string(KV_TEST_DISC_CUE) +
                            "\n--memcard-dir\n" + cards.path() + "\n--launcher\n");
        if (c.start_result == 0) {
            std::stringstream lines(argv);
            for (std::string line; std::getline(lines, line);)
                recorded.push_back(line);
        }
    }
    ASSERT_FALSE(recorded.empty());

    // The start that was recorded, made by the built program: it opens the launcher, whose smoke run of
    // three frames closes it.
    TempDir install;
    const std::string exe = link_installation(install.path());
    recorded[0] = exe;
    const ChildResult again = run_in_child(
        [&] {
            std::vector<char*> argv;
            for (std::string& a : recorded)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            return 90;
        },
        cwd.path(), program_child_env({"ZUZ_SMOKE_FRAMES=3", "PSX_LAUNCHER_BOOT_TIMING=1"}));
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_TRUE(contains(again.err, "tlui:run_window:enter")) << again.err;
    EXPECT_TRUE(contains(again.out, "kivrel: launcher closed; exiting.\n")) << again.out;
}

}  // namespace KV_TEST_FILE
