// Features, options, constraints, requirements and option conditions as the manifest declares them.
#include <gtest/gtest.h>

#include "manifest_fixture.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// Only the required keys, with a closing newline and no blank table after it, so a test adds a key
// to this feature by plain concatenation: kFeatureA + "vsync = \"on\"\n" still writes into feature
// a. Once another table header follows, later keys belong to that table instead.
const std::string kFeatureA = "[[feature]]\nid = \"a\"\nname = \"A\"\n";
const std::string kFeatureB = "[[feature]]\nid = \"b\"\nname = \"B\"\n";

// The numbers go in unquoted, so the reader sees TOML integers; nothing is checked here, which
// lets tests write bounds that must be refused. The text ends in a newline so that another table
// can follow. The option belongs to feature "a" unless told otherwise, so kFeatureA has to be in
// the same manifest, or the reader reports an unknown feature.
std::string integer_option(const std::string& id, const std::string& label, int min, int max, int step, int dflt,
                           const std::string& feature = "a")
{
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
           "\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
           "\nstep = " + std::to_string(step) + "\ndefault = " + std::to_string(dflt) + "\n";
}

// The extra text lands behind the type line and inside the same table, so it must be whole "key =
// value" lines with their newline. With no extra the option has no default key at all.
std::string bool_option(const std::string& id, const std::string& extra = "", const std::string& feature = "a")
{
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"L\"\ntype = \"boolean\"\n" +
           extra;
}

TEST(ModManifestFeatures, FeaturesAreReadWithTheirFlagsAndChannels)
{
    ManifestFolder f;
    const std::string tables = "[[feature]]\nid = \"a\"\nname = \"A\"\ndefault_enabled = true\nquick = \"yes\"\n"
                               "channel = \"experimental\"\nvsync = \"off\"\n" +
                               kFeatureB;
    // Format 11 is needed for the vsync key; the per-feature channel alone would need 6. An empty
    // fault text means the manifest loaded into f.package, and the ASSERTs stop the test before
    // the indexing below could run past a short list.
    ASSERT_EQ(f.fault(manifest_text(11, "channel = \"developer\"\n", tables)), "");
    ASSERT_EQ(f.package.features.size(), 2u);
    const ModFeature& a = f.package.features[0];
    EXPECT_TRUE(a.default_enabled);
    EXPECT_FALSE(a.quick) << "a flag that is no boolean counts as absent";
    EXPECT_EQ(a.channel, ModChannel::experimental);
    EXPECT_TRUE(a.vsync_off);
    // Neither the group nor a legacy flag is written in the tables, so these two lines pin what a
    // declared feature gets without them.
    EXPECT_EQ(a.group, "General");
    EXPECT_FALSE(a.legacy);
    EXPECT_EQ(f.package.features[1].channel, ModChannel::developer) << "a feature takes the package channel";
}

TEST(ModManifestFeatures, EachFeatureAndOptionFaultHasItsMessage)
{
    // Where a key depends on the format, one row sits just below the limit and the next one at it:
    // vsync is refused at 10 for the format and at 11 for its value, and channel does the same at
    // 5 and 6. Changing a limit therefore means changing both rows.
    struct Case {
        int format;
        std::string tables;
        const char* message;
    } cases[] = {
        {1, "feature = []\n", "package has no [[feature]] entries"},
        {10, kFeatureA.substr(0, kFeatureA.size()) + "vsync = \"off\"\n", "feature vsync requires format_version 11"},
        {11, kFeatureA + "vsync = \"on\"\n", "feature vsync must be \"off\""},
        {5, kFeatureA + "channel = \"stable\"\n", "per-feature channel requires format_version 6"},
        {6, kFeatureA + "channel = \"beta\"\n", "channel must be stable, experimental or developer"},
        {1, kFeatureA + kFeatureA, "invalid or duplicate feature id"},
        {1, "[[feature]]\nid = \"Upper\"\nname = \"A\"\n", "invalid or duplicate feature id"},
        {1, "[[feature]]\nid = \"a\"\nname = \"\"\n", "feature name is empty"},
        {1, kFeatureA + bool_option("x", "", "zz"), "option references unknown feature"},
        {1, kFeatureA + bool_option("x") + bool_option("x"), "invalid or duplicate option id"},
        {1, kFeatureA + bool_option("X"), "invalid or duplicate option id"},
        {1,
         kFeatureA + "[[option]]\nfeature = \"a\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"Fast\"\n"
                     "choice = [{ value = \"fast\", label = \"Fast\" }]\n",
         "choice default is not declared"},
        {1, kFeatureA + bool_option("x", "default = \"yes\"\n"), "boolean default must be true or false"},
        {1, kFeatureA + integer_option("n", "N", 0, 10, 3, 10), "invalid integer bounds/default"},
        {1, kFeatureA + integer_option("n", "N", 0, 10, 0, 0), "invalid integer bounds/default"},
        {1, kFeatureA + integer_option("n", "N", 5, 4, 1, 5), "invalid integer bounds/default"},
        {1, kFeatureA + "[[option]]\nfeature = \"a\"\nid = \"x\"\nlabel = \"L\"\ntype = \"float\"\n",
         "unknown option type"},
        {1, kFeatureA + bool_option("x", "disabled_by = \"x\"\n"), "option disabled_by references itself"},
        {1, kFeatureA + bool_option("x", "disabled_by = \"n\"\n") + integer_option("n", "N", 0, 1, 1, 0),
         "option disabled_by must name a boolean option in the same feature"},
        {1, kFeatureA + kFeatureB + bool_option("x", "disabled_by = \"y\"\n") + bool_option("y", "", "b"),
         "option disabled_by must name a boolean option in the same feature"},
    };
    // The integer rows break one rule each: with min 0 and step 3 the reachable values are 0, 3, 6
    // and 9, so default 10 is off the grid although it is within max; step 0 gives no grid; and
    // min 5 lies above max 4. The choice row shows that a default names a value and not a label:
    // "Fast" is the label, "fast" the value.
    ManifestFolder f;
    // One folder serves the whole table, so a row must give its message whatever the row before it
    // left behind. The tables are printed on failure because several rows share a message, such as
    // the two disabled_by rows: one names an integer option, the other a boolean option of feature
    // b.
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", c.tables)), c.message) << c.tables;
}

TEST(ModManifestFeatures, OptionsLoadWithTheirDefaultsAsText)
{
    ManifestFolder f;
    // Default 9 is the accepted partner of the refused 10 above: 0 + 3 * 3 = 9. The options load
    // in the order written here, n, b, on, later, c, and the indexes 0 to 4 below rely on it.
    const std::string tables = kFeatureA + integer_option("n", "N", 0, 10, 3, 9) +
                               bool_option("b", "default = true\n") +  // a TOML boolean reads as absent
                               bool_option("on", "default = \"true\"\ndisabled_by = \"later\"\n") +
                               bool_option("later") +
                               "[[option]]\nfeature = \"a\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\n"
                               "default = \"slow\"\nchoice = [{ value = \"fast\", label = \"Fast\" }, "
                               "{ value = \"slow\", label = \"Slow\" }]\n";
    ASSERT_EQ(f.fault(manifest_text(1, "", tables)), "");
    const auto& o = f.package.options;
    ASSERT_EQ(o.size(), 5u);
    // Defaults are kept as strings whatever the option type, so the TOML integer 9 is compared as
    // "9" and a boolean as "true" or "false".
    EXPECT_EQ(o[0].default_value, "9");
    EXPECT_EQ(o[0].step, 3);
    EXPECT_EQ(o[1].default_value, "false");
    // A boolean option writes no step, and gets 1.
    EXPECT_EQ(o[1].step, 1);
    EXPECT_EQ(o[2].default_value, "true");
    // Option "on" stands before "later" in the text, so the reader can't settle disabled_by while
    // it is still reading the option that holds it.
    EXPECT_EQ(o[2].disabled_by, "later") << "a forward reference is fine";
    EXPECT_EQ(o[4].type, ModOptionType::choice);
    ASSERT_EQ(o[4].choices.size(), 2u);
    EXPECT_EQ(o[4].choices[1].label, "Slow");
}

TEST(ModManifestFeatures, ALegacyPackageOwnsEverythingThroughOneFeature)
{
    ManifestFolder f;
    // No [[feature]] table is written, which is what makes the package a legacy one. In a package
    // with declared features the same unknown name is refused with "option references unknown
    // feature".
    ASSERT_EQ(f.fault(manifest_text(1, "", bool_option("x", "", "ignored"))), "");
    ASSERT_EQ(f.package.options.size(), 1u);
    EXPECT_EQ(f.package.options[0].feature, "legacy") << "a legacy package's option feature key is not read";
}

TEST(ModManifestFeatures, ConstraintsAreCheckedAgainstTheDefaults)
{
    // The defaults are chosen unequal, lo = 5 and hi = 3, so that each direction holds for one
    // order of the pair and fails for the other. Option flag is a boolean and sits in feature b,
    // for the rows that need an option that does not fit.
    const std::string ab = kFeatureA + kFeatureB + integer_option("lo", "Low", 0, 10, 1, 5) +
                           integer_option("hi", "High", 0, 10, 1, 3) + bool_option("flag", "", "b");
    // The direction is quoted here, but the options are pasted as they are, so a caller passes a
    // complete TOML array with its brackets, even for the empty list.
    auto ordered = [](const std::string& direction, const std::string& options) {
        return "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"" + direction +
               "\"\noptions = " + options + "\n";
    };
    // An empty message marks a row that must load. Nonincreasing over [lo, hi] asks 5 >= 3 and
    // loads; nondecreasing asks 5 <= 3 and is refused; nonincreasing over [hi, lo] asks 3 >= 5 and
    // is refused too. The [hi, hi] row would hold as 3 <= 3, so its refusal comes from the
    // duplicate and not from the order.
    struct Case {
        int format;
        std::string tables;
        const char* message;
    } cases[] = {
        {2, ab + ordered("nonincreasing", "[\"lo\", \"hi\"]"), "constraints require format_version 3"},
        {3, ab + ordered("nonincreasing", "[\"lo\", \"hi\"]"), ""},
        {3, ab + ordered("nondecreasing", "[\"lo\", \"hi\"]"),
         "constraint defaults are invalid: Low must be less than or equal to High"},
        {3, ab + ordered("nonincreasing", "[\"hi\", \"lo\"]"),
         "constraint defaults are invalid: High must be greater than or equal to Low"},
        {3, ab + ordered("nondecreasing", "[]"), "ordered_integer requires at least two options"},
        {3, ab + ordered("sideways", "[\"lo\", \"hi\"]"),
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {3, ab + ordered("nondecreasing", "[\"lo\", \"flag\"]"),
         "ordered_integer must reference same-feature integer options"},
        {3, ab + ordered("nondecreasing", "[\"hi\", \"hi\"]"), "ordered_integer contains a duplicate option"},
        {3, ab + "[[constraint]]\nfeature = \"zz\"\nkind = \"ordered_integer\"\n",
         "constraint references unknown feature"},
        {3, ab + "[[constraint]]\nfeature = \"a\"\nkind = \"sum\"\n", "unknown constraint kind"},
        {3, ab + "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n",
         "requires_feature constraints require format_version 4"},
        {4, ab + "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n", ""},
        {4, ab + "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"c\"\n",
         "requires_feature references unknown feature"},
        {4,
         ab + "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n"
              "requires_option = \"flag\"\n",
         "requires_feature option constraint requires both requires_option and requires_value"},
        {4,
         ab + "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n"
              "requires_option = \"nope\"\nrequires_value = \"true\"\n",
         "requires_feature references unknown option"},
        {4,
         ab + "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n"
              "requires_option = \"flag\"\nrequires_value = \"yes\"\n",
         "requires_feature references invalid option value"},
    };
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", c.tables)), c.message) << c.tables;

    // A missing options key is found before the direction is looked at.
    const std::string message = f.fault(
        manifest_text(3, "", ab + "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"x\"\n"));
    // The text around this fragment comes from the TOML library, so only the fragment is matched.
    // Direction "x" is invalid as well, and a reader that looked at it first would give the
    // direction message.
    EXPECT_NE(message.find("\"options\" not found"), std::string::npos) << message;
}

TEST(ModManifestFeatures, ConstraintSatisfiedNamesOptionsByLabelAndRefusesNonIntegers)
{
    // The package is built by hand, since a manifest naming an option that does not exist would
    // not get this far. Only lo is declared; "gone" has a value but no option.
    ModPackage p;
    ModOption lo;
    lo.feature = "a";
    lo.id = "lo";
    lo.label = "Low";
    lo.type = ModOptionType::integer;
    p.options = {lo};
    // Kind and direction stay at their defaults, and the first message below shows what these
    // amount to: an ordered constraint that wants values not to fall.
    ModConstraint c;
    c.feature = "a";
    c.options = {"lo", "gone"};
    std::string message;
    std::map<std::string, std::string> values{{"lo", "4"}, {"gone", "2"}};
    // The lookup captures the map by reference, so the changes to values below reach the next call
    // without a new lookup. Reading with [] would add an empty entry for an unknown id; both ids
    // used here are present.
    const ModValueLookup lookup = [&](const std::string& id) { return values[id]; };
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, &message));
    EXPECT_EQ(message, "Low must be less than or equal to gone") << "an option that is not there shows its id";
    // Equal values satisfy the order, 4 <= 4, where 4 <= 2 did not. The null message also shows
    // that a caller may ask without wanting the reason.
    values["gone"] = "4";
    EXPECT_TRUE(constraint_satisfied(p, c, lookup, nullptr));
    // "04" would be 4 as a number and so keep the order, but a leading zero is not an accepted
    // integer form.
    values["gone"] = "04";
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, &message));
    EXPECT_EQ(message, "constraint references a non-integer value");
    c.kind = ModConstraintKind::requires_feature;
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, nullptr)) << "its callers decide that kind themselves";
}

TEST(ModManifestFeatures, RequirementsNeedFeaturesAndNameAnotherPackage)
{
    const std::string base = kFeatureA + bool_option("flag");
    auto requirement = [](const std::string& body) { return "[[requirement]]\n" + body; };
    // These are the keys a requirement can't do without. Rows append more lines to them, and those
    // stay in the same [[requirement]] table.
    const std::string good = "feature = \"a\"\npackage = \"other\"\nrequires_feature = \"core\"\n";
    // The row without kFeatureA leaves the option to the implied legacy feature, and a requirement
    // is refused there before its own feature name matters. Package "demo" is the id manifest_text
    // writes, hence the message about a package naming itself.
    struct Case {
        int format;
        std::string tables;
        const char* message;
    } cases[] = {
        {7, base + requirement(good), ""},
        {6, base + requirement(good), "requirements require format_version 7"},
        {7, bool_option("flag") + requirement(good), "requirements require explicit [[feature]] ownership"},
        // The unknown key is found before the missing ones.
        {7, base + requirement("pakage = \"other\"\n"), "requirement has unknown field: pakage"},
        {7, base + requirement("feature = \"zz\"\npackage = \"other\"\nrequires_feature = \"core\"\n"),
         "requirement references unknown feature"},
        {7, base + requirement("feature = \"a\"\npackage = \"Other\"\nrequires_feature = \"core\"\n"),
         "requirement references an invalid id"},
        {7, base + requirement("feature = \"a\"\npackage = \"demo\"\nrequires_feature = \"a\"\n"),
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {7, base + requirement(good + "version = \"\"\n"), "requirement version is empty"},
        {7, base + requirement(good + "when_option = \"flag\"\n"),
         "requirement condition requires both when_option and when_value"},
        {7, base + requirement(good + "when_option = \"nope\"\nwhen_value = \"true\"\n"),
         "requirement references unknown option"},
        {7, base + requirement(good + "when = { flag = \"on\" }\n"), "requirement condition has invalid option value"},
        {7, base + requirement(good + "when_option = \"flag\"\nwhen_value = \"true\"\nwhen = { flag = \"false\" }\n"),
         "requirement has conflicting conditions for flag"},
    };
    // A condition can be written as the when_option and when_value pair or as a when table, and
    // both feed one set of conditions. That is why flag = "true" in one and "false" in the other
    // is a conflict.
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", c.tables)), c.message) << c.tables;

    // Both forms naming flag with the same value agree, so they load and fold into the single
    // condition checked below.
    ASSERT_EQ(f.fault(manifest_text(7, "",
                                    base + requirement(good + "when_option = \"flag\"\nwhen_value = \"true\"\n"
                                                              "when = { flag = \"true\" }\n"))),
              "");
    ASSERT_EQ(f.package.requirements.size(), 1u);
    const ModFeatureRequirement& q = f.package.requirements[0];
    // Leaving the version out means "*", whereas writing an empty one is refused in the table
    // above.
    EXPECT_EQ(q.version, "*");
    EXPECT_EQ(q.conditions, (std::map<std::string, std::string>{{"flag", "true"}}));
}

}  // namespace KV_TEST_FILE
