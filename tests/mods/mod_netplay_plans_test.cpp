// Netplay mod plans driven in-process with match records the tests build: the guest reproducing the
// host's plan over a different local selection and giving it back afterwards, the refusals that leave
// the selection untouched (an untrusted record, an unknown feature, a differing option), the own-view
// features, and the title profile's settings fingerprint and plan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manifest_fixture.h"
#include "mods/mod_netplay_plans.h"
#include "mods/mod_netplay_profile.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "psx_mod_plugin.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using namespace KivrelV4;

// What the speed plug-in saw of its option when it was activated.
std::vector<std::string> s_seen_levels;
// Reads the option the way a plug-in does and adds one entry per call, so a test can compare the
// whole list and see both the value and how often activation ran.
void speed_activation()
{
    char value[32];
    s_seen_levels.push_back(psx_mod_option_value("pkg", "speed", "level", value, sizeof value) ? value : "(none)");
}
// Stands in for plug-ins whose presence in a plan matters but whose activation has nothing to
// show.
void no_activation() {}

void register_test_plugins()
{
    // The fixture calls this for every test, but the initializer of a function-local static runs
    // once per process, so each id is registered a single time.
    static const bool once = [] {
        mod_register_activation_plugin("kv.np.speed", speed_activation);
        for (const char* id : {"kv.np.fx", "kv.np.view", "kv.np.plain", "kv.np.host", "kv.np.sim", "kv.np.wide"})
            mod_register_activation_plugin(id, no_activation);
        return true;
    }();
    (void)once;
}

// "level" allows 1 to 3 with 1 as its default. The tests use 2 and 3 as values that differ from
// the default, and 7 as one the option must refuse.
const std::string kPkg =
    "[[feature]]\nid = \"speed\"\nname = \"Speed\"\n"
    "[[feature]]\nid = \"extra\"\nname = \"Extra\"\n"
    "[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"choice\"\ndefault = \"1\"\n"
    "choice = [{value = \"1\", label = \"one\"}, {value = \"2\", label = \"two\"}, {value = \"3\", label = "
    "\"three\"}]\n"
    "[[plugin]]\nfeature = \"speed\"\nid = \"kv.np.speed\"\n";
// "fx" changes the shared game; "view" only this player's screen.
const std::string kOther = "[[feature]]\nid = \"fx\"\nname = \"Fx\"\n"
                           "[[feature]]\nid = \"view\"\nname = \"View\"\n"
                           "[[plugin]]\nfeature = \"fx\"\nid = \"kv.np.fx\"\n"
                           "[[plugin]]\nfeature = \"view\"\nid = \"kv.np.view\"\nnetplay = \"local_view\"\n";
// A package that runs on the netplay host alone, so it is no part of the shared content.
const std::string kHostOnly = "[[feature]]\nid = \"host\"\nname = \"Host\"\n"
                              "[[plugin]]\nfeature = \"host\"\nid = \"kv.np.host\"\nnetplay = \"host_only\"\n";
// A title's settings package: options declared zoom first, then aspect.
const std::string kSettings =
    "[[feature]]\nid = \"opts\"\nname = \"Options\"\n"
    "[[option]]\nfeature = \"opts\"\nid = \"zoom\"\nlabel = \"Zoom\"\ntype = \"integer\"\nmin = 1\nmax = 4\n"
    "default = 1\n"
    "[[option]]\nfeature = \"opts\"\nid = \"aspect\"\nlabel = \"Aspect\"\ntype = \"choice\"\ndefault = \"wide\"\n"
    "choice = [{value = \"wide\", label = \"wide\"}, {value = \"narrow\", label = \"narrow\"}]\n";

// Binary mode keeps line endings as they are, so two results are equal exactly when the bytes are.
// A file that cannot be opened reads as an empty string.
std::string file_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

PsxLobbyMatchCaps s_match;
// Hands out the one static record, so a test can edit s_match in place between commits.
const PsxLobbyMatchCaps* test_match() { return &s_match; }

// Each test starts from a freshly initialized runtime with a saved selection, and keeps a copy of
// that selection both as bytes on disk and in memory. The match source, the registered profile and
// the runtime state are global, so the constructor sets them up and the destructor puts them back;
// otherwise one test would leak into the next.
struct NetplayPlans : testing::Test {
    NetplayPlans() : data("XDG_DATA_HOME", home.path().c_str())
    {
        register_test_plugins();
        // A profile registered by an earlier test would still be in force here, and two of the
        // tests register different ones.
        mod_netplay_profile_forget_for_tests();
        // All zero means `matched` is 0: a test that never fills the record runs as one without a
        // match.
        std::memset(&s_match, 0, sizeof s_match);
        g_mod_netplay_match_source = test_match;
        s_seen_levels.clear();
        mods.add("installed", "pkg", "1.0.0", kPkg);
        mods.add("installed", "other", "1.0.0", kOther);
        mods.add("installed", "set", "1.0.0", kSettings);
        mods.add("installed", "hostpkg", "1.0.0", kHostOnly);
        EXPECT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
        // The player's own selection: another package's feature on, the host's feature off.
        ModPackageManager& m = mod_runtime_state().manager;
        EXPECT_TRUE(m.set_feature_enabled("other", "fx", true));
        // Nothing here turns on pkg/speed, the feature the host's plan asks for, so a guest that
        // reproduces that plan has to change its selection.
        EXPECT_TRUE(m.set_feature_enabled("hostpkg", "host", true));
        EXPECT_TRUE(m.save_state());
        state_file = fs::path(mods.path()) / "state.toml";
        // Read after the save, so it holds the selection made above and any later write that
        // changes the file shows.
        before_state = file_bytes(state_file);
        before_selections = m.selections;
    }
    // The body runs before the members are destroyed, so the runtime is moved off the mods folder
    // while `mods` still exists. The session ends first, while the runtime still has the packages
    // it was started with.
    ~NetplayPlans() override
    {
        mod_runtime_end_netplay();
        g_mod_netplay_match_source = nullptr;
        mod_netplay_profile_forget_for_tests();
        mod_runtime_initialize({}, "", 0, {}, nullptr);
    }
    // The host's portable plan fingerprint for a selection of its own.
    std::string host_fingerprint(const std::string& level)
    {
        const RuntimeMods& m = mod_runtime_state();
        // Works on a copy with its selections cleared, so that pkg/speed alone is enabled and the
        // runtime's own manager keeps the player's choices. Game id, image hash and disc digest
        // come from the runtime, so host and guest resolve from the same inputs and a different
        // fingerprint can come only from the selection.
        ModPackageManager host = m.manager;
        host.selections.clear();
        EXPECT_TRUE(host.set_feature_enabled("pkg", "speed", true));
        EXPECT_TRUE(host.set_feature_option("pkg", "speed", "level", level));
        const ModResolution plan = host.resolve(m.game_id, m.image_sha256, m.disc_digest, false);
        EXPECT_TRUE(plan.ok);
        return plan.fingerprint;
    }
    // Fills a record with one entry for pkg 1.0.0. `features` is written as feature=option~value,
    // for example "speed=level~3", with commas between features. The fingerprint is passed
    // separately so that a test can pair it with options it does not belong to.
    void host_plan(const std::string& features, const std::string& fingerprint)
    {
        s_match.matched = 1;
        s_match.plan_count = 1;
        std::snprintf(s_match.plan_fingerprint, sizeof s_match.plan_fingerprint, "%s", fingerprint.c_str());
        std::snprintf(s_match.plan_entries[0].package_id, 96, "pkg");
        std::snprintf(s_match.plan_entries[0].version, 96, "1.0.0");
        std::snprintf(s_match.plan_entries[0].features, 392, "%s", features.c_str());
    }
    // Checks memory and disk separately: a selection could be restored in one and still be wrong
    // in the other.
    void expect_selection_untouched(const char* why)
    {
        EXPECT_EQ(mod_runtime_state().manager.selections, before_selections) << why;
        EXPECT_EQ(file_bytes(state_file), before_state) << why;
    }

    // Order matters: `data` is initialized from home.path(), so `home` has to be declared, and
    // thus constructed, before it.
    TempDir home;
    ScopedEnv data;
    ModsFolder mods;
    fs::path state_file;
    std::string before_state;
    ModSelections before_selections;
};

TEST_F(NetplayPlans, TheGuestRunsTheHostsPlanAndGetsItsOwnSelectionBack)
{
    const std::string fp = host_fingerprint("3");
    host_plan("speed=level~3", fp);
    std::string error;
    // The local selection has other/fx on and pkg/speed off, so success here means the guest
    // swapped its selection for the host's before resolving.
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, &error)) << error;
    EXPECT_EQ(mod_runtime_session_plan_fp(), fp);
    const RuntimeMods& m = mod_runtime_state();
    EXPECT_TRUE(m.plan.ok);
    EXPECT_EQ(m.plan.fingerprint, fp);
    EXPECT_FALSE(m.manager.feature_enabled("other", "fx")) << "absent from the host's plan";
    EXPECT_TRUE(m.manager.feature_enabled("hostpkg", "host")) << "a host-only feature keeps the player's choice";
    // Activation is a step of its own after the commit. The list was cleared by the fixture, so a
    // single "3" means one activation, with the host's value and not the default 1.
    mod_runtime_activate_plugins();
    EXPECT_EQ(s_seen_levels, std::vector<std::string>{"3"}) << "the plug-in sees the host's value";
    EXPECT_EQ(file_bytes(state_file), before_state) << "a netplay commit saves nothing";

    mod_runtime_end_netplay();
    expect_selection_untouched("after the session");
    EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
}

// The second commit starts from a selection the first one already replaced. If it kept that as the
// one to restore, the end would give back the host's level 3 plan and not the player's own
// choices.
TEST_F(NetplayPlans, TwoGuestCommitsGiveBackTheSelectionFromBeforeTheFirst)
{
    host_plan("speed=level~3", host_fingerprint("3"));
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, nullptr));
    host_plan("speed=level~2", host_fingerprint("2"));
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, nullptr));
    EXPECT_EQ(mod_runtime_state().manager.feature_option_value("pkg", "speed", "level"), "2");
    mod_runtime_end_netplay();
    expect_selection_untouched("two sessions, one give-back");
}

TEST_F(NetplayPlans, ANewModSessionForgetsWhatAnEarlierOneKeptForItsEnd)
{
    host_plan("speed=level~3", host_fingerprint("3"));
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, nullptr));
    // Initializing again without ending the session must drop the selection the commit had set
    // aside.
    ASSERT_TRUE(mod_runtime_initialize(mods.path(), "SLUS-00001", 0, {}, nullptr));
    ModPackageManager& m = mod_runtime_state().manager;
    ASSERT_TRUE(m.set_feature_enabled("other", "view", true));
    // Taken after the edit: were the older selection still kept, ending netplay would write it
    // over this change.
    const ModSelections edited = m.selections;
    mod_runtime_end_netplay();
    EXPECT_EQ(m.selections, edited) << "nothing saved, nothing active: the end changes nothing";
}

// The record carries the fingerprint of level 3 but asks for level 2, so this machine resolves the
// level 2 plan and the two cannot agree. The message shows the first 16 digits of each.
TEST_F(NetplayPlans, AnOptionValueThatDiffersFailsWithBothFingerprints)
{
    const std::string host = host_fingerprint("3");
    const std::string here = host_fingerprint("2");
    // A recognizable pin set beforehand tells a restored value apart from one that was merely
    // cleared.
    mod_runtime_set_session_plan_fp("earlier");
    host_plan("speed=level~2", host);
    std::string error;
    EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error));
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host " + host.substr(0, 16) +
                         ", here " + here.substr(0, 16) + ")");
    EXPECT_EQ(mod_runtime_session_plan_fp(), "earlier") << "the pin goes back";
    expect_selection_untouched("a failed commit");
    mod_runtime_set_session_plan_fp("");
}

TEST_F(NetplayPlans, RecordsAndEntriesThatCannotBeTrustedAreRefusedUntouched)
{
    const std::string fp = host_fingerprint("3");
    // `edit` spoils one thing in an otherwise good record. An `error` of "*" accepts any message
    // that is not empty; other texts must match exactly. The messages count entries from 1, so
    // plan_entries[0] is reported as entry 1.
    struct Case {
        const char* what;
        void (*edit)(PsxLobbyMatchCaps&);
        const char* error;
    };
    const Case cases[] = {
        {"an unknown feature",
         [](PsxLobbyMatchCaps& r) { std::snprintf(r.plan_entries[0].features, 392, "speed,nope=a~b"); },
         "pkg: unknown netplay feature nope"},
        {"an unterminated package id", [](PsxLobbyMatchCaps& r) { std::memset(r.plan_entries[0].package_id, 'p', 96); },
         "Netplay mod plan entry 1 holds an unterminated text."},
        {"plan_count 13", [](PsxLobbyMatchCaps& r) { r.plan_count = 13; },
         "Netplay mod plan has 13 entries (at most 12)."},
        {"plan_count -1", [](PsxLobbyMatchCaps& r) { r.plan_count = -1; },
         "Netplay mod plan has -1 entries (at most 12)."},
        {"a fingerprint that is no hex", [](PsxLobbyMatchCaps& r) { r.plan_fingerprint[5] = 'g'; },
         "Netplay mod plan fingerprint is not 64 hexadecimal digits."},
        {"an unterminated fingerprint", [](PsxLobbyMatchCaps& r) { std::memset(r.plan_fingerprint, 'a', 72); },
         "Netplay mod plan fingerprint is not terminated."},
        {"no fingerprint", [](PsxLobbyMatchCaps& r) { r.plan_fingerprint[0] = 0; },
         "Netplay mod plan is missing its fingerprint."},
        {"an uninstalled version", [](PsxLobbyMatchCaps& r) { std::snprintf(r.plan_entries[0].version, 96, "9.0.0"); },
         "*"},
        {"a value the option does not allow",
         [](PsxLobbyMatchCaps& r) { std::snprintf(r.plan_entries[0].features, 392, "speed=level~7"); }, "*"},
    };
    for (const Case& c : cases) {
        // Rewrites every field the edits touch, the terminators included, so each case starts from
        // a good record and no damage carries over from the one before.
        host_plan("speed=level~3", fp);
        c.edit(s_match);
        std::string error;
        EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error)) << c.what;
        if (std::string(c.error) == "*")
            EXPECT_FALSE(error.empty()) << c.what;
        else
            EXPECT_EQ(error, c.error) << c.what;
        expect_selection_untouched(c.what);
        // No pin existed before the commit, so a refused record must not leave its fingerprint
        // behind.
        EXPECT_TRUE(mod_runtime_session_plan_fp().empty()) << c.what;
    }
}

TEST_F(NetplayPlans, AnEmptyHostPlanKeepsOnlyTheHostOnlyViewFeatures)
{
    ModPackageManager& m = mod_runtime_state().manager;
    // Turned on so that its absence from the plan below means something: a local-view feature that
    // was off would be missing anyway.
    ASSERT_TRUE(m.set_feature_enabled("other", "view", true));
    s_match.matched = 1;
    // A match with no entries is a valid offer, not a missing one, so the commit must succeed
    // without a fingerprint.
    s_match.plan_count = 0;
    testing::internal::CaptureStdout();
    std::string error = "left";
    EXPECT_TRUE(mod_runtime_commit_for_netplay({}, &error));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("kivrel: netplay keeps hostpkg/host for this player's own view only\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("other/view"), std::string::npos) << "a local-view feature is not host-only";
    const RuntimeMods& r = mod_runtime_state();
    ASSERT_TRUE(r.plan.ok);
    // Three features are on (other/fx, other/view and hostpkg/host), yet just one plug-in is left.
    // The filtering happens in the plan, and the selection itself keeps other/fx.
    ASSERT_EQ(r.plan.plugins.size(), 1u);
    EXPECT_EQ(r.plan.plugins[0].id, "kv.np.host");
    EXPECT_TRUE(r.netplay_view);
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    EXPECT_TRUE(r.manager.feature_enabled("other", "fx")) << "the user's selection is not changed";
    // Success must clear the text that was in `error` before the call.
    EXPECT_TRUE(error.empty());
}

// With no host plan to follow, local-view features stay as well as host-only ones, so other/view
// joins hostpkg/host. The plug-in of other/fx declares no netplay mode, which keeps it out.
TEST_F(NetplayPlans, WithoutNegotiationEachPlayerKeepsTheirOwnViewFeatures)
{
    ModPackageManager& m = mod_runtime_state().manager;
    ASSERT_TRUE(m.set_feature_enabled("other", "view", true));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit_netplay_view({}, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("keeps hostpkg/host "), std::string::npos) << out;
    EXPECT_NE(out.find("keeps other/view "), std::string::npos) << out;
    EXPECT_EQ(out.find("other/fx"), std::string::npos) << "fx changes the shared game";
    EXPECT_EQ(mod_runtime_state().plan.plugins.size(), 2u);
    EXPECT_FALSE(mod_runtime_netplay_input_active()) << "no input plug-in";

    // An ordinary commit ends the own view, even with an input plug-in in its plan.
    ASSERT_TRUE(mod_runtime_commit({}, nullptr, false));
    EXPECT_FALSE(mod_runtime_state().netplay_view);
    // The second flag marks an input plug-in. It is pushed straight into the plan so that the
    // answer below depends on the own view having ended and not on the plan lacking such a
    // plug-in.
    mod_runtime_state().plan.plugins.push_back({"kv.np.view", "other", "view", false, true, false, false});
    EXPECT_FALSE(mod_runtime_netplay_input_active());
}

// Works on a hand-built plan, without the runtime. p/mixed drops out because plug-in c sets no
// flag although b does, p/written because the plan holds a write for it, and disc/only because its
// package derives a disc. The other four remain, sorted by name and not in plan order: p/input
// comes before p/view.
TEST(NetplayViewFeatures, OnlyFeaturesWhosePlugInsAllDeclareAModeAndTouchNothingElse)
{
    using P = ModResolution::Plugin;
    ModResolution plan;
    plan.plugins = {
        P{"a", "p", "view", true, false, false, false},    P{"b", "p", "mixed", true, false, false, false},
        P{"c", "p", "mixed", false, false, false, false},  P{"d", "p", "input", false, true, false, false},
        P{"e", "p", "written", false, true, false, false}, P{"f", "disc", "only", true, false, false, false},
        P{"g", "q", "host", false, false, false, true},    P{"h", "q", "out", false, false, true, false},
    };
    ModResolution::Write w;
    w.package = "p";
    w.feature = "written";
    plan.writes.push_back(w);
    // Names a package and no feature, and that is enough to rule out disc/only although its
    // plug-in declares a mode.
    ModResolution::DerivedDisc d;
    d.package = "disc";
    plan.derived_discs.push_back(d);
    EXPECT_EQ(mod_runtime_netplay_view_features(plan),
              (std::vector<std::string>{"p/input", "p/view", "q/host", "q/out"}));
}

TEST_F(NetplayPlans, TheSettingsFingerprintHashesTheOptionsInKeyOrder)
{
    // Registration is given this object's address, so it has static storage and stays valid after
    // the test body returns.
    static const DADUziNetplayProfile profile = [] {
        DADUziNetplayProfile p = {};
        p.sim_plugin = "kv.np.sim";
        p.version = "t1";
        p.settings_package = "set";
        p.settings_feature = "opts";
        return p;
    }();
    ASSERT_TRUE(psx_mod_register_netplay_profile(&profile));
    ModPackageManager& m = mod_runtime_state().manager;
    // Moves zoom off its default of 1, so the user's values and the defaults give different
    // fingerprints.
    ASSERT_TRUE(m.set_feature_option("set", "opts", "zoom", "2"));
    // SHA-256 of "psx-trusted-settings-v1\nset\n1.0.0\nopts\naspect=wide\nzoom=2\n": aspect before zoom
    // although zoom is declared first.
    const std::string golden = "12a0bed502ecdaf2c5cf7e13666b0730371f674d08947b158bd8542422a25a74";
    ModResolution plan;
    std::string fp, error;
    // The null record means no offer, so the values come from the player's own manager.
    ASSERT_TRUE(prepare_profile_settings(profile, nullptr, plan, fp, &error)) << error;
    EXPECT_EQ(fp, golden) << "without an offer: the user's values";
    EXPECT_EQ(plan.selections["set"].features["opts"].values.at("zoom"), "2");

    s_match.matched = 1;
    s_match.plan_count = 1;
    std::snprintf(s_match.plan_entries[0].package_id, 96, "set");
    std::snprintf(s_match.plan_entries[0].version, 96, "1.0.0");
    std::snprintf(s_match.plan_entries[0].features, 392, "opts=zoom~2");
    // The offer names zoom alone. Aspect falls back to its default, wide, which is also the user's
    // value, so the hash is the same as before.
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&s_match, fp, &error)) << error;
    EXPECT_EQ(fp, golden) << "the host's offer over the defaults";
    // Now the offer names no option while the user's zoom is still 2. A hash that differs from the
    // golden one shows that an offer builds on the declared defaults (zoom 1), not on the local
    // values.
    std::snprintf(s_match.plan_entries[0].features, 392, "opts");
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&s_match, fp, &error));
    EXPECT_EQ(fp, "0fe144f7049be85439408703bc17a5924bed5a8ab172438bd8b5e6c18e2d6997") << "every option its default";

    // One foreign feature spoils the whole offer, even though the part for opts is sound.
    std::snprintf(s_match.plan_entries[0].features, 392, "opts=zoom~2,extra");
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(&s_match, fp, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings feature");
    EXPECT_EQ(m.feature_option_value("set", "opts", "zoom"), "2") << "the real manager is never changed";

    // The title commit refuses the same offer and ends vanilla, the profile inactive.
    std::snprintf(s_match.plan_fingerprint, 72, "%s", golden.c_str());
    // The title commit expects its simulation plug-in, so this makes sure a refusal below is not
    // caused by a missing registration.
    ASSERT_TRUE(mod_plugin_registered("kv.np.sim"));
    EXPECT_FALSE(mod_runtime_commit_netplay({}, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings feature");
    EXPECT_FALSE(psx_mod_netplay_is_active());
    EXPECT_TRUE(mod_runtime_state().plan.plugins.empty());
    // A refusal still leaves the runtime committed, with an empty plan: the session is a vanilla
    // one, not one without a commit.
    EXPECT_TRUE(mod_runtime_state().committed);

    // A sound offer commits the title's plan and its identity.
    std::snprintf(s_match.plan_entries[0].features, 392, "opts=zoom~2");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay({}, &error)) << error;
    // The order of the two lines shows the steps: the ordinary mods are cleared first, then the
    // title's profile takes over.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kivrel: mods cleared for netplay (vanilla session)\nkivrel: title netplay profile t1 (kv.np.sim)\n");
    EXPECT_TRUE(psx_mod_netplay_is_active());
    const RuntimeMods& r = mod_runtime_state();
    ASSERT_EQ(r.plan.plugins.size(), 1u);
    EXPECT_EQ(r.plan.plugins[0].id, "kv.np.sim");
    // The plug-in comes from the profile and not from a manifest, yet the plan lists it under the
    // settings package.
    EXPECT_EQ(r.plan.plugins[0].package, "set");
    // Room for 64 characters and the terminator.
    char identity[65];
    ASSERT_TRUE(psx_mod_netplay_content_identity("", identity));
    EXPECT_EQ(r.plan.fingerprint, identity);
    // The title's identity lives in the plan's fingerprint; the pin used by package plans stays
    // empty.
    EXPECT_TRUE(mod_runtime_session_plan_fp().empty());

    // zoom 3 is within its range of 1 to 4, but the record still carries the fingerprint made for
    // zoom 2. The profile, active since the last commit, must be switched off by this failure.
    std::snprintf(s_match.plan_entries[0].features, 392, "opts=zoom~3");
    EXPECT_FALSE(mod_runtime_commit_netplay({}, &error));
    EXPECT_EQ(error, "Title netplay settings fingerprint does not match the host offer");
    EXPECT_FALSE(psx_mod_netplay_is_active());
}

TEST_F(NetplayPlans, TheTitleCommitMeasuresTheDiscItRecords)
{
    static const DADUziNetplayProfile profile = [] {
        DADUziNetplayProfile p = {};
        p.sim_plugin = "kv.np.sim";
        p.version = "t2";
        return p;
    }();
    ASSERT_TRUE(psx_mod_register_netplay_profile(&profile));
    // Both images have the same size, so their contents are all that tells the digests apart.
    const std::string first = mods.put("first.iso", std::string(4096, 'a'));
    const std::string second = mods.put("second.iso", std::string(4096, 'b'));
    ASSERT_TRUE(mod_runtime_commit(first, nullptr, true));
    const std::string first_digest = mod_runtime_state().disc_digest;
    ASSERT_FALSE(first_digest.empty());
    std::string error;
    // The runtime already holds the first image's digest. Committing with another path must hash
    // again, or the plan would pair the second path with the first digest.
    ASSERT_TRUE(mod_runtime_commit_netplay(second, &error)) << error;
    const RuntimeMods& m = mod_runtime_state();
    EXPECT_EQ(m.disc_path, fs::path(second));
    std::string second_digest;
    ASSERT_TRUE(sha256_file(second, second_digest, nullptr));
    EXPECT_EQ(m.disc_digest, second_digest) << "the path and its digest change together";
    EXPECT_EQ(m.plan.fingerprint, "t2") << "no settings package: the version";

    // The set package is installed, but this profile names no settings package, so an offer with
    // any entry has to be refused.
    s_match.matched = 1;
    s_match.plan_count = 1;
    std::snprintf(s_match.plan_entries[0].package_id, 96, "set");
    EXPECT_FALSE(mod_runtime_commit_netplay(second, &error));
    EXPECT_EQ(error, "Title netplay profile does not accept package mod plans");
}

// s_match stays zeroed, so the commit takes the local selection as it is, other/fx included, and
// pins the portable fingerprint of the plan that results. Ending the session clears the pin and
// leaves the selection alone.
TEST_F(NetplayPlans, DirectPlayPinsTheLocalPlansFingerprint)
{
    std::string error;
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, &error)) << "no match: the direct commit; " << error;
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    EXPECT_EQ(mod_runtime_session_plan_fp(), mod_runtime_plan_fingerprint_portable());
    EXPECT_TRUE(mod_runtime_state().manager.feature_enabled("other", "fx"));
    mod_runtime_end_netplay();
    EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
    expect_selection_untouched("after direct play");
}

}  // namespace KV_TEST_FILE
