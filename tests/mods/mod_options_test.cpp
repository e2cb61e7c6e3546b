// Mod options while a game runs: live values taken by a plug-in or rolled back, the keys that keep
// package, feature and option apart, the option reads' buffer rule, the vsync notice said once, and the
// selection edits with the texture-pack check of "replacements".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "manifest_fixture.h"
#include "mods/mod_options.h"
#include "mods/mod_runtime.h"
#include "psx_mod_plugin.h"
#include "running_plan.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

// The callbacks are plain functions without a context argument, so they log here. SetUp empties
// the log, which lets a test compare the whole sequence of calls.
std::vector<std::string> s_calls;
// Returning 0 tells the runtime that this plug-in did not take the value; accepts() below returns
// 1 for the opposite answer.
int declines(const char* option, const char* value)
{
    s_calls.push_back(std::string("declines ") + option + "=" + value);
    return 0;
}
int accepts(const char* option, const char* value)
{
    s_calls.push_back(std::string("accepts ") + option + "=" + value);
    return 1;
}

// The runtime keeps one process-wide plan, which SetUp starts and TearDown ends. A callback is
// registered by plug-in id, and plugin() then ties that id to a package and feature; both are
// needed before a live value can reach the callback.
class ModOptions : public testing::Test {
protected:
    void SetUp() override
    {
        running_plan_start();
        s_calls.clear();
    }
    void TearDown() override { running_plan_end(); }
    void plugin(const std::string& id, const std::string& package, const std::string& feature)
    {
        running_plan_add_plugin(id, package, feature);
    }
    // Reads an option back as text, with "(none)" for a failed read. The result becomes a
    // std::string while the local buffer still exists.
    std::string value(const char* package, const char* feature, const char* option)
    {
        char out[64];
        return psx_mod_option_value(package, feature, option, out, sizeof out) ? out : "(none)";
    }
};

TEST_F(ModOptions, ALiveValueStaysWhenAPlugInTakesItAndIsRolledBackWhenNoneDoes)
{
    ASSERT_EQ(psx_mod_register_option_changed_plugin("kv.test.first", declines), 1);
    ASSERT_EQ(psx_mod_register_option_changed_plugin("kv.test.second", accepts), 1);
    // This plug-in belongs to the feature "other", so it must not show up in the log for "feat".
    ASSERT_EQ(psx_mod_register_option_changed_plugin("kv.test.none", declines), 1);
    plugin("kv.test.first", "pkg", "feat");
    plugin("kv.test.second", "pkg", "feat");
    plugin("kv.test.none", "pkg", "other");
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "feat"), 1);
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "speed", "3"), 1);
    // A refusal does not end the search: the first plug-in declines, the next one is asked with
    // the same value, and its yes is enough to keep it.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"declines speed=3", "accepts speed=3"}));
    EXPECT_EQ(value("pkg", "feat", "speed"), "3");

    EXPECT_EQ(psx_mod_set_option_live("pkg", "other", "speed", "5"), 0);
    EXPECT_EQ(value("pkg", "other", "speed"), "(none)") << "no earlier value: the key is gone again";
    EXPECT_EQ(psx_mod_set_option_live("pkg", "missing", "speed", "5"), 0) << "no plug-in of that feature";

    // Keys keep their parts apart.
    plugin("kv.test.second", "a", "b/c");
    EXPECT_EQ(psx_mod_set_option_live("a", "b/c", "o", "x"), 1);
    // Joined with slashes, both lookups would read a/b/c/o and this one would find the other's
    // value.
    EXPECT_EQ(value("a/b", "c", "o"), "(none)");
    EXPECT_EQ(value("a", "b/c", "o"), "x");

    // The value's length exactly: no room for the terminator.
    char out[2] = {'z', 'z'};
    // "x" needs two bytes with its terminator. With room for one, the read fails and leaves an
    // empty string rather than a cut value; the 'z' filling makes that write visible.
    EXPECT_EQ(psx_mod_option_value("a", "b/c", "o", out, 1), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(psx_mod_option_value("a", "b/c", "o", out, 2), 1);
    EXPECT_STREQ(out, "x");
}

TEST_F(ModOptions, AnOldLiveValueComesBackWhenTheNextOneIsRefused)
{
    // Static, because a lambda that becomes a plain function pointer cannot capture a local, while
    // it can use a static one directly.
    static int answer = 1;
    ASSERT_EQ(psx_mod_register_option_changed_plugin("kv.test.toggle", [](const char*, const char*) { return answer; }),
              1);
    plugin("kv.test.toggle", "pkg", "feat");
    ASSERT_EQ(psx_mod_set_option_live("pkg", "feat", "o", "old"), 1);
    answer = 0;
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "o", "new"), 0);
    EXPECT_EQ(value("pkg", "feat", "o"), "old");
    // The static outlives the test, so a repeated run in the same process has to find it at 1
    // again.
    answer = 1;
}

TEST_F(ModOptions, TheHostOnlyAnswerNeedsEveryPlugInOfTheFeature)
{
    plugin("kv.test.a", "pkg", "feat");
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "feat"), 0);
    // The flag is set straight in the running plan. One plug-in that has it is enough as long as
    // it is the feature's only one; the second, added below without it, turns the answer back to
    // 0.
    mod_runtime_state().plan.plugins[0].netplay_host_only = true;
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "feat"), 1);
    plugin("kv.test.b", "pkg", "feat");
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "feat"), 0);
    // A feature without plug-ins answers 0, although "all of them are host-only" would hold for an
    // empty set.
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "none"), 0);
}

TEST_F(ModOptions, TheVsyncNoticeIsSaidOncePerFeature)
{
    plugin("kv.test.fast", "pkg", "fast");
    RuntimeMods& m = mod_runtime_state();
    // The notice takes its package and feature from the plug-in that is running at the moment. The
    // pointer leads into the plan's list, so it is set after the plug-in was added and cleared
    // before the test ends.
    m.running_plugin = &m.plan.plugins[0];
    testing::internal::CaptureStdout();
    mod_runtime_note_vsync_forced_off();
    mod_runtime_note_vsync_forced_off();
    m.running_plugin = nullptr;
    // With no plug-in running there is nobody to name, and the call prints nothing.
    mod_runtime_note_vsync_forced_off();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kivrel: mod pkg/fast forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
              "the launcher can show that only from now on, not before the first session\n");
}

TEST_F(ModOptions, ReplacementsOnValidatesTheTexturePackFirstAndOffDoesNot)
{
    TempDir home;
    // Points the user data folder at an empty directory, so texture packs on the developer's
    // machine cannot change the result. It is declared after the directory and so is destroyed
    // before it.
    ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
    ModsFolder folder;
    folder.add("installed", "packs", "1.0.0",
               "[[feature]]\nid = \"hd\"\nname = \"HD\"\n"
               "[[option]]\nfeature = \"hd\"\nid = \"replacements\"\nlabel = \"Replacements\"\n"
               "type = \"boolean\"\ndefault = \"false\"\n"
               "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
               "texture_game_id = \"SLUS-00001\"\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(folder.path(), "SLUS-00001", 0, {}, &error)) << error;
    RuntimeMods& m = mod_runtime_state();
    // Goes through the manager directly, because psx_mod_feature_enable would check the texture
    // pack itself and fail at this point.
    ASSERT_TRUE(m.manager.set_feature_enabled("packs", "hd", true, &error)) << error;
    EXPECT_EQ(psx_mod_feature_set_option("packs", "hd", "replacements", "false"), 1) << m.error;
    EXPECT_EQ(m.manager.feature_option_value("packs", "hd", "replacements"), "false");
    // No pack folder was chosen, so the check fails, and it runs before the new value is stored.
    EXPECT_EQ(psx_mod_feature_set_option("packs", "hd", "replacements", "true"), 0);
    EXPECT_FALSE(m.error.empty()) << "the texture-pack check's message";
    EXPECT_EQ(m.manager.feature_option_value("packs", "hd", "replacements"), "false") << "the selection is unchanged";
}

TEST_F(ModOptions, EnablingAFeatureWhosePackIsMissingFailsAndChangesNothing)
{
    TempDir home;
    ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
    ModsFolder folder;
    folder.add("installed", "packs", "1.0.0",
               "[[feature]]\nid = \"hd\"\nname = \"HD\"\n"
               "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
               "texture_game_id = \"SLUS-00001\"\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(folder.path(), "SLUS-00001", 0, {}, &error)) << error;
    RuntimeMods& m = mod_runtime_state();
    const std::string pack = folder.path() + "/pack";
    // The folder exists while it is being selected and is removed afterwards, which leaves a
    // selection that names a missing path.
    std::filesystem::create_directory(pack);
    ASSERT_TRUE(m.manager.set_feature_resource_path("packs", "hd", "pack", pack, &error)) << error;
    std::filesystem::remove(pack);
    // A verdict remembered from the time the folder existed could still answer for it, so the next
    // check has to look at the disk again.
    mod_runtime_forget_texture_verdicts();
    EXPECT_EQ(psx_mod_feature_enable("packs", "hd", 1), 0);
    EXPECT_EQ(m.error, "No texture pack installed - selected folder is missing.");
    EXPECT_FALSE(m.manager.feature_enabled("packs", "hd")) << "the selection is unchanged";
    EXPECT_EQ(psx_mod_feature_enable("packs", "hd", 0), 1) << "switching it off needs no pack";
    // A successful edit also clears the message that the failed one left behind.
    EXPECT_EQ(m.error, "");
}

}  // namespace KV_TEST_FILE
