// The program started as a player starts it, with the launcher first: main's path in a child process with
// "--launcher --disc <the build's test disc>", its launcher window driven by a script that captures the
// dashboard and clicks PLAY or ends without it; then what the choice did: the disc booted by the project's
// BIOS, or the settings kept and the program ended. The same once more with the built executable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/window_loop.h"
#include "platform/process.h"
#include "support/launcher_child.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kDiscAccepted = "tty: Boot shell: disc accepted, starting\n";

// The script's window size, and where the dashboard puts PLAY's label at that size.
constexpr int kWidth = 800, kHeight = 600;
constexpr int kPlayX = 670, kPlayY = 538;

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

struct LauncherProgram : testing::Test {
    // Runs the program on the test disc with the launcher forced and `script`; a run that plays is ended
    // once the BIOS accepted the disc.
    ChildResult run(const std::string& script, bool plays, std::vector<std::string> env = {})
    {
        open_at_script_size(files.window_ini.path);
        env.push_back("ZUZ_SCRIPT=" + script);
        env.push_back("ZUZ_TEST_HIDDEN=1");
        return run_program_in_child(
            {"--launcher", "--hidden-window", "--disc", KV_TEST_DISC_CUE, "--memcard-dir", cards.path()},
            program_child_env(env), cwd.path(), plays ? kDiscAccepted : "");
    }
    std::string shot_path() const { return cwd.file("dashboard.png"); }
    std::vector<std::string> play_script() const
    {
        return {"size:" + std::to_string(kWidth) + "x" + std::to_string(kHeight), "shot:" + shot_path(),
                "click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY), "wait:60"};
    }

    LauncherInstallFiles files;
    TempDir cwd, cards;
    LauncherTheme theme = launcher_theme_by_name("psx");
};

}  // namespace

// PLAY on the dashboard: the capture shows the disc the command line named and PLAY where the script
// clicks; the project's BIOS then boots that disc, settings.toml keeps it as the disc and disc.cfg names
// it for the next start. Without PLAY the launcher closes: settings.toml keeps the run's values (the disc
// the command line named among them), disc.cfg and bios.cfg are left alone, and the window's size lies
// beside config.ini; a settings.toml that was no TOML is kept as settings.toml.bad first.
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
        std::vector<std::string> script = play_script();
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
            EXPECT_TRUE(contains(r.err, kDiscAccepted)) << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "/bios/videdozu.bin\n")) << "no BIOS chosen: the shipped one runs: " << r.out;
            EXPECT_TRUE(contains(saved, "[disc]\npath = \"" + disc + "\"")) << saved;
            EXPECT_TRUE(contains(test_read_file(files.disc_cfg.path.string()), disc));
            EXPECT_TRUE(fs::exists(files.bios_cfg.path)) << "PLAY writes bios.cfg, with no path";
            EXPECT_EQ(test_read_file(files.bios_cfg.path.string()).find('/'), std::string::npos);
        } else {
            EXPECT_TRUE(contains(r.out, "kivrel: launcher closed; exiting.\n")) << r.out << r.err;
            EXPECT_FALSE(contains(r.err, "Boot shell")) << "no session was built";
            EXPECT_TRUE(contains(saved, "[video]")) << saved;
            EXPECT_TRUE(contains(saved, "[disc]\npath = \"" + disc + "\"")) << "the run's own disc stays: " << saved;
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
    const auto link = [&](const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    };
    const fs::path program = fs::path(KV_PROGRAM_PATH);
    link(program, home / "Kelvarion");
    link(KV_BUNDLED_BIOS, home / "bios/videdozu.bin");
    link(program.parent_path() / "assets", home / "assets");
    open_at_script_size(home / "launcher-window.ini");

    const std::string exe = (home / "Kelvarion").string();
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
    EXPECT_TRUE(contains(test_read_file((home / "settings.toml").string()), "[disc]\npath = \"" + disc + "\""));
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
        cwd.path(), kDiscAccepted);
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
    for (int i = 0; i < 2000 && !fs::exists(record); i++)
        usleep(10000);
    EXPECT_EQ(test_read_file(record), "--launcher\n");
    EXPECT_TRUE(contains(test_read_file(relaunch.file("disc.cfg")), fs::weakly_canonical(KV_TEST_DISC_CUE).string()))
        << "the disc goes with the relaunch";
}

}  // namespace KV_TEST_FILE
