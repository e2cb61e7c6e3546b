/*
 * Checks how settings.toml, the command line and the environment are combined at start-up into a
 * StartupRun and the video and input globals. For the settings tests, apply() writes the file
 * beside the test executable, runs apply_user_settings on the fixture's run and returns the
 * printed text; a test presets the run or the globals before it and reads them after it. The
 * remaining tests call single start-up steps: the writable folder, the launcher decision, the game
 * options file and the search for a BIOS image. Several of them touch process-wide SDL state or
 * files beside the executable, so they undo what they started or created.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "config/user_settings.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/player_devices.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "mods/game_options_persist.h"
#include "platform/install_paths.h"
#include "startup/entry_state.h"
#include "startup/session.h"
#include "startup/settings_overrides.h"
#include "support/child_run.h"
#include "support/exe_side.h"
#include "support/machine.h"
#include "support/rom_backend.h"
#include "support/saved_run_records.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Unset before each fixture test. The desktop session names are in the list so that the machine
// running the tests does not influence them. SDL_VIDEODRIVER is not: the launcher test sets it for
// its own steps.
const char* const kOverrideVariables[] = {
    "PSX_GTE_FOV_SCALE",
    "PSX_ASPECT_RATIO",
    "PSX_LOW_LATENCY_INPUT",
    "PSX_VSYNC",
    "PSX_SMOOTH_60FPS",
    "PSX_FRAME_INTERPOLATION",
    "PSX_FRAME_INTERPOLATION_FPS",
    "PSX_GAME_MODE",
    "XDG_CURRENT_DESKTOP",
    "GAMESCOPE_WAYLAND_DISPLAY",
    "SteamGamepadUI",
    "PSX_NO_LAUNCHER",
};

// settings.toml beside the test executable, written by the test and put back afterwards, as are the
// records the settings write.
struct SettingsOverrides : testing::Test {
    // The two backup names are held as well, because a broken settings.toml is renamed to the
    // first of them that is free.
    SettingsOverrides() : settings("settings.toml"), backup("settings.toml.bad"), second("settings.toml.bad.2") {}
    void SetUp() override
    {
        for (const char* name : kOverrideVariables)
            env.set(name, nullptr);
        video_state().headless = true;
        g_session_video.video_renderer = 1;
        g_session_video.fov_scale = 1.0f;
        video_state().video_aspect_num = 4;
        video_state().video_aspect_den = 3;
        g_session_video.frame_interpolation = false;
        g_session_video.frame_interpolation_fps = 0;
        g_session_video.fullscreen = 0;
    }

    // Writes settings.toml and applies it over a fresh run; returns what went to stdout and stderr.
    std::string apply(const std::string& text)
    {
        // The run is not reset here. A second apply() in the same test builds on what the first
        // left in the run and the globals, unless the test assigns a new StartupRun or seeds them
        // again.
        test_write_file(settings.path.string(), text);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        apply_user_settings(run);
        return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }

    SavedRunRecords records;
    SavedExeSideFile settings, backup, second;
    ScopedEnv env;
    StartupRun run;
};

}  // namespace

TEST_F(SettingsOverrides, BrokenFileIsSetAsideAndEverySettingIgnored)
{
    // With the first backup name taken, the broken file has to go to settings.toml.bad.2.
    test_write_file(backup.path.string(), "older backup");
    std::string said = apply("[video\nrenderer = \"software\"\n");
    EXPECT_FALSE(fs::exists(settings.path)) << "the broken file moved";
    EXPECT_EQ(test_read_file(backup.path.string()), "older backup") << "the older backup is kept";
    EXPECT_EQ(test_read_file(second.path.string()), "[video\nrenderer = \"software\"\n");
    EXPECT_NE(said.find("Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
                        "ignored this run"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("everything).\n\nTOML syntax error in " + settings.path.string() + ": "), std::string::npos)
        << "what is wrong and where: " << said;
    EXPECT_NE(said.find(" 1 | [video"), std::string::npos) << said;
    EXPECT_NE(said.find("The broken file was preserved as:\n" + second.path.string() + "\n"), std::string::npos)
        << said;
    // The line after the broken header is well formed and asks for the software renderer. The
    // value staying at 1 shows that nothing is salvaged from a file that fails to parse.
    EXPECT_EQ(g_session_video.video_renderer, 1) << "the game's value stays";
    // The settings path is recorded even when the file there was set aside.
    EXPECT_EQ(g_lnch_settings_path, settings.path.string());
}

// Something at the path that is not a regular file is named for what it is, never opened for a wait, and
// stays where it is: no backup, no fresh file, and a later save cannot replace it either.
TEST_F(SettingsOverrides, AFifoOrAFolderNamedSettingsIsLeftAloneWithItsOwnMessage)
{
    // The kind text serves three times: as the label of the case, as the words expected in the
    // message, and as the type that lstat must still find afterwards.
    struct Case {
        const char* kind;
        bool (*make)(const fs::path&);
    } cases[] = {{"a FIFO", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; }},
                 {"a folder", [](const fs::path& p) { return fs::create_directory(p); }}};
    for (const Case& c : cases) {
        std::error_code ec;
        // Clears what the previous case left, since neither mkfifo nor create_directory makes a
        // new object over an existing one. The error_code overload reports a failure without
        // throwing.
        fs::remove_all(settings.path, ec);
        ASSERT_TRUE(c.make(settings.path)) << c.kind;
        g_session_video.video_renderer = 1;
        ChildResult r = run_in_child([&] {
            // Opening a FIFO for reading blocks until a writer appears. If that happened, the
            // alarm signal would end the child after ten seconds, and the test would fail instead
            // of hanging.
            alarm(10);
            apply_user_settings(run);
            KivrelV4::UserSettings record;
            record.has_renderer = true;
            // Both ways of saving must refuse. The second is tried after the first has failed, and
            // a success from either gives exit code 3.
            const bool saved = KivrelV4::save_user_settings(settings.path, record) ||
                               KivrelV4::update_user_settings(settings.path, [](KivrelV4::UserSettings&) {});
            return saved ? 3 : 0;
        });
        EXPECT_EQ(r.exit_code, 0) << c.kind << ": waited or replaced\n" << r.err;
        EXPECT_NE(r.err.find("Settings file ignored: cannot read " + settings.path.string() + ": not a regular file (" +
                             c.kind + ")\n\nEvery setting was left at its default this run"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("syntax error"), std::string::npos) << r.err;
        struct stat st;
        // lstat examines the path itself without opening it, so this check cannot block on the
        // FIFO.
        ASSERT_EQ(lstat(settings.path.c_str(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISDIR(st.st_mode) ? "a folder" : "other", std::string(c.kind));
        EXPECT_FALSE(fs::exists(backup.path, ec)) << c.kind;
    }
}

TEST_F(SettingsOverrides, SettingsOverrideTheGamesValues)
{
    // Without Vulkan on offer, the request falls back to OpenGL, which is 1. SetUp seeds 1 too, so
    // the printed message is what proves that the fallback ran.
    g_session_video.offer_vulkan = false;
    // The values sit on or near limits: fov_scale 8.0 is the largest accepted, pad code 111 is
    // valid while 112 is not, and the speed 2.26 is rounded to one decimal, 2.3. A bad pad code
    // costs that one hotkey its setting and leaves the others in force.
    std::string said = apply("[video]\nrenderer = \"vulkan\"\nfov_scale = 8.0\naspect_ratio = \"16:9\"\n"
                             "[hotkeys]\nrewind_pad = 1000\nsave_state_menu_pad = 111\nfast_forward_pad = 112\n"
                             "fast_forward_speed = 2.26\n[controller]\np1_mode = \"digital\"\n[localization]\n"
                             "language = \"de\"\n");
    EXPECT_EQ(g_session_video.video_renderer, 1);
    EXPECT_NE(said.find("kivrel: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using "
                        "OpenGL.\n"),
              std::string::npos)
        << said;
    EXPECT_FLOAT_EQ(g_session_video.fov_scale, 8.0f) << "8 itself is accepted";
    EXPECT_EQ(video_state().video_aspect_num, 16);
    EXPECT_EQ(input_settings().hotkey_pad_rewind, 1272) << "1000 is no chord: the default";
    EXPECT_EQ(input_settings().hotkey_pad_save_state_menu, 111);
    EXPECT_EQ(input_settings().hotkey_pad_fast_forward, 1528) << "112 is no code: the default";
    EXPECT_FLOAT_EQ(input_settings().fast_forward_preference, 2.3f);
    EXPECT_EQ(run.run_p1_mode, 2);
    EXPECT_EQ(run.run_language, "de");
}

TEST_F(SettingsOverrides, LockedModeReturnsToTheGamesOwnAndLocksMultitapAnalog)
{
    // The file asks for analog twice and gets neither. The pad mode returns to the title's 2, and
    // multitap analog ends up off with its locked flag set.
    run.run_lock_mode = true;
    run.title_p1_mode = 2;
    apply("[controller]\np1_mode = \"analog\"\nmultitap_analog = true\n");
    EXPECT_EQ(run.run_p1_mode, 2);
    EXPECT_FALSE(run.run_multitap_analog);
    EXPECT_TRUE(run.run_multitap_analog_locked);
}

TEST_F(SettingsOverrides, CommandLineBiosAndDiscWinOverSettings)
{
    // These fields are filled before the settings are applied, as the command line would do. The
    // BIOS path is shared by both sources, whereas the settings' disc goes to run_disc_path, which
    // therefore has to stay empty.
    run.cli.run_bios_path = "/cli/bios.bin";
    run.cli.run_bios_from_user = true;
    run.cli.disc_path = "/cli/disc.cue";
    apply("[bios]\npath = \"/settings/bios.bin\"\n[disc]\npath = \"/settings/disc.cue\"\n");
    EXPECT_EQ(run.cli.run_bios_path, "/cli/bios.bin");
    EXPECT_TRUE(run.run_disc_path.empty()) << "with --disc the settings' disc is not taken";

    StartupRun fresh;
    // Starts over without command-line values; otherwise the earlier BIOS path would win again and
    // the relative path would never be used.
    run = fresh;
    apply("[bios]\npath = \"dumps/scph.bin\"\n");
    EXPECT_EQ(run.cli.run_bios_path, (exe_dir_from_argv(nullptr) / "dumps/scph.bin").string())
        << "a relative settings path is anchored on the executable folder";
    // A BIOS path taken from the settings counts as the user's own choice, just like one from the
    // command line.
    EXPECT_TRUE(run.cli.run_bios_from_user);
}

TEST_F(SettingsOverrides, SelectedDiscPicksFromTheRoster)
{
    TempDir dir;
    run.run_disc_roster = {dir.file("Disc1.cue"), dir.file("Disc2.cue")};
    run.run_disc_path = run.run_disc_roster[0];
    apply("[disc]\nselected = 5\n");
    // Selections count from 1. Of two discs, 5 is clamped to 2, which is roster element 1, and the
    // run's disc path follows it.
    EXPECT_EQ(run.run_selected_disc, 2) << "clamped to the roster";
    EXPECT_EQ(run.run_disc_path, fs::path(dir.file("Disc2.cue")));

    run = StartupRun();
    run.run_disc_roster = {dir.file("Disc1.cue"), dir.file("Disc2.cue")};
    // Another folder and other letter case, yet the disc is found as number 2: the match goes by
    // file name, ignoring case, and not by the full path.
    run.run_disc_path = dir.file("elsewhere/DISC2.cue");
    apply("[video]\nvsync = \"on\"\n");
    EXPECT_EQ(run.run_selected_disc, 2) << "without a selection the run's disc is located in the roster";
}

TEST_F(SettingsOverrides, EnvironmentOverridesComeLast)
{
    env.set("PSX_GTE_FOV_SCALE", "2.5  ");
    env.set("PSX_ASPECT_RATIO", "21:9");
    env.set("PSX_FRAME_INTERPOLATION_FPS", "120");
    // The file and the environment disagree on purpose: 1.5 against 2.5 for the field of view, and
    // 16:9 against 21:9. The environment's values must be the ones left.
    std::string said = apply("[video]\nfov_scale = 1.5\naspect_ratio = \"16:9\"\nframe_interpolation = true\n");
    EXPECT_FLOAT_EQ(g_session_video.fov_scale, 2.5f) << "trailing blanks are allowed";
    EXPECT_EQ(video_state().video_aspect_num, 21);
    EXPECT_EQ(video_state().video_aspect_den, 9);
    EXPECT_FALSE(g_session_video.frame_interpolation)
        << "frame interpolation is mod-owned: the settings value is dropped";
    EXPECT_NE(
        said.find("kivrel: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n"),
        std::string::npos);
    EXPECT_EQ(g_session_video.frame_interpolation_fps, 120) << "the environment may still set it afterwards";

    // The text has to be a number to its end; "2.5x" is refused as a whole and not read as 2.5.
    for (const char* bad : {"2.5x", ""}) {
        env.set("PSX_GTE_FOV_SCALE", bad);
        said = apply("");
        EXPECT_NE(
            said.find(std::string("kivrel: PSX_GTE_FOV_SCALE=\"") + bad + "\" ignored (must be a number > 0 and <= 8)"),
            std::string::npos)
            << bad;
    }
    env.set("PSX_GTE_FOV_SCALE", nullptr);
    env.set("PSX_ASPECT_RATIO", "16/9");
    env.set("PSX_FRAME_INTERPOLATION_FPS", "60");
    // The earlier calls left 21 and 120 in these globals. They are seeded again so that an ignored
    // override shows up as an unchanged 4 and 0.
    video_state().video_aspect_num = 4;
    g_session_video.frame_interpolation_fps = 0;
    apply("");
    EXPECT_EQ(video_state().video_aspect_num, 4) << "16/9 is not an aspect";
    EXPECT_EQ(g_session_video.frame_interpolation_fps, 0) << "1..89 are ignored";
}

TEST(SettingsValues, PadCodesSpeedsAndFovTexts)
{
    // The rows stand on both sides of each boundary: -1 and 0, 26 and 27, 99 and 100, 111 and 112,
    // 1000 and 1001. Moving a boundary by one makes a row fail.
    struct Code {
        i32 code;
        bool valid;
    } codes[] = {{0, true},   {1, true},    {26, true},   {27, false},   {99, false},  {100, true},
                 {111, true}, {112, false}, {999, false}, {1000, false}, {1001, true}, {-1, false}};
    for (const Code& c : codes)
        EXPECT_EQ(pad_hotkey_code_valid(c.code), c.valid) << c.code;
    // Speeds are held to 1 to 5 and rounded to tenths: 7 becomes 5, 0.2 becomes 1, and 2.26
    // becomes 2.3.
    EXPECT_DOUBLE_EQ(fast_forward_speed_from_settings(7), 5.0);
    EXPECT_DOUBLE_EQ(fast_forward_speed_from_settings(0.2), 1.0);
    EXPECT_DOUBLE_EQ(fast_forward_speed_from_settings(2.26), 2.3);
    // NaN compares false with every number, so plain range checks would let it through; it gets a
    // speed of its own, 4.
    EXPECT_DOUBLE_EQ(fast_forward_speed_from_settings(NAN), 4.0);
    double v = 0;
    EXPECT_TRUE(parse_fov_scale_text("8", &v));
    // The standard number parsers accept "nan" and "inf", and 1e999 overflows a double, so the
    // range rule has to refuse these as well as plain numbers outside it.
    for (const char* bad : {"8.0001", "0", "-1", "nan", "inf", "", "1e999"})
        EXPECT_FALSE(parse_fov_scale_text(bad, &v)) << bad;
}

TEST(WritableDir, MemcardDirIsCreatedUnderTheExecutableFolder)
{
    SavedRunRecords records;
    // The folder is created beside the executable, so the process id keeps test processes running
    // at the same time out of each other's way.
    std::string name = "kv-test-cards-" + std::to_string(getpid());
    StartupRun run;
    // The path is relative and two levels deep: it must be anchored on the executable folder, and
    // both levels must be created.
    run.cli.memcard_dir = name + "/sub";
    run.run_card1_path = "/settings/card1.mcd";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(settle_writable_dir(run));
    std::string out = testing::internal::GetCapturedStdout();
    fs::path expected = exe_dir_from_argv(nullptr) / name / "sub";
    EXPECT_EQ(run.run_writable_dir, expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_TRUE(run.run_card1_path.empty()) << "a --memcard-dir drops the settings' card paths";
    EXPECT_EQ(out, "kivrel: CLI writable-state directory = " + expected.string() + "\n");
    // Removing the upper folder takes sub with it; nothing else would clear it from beside the
    // executable.
    fs::remove_all(exe_dir_from_argv(nullptr) / name);

    StartupRun none;
    ASSERT_TRUE(settle_writable_dir(none));
    EXPECT_EQ(none.run_writable_dir, exe_dir_from_argv(nullptr)) << "with nothing given, the executable folder";
}

TEST(WritableDir, AFolderThatCannotBeMadeEndsTheRun)
{
    TempDir dir;
    // A regular file stands where a parent folder is needed. Creating a folder below it fails even
    // for root, which a permission-based set-up would not guarantee.
    test_write_file(dir.file("file"), "x");
    StartupRun run;
    run.cli.memcard_dir = dir.file("file/cards");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(settle_writable_dir(run));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.exit_code, 1);
    // rfind with position 0 tests for a prefix. The reason that follows is the system's wording
    // and is left open.
    EXPECT_EQ(err.rfind("kivrel: cannot create --memcard-dir " + dir.file("file/cards") + ": ", 0), 0u) << err;
}

TEST_F(SettingsOverrides, GameModeAndTheLauncherDecision)
{
    TempDir dir;
    std::string disc = dir.file("disc.cue");
    test_write_file(disc, "x");
    // The fixture starts headless; this test goes as far as initialising SDL video, so it lifts
    // that and clears the hidden-window flag until the end.
    video_state().headless = false;
    bool saved_hidden = g_hidden_window;
    g_hidden_window = false;

    // In game mode with a disc in place, the decision turns on fullscreen and records the skip in
    // the run's own command-line flag.
    env.set("PSX_GAME_MODE", "1");
    run.run_disc_path = disc;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    decide_launcher(run);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "kivrel: game mode (PSX_GAME_MODE): fullscreen, no launcher\n");
    EXPECT_EQ(g_session_video.fullscreen, 1);
    EXPECT_TRUE(run.cli.skip_launcher);
    EXPECT_EQ(err, "") << "a skipped launcher needs no notice";

    // A forced launcher needs SDL's video: without a usable video driver it is skipped silently.
    env.set("SDL_VIDEODRIVER", "no-such-driver");
    StartupRun forced;
    forced.run_disc_path = disc;
    // Forcing outweighs the skip that game mode chose for the same disc path above: the message
    // now announces the launcher first.
    forced.cli.launcher_forced = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    decide_launcher(forced);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "kivrel: game mode (PSX_GAME_MODE): fullscreen, launcher first (no disc set up yet)\n");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(forced.launcher_runs);
    // The failed attempt must not leave the video subsystem initialised.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

    // With one, SDL stays initialised for the session after the launcher.
    env.set("SDL_VIDEODRIVER", "offscreen");
    StartupRun shown;
    shown.cli.launcher_forced = true;
    testing::internal::CaptureStdout();
    decide_launcher(shown);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shown.launcher_runs);
    // SDL_WasInit returns the part of the mask that is up, so this passes when at least one of the
    // two subsystems is still initialised.
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0u);
    // SDL counts initialisations per subsystem. This gives back the launcher's, because the checks
    // below expect video to be down.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);  // what it started, not what others hold
    // Events queued while the launcher ran would otherwise still be waiting for later users of the
    // queue.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // Even with a video driver at hand, these runs never open the window.
    env.set("PSX_GAME_MODE", "0");
    struct Skip {
        const char* name;
        bool no_launcher_env, headless, settings_skip;
    } skips[] = {
        {"PSX_NO_LAUNCHER=1", true, false, false},
        {"--headless", false, true, false},
        {"[launcher] skip_launcher", false, false, true},
    };
    for (const Skip& c : skips) {
        // Set for its own row and removed for the others, so that each row has a single reason to
        // skip.
        env.set("PSX_NO_LAUNCHER", c.no_launcher_env ? "1" : nullptr);
        StartupRun skipped;
        // The --headless row is represented by the command line's skip flag;
        // video_state().headless stays false here.
        skipped.cli.skip_launcher = c.headless;
        skipped.run_skip_launcher = c.settings_skip;
        testing::internal::CaptureStdout();
        decide_launcher(skipped);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(skipped.launcher_runs) << c.name;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << c.name;
    }
    env.set("PSX_NO_LAUNCHER", nullptr);

    env.set("PSX_GAME_MODE", "0");
    // The value 0 does not switch the variable off. Being set is enough to choose the run without
    // a launcher.
    env.set("PSX_NO_LAUNCHER", "0");
    StartupRun quiet;
    testing::internal::CaptureStderr();
    decide_launcher(quiet);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << "PSX_NO_LAUNCHER counts by its presence alone";
    g_hidden_window = saved_hidden;
}

// Characters outside letters, digits and the hyphen become underscores, one for each byte. In
// "../../etc/passwd" the first six characters turn into six underscores and the later slash into a
// seventh. The accented letters take two bytes each in UTF-8, which gives "__t__". With no dot or
// slash left, the stem cannot name another folder.
TEST(GameOptionsFile, TheGameIdCannotLeadTheFileOutOfTheWritableFolder)
{
    struct {
        const char* id;
        const char* stem;
    } cases[] = {{"SLUS-00001", "SLUS-00001"},
                 {"../../etc/passwd", "______etc_passwd"},
                 {"a b.c", "a_b_c"},
                 {"/abs", "_abs"},
                 {"", "game"},
                 {"\xC3\xA9t\xC3\xA9", "__t__"}};
    for (auto c : cases)
        EXPECT_EQ(game_options_file_stem(c.id), c.stem) << c.id;

    TempDir dir;
    fs::create_directories(dir.file("game"));
    fs::create_directories(dir.file("state"));
    // The single option entry accounts for the "1 field(s)" in the message. The file is found
    // through the folder of game.toml, which itself is never written here.
    test_write_file(dir.file("game/game_options.toml"),
                    "[[option]]\nname = \"speed\"\naddr = \"800A0000\"\nsize = 1\n");
    StartupRun run;
    run.cli.game_path = dir.file("game/game.toml");
    run.game_config_path = dir.file("game/game.toml");
    run.run_writable_dir = dir.file("state");
    run.run_game_id = "../../x/y";
    testing::internal::CaptureStdout();
    arm_game_options(run);
    std::string out = testing::internal::GetCapturedStdout();
    // The definitions come from the game folder, but the saved values go to the writable one,
    // under the cleaned id: "../../x/y" becomes "______x_y".
    EXPECT_EQ(game_options_file(), dir.file("state/______x_y.options"));
    EXPECT_NE(out.find("kivrel: game options persistence armed (1 field(s)) -> " + dir.file("state/______x_y.options")),
              std::string::npos)
        << out;
}

TEST(LauncherBios, ARetailImageBesideTheExecutableIsAdoptedWithoutBiosCfg)
{
    // The test writes to both names beside the executable: the folder that is searched and the
    // cache that remembers the result.
    SavedExeSideFile bios_cfg("bios.cfg"), bios_folder("bios");
    test_register_rom_backend(test_rom_image(), "TESTROM");
    fs::create_directories(bios_folder.path);
    fs::path retail = bios_folder.path / "SCPH1001.BIN";
    std::vector<unsigned char> image = test_rom_image();
    // The file holds the same bytes as the image registered above under TESTROM.
    test_write_file(retail.string(), std::string(image.begin(), image.end()));
    StartupRun run;
    testing::internal::CaptureStderr();
    fs::path chosen = launcher_starting_bios(run);
    std::string err = testing::internal::GetCapturedStderr();
    // The function returns a resolved path, so the expected one is resolved too; a symbolic link
    // on the way to the executable would otherwise make them differ.
    EXPECT_EQ(chosen, fs::weakly_canonical(retail));
    EXPECT_EQ(err, "kivrel: setup adopted retail BIOS " + chosen.string() + "\n");
    EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), chosen) << "the adopted image is cached";

    EXPECT_EQ(launcher_starting_bios(run), chosen) << "then the cache names it";
    // The cache now names a file that does not exist. The retail image is still in the bios
    // folder, but it is not adopted again, nothing is printed, and bios.cfg keeps its text.
    test_write_file(bios_cfg.path.string(), "missing.bin\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_starting_bios(run), fs::path()) << "an existing bios.cfg stops the search";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(test_read_file(bios_cfg.path.string()), "missing.bin\n");

    // bios.cfg still names the missing file, so getting the image back shows that the user's path
    // is considered before the cache.
    run.cli.run_bios_from_user = true;
    run.cli.run_bios_path = retail.string();
    EXPECT_EQ(launcher_starting_bios(run), chosen) << "the user's choice comes first";
}
