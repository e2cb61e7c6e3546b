#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "execution/instruction_sites.h"
#include "frontend/input/pad_extensions.h"
#include "mods/mod_activation.h"
#include "mods/mod_gpu_hooks.h"
#include "mods/mod_runtime.h"
#include "psx_mod_output.h"
#include "startup/entry_state.h"
#include "startup/session_disc.h"
#include "startup/video_globals.h"
#include "support/disc_fixture.h"
#include "support/exe_side.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

// Plug-in activation as the start-up calls it (linked with --wrap): a test may stand in for a selected
// plug-in that sets an immediate selector, then the real activation runs.
static int s_plugin_selector_value = 0;
extern "C" void __real__Z28mod_runtime_activate_pluginsv();
extern "C" void __wrap__Z28mod_runtime_activate_pluginsv()
{
    if (s_plugin_selector_value)
        psx_mod_set_immediate_selector(0, static_cast<u32>(s_plugin_selector_value));
    __real__Z28mod_runtime_activate_pluginsv();
}

namespace {

// disc.cfg beside the test executable is the test's own; notices reach standard error only.
struct SessionDisc : testing::Test {
    SessionDisc() : disc_cfg("disc.cfg") {}
    void SetUp() override
    {
        saved_headless = g_headless;
        saved_name = s_picker_game_name;
        g_headless = true;
        s_picker_game_name = "Kivrel";
        g_disc_serials.clear();
    }
    void TearDown() override
    {
        g_headless = saved_headless;
        s_picker_game_name = saved_name;
    }

    // Runs the disc choice; returns standard error.
    std::string choose(bool* ok = nullptr)
    {
        testing::internal::CaptureStderr();
        bool result = choose_session_disc(run);
        if (ok)
            *ok = result;
        return testing::internal::GetCapturedStderr();
    }

    SavedExeSideFile disc_cfg;
    TempDir dir;
    StartupRun run;
    bool saved_headless = false;
    std::string saved_name;
};

}  // namespace

TEST_F(SessionDisc, NoSourceMeansNoDiscAndNoQuestion)
{
    bool ok = false;
    std::string err = choose(&ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(run.run_disc_path.empty());
    EXPECT_EQ(err, "") << "without --disc, --game or a known disc the BIOS shell runs";
}

// With a window the console starts with its drive empty, where the user can put a disc in; a headless
// run has nobody to do so, and ends.
TEST_F(SessionDisc, ARefusedCommandLineDiscIsNotReplacedByTheCachedOne)
{
    std::string good = disc_fixture::write_iso(dir);
    test_write_file(disc_cfg.path.string(), good + "\n");
    struct Case {
        bool headless;
        bool ok;
        int exit_code;
        const char* line;
    };
    const Case cases[] = {
        {false, true, 0, "kivrel: starting with no disc in the drive instead\n"},
        {true, false, 1, "kivrel: no disc can be inserted in a headless run; exiting.\n"},
    };
    for (const Case& c : cases) {
        run = StartupRun();
        run.cli.disc_path = dir.file("missing.cue");
        g_headless = c.headless;
        const bool saved_hidden = g_hidden_window;
        g_hidden_window = true;  // a window that shows no message box
        bool ok = !c.ok;
        std::string err = choose(&ok);
        g_hidden_window = saved_hidden;
        EXPECT_EQ(ok, c.ok) << "without --game a missing disc ends only a headless run";
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_TRUE(run.run_disc_path.empty());
        EXPECT_NE(err.find("Disc Image Not Found"), std::string::npos) << err;
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(test_read_file(disc_cfg.path.string()), good + "\n") << "the cached disc is kept";
    }
}

TEST_F(SessionDisc, SettingsDiscFirstThenTheCachedOne)
{
    std::string settings_disc = disc_fixture::write_iso(dir, "settings.iso");
    std::string cached = disc_fixture::write_iso(dir, "cached.iso");
    test_write_file(disc_cfg.path.string(), cached + "\n");
    run.run_disc_path = settings_disc;
    choose();
    EXPECT_EQ(run.run_disc_path, fs::path(settings_disc));
    EXPECT_EQ(test_read_file(disc_cfg.path.string()), cached + "\n") << "a known disc does not rewrite disc.cfg";

    run = StartupRun();
    run.run_disc_path = dir.file("gone.iso");
    choose();
    EXPECT_EQ(run.run_disc_path, fs::path(cached)) << "a settings disc that is gone gives way to disc.cfg";
}

TEST_F(SessionDisc, RelativeSettingsDiscIsFoundAboveTheExecutable)
{
    fs::path above = exe_dir_from_argv(nullptr).parent_path();
    std::string name = "kv-test-disc-" + std::to_string(getpid()) + ".iso";
    TempDir scratch;
    std::string made = disc_fixture::write_iso(scratch, name);
    fs::copy_file(made, above / name);
    run.run_disc_path = name;
    choose();
    fs::remove(above / name);
    EXPECT_EQ(run.run_disc_path, above / name);
}

TEST_F(SessionDisc, GameWithoutADiscEndsTheRun)
{
    run.cli.game_path = "game.toml";
    bool ok = true;
    std::string err = choose(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(err.find("kivrel: headless — cannot prompt for 'Select Kivrel disc image (.cue / .bin / .img / .iso / "
                       ".car / .chd)'.\n  Supply it on the command line:  --disc <path>"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("kivrel: no disc image selected; exiting.\n"), std::string::npos) << err;
}

TEST(SessionMods, LoadAccelerationThatAModSelects)
{
    struct Case {
        int multiplier;
        const char* line;
        int sink;
    } cases[] = {
        {1, "kivrel: mod selected 1x load acceleration (6 release frames)\n", 0},
        {2, "kivrel: mod selected 2x load acceleration (6 release frames)\n", 1},
        {0, "kivrel: mod selected uncapped load acceleration (6 release frames)\n", 0},
    };
    for (const Case& k : cases) {
        g_mod_load_wall_multiplier = k.multiplier;
        g_mod_load_release_frames = 6;
        testing::internal::CaptureStdout();
        apply_mod_load_acceleration();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.line);
        EXPECT_EQ(g_turbo_loads_enabled, 1);
        EXPECT_EQ(g_turbo_load_wall_multiplier, k.multiplier);
        EXPECT_EQ(g_turbo_audio_sink_enabled, k.sink) << "the audio sink comes with 2x and more";
    }
}

TEST(SessionMods, ActivationResetsWhatModsOwn)
{
    StartupRun run;
    g_mod_load_wall_multiplier = 3;
    g_mod_controller_mode_override[0] = 2;
    g_turbo_loads_enabled = 1;
    static int s_resolver_calls = 0;
    psx_mod_set_texture_bank_resolver([](u64, int*, int*) { ++s_resolver_calls; });
    psx_mod_set_texture_bank_batching(1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(activate_session_mods(run, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no mod selected, no acceleration line";
    int w = 0, h = 0;
    EXPECT_EQ(mod_texture_bank_pixels(0x4321, &w, &h), nullptr);
    EXPECT_EQ(s_resolver_calls, 0) << "an earlier session's bank resolver is gone";
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "bank batching starts off";
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    EXPECT_EQ(g_turbo_loads_enabled, 0);
    EXPECT_EQ(g_turbo_load_release_frames, 6);
}

TEST(SessionMods, AnImmediateSelectorIsRefusedOnline)
{
    ModImmediateSite site{0x80010000, 0x24091111, 0, 1, {2}};
    psx_mod_immediate_set_sites(&site, 1);
    s_plugin_selector_value = 1;
    StartupRun run;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(activate_session_mods(run, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_psx_mod_immediate_live, 1) << "offline the plug-in's selector takes";

    testing::internal::CaptureStderr();
    EXPECT_FALSE(activate_session_mods(run, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kivrel: immediate-selector enhancements are offline-only\n");
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    s_plugin_selector_value = 0;
    psx_mod_immediate_set_sites(nullptr, 0);
    psx_mod_immediate_reset();
}

TEST(SessionMods, CommandLineWinsOverTheLauncher)
{
    StartupRun run;
    run.cli.renderer = 0;
    run.cli.window_title = "From the command line";
    run.cli.memcard_dir = "cards";
    run.run_card1_path = "/launcher/card1.mcd";
    run.run_card2_path = "/launcher/card2.mcd";
    g_video_renderer = 1;
    apply_command_line_over_launcher(run);
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_EQ(run.run_window_title, "From the command line");
    EXPECT_EQ(run.run_writable_dir, exe_dir_from_argv(nullptr) / "cards");
    EXPECT_TRUE(run.run_card1_path.empty());
    EXPECT_TRUE(run.run_card2_path.empty());
}

}  // namespace KV_TEST_FILE
