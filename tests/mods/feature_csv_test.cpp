// The compact feature lists of netplay plans: which features a list wants, and how the first token of a
// feature that carries options sets them, through the same checks a local option change meets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest_fixture.h"
#include "mods/feature_csv.h"
#include "mods/mod_package_manager.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// "speed" has three choice options; "level" may be empty, "label" holds a value with a "~" in it.
const std::string kSpeed =
    "[[feature]]\nid = \"speed\"\nname = \"Speed\"\n"
    "[[feature]]\nid = \"subtitles\"\nname = \"Subtitles\"\n"
    "[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"choice\"\ndefault = \"1\"\n"
    "choice = [{value = \"1\", label = \"one\"}, {value = \"2\", label = \"two\"}, {value = \"3\", label = "
    "\"three\"}, {value = \"\", label = \"none\"}]\n"
    "[[option]]\nfeature = \"speed\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"slow\"\n"
    "choice = [{value = \"slow\", label = \"slow\"}, {value = \"fast\", label = \"fast\"}]\n"
    "[[option]]\nfeature = \"speed\"\nid = \"label\"\nlabel = \"Label\"\ntype = \"choice\"\ndefault = \"x\"\n"
    "choice = [{value = \"x\", label = \"x\"}, {value = \"a~b\", label = \"a~b\"}]\n";

// Whatever follows the first "=" is kept as it is, further "=" signs included. The second call
// reuses both strings, so a token without options must also clear what the first call left in
// them.
TEST(FeatureCsv, TokensSplitAtTheFirstEqualsSign)
{
    std::string feature, options;
    feat_token_split("speed=level~2=3", feature, options);
    EXPECT_EQ(feature, "speed");
    EXPECT_EQ(options, "level~2=3");
    feat_token_split("subtitles", feature, options);
    EXPECT_EQ(feature, "subtitles");
    EXPECT_EQ(options, "");
}

TEST(FeatureCsv, AListWantsExactlyTheFeaturesItNames)
{
    EXPECT_TRUE(feat_csv_wants("", "speed")) << "the empty list wants everything";
    EXPECT_TRUE(feat_csv_wants("", "not-in-the-package"));
    EXPECT_TRUE(feat_csv_wants("speed=level~2", "speed"));
    EXPECT_FALSE(feat_csv_wants("speed=level~2", "spee")) << "no prefix matching";
    // The name is compared with the part before "=", so a whole token is not a feature name even
    // when the list contains it.
    EXPECT_FALSE(feat_csv_wants("speed=level~2", "speed=level~2"));
    EXPECT_TRUE(feat_csv_wants("subtitles,speed", "speed"));
    EXPECT_FALSE(feat_csv_wants("Speed", "speed")) << "case matters";
}

// Options are applied from left to right and nothing is rolled back: "speed=mode~fast+level~9"
// fails at the level but leaves the mode on "fast".
TEST(FeatureCsv, OptionsOfTheFirstTokenThatCarriesThemAreApplied)
{
    struct Case {
        const char* list;
        bool ok;
        const char* level;  // the values afterwards
        const char* mode;
        const char* label;
        // The exact message, empty on success; "*" accepts any text that is not empty, for
        // messages that come from the manager.
        const char* error;
    };
    // A token without options is passed over, so "speed,speed=level~2" sets 2, but after the first
    // token with options the later ones are ignored. An option splits at its first "~", which lets
    // "label~a~b" set "a~b" and "level~" set the empty choice. One "+" at the end is accepted,
    // while an empty option between two "+" signs, a missing id or a missing "~" is malformed. A
    // list that does not name the feature, or names it without options, succeeds and leaves the
    // defaults 1, slow and x.
    const std::vector<Case> cases = {
        {"speed,speed=level~2", true, "2", "slow", "x", ""},
        {"speed=level~2,speed=level~3", true, "2", "slow", "x", ""},
        {"speed=level~", true, "", "slow", "x", ""},
        {"speed=level~2+", true, "2", "slow", "x", ""},
        {"speed=level~2++mode~fast", false, "2", "slow", "x", "pkg/speed: malformed option in netplay mod plan"},
        {"speed=level~3+mode~fast", true, "3", "fast", "x", ""},
        {"speed=~2", false, "1", "slow", "x", "pkg/speed: malformed option in netplay mod plan"},
        {"speed=level", false, "1", "slow", "x", "pkg/speed: malformed option in netplay mod plan"},
        {"speed=label~a~b", true, "1", "slow", "a~b", ""},
        {"subtitles", true, "1", "slow", "x", ""},
        {"subtitles=level~2", true, "1", "slow", "x", ""},
        {"", true, "1", "slow", "x", ""},
        // The manager's own check of a value, as a local change meets it.
        {"speed=mode~fast+level~9", false, "1", "fast", "x", "*"},
    };
    for (const Case& c : cases) {
        // A new folder and manager for each case, because an applied option would otherwise carry
        // over into the next one.
        ModsFolder mods;
        mods.add("installed", "pkg", "1.0.0", kSpeed);
        ModPackageManager m = mods.manager();
        std::string error;
        EXPECT_EQ(feat_csv_apply_options(m, "pkg", "speed", c.list, &error), c.ok) << c.list;
        EXPECT_EQ(m.feature_option_value("pkg", "speed", "level"), c.level) << c.list;
        EXPECT_EQ(m.feature_option_value("pkg", "speed", "mode"), c.mode) << c.list;
        EXPECT_EQ(m.feature_option_value("pkg", "speed", "label"), c.label) << c.list;
        if (std::string(c.error) == "*")
            EXPECT_FALSE(error.empty()) << c.list;
        else
            EXPECT_EQ(error, c.error) << c.list;
    }
}

TEST(FeatureCsv, AnOptionTheFeatureLacksIsRefusedWithAMessage)
{
    ModsFolder mods;
    mods.add("installed", "pkg", "1.0.0", kSpeed);
    ModPackageManager m = mods.manager();
    std::string error;
    // The option is well formed but the package declares no "volume", so the refusal concerns the
    // id and not the syntax.
    EXPECT_FALSE(feat_csv_apply_options(m, "pkg", "speed", "speed=volume~3", &error));
    EXPECT_FALSE(error.empty());
    // The error pointer is optional: a caller that passes null still learns of the failure from
    // the result.
    EXPECT_FALSE(feat_csv_apply_options(m, "pkg", "speed", "speed=volume~3", nullptr)) << "no error text: same result";
}

}  // namespace KV_TEST_FILE
