// The launcher's visit as start-up runs it: the run's values offered in the launcher's settings record and
// read back from it, and what each hand-off code does to settings.toml, bios.cfg and disc.cfg. A scripted
// launcher stands in for the window and edits the record as a user would.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/states/rewind.h"
#include "mods/host_enh.h"
#include "platform/host_paths.h"
#include "platform/install_paths.h"
#include "startup/launcher_run.h"
#include "startup/session.h"
#include "startup/settings_overrides.h"
#include "support/exe_side.h"
#include "support/saved_run_records.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

struct ScriptedLauncher {
    int code = 1;
    std::function<void(TrenloLauncherCSettings&)> edit;
    TrenloLauncherCSettings offered{};
    TrenloLauncherCGameInfo game{};
    std::string rom_path;
    const char* out = "";
};
ScriptedLauncher* s_launcher = nullptr;

int scripted_window(const char*, TrenloLauncherCSettings* settings, const TrenloLauncherCGameInfo* game, const char*,
                    const char* rom_path, char* out, size_t out_size)
{
    s_launcher->offered = *settings;
    s_launcher->rom_path = rom_path ? rom_path : "";
    s_launcher->game = *game;
    if (s_launcher->edit)
        s_launcher->edit(*settings);
    std::snprintf(out, out_size, "%s", s_launcher->out);
    return s_launcher->code;
}

struct LauncherRun : testing::Test {
    LauncherRun() : bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml") {}
    void SetUp() override
    {
        saved_window = g_launcher_window;
        g_launcher_window = scripted_window;
        s_launcher = &launcher;
        run.argv0 = nullptr;
        run.launcher_runs = true;
        run.run_writable_dir = dir.path();
    }
    void TearDown() override
    {
        g_launcher_window = saved_window;
        s_launcher = nullptr;
    }
    // One visit; the record as the launcher was offered it is in `launcher.offered`.
    bool visit()
    {
        testing::internal::CaptureStdout();
        const bool go_on = run_launcher(run);
        out = testing::internal::GetCapturedStdout();
        return go_on;
    }
    SavedRunRecords records;
    SavedExeSideFile bios_cfg, disc_cfg, settings;
    TempDir dir;
    StartupRun run;
    ScriptedLauncher launcher;
    std::string out;
    LauncherWindowFn saved_window = nullptr;
};

TEST_F(LauncherRun, TheRecordOffersTheRunsValuesInTheLaunchersTerms)
{
    struct Case {
        i32 width, num, den, vsync;
        i32 want_scale, want_aspect, want_vsync;
    } cases[] = {
        {1279, 4, 3, 1, 3, 0, 1}, {1280, 16, 9, 0, 4, 1, 2}, {1920, 32, 18, -1, 4, 0, 3},
        {300, 7, 3, 2, 1, 2, 1},  {100, 21, 9, 1, 1, 2, 1},
    };
    for (const Case& c : cases) {
        g_session_video.video_win_w = c.width;
        video_state().video_aspect_num = c.num;
        video_state().video_aspect_den = c.den;
        video_state().video_vsync = c.vsync;
        run.run_p1_deadzone = 3277;
        const KivrelV4::UserSettings snapshot = launcher_snapshot(run);
        auto record = std::make_unique<TrenloLauncherCSettings>();
        launcher_fill_settings(run, snapshot, record.get());
        EXPECT_EQ(record->scale, c.want_scale) << c.width;
        EXPECT_EQ(record->aspect, c.want_aspect) << c.num << ":" << c.den;
        EXPECT_EQ(record->vsync, c.want_vsync) << c.vsync;
        EXPECT_EQ(record->deadzone_pct[0], 10);
        EXPECT_EQ(record->window_size, c.width);
        EXPECT_EQ(record->output_method, 2);
        // The shortcuts' keys as the host binds them: F8, F7, Tab and F9 by default (SDL scancodes).
        EXPECT_EQ(std::vector<i32>(record->shortcut_keys, record->shortcut_keys + 4),
                  (std::vector<i32>{65, 64, 43, 66}));
    }
}

TEST_F(LauncherRun, ChoicesComeBackAsTheRunKnowsThem)
{
    video_state().video_vsync = 2;  // variable refresh, offered as "on"
    run.run_p1_deadzone = 3277;
    run.run_p1_mode = 1;
    struct Case {
        const char* name;
        bool lock_mode;
        i32 chosen_mode, vsync_choice;
        i32 want_mode, want_vsync;
    } cases[] = {
        {"kept on keeps variable refresh", false, 2, 1, 2, 2},
        {"off", false, 1, 2, 1, 0},
        {"the game's lock replaces a changed pad mode", true, 1, 3, 2, -1},
    };
    for (const Case& c : cases) {
        video_state().video_vsync = 2;
        run.run_lock_mode = c.lock_mode;
        run.title_p1_mode = 2;
        KivrelV4::UserSettings snapshot = launcher_snapshot(run);
        auto record = std::make_unique<TrenloLauncherCSettings>();
        launcher_fill_settings(run, snapshot, record.get());
        record->pad_mode[0] = c.chosen_mode;
        record->vsync = c.vsync_choice;
        launcher_copy_back(run, *record, &snapshot);
        EXPECT_EQ(run.run_p1_mode, c.want_mode) << c.name;
        EXPECT_EQ(snapshot.pad_mode[0], c.want_mode) << c.name;
        EXPECT_EQ(video_state().video_vsync, c.want_vsync) << c.name;
        EXPECT_EQ(snapshot.vsync, c.want_vsync) << c.name;
        EXPECT_EQ(run.run_p1_deadzone, 3276) << "10 percent of the stick";
        EXPECT_EQ(snapshot.deadzone, 3276);
    }
}

TEST_F(LauncherRun, EachHandOffCodeTouchesOnlyItsFiles)
{
    const std::string old_settings = "[video]\nwindow_width = 960\n";
    const std::string old_bios = "/old/bios.bin\n";
    const std::string old_disc = "/old/disc.cue\n";
    auto reset = [&] {
        test_write_file(settings.path.string(), old_settings);
        test_write_file(bios_cfg.path.string(), old_bios);
        test_write_file(disc_cfg.path.string(), old_disc);
    };

    // Not run: nothing is copied back or saved; the session starts.
    reset();
    launcher.code = TRENLO_LAUNCHER_NOT_RUN;
    launcher.edit = [](TrenloLauncherCSettings& r) { r.window_size = 1600; };
    EXPECT_TRUE(visit());
    EXPECT_EQ(test_read_file(settings.path.string()), old_settings);
    EXPECT_EQ(test_read_file(bios_cfg.path.string()), old_bios);
    EXPECT_EQ(test_read_file(disc_cfg.path.string()), old_disc);

    // Closed: settings.toml keeps the choices, the files of PLAY stay, the program ends with 0.
    reset();
    launcher.code = TRENLO_LAUNCHER_CLOSED;
    EXPECT_FALSE(visit());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(out, "kivrel: launcher closed; exiting.\n");
    EXPECT_EQ(test_read_file(settings.path.string()), "[video]\nwindow_width = 1600\n")
        << "settings.toml:\n"
        << test_read_file(settings.path.string());
    EXPECT_EQ(test_read_file(bios_cfg.path.string()), old_bios);
    EXPECT_EQ(test_read_file(disc_cfg.path.string()), old_disc);

    // Play with no BIOS chosen: bios.cfg holds an empty path and the run uses the bundled BIOS; the disc
    // the launcher returned goes to disc.cfg and settings.toml.
    reset();
    const std::string disc = dir.file("game.cue");
    test_write_file(disc, "FILE \"game.bin\" BINARY\n");
    launcher.code = TRENLO_LAUNCHER_PLAY;
    launcher.out = disc.c_str();
    launcher.edit = [](TrenloLauncherCSettings& r) { r.bios_path[0] = 0; };
    EXPECT_TRUE(visit());
    EXPECT_EQ(run.cli.run_bios_path, "bios/videdozu.bin");
    EXPECT_FALSE(run.cli.run_bios_from_user);
    EXPECT_TRUE(read_cached_path(nullptr, "bios.cfg").empty());
    EXPECT_EQ(read_cached_path(nullptr, "disc.cfg"), fs::path(disc));
    EXPECT_EQ(run.run_disc_path, fs::path(disc));
    EXPECT_NE(test_read_file(settings.path.string()).find("[disc]"), std::string::npos);
}

// Values that came from the environment (Kelvarion_Start's presentation variables, a PSX_ override) or
// the command line are the run's, not the user's choice: a launcher visit in which the user changes
// nothing leaves the hand-written settings.toml byte for byte, and one change touches only its key.
TEST_F(LauncherRun, OnlyWhatTheUserChangesIsWritten)
{
    const std::string hand = "# mine, by hand\n"
                             "[video]\n"
                             "window_width = 1600   # my monitor\n"
                             "vsync = \"on\"\n"
                             "some_future_key = \"kept\"\n"
                             "\n"
                             "[my_table]\n"
                             "x = 1\n";
    test_write_file(settings.path.string(), hand);
    ScopedEnv env;
    for (const char* name : {"PSX_GTE_FOV_SCALE", "PSX_LOW_LATENCY_INPUT", "PSX_SMOOTH_60FPS", "PSX_NO_LAUNCHER",
                             "PSX_FRAME_INTERPOLATION_FPS"})
        env.set(name, nullptr);
    // What Kelvarion_Start sets, and one more override.
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"PSX_RENDER_THREAD", "1"},
             {"PSX_PRESENT_THREAD", "1"},
             {"PSX_FRAME_GEN", "0"},
             {"PSX_FRAME_INTERPOLATION", "0"},
             {"PSX_VSYNC", "0"},
             {"PSX_FPS_TELEMETRY", "0"},
             {"PSX_WS_FORCE_FULLSCREEN", "1"},
             {"PSX_WS_FORCE_3D", "1"},
             {"PSX_WS_FORCE_2D", "0"},
             {"PSX_ASPECT_RATIO", "16:9"},
             {"PSX_GTE_FOV_SCALE", "1.5"},
         })
        env.set(name, value);
    testing::internal::CaptureStdout();
    apply_user_settings(run);
    testing::internal::GetCapturedStdout();
    run.cli.renderer = 0;  // --renderer software
    ASSERT_EQ(video_state().video_vsync, 0) << "the override is the run's";
    ASSERT_EQ(video_state().video_aspect_num, 16);

    for (int code : {TRENLO_LAUNCHER_CLOSED, TRENLO_LAUNCHER_PLAY}) {
        launcher.code = code;
        visit();
        EXPECT_EQ(test_read_file(settings.path.string()), hand) << "hand-off " << code;
        EXPECT_EQ(launcher.offered.vsync, 2) << "the launcher shows the run's vsync, off";
    }
    launcher.code = TRENLO_LAUNCHER_CLOSED;
    launcher.edit = [](TrenloLauncherCSettings& r) { r.window_size = 1920; };
    visit();
    std::string want = hand;
    want.replace(want.find("1600"), 4, "1920");
    EXPECT_EQ(test_read_file(settings.path.string()), want);
}

// The rewind the player chooses in the launcher is kept in settings.toml and is the next launch's: its
// session configures rewind with that depth and interval, unless the session's rewind package brings its
// own.
TEST_F(LauncherRun, TheRewindChosenInTheLauncherIsTheNextLaunchsRewind)
{
    ScopedEnv env;
    for (const char* name : {"PSX_REWIND", "PSX_REWIND_DEPTH", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL"})
        env.set(name, nullptr);
    const RewindChoice saved = player_rewind_choice();
    test_write_file(settings.path.string(), "[video]\nwindow_width = 960\n");
    launcher.code = TRENLO_LAUNCHER_CLOSED;
    launcher.edit = [](TrenloLauncherCSettings& r) {
        r.rewind_enabled = 1;
        r.rewind_depth = 100;
        r.rewind_interval = 4;
    };
    visit();
    EXPECT_EQ(test_read_file(settings.path.string()),
              "[video]\nwindow_width = 960\n\n[rewind]\nenabled  = true\ndepth    = 100\ninterval = 4\n");

    // The next launch: the settings are read afresh, and the session's rewind is set up from them.
    const auto session_rewind = [&] {
        player_rewind_choice() = {};
        StartupRun next;
        testing::internal::CaptureStdout();
        apply_user_settings(next);
        session_host_look();
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStderr();
        psx_rewind_set_enabled(session_rewind_in_force().enabled);
        psx_rewind_set_depth(static_cast<u32>(session_rewind_in_force().depth));
        psx_rewind_set_interval(static_cast<u32>(session_rewind_in_force().interval));
        psx_rewind_configure(0x1234u, 0x80010000u);
        const std::string said = testing::internal::GetCapturedStderr();
        const size_t line = said.find("kivrel: rewind on");
        const bool on = psx_rewind_enabled() != 0 && line != std::string::npos;
        psx_rewind_shutdown();
        return on ? said.substr(line) : "off: " + said;
    };
    psx_host_enh_reset();
    EXPECT_EQ(session_rewind(), "kivrel: rewind on (interval=4 fmv=4 depth=100 ~6.7s) \u2014 F8 / View / L3\n");
    psx_host_enh_request_rewind(200, 12);
    EXPECT_EQ(session_rewind(), "kivrel: rewind on (interval=12 fmv=4 depth=200 ~40.0s) \u2014 F8 / View / L3\n")
        << "the rewind package's own depth and interval";
    psx_host_enh_reset();
    player_rewind_choice() = saved;
}

// A --disc the check refuses is not dropped: the launcher opens on it, in the set-up, and the game's disc
// check gives the reason it shows there, naming the file.
TEST_F(LauncherRun, ARefusedDiscOfTheCommandLineReachesTheLauncherWithItsReason)
{
    const std::string empty = dir.file("empty.cue");
    test_write_file(empty, "");
    run.cli.disc_path = empty;
    launcher.code = TRENLO_LAUNCHER_NOT_RUN;
    EXPECT_TRUE(visit());
    EXPECT_EQ(fs::path(launcher.rom_path).filename(), "empty.cue") << launcher.rom_path;
    EXPECT_EQ(launcher.game.setup_required, 1);
    ASSERT_NE(launcher.game.disc_verify, nullptr);
    TrenloLauncherCDiscVerify verify{};
    ASSERT_EQ(launcher.game.disc_verify(launcher.rom_path.c_str(), &verify), 1);
    EXPECT_EQ(verify.verdict, 3);
    EXPECT_NE(std::string(verify.message).find("empty.cue"), std::string::npos) << verify.message;

    // One that is not there at all is shown as well, and the line on standard error says so.
    run.cli.disc_path = dir.file("gone.iso");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(visit());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("gone.iso: no such file"), std::string::npos);
    EXPECT_EQ(fs::path(launcher.rom_path).filename(), "gone.iso");
    EXPECT_EQ(launcher.game.setup_required, 1);
    ASSERT_EQ(launcher.game.disc_verify(launcher.rom_path.c_str(), &verify), 1);
    EXPECT_EQ(verify.verdict, 3);
    EXPECT_NE(std::string(verify.message).find("gone.iso"), std::string::npos) << verify.message;
}

// The set-up page's tools, where the program is installed: the dump converter when tools/prepare_disc.py lies
// at or above the executable's folder (the source tree above the test program), the BIOS preparation where
// an overlay toolchain beside the executable can build a module (then a BIOS may be chosen too). Each job
// reaches its adapter, whose refusal comes back in the adapter's words.
TEST_F(LauncherRun, TheSetUpPageOffersTheToolsTheInstallationCanRun)
{
    TempDir package;
    fs::copy(KV_TOOLCHAIN_DIR, fs::path(package.path()) / "overlay_toolchain", fs::copy_options::recursive);
    struct Case {
        const char* name;
        std::string exe_folder;  // empty: the test program's own
        bool converter, bios_prepare;
    };
    const Case cases[] = {
        {"beside the test program", "", true, false},
        {"a package with a toolchain", package.path(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_set_executable_folder_override(c.exe_folder);
        launcher.code = TRENLO_LAUNCHER_NOT_RUN;
        launcher.game = {};
        EXPECT_TRUE(visit());
        const TrenloLauncherCGameInfo& g = launcher.game;
        char out[256] = "", message[256] = "";
        if (c.converter) {
            ASSERT_NE(g.prepare_disc, nullptr);
            EXPECT_STREQ(g.generate_button, "Convert 2448-byte dump\u2026");
            EXPECT_STREQ(g.generate_note, "If you have a 2448-byte/sector Gorv ISO dump, convert it to a MODE2/2352 "
                                          ".bin/.cue under gorv/ (same as tools/prepare_disc.py).");
            EXPECT_EQ(g.prepare_disc(dir.file("missing.bin").c_str(), out, sizeof out, message, sizeof message, nullptr,
                                     nullptr),
                      0);
            EXPECT_STREQ(message, "Source dump not found.");
        } else {
            EXPECT_EQ(g.prepare_disc, nullptr);
        }
        if (c.bios_prepare) {
            ASSERT_NE(g.bios_prepare, nullptr);
            EXPECT_EQ(g.uses_bios, 1) << "a BIOS that can be prepared can be chosen";
            EXPECT_STREQ(g.bios_prepare_title, "Prepare this BIOS");
            EXPECT_STREQ(g.bios_prepare_button, "Prepare BIOS");
            EXPECT_STREQ(g.bios_prepare_busy_text, "Compiling your BIOS for this build\u2026");
            EXPECT_STREQ(g.bios_prepare_done_text, "BIOS ready \u2014 continue to the launcher.");
            EXPECT_NE(std::string(g.bios_prepare_note).find("Or use VideDOZU to play now."), std::string::npos);
            EXPECT_EQ(g.bios_prepare("", message, sizeof message, nullptr, nullptr), 0);
            EXPECT_STREQ(message, "No BIOS selected.");
        } else {
            EXPECT_EQ(g.bios_prepare, nullptr);
        }
    }
    platform_set_executable_folder_override("");
}

}  // namespace KV_TEST_FILE
