// The order in which the run's values are decided: game.toml first, settings.toml over it, the command
// line over both, and PSX_* variables over individual settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/game_config_fixture.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "startup/apply_game_config.h"
#include "startup/command_line.h"
#include "startup/entry_state.h"
#include "startup/session.h"
#include "startup/session_disc.h"
#include "startup/settings_overrides.h"
#include "support/disc_fixture.h"
#include "support/exe_side.h"
#include "support/saved_run_records.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

// Each layer is applied in turn and checked before the next, so a wrong final value can be traced
// to its stage. The renderer shows the path: 1 after game.toml, 0 after settings.toml, 1 again
// after the command line.
TEST(ConfigurationOrder, GameTomlThenSettingsThenCommandLineThenEnvironment)
{
    SavedRunRecords records;
    SavedExeSideFile settings("settings.toml");
    SavedExeSideFile disc_cfg("disc.cfg");
    ScopedEnv env;
    // A null value stands for an unset variable here, so what the developer's shell exports cannot
    // decide a result. With PSX_GTE_FOV_SCALE cleared, the last check can expect the 2.0 of
    // settings.toml.
    for (const char* name :
         {"PSX_GTE_FOV_SCALE", "PSX_LOW_LATENCY_INPUT", "PSX_SMOOTH_60FPS", "PSX_FRAME_INTERPOLATION",
          "PSX_FRAME_INTERPOLATION_FPS", "PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_LANG"})
        env.set(name, nullptr);
    env.set("PSX_ASPECT_RATIO", "21:9");
    env.set("PSX_VSYNC", "2");
    video_state().headless = true;

    GameFolder game;
    // Three separate images, one per source, so that the path in run_disc_path tells which source
    // supplied it.
    TempDir discs;
    std::string game_disc = disc_fixture::write_iso(discs, "game.iso");
    std::string settings_disc = disc_fixture::write_iso(discs, "settings.iso");
    std::string cli_disc = disc_fixture::write_iso(discs, "cli.iso");
    // The values differ from those in settings.toml wherever both files set one: width 800 against
    // 1024, language fr against de, aspect 4:3 against 16:9. Equal values would hide which file
    // won.
    game.write("[game]\nname = \"Order\"\nexe = \"MAIN.EXE\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
               "text_size = \"1000\"\nstack_base = \"801FFFF0\"\ndiscs = [\"" +
               game_disc +
               "\"]\n[recompiler]\nseeds = \"s.toml\"\n[runtime]\nwindow_title = \"Game Title\"\nlanguage = \"fr\"\n"
               "[video]\nrenderer = \"opengl\"\naspect_ratio = \"4:3\"\nwindow_width = 800\nvsync = \"on\"\n");
    test_write_file(settings.path.string(), "[video]\nrenderer = \"software\"\naspect_ratio = \"16:9\"\n"
                                            "window_width = 1024\nvsync = \"off\"\nfov_scale = 2.0\n"
                                            "[disc]\npath = \"" +
                                                settings_disc + "\"\n[localization]\nlanguage = \"de\"\n");

    // The command line asks for opengl, as game.toml does. Its win shows only because
    // settings.toml asks for software in between.
    std::vector<std::string> args = {"Kelvarion",  "--game", game.toml_path.string(), "--disc",   cli_disc,
                                     "--renderer", "opengl", "--window-title",        "CLI Title"};
    // The pointers lead into the strings of args, so args must outlive argv and must not be
    // changed while it is in use.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    StartupRun run;
    psx_netplay_config_defaults(&run.cli.netplay);
    OptionValueStore store;
    parse_command_line(static_cast<int>(argv.size()), argv.data(), run.cli, store);
    // The path is present because --game is among the arguments; without it this dereference would
    // have no value to read.
    run.game_config_path = *run.cli.game_path;

    // GoogleTest allows one capture per stream at a time, so each stage fetches its output before
    // the next capture starts. The text is then at hand for the failure message.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool loaded = apply_game_config(run);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << out << err;
    EXPECT_EQ(g_session_video.video_renderer, 1) << "game.toml";
    // The command line gives no width, so 800 can come from game.toml alone; the renderer's 1
    // would also fit --renderer opengl.
    EXPECT_EQ(g_session_video.video_win_w, 800);
    EXPECT_EQ(run.run_disc_path, fs::path(game_disc));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    apply_user_settings(run);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_session_video.video_renderer, 0) << "settings.toml over game.toml";
    EXPECT_EQ(g_session_video.video_win_w, 1024);
    EXPECT_EQ(run.run_language, "de");
    // The settings name a disc of their own, yet the path is still the one from game.toml. The
    // --disc path arrives only in the next stage.
    EXPECT_EQ(run.run_disc_path, fs::path(game_disc)) << "with --disc given, the settings' disc is not taken";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The disc is chosen only if the writable folder was settled. The command line is applied
    // either way, and the result is asserted once the captures are closed.
    bool settled = settle_writable_dir(run) && choose_session_disc(run);
    apply_command_line_over_launcher(run);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled) << out << err;

    EXPECT_EQ(g_session_video.video_renderer, 1) << "the command line over settings.toml";
    EXPECT_EQ(run.run_window_title, "CLI Title") << "the command line over game.toml";
    EXPECT_EQ(run.run_disc_path, fs::path(cli_disc));
    // Three sources compete for this value: 4:3 in game.toml, 16:9 in settings.toml and 21:9 in
    // the environment.
    EXPECT_EQ(video_state().video_aspect_num, 21) << "PSX_ASPECT_RATIO over settings.toml";
    EXPECT_EQ(video_state().video_aspect_den, 9);
    EXPECT_EQ(video_state().video_vsync, 2) << "PSX_VSYNC over settings.toml and game.toml";
    EXPECT_FLOAT_EQ(g_session_video.fov_scale, 2.0f) << "settings.toml, no variable set";
}
