/*
 * Tests the start-up steps that settle what a session runs with: the disc, what selected mods
 * change, what the command line overrides and, for netplay, the host's mod plan. The steps read
 * and write process-wide state as well as the StartupRun they are given, so the fixtures set that
 * state to known values before a test and restore or clear it afterwards. Disc tests go through
 * choose() and look at the run, disc.cfg and standard error. Mod tests set globals as a plug-in or
 * launcher would and call one step directly. Netplay tests write two packages, announce a host's
 * plan through a match record, and then commit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "execution/instruction_sites.h"
#include "frontend/input/pad_extensions.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "mods/mod_activation.h"
#include "mods/mod_gpu_hooks.h"
#include "mods/mod_netplay_plans.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "psx_mod_output.h"
#include "psx_mod_plugin.h"
#include "startup/entry_state.h"
#include "startup/session.h"
#include "startup/session_disc.h"
#include "support/disc_fixture.h"
#include "support/exe_side.h"
#include "support/saved_run_records.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

// Plug-in activation as the start-up calls it (linked with --wrap): a test may stand in for a selected
// plug-in that sets an immediate selector, then the real activation runs.
static int s_plugin_selector_value = 0;
// The linker's --wrap sends calls of the function to the __wrap_ name and makes the original
// reachable under __real_. It works on mangled names, so the C++ name is spelled out with its
// length, 28, and extern "C" keeps it from being mangled again. Renaming the function or changing
// its parameters means changing both names here.
extern "C" void __real__Z28mod_runtime_activate_pluginsv();
extern "C" void __wrap__Z28mod_runtime_activate_pluginsv()
{
    // Zero means that no plug-in is simulated, and only the real activation runs, as the netplay
    // tests need.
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
        saved_headless = video_state().headless;
        saved_name = s_picker_game_name;
        // Headless, so that a choice that would open a dialog fails with a message on standard
        // error instead of waiting for a user.
        video_state().headless = true;
        // This name appears in the prompt text that GameWithoutADiscEndsTheRun compares.
        s_picker_game_name = "Kivrel";
        // Serials found by an earlier test in the same process must not reach this one.
        g_disc_serials.clear();
    }
    void TearDown() override
    {
        video_state().headless = saved_headless;
        s_picker_game_name = saved_name;
    }

    // Runs the disc choice; returns standard error.
    std::string choose(bool* ok = nullptr)
    {
        // Captures standard error just for the call, so the returned text is what the choice
        // itself said. The result goes to ok if the caller wants it; path and exit code stay in
        // run.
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
        // A fresh run, so that the exit code and path of the case before cannot pass for this
        // one's.
        run = StartupRun();
        run.cli.disc_path = dir.file("missing.cue");
        video_state().headless = c.headless;
        // The fixture does not look after this flag, so it is put back right after the call.
        const bool saved_hidden = g_hidden_window;
        g_hidden_window = true;  // a window that shows no message box
        // Starts as the opposite of the expected value, so the check passes only if the choice
        // really set it.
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
    // A path already in the run when the choice starts stands for the disc from the settings.
    run.run_disc_path = settings_disc;
    choose();
    EXPECT_EQ(run.run_disc_path, fs::path(settings_disc));
    EXPECT_EQ(test_read_file(disc_cfg.path.string()), cached + "\n") << "a known disc does not rewrite disc.cfg";

    run = StartupRun();
    // Never created. disc.cfg still names cached.iso from the first half of the test, and that is
    // what must be picked.
    run.run_disc_path = dir.file("gone.iso");
    choose();
    EXPECT_EQ(run.run_disc_path, fs::path(cached)) << "a settings disc that is gone gives way to disc.cfg";
}

TEST_F(SessionDisc, RelativeSettingsDiscIsFoundAboveTheExecutable)
{
    fs::path above = exe_dir_from_argv(nullptr).parent_path();
    // The folder above the executable is shared with other test processes, so the process id keeps
    // their files apart.
    std::string name = "kv-test-disc-" + std::to_string(getpid()) + ".iso";
    TempDir scratch;
    std::string made = disc_fixture::write_iso(scratch, name);
    fs::copy_file(made, above / name);
    run.run_disc_path = name;
    choose();
    // Removed straight after the choice, so that nothing is left outside the temporary folders;
    // the check below compares only paths and does not need the file.
    fs::remove(above / name);
    EXPECT_EQ(run.run_disc_path, above / name);
}

TEST_F(SessionDisc, GameWithoutADiscEndsTheRun)
{
    // Naming a game makes a disc necessary: NoSourceMeansNoDiscAndNoQuestion, with neither,
    // succeeds with an empty drive.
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

// Each starts without a mod catalog, as the program does: a runtime an earlier test initialized and never
// committed would refuse the session's save-state scope.
class SessionMods : public testing::Test {
protected:
    void SetUp() override
    {
        KivrelV4::mod_runtime_initialize({}, "", 0, {}, nullptr);
        KivrelV4::mod_runtime_state().ready = false;
    }
    SavedRunRecords records;
};

TEST_F(SessionMods, LoadAccelerationThatAModSelects)
{
    // A multiplier of 0 is a real choice, uncapped loading, and gets no audio sink. "No mod chose"
    // is -1, which ActivationResetsWhatModsOwn checks.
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
        EXPECT_EQ(g_session_video.turbo_audio_sink_enabled, k.sink) << "the audio sink comes with 2x and more";
    }
}

TEST_F(SessionMods, ActivationResetsWhatModsOwn)
{
    StartupRun run;
    // The values up to the batching call are leftovers of an earlier session, different from the
    // defaults checked at the end, so a reset that missed one would show.
    g_mod_load_wall_multiplier = 3;
    g_mod_controller_mode_override[0] = 2;
    g_turbo_loads_enabled = 1;
    static int s_resolver_calls = 0;
    // The resolver is a plain function pointer, so the lambda may capture nothing; it can still
    // count because s_resolver_calls is static.
    psx_mod_set_texture_bank_resolver([](u64, int*, int*) { ++s_resolver_calls; });
    psx_mod_set_texture_bank_batching(1);
    testing::internal::CaptureStdout();
    const bool activated = activate_session_mods(run, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no mod selected, no acceleration line";
    // Asserted only after the capture has ended, so a failure here does not leave standard output
    // captured for the next test.
    ASSERT_TRUE(activated);
    int w = 0, h = 0;
    // The lookup for a bank would reach the resolver if it were still set. A null result alone
    // would not show that it is gone, as the resolver could have left it null, so its calls are
    // counted too.
    EXPECT_EQ(mod_texture_bank_pixels(0x4321, &w, &h), nullptr);
    EXPECT_EQ(s_resolver_calls, 0) << "an earlier session's bank resolver is gone";
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "bank batching starts off";
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    EXPECT_EQ(g_turbo_loads_enabled, 0);
    EXPECT_EQ(g_turbo_load_release_frames, 6);
}

TEST_F(SessionMods, AnImmediateSelectorIsRefusedOnline)
{
    ModImmediateSite site{0x80010000, 0x24091111, 0, 1, {2}};
    // One site is registered for the selector to act on. site is a local variable, so it is
    // withdrawn again at the end, before it goes out of scope.
    psx_mod_immediate_set_sites(&site, 1);
    // From here on the wrapped activation sets selector 1, as a plug-in would, in both activations
    // below.
    s_plugin_selector_value = 1;
    StartupRun run;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(activate_session_mods(run, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_psx_mod_immediate_live, 1) << "offline the plug-in's selector takes";

    testing::internal::CaptureStderr();
    // The same plug-in, now with the online flag: activation fails and the selector that was live
    // offline is switched off.
    EXPECT_FALSE(activate_session_mods(run, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kivrel: immediate-selector enhancements are offline-only\n");
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    // The value is process-wide, and a later activation, such as the netplay test's, would set the
    // selector again if it stayed 1.
    s_plugin_selector_value = 0;
    psx_mod_immediate_set_sites(nullptr, 0);
    psx_mod_immediate_reset();
}

TEST_F(SessionMods, CommandLineWinsOverTheLauncher)
{
    StartupRun run;
    // Zero differs from the launcher's 1 below and has to count as given, not as unset.
    run.cli.renderer = 0;
    run.cli.window_title = "From the command line";
    run.cli.memcard_dir = "cards";
    run.run_card1_path = "/launcher/card1.mcd";
    run.run_card2_path = "/launcher/card2.mcd";
    g_session_video.video_renderer = 1;
    apply_command_line_over_launcher(run);
    EXPECT_EQ(g_session_video.video_renderer, 0);
    EXPECT_EQ(run.run_window_title, "From the command line");
    // A relative card folder is taken from the executable's folder, not from the current one.
    EXPECT_EQ(run.run_writable_dir, exe_dir_from_argv(nullptr) / "cards");
    // Choosing a card folder drops both card files the launcher picked; they would otherwise still
    // point outside it.
    EXPECT_TRUE(run.run_card1_path.empty());
    EXPECT_TRUE(run.run_card2_path.empty());
}

// A netplay launch whose match carries the host's plan: one package, one feature, one option value.
std::vector<std::string> s_netplay_levels;
// Stands in for a plug-in and notes the option value it sees when activated, or "-" when the
// option cannot be read.
void netplay_speed_activation()
{
    char value[16];
    s_netplay_levels.push_back(psx_mod_option_value("np", "speed", "level", value, sizeof value) ? value : "-");
}
PsxLobbyMatchCaps s_netplay_match;
// Gives the address of the one shared record, so what announce() writes later is seen without
// setting the source again.
const PsxLobbyMatchCaps* netplay_match() { return &s_netplay_match; }

std::string read_bytes(const fs::path& p)
{
    // Binary, so the state file is compared byte for byte; a file that cannot be opened reads as
    // empty.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A guest's machine with two installed packages: np, whose speed feature the host's plan asks for,
// and fx, whose glow feature is the guest's own saved choice. The state file and the selections
// are copied before a test starts, so it can check that a session leaves both as they were.
struct NetplayLaunch : testing::Test {
    NetplayLaunch() : data("XDG_DATA_HOME", home.path().c_str())
    {
        // A fixture is built for each test, but the plug-in registry belongs to the process, so a
        // static initializer registers the two plug-ins only once.
        static const bool registered = [] {
            KivrelV4::mod_register_activation_plugin("kv.st.speed", netplay_speed_activation);
            KivrelV4::mod_register_activation_plugin("kv.st.fx", [] {});
            return true;
        }();
        (void)registered;
        const std::string head = "format_version = 11\nversion = \"1.0.0\"\nname = \"N\"\n";
        const std::string target = "[[target]]\ngame_id = \"SLUS-00001\"\n";
        // The id is put before head and the tables after it, because in TOML a plain key that
        // follows a table header belongs to that table.
        write("installed/np/1.0.0/manifest.toml",
              "id = \"np\"\n" + head + "[[feature]]\nid = \"speed\"\nname = \"Speed\"\n" +
                  "[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 1\n" +
                  "max = 3\ndefault = 1\n[[plugin]]\nfeature = \"speed\"\nid = \"kv.st.speed\"\n" + target);
        write("installed/fx/1.0.0/manifest.toml", "id = \"fx\"\n" + head +
                                                      "[[feature]]\nid = \"glow\"\nname = \"Glow\"\n" +
                                                      "[[plugin]]\nfeature = \"glow\"\nid = \"kv.st.fx\"\n" + target);
        // Comes after both manifests are written, as the packages have to be there when the
        // runtime looks for them.
        EXPECT_TRUE(KivrelV4::mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
        KivrelV4::ModPackageManager& m = KivrelV4::mod_runtime_state().manager;
        EXPECT_TRUE(m.set_feature_enabled("fx", "glow", true));
        EXPECT_TRUE(m.save_state());
        before_state = read_bytes(fs::path(mods.path()) / "state.toml");
        before = m.selections;
        // Zeroed, the record shows no match and no plan until a test calls announce().
        std::memset(&s_netplay_match, 0, sizeof s_netplay_match);
        g_mod_netplay_match_source = netplay_match;
        saved_negotiation = g_netplay_content_negotiation;
        g_netplay_content_negotiation = true;
        run.cli.netplay.enabled = 1;
        s_netplay_levels.clear();
    }
    ~NetplayLaunch() override
    {
        // The session ends first, while its mods folder still exists; the members are destroyed
        // only after this body. The empty initialization at the end keeps the runtime from
        // referring to the removed folder in later tests.
        KivrelV4::mod_runtime_end_netplay();
        g_mod_netplay_match_source = nullptr;
        g_netplay_content_negotiation = saved_negotiation;
        KivrelV4::mod_runtime_initialize({}, "", 0, {}, nullptr);
    }
    void write(const std::string& name, const std::string& text)
    {
        const fs::path file = fs::path(mods.path()) / name;
        fs::create_directories(file.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk when write returns.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string host_fingerprint(const std::string& level)
    {
        const KivrelV4::RuntimeMods& m = KivrelV4::mod_runtime_state();
        // Works on a copy, so the guest's own selection is not touched. The copy is cleared
        // because a host's plan holds only speed at the given level, without the guest's glow, and
        // it is resolved for the same game and disc so that equal plans give equal fingerprints.
        KivrelV4::ModPackageManager host = m.manager;
        host.selections.clear();
        EXPECT_TRUE(host.set_feature_enabled("np", "speed", true));
        EXPECT_TRUE(host.set_feature_option("np", "speed", "level", level));
        return host.resolve(m.game_id, m.image_sha256, m.disc_digest, false).fingerprint;
    }
    // Features are written as feature=option~value, so "speed=level~3" sets level to 3. The
    // fingerprint is passed separately so that a test can announce one that belongs to another
    // level.
    void announce(const std::string& features, const std::string& fingerprint)
    {
        s_netplay_match.matched = 1;
        s_netplay_match.plan_count = 1;
        std::snprintf(s_netplay_match.plan_fingerprint, 72, "%s", fingerprint.c_str());
        std::snprintf(s_netplay_match.plan_entries[0].package_id, 96, "np");
        std::snprintf(s_netplay_match.plan_entries[0].features, 392, "%s", features.c_str());
    }

    TempDir home;
    ScopedEnv data;
    TempDir mods;
    StartupRun run;
    std::string before_state;
    KivrelV4::ModSelections before;
    bool saved_negotiation = false;
};

TEST_F(NetplayLaunch, TheGuestCommitsTheHostsPlanAndTheSessionEndGivesTheSelectionBack)
{
    const std::string fp = host_fingerprint("3");
    announce("speed=level~3", fp);
    testing::internal::CaptureStderr();
    // The captured text on the right is read only when the assertion fails; on success the next
    // line ends the capture. So exactly one of the two takes it.
    ASSERT_TRUE(commit_session_mods(run)) << testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(KivrelV4::mod_runtime_session_plan_fp(), fp);
    mod_runtime_activate_plugins();
    EXPECT_EQ(s_netplay_levels, std::vector<std::string>{"3"}) << "the plug-in sees the host's value";
    // The guest's own feature is off for the session, though it was saved as enabled.
    EXPECT_FALSE(KivrelV4::mod_runtime_state().manager.feature_enabled("fx", "glow"));

    KivrelV4::mod_runtime_end_netplay();
    // Both places are checked, the file and the memory, since giving back only one would bring the
    // host's choice back at a later save or start.
    EXPECT_EQ(read_bytes(fs::path(mods.path()) / "state.toml"), before_state);
    EXPECT_EQ(KivrelV4::mod_runtime_state().manager.selections, before);
}

TEST_F(NetplayLaunch, APlanThatResolvesDifferentlyEndsTheLaunchWithTheNetplayLine)
{
    const std::string host = host_fingerprint("3");
    const std::string here = host_fingerprint("2");
    // The entries say level 2 but the fingerprint was computed for level 3, so this machine
    // resolves to a different one. The message shows the first 16 characters of each.
    announce("speed=level~2", host);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(commit_session_mods(run));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kivrel: cannot apply netplay mods: this machine resolves the session's mods differently from the host "
              "(host " +
                  host.substr(0, 16) + ", here " + here.substr(0, 16) + ")\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(KivrelV4::mod_runtime_state().manager.selections, before);
}

TEST_F(NetplayLaunch, WithoutNegotiationNoSharedModIsCommitted)
{
    g_netplay_content_negotiation = false;
    // A valid plan is announced all the same, so the empty result below comes from the
    // switched-off negotiation and not from a missing plan.
    announce("speed=level~3", host_fingerprint("3"));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(commit_session_mods(run));
    testing::internal::GetCapturedStdout();
    // Neither the host's speed nor the guest's own glow is in the plan, so no plug-in would be
    // activated.
    EXPECT_TRUE(KivrelV4::mod_runtime_state().plan.plugins.empty()) << "glow changes the shared game";
    EXPECT_TRUE(KivrelV4::mod_runtime_session_plan_fp().empty());
}

}  // namespace KV_TEST_FILE
