// The selection model: lookups that never insert, the version, switch and package-option setters with
// their refusals, and the effective values every other part reads.
#include <gtest/gtest.h>

#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_selection.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// A package with features: "on" is on by default, "off" is not; "off" has two options.
const std::string kFeatures = "[[feature]]\nid = \"on\"\nname = \"On\"\ndefault_enabled = true\n"
                              "[[feature]]\nid = \"off\"\nname = \"Off\"\n"
                              "[[option]]\nfeature = \"off\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
                              "min = 0\nmax = 10\nstep = 2\ndefault = 4\n"
                              "[[option]]\nfeature = \"off\"\nid = \"loud\"\nlabel = \"Loud\"\ntype = \"boolean\"\n";
// A package without features: its options are package options.
const std::string kLegacy = "[[option]]\nid = \"flag\"\nlabel = \"Flag\"\ntype = \"boolean\"\ndefault = \"true\"\n";

// A catalog on disk with two versions of a feature-style package and one package without features.
// The folder is a member beside the manager, so the files last as long as the manager that scanned
// them.
struct Catalog {
    Catalog()
    {
        mods.add("installed", "feat", "1.0.0", kFeatures);
        // The next version drops "on" and the options of "off".
        mods.add("installed", "feat", "2.0.0", "[[feature]]\nid = \"off\"\nname = \"Off\"\n");
        mods.add("installed", "old", "1.0.0", kLegacy);
        // The manager is made after all packages are added, so that its scan finds them.
        m = mods.manager();
    }
    ModsFolder mods;
    ModPackageManager m;
};

TEST(ModSelection, QueriesOfAnUntouchedPackageReadTheManifestAndInsertNothing)
{
    Catalog c;
    ModPackageManager& m = c.m;
    ASSERT_NE(m.selected_package("feat"), nullptr);
    EXPECT_EQ(m.selected_package("feat")->version, "2.0.0") << "no version chosen: the highest";
    EXPECT_TRUE(m.selections.empty()) << "and no entry made for asking";
    // Version 1.0.0 has to be chosen by hand, since the highest version, 2.0.0, has neither the
    // feature "on" nor the options asked for below. The copy on the next line therefore already
    // contains this entry.
    m.selections["feat"].version = "1.0.0";
    const ModSelections before = m.selections;
    EXPECT_TRUE(m.feature_enabled("feat", "on"));
    EXPECT_FALSE(m.feature_enabled("feat", "off"));
    EXPECT_FALSE(m.feature_enabled("feat", "missing"));
    EXPECT_EQ(m.feature_option_value("feat", "off", "speed"), "4");
    // "loud" declares no default, and a boolean without one reads as "false". An option or package
    // that does not exist reads as an empty string instead, which lets a caller tell the two
    // apart.
    EXPECT_EQ(m.feature_option_value("feat", "off", "loud"), "false");
    EXPECT_EQ(m.feature_option_value("feat", "off", "nothing"), "");
    EXPECT_EQ(m.feature_option_value("nobody", "off", "speed"), "");
    // The id "legacy" stands for the whole of a package that declares no features: its switch and
    // its package options are read through that name.
    EXPECT_FALSE(m.feature_enabled("old", "legacy"));
    EXPECT_EQ(m.feature_option_value("old", "legacy", "flag"), "true");
    EXPECT_TRUE(m.selections == before) << "no lookup creates an entry";
    // Uses count because operator[] on the map would insert the very entry whose absence is being
    // checked.
    EXPECT_EQ(m.selections.count("old"), 0u);
    EXPECT_EQ(m.selections["feat"].features.size(), 0u);
}

TEST(ModSelection, ChoosingAVersionKeepsEverythingElse)
{
    Catalog c;
    ModPackageManager& m = c.m;
    ASSERT_TRUE(m.select_version("feat", "1.0.0"));
    ASSERT_TRUE(m.set_feature_option("feat", "off", "speed", "8"));
    ASSERT_TRUE(m.set_feature_enabled("feat", "on", false));
    ASSERT_TRUE(m.select_version("feat", "2.0.0"));
    // The stored "8" is read from the selection itself, since 2.0.0 no longer declares "speed".
    // Switching versions must not prune entries the new version does not know, or going back to
    // 1.0.0 below would lose both choices.
    EXPECT_EQ(m.selections["feat"].features["off"].values["speed"], "8") << "entries of another version stay";
    EXPECT_FALSE(m.selections["feat"].features["on"].enabled);
    EXPECT_FALSE(m.feature_enabled("feat", "on")) << "a feature this version lacks is off";
    EXPECT_EQ(m.feature_option_value("feat", "off", "speed"), "8")
        << "a stored value is still the value where the version no longer declares the option";

    std::string error;
    EXPECT_FALSE(m.select_version("feat", "3.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    // A refused version leaves the earlier choice standing, and for an unknown package the refusal
    // must not create an entry either.
    EXPECT_EQ(m.selections["feat"].version, "2.0.0");
    EXPECT_FALSE(m.select_version("nobody", "1.0.0", &error));
    EXPECT_EQ(m.selections.count("nobody"), 0u);

    ASSERT_TRUE(m.select_version("feat", "1.0.0"));
    EXPECT_EQ(m.feature_option_value("feat", "off", "speed"), "8");
    EXPECT_FALSE(m.feature_enabled("feat", "on")) << "the choice made in 1.0.0 is back with it";
}

TEST(ModSelection, EachSetterRefusesWithItsMessageAndChangesNothing)
{
    Catalog c;
    ModPackageManager& m = c.m;
    // "gone" has 1.0.0 in the catalog while its selection asks for 9.9.9. That separates a package
    // whose chosen version is missing from one that is wholly unknown, and the switch setter has a
    // different message for each.
    m.selections["gone"].version = "9.9.9";
    m.catalog["gone"]["1.0.0"] = m.catalog["old"]["1.0.0"];
    const ModSelections before = m.selections;
    struct Case {
        const char* what;
        std::function<bool(std::string*)> call;
        const char* message;
    } cases[] = {
        {"switch of an unknown package", [&](std::string* e) { return m.set_enabled("nobody", true, e); },
         "package is not installed"},
        {"switch of an uninstalled version", [&](std::string* e) { return m.set_enabled("gone", true, e); },
         "package/version is not installed"},
        {"switch of a feature-style package", [&](std::string* e) { return m.set_enabled("feat", true, e); },
         "feature-style packages must be enabled per feature"},
        {"option of an uninstalled version", [&](std::string* e) { return m.set_option("gone", "flag", "true", e); },
         "package/version is not installed"},
        {"option of a feature-style package", [&](std::string* e) { return m.set_option("feat", "speed", "2", e); },
         "feature-style package options must name a feature"},
        {"unknown package option", [&](std::string* e) { return m.set_option("old", "nope", "true", e); },
         "unknown package option"},
        {"\"1\" for a boolean", [&](std::string* e) { return m.set_option("old", "flag", "1", e); },
         "invalid option value"},
    };
    for (const Case& k : cases) {
        std::string error;
        EXPECT_FALSE(k.call(&error)) << k.what;
        EXPECT_EQ(error, k.message) << k.what;
        // The same refusal is repeated with a null error pointer, which each setter must accept.
        // Each call therefore runs twice, and the comparison after the loop covers both runs.
        EXPECT_FALSE(k.call(nullptr)) << k.what << ": without an error text";
    }
    EXPECT_TRUE(m.selections == before);
    EXPECT_EQ(m.selections.count("old"), 0u);

    // The same package takes valid values, so the refusals above came from the arguments and not
    // from the package. Both settings then show through the "legacy" feature.
    ASSERT_TRUE(m.set_option("old", "flag", "false"));
    ASSERT_TRUE(m.set_enabled("old", true));
    EXPECT_TRUE(m.feature_enabled("old", "legacy"));
    EXPECT_EQ(m.feature_option_value("old", "legacy", "flag"), "false");
}

TEST(ModSelection, DormantSelectionsAreKeptAndListed)
{
    Catalog c;
    ModPackageManager& m = c.m;
    // The bare operator[] expressions insert empty selections. "zeta" has no catalog entry and
    // "alpha" has one without any version, and both count as dormant; "feat" has installed
    // versions and is left out. The names come out sorted, not in the order they were inserted.
    m.selections["zeta"];
    m.selections["feat"];
    m.catalog["alpha"];
    m.selections["alpha"];
    EXPECT_EQ(m.dormant_selections(), (std::vector<std::string>{"alpha", "zeta"}));
}

TEST(ModSelection, APlanFixesTheValuesItWasResolvedFrom)
{
    Catalog c;
    ModPackageManager& m = c.m;
    ASSERT_TRUE(m.select_version("feat", "1.0.0"));
    ModResolution plan;
    plan.selections["feat"].features["off"].values["speed"] = "6";
    // The live selection moves to "2" after the plan recorded "6". A lookup given the plan must
    // answer "6" and one without it "2", so later edits do not reach a plan already resolved.
    ASSERT_TRUE(m.set_feature_option("feat", "off", "speed", "2"));
    EXPECT_EQ(m.feature_option_value(plan, "feat", "off", "speed"), "6");
    EXPECT_EQ(m.feature_option_value(plan, "feat", "off", "loud"), "false") << "the manifest default";
    EXPECT_EQ(m.feature_option_value(plan, "nobody", "off", "speed"), "");
    EXPECT_EQ(m.feature_option_value("feat", "off", "speed"), "2");
}

TEST(ModSelection, ConditionsAndHexBytes)
{
    Catalog c;
    ASSERT_TRUE(c.m.select_version("feat", "1.0.0"));
    const ModPackage& p = *c.m.selected_package("feat");
    // The selection is a separate object, not the manager's, so the values can only come from it
    // or from the package's defaults.
    ModSelection s;
    s.features["off"].values["speed"] = "6";
    EXPECT_TRUE(conditions_match(p, s, "off", {}));
    // "speed" matches the stored "6" and "loud" matches its default, as the selection holds
    // nothing for it. An empty list, as on the line above, matches too.
    EXPECT_TRUE(conditions_match(p, s, "off", {{"speed", "6"}, {"loud", "false"}}));
    EXPECT_FALSE(conditions_match(p, s, "off", {{"speed", "06"}})) << "byte for byte";
    // The first condition holds and the second does not, so a match needs all of them and must not
    // stop at the first success.
    EXPECT_FALSE(conditions_match(p, s, "off", {{"loud", "false"}, {"speed", "4"}}));
    // Lower-case digits, two for each byte: the zero byte keeps both of its zeros, and 0xAB
    // becomes "ab".
    EXPECT_EQ(hex_bytes({0x00, 0xAB, 0x10}), "00ab10");
    EXPECT_EQ(hex_bytes({}), "");
}

}  // namespace KV_TEST_FILE
