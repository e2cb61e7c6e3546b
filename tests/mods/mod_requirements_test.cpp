// Features switched with what they require: the cascades inside a package, the constraint checks that
// refuse a change whole, and the effective selections closed over the requirements between packages.
#include <gtest/gtest.h>

#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_requirements.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// The extra text lands after the name and before the next table header, so it must be plain keys
// such as default_enabled = true. Without that key the tests below expect the feature to be off
// until something switches it on.
std::string feature(const std::string& id, const std::string& extra = "")
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "-name\"\n" + extra;
}

// The value is written only together with an option, so a value passed without one is dropped. It
// is quoted as a string even for an integer option, which is why callers pass "2" and not 2.
std::string requires_feature(const std::string& from, const std::string& to, const std::string& option = "",
                             const std::string& value = "")
{
    std::string t =
        "[[constraint]]\nfeature = \"" + from + "\"\nkind = \"requires_feature\"\nrequires_feature = \"" + to + "\"\n";
    if (!option.empty())
        t += "requires_option = \"" + option + "\"\nrequires_value = \"" + value + "\"\n";
    return t;
}

// The range is fixed at 0 to 10 in steps of 1, so dflt has to lie inside it. The "-label" suffix
// keeps the label apart from the id, so an expected message shows which of the two was printed.
std::string integer_option(const std::string& feature, const std::string& id, int dflt)
{
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "-label\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 1\ndefault = " + std::to_string(dflt) + "\n";
}

// The order of the arguments is the rule itself: the value of first must not exceed that of
// second, and equal values are allowed.
std::string ordered(const std::string& feature, const std::string& first, const std::string& second)
{
    return "[[constraint]]\nfeature = \"" + feature +
           "\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"" + first + "\", \"" + second +
           "\"]\n";
}

// This is the link between packages, while requires_feature() stays inside one. The default "*"
// accepts any version, so a requirement built with it can fail only on the package or the feature.
std::string requirement(const std::string& feature, const std::string& package, const std::string& wanted,
                        const std::string& version = "*")
{
    return "[[requirement]]\nfeature = \"" + feature + "\"\npackage = \"" + package + "\"\nversion = \"" + version +
           "\"\nrequires_feature = \"" + wanted + "\"\n";
}

// Both lookups use at(), so a package or feature with no stored entry throws and fails the test
// instead of being created by the check. The reference points into m.selections; read it at once
// rather than keep it across a setter.
const ModFeatureSelection& stored(const ModPackageManager& m, const std::string& package, const std::string& f)
{
    return m.selections.at(package).features.at(f);
}

// One call on the first feature has to store the whole chain. The stored entries are checked as
// well as the answers, because feature_enabled() alone would not show whether a feature is on by
// choice or by default.
TEST(ModRequirements, SwitchingOnBringsWhatItRequiresInOneChange)
{
    ModsFolder mods;
    // a needs b and b needs c, so c is reached only if the cascade goes on from features it has
    // itself just switched on.
    mods.add("installed", "p", "1.0.0",
             feature("a") + feature("b") + feature("c") + requires_feature("a", "b") + requires_feature("b", "c"));
    // x and y need each other. A cascade that did not notice features already on would never
    // return here.
    mods.add("installed", "loop", "1.0.0",
             feature("x") + feature("y") + requires_feature("x", "y") + requires_feature("y", "x"));
    ModPackageManager m = mods.manager();
    ASSERT_TRUE(m.set_feature_enabled("p", "a", true));
    for (const char* f : {"a", "b", "c"}) {
        EXPECT_TRUE(m.feature_enabled("p", f)) << f;
        EXPECT_TRUE(stored(m, "p", f).enabled_set) << f;
    }
    ASSERT_TRUE(m.set_feature_enabled("loop", "x", true)) << "a requirement cycle ends";
    EXPECT_TRUE(m.feature_enabled("loop", "x"));
    EXPECT_TRUE(m.feature_enabled("loop", "y"));
}

// Cascades run in two directions: switching a feature on pushes its needs onto others, while
// changing or removing what it needs switches the dependent feature off. In the second case the
// user's newest change wins.
TEST(ModRequirements, ARequiredValueIsForcedAndALostRequirementSwitchesOff)
{
    ModsFolder mods;
    mods.add("installed", "p", "1.0.0",
             feature("a") + feature("b") + feature("c") + integer_option("b", "level", 1) +
                 requires_feature("a", "b", "level", "2") + requires_feature("c", "b"));
    ModPackageManager m = mods.manager();
    // b is still off here; an option value can be stored before its feature is switched on.
    ASSERT_TRUE(m.set_feature_option("p", "b", "level", "3"));
    // Switching a on also switches b on and replaces the stored 3 with the 2 that the constraint
    // names.
    ASSERT_TRUE(m.set_feature_enabled("p", "a", true));
    EXPECT_EQ(m.feature_option_value("p", "b", "level"), "2") << "the user's 3 gives way to what a requires";

    // Another value of the option a needs: a goes off, the change succeeds.
    ASSERT_TRUE(m.set_feature_option("p", "b", "level", "5"));
    EXPECT_FALSE(m.feature_enabled("p", "a"));
    // enabled_set stays true beside enabled = false, which marks a stored "off" as distinct from a
    // feature that was never set and follows its default.
    EXPECT_TRUE(stored(m, "p", "a").enabled_set);
    // b itself keeps running with level 5; just the feature whose requirement was lost goes off.
    EXPECT_TRUE(m.feature_enabled("p", "b"));

    // b off while c (on) requires it: c goes off too, stored as off.
    ASSERT_TRUE(m.set_feature_enabled("p", "c", true));
    ASSERT_TRUE(m.set_feature_enabled("p", "b", false));
    EXPECT_FALSE(m.feature_enabled("p", "c"));
    EXPECT_FALSE(stored(m, "p", "c").enabled);
    EXPECT_TRUE(stored(m, "p", "c").enabled_set);
}

// The cascade and the constraint check form one step: the result is judged after all forced values
// are in, and a failure must leave nothing behind from any part of it.
TEST(ModRequirements, AChangeThatBreaksAConstraintIsRefusedWhole)
{
    ModsFolder mods;
    // Switching a on would force lo to 8 while hi stays at its default 5. Since 8 is greater than
    // 5, b's ordering fails although a's own requirement would be met.
    mods.add("installed", "p", "1.0.0",
             feature("a") + feature("b") + integer_option("b", "lo", 1) + integer_option("b", "hi", 5) +
                 ordered("b", "lo", "hi") + requires_feature("a", "b", "lo", "8"));
    ModPackageManager m = mods.manager();
    std::string error;
    EXPECT_FALSE(m.set_feature_enabled("p", "a", true, &error));
    EXPECT_EQ(error, "p/b: lo-label must be less than or equal to hi-label");
    EXPECT_FALSE(m.feature_enabled("p", "a"));
    EXPECT_FALSE(m.feature_enabled("p", "b"));
    EXPECT_EQ(m.feature_option_value("p", "b", "lo"), "1") << "the forced value is not stored";
    // operator[] would itself create a missing package entry, so this checks just that no feature
    // was stored under it.
    EXPECT_TRUE(m.selections["p"].features.empty()) << "only the empty package entry is left";

    // The same ordering broken by the user's own value: refused while b is on, taken while it is off.
    ASSERT_TRUE(m.set_feature_option("p", "b", "lo", "7")) << "a constraint binds only while its feature is on";
    // lo is 7 and hi is 5, a pair that was stored without complaint while b was off and is judged
    // now that b would go on.
    EXPECT_FALSE(m.set_feature_enabled("p", "b", true, &error));
    EXPECT_EQ(error, "p/b: lo-label must be less than or equal to hi-label");
    // With lo at 2 and hi at 5 the order holds, so b can go on.
    ASSERT_TRUE(m.set_feature_option("p", "b", "lo", "2"));
    ASSERT_TRUE(m.set_feature_enabled("p", "b", true));
    // hi at 1 would fall below lo at 2. With b now on, the setter refuses the value itself, and hi
    // keeps its default 5.
    EXPECT_FALSE(m.set_feature_option("p", "b", "hi", "1", &error));
    EXPECT_EQ(error, "p/b: lo-label must be less than or equal to hi-label");
    EXPECT_EQ(m.feature_option_value("p", "b", "hi"), "5");
}

// Names and values are checked before anything is stored, so a refused call must not leave even an
// empty package entry.
TEST(ModRequirements, TheSettersRefuseWhatTheManifestDoesNotHave)
{
    ModsFolder mods;
    // The option n spans 0 to 10, so "11" is out of range. "01" would be 1 as a number but is
    // refused for its spelling.
    mods.add("installed", "p", "1.0.0", feature("a") + integer_option("a", "n", 0));
    mods.add("installed", "old", "1.0.0", "");
    ModPackageManager m = mods.manager();
    // The lambdas capture the one manager by reference, so the check after the loop covers the
    // traces of all the calls together.
    struct Case {
        std::function<bool(std::string*)> call;
        const char* message;
    } cases[] = {
        {[&](std::string* e) { return m.set_feature_enabled("p", "zz", true, e); }, "unknown package feature"},
        {[&](std::string* e) { return m.set_feature_enabled("nobody", "a", true, e); }, "unknown package feature"},
        {[&](std::string* e) { return m.set_feature_enabled("old", "legacy", true, e); }, "unknown package feature"},
        {[&](std::string* e) { return m.set_feature_option("p", "a", "zz", "1", e); }, "unknown feature option"},
        {[&](std::string* e) { return m.set_feature_option("p", "a", "n", "11", e); }, "invalid feature option value"},
        {[&](std::string* e) { return m.set_feature_option("p", "a", "n", "01", e); }, "invalid feature option value"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case keeps an earlier message from passing as this one's.
        std::string error;
        EXPECT_FALSE(c.call(&error));
        EXPECT_EQ(error, c.message);
    }
    EXPECT_TRUE(m.selections.empty());
}

// The closure works on a copy: it starts from what is stored, adds what other packages are
// required to have on, and returns the result. The stored selections are the user's choices and
// must stay as they were.
TEST(ModRequirements, RequirementsBetweenPackagesAreClosedOverWithoutTouchingTheStoredSelection)
{
    ModsFolder mods;
    // The path is p/f to q/g by requirement, q/g to q/h by constraint, and q/h back to p/f by
    // requirement. f is already on, so the loop ends there and adds no second implicit entry.
    // Version 1.4.0 satisfies ^1.0.0.
    mods.add("installed", "p", "1.0.0", feature("f") + requirement("f", "q", "g", "^1.0.0"));
    mods.add("installed", "q", "1.4.0",
             feature("g") + feature("h") + feature("d", "default_enabled = true\n") + requires_feature("g", "h") +
                 requirement("h", "p", "f"));
    ModPackageManager m = mods.manager();
    ASSERT_TRUE(m.set_feature_enabled("p", "f", true));
    // This is a full copy, compared after the call to catch any write to the stored selections.
    const ModSelections before = m.selections;

    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> messages;
    const ModSelections effective = m.effective_selections(&implicit, &diagnostics, &messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(diagnostics.empty());
    ASSERT_EQ(implicit.size(), 1u) << "h comes with g through q's own constraint, not as a requirement";
    EXPECT_EQ(implicit[0].package, "q");
    EXPECT_EQ(implicit[0].feature, "g");
    EXPECT_EQ(implicit[0].required_by_package, "p");
    EXPECT_EQ(implicit[0].required_by_feature, "f");
    EXPECT_TRUE(effective.at("q").features.at("g").enabled);
    EXPECT_TRUE(effective.at("q").features.at("h").enabled);

    EXPECT_TRUE(m.selections == before);
    // count() is used because operator[] would insert q and spoil the check.
    EXPECT_EQ(m.selections.count("q"), 0u) << "the stored selections are not touched";
    // feature_enabled() answers from the stored choice and the default, so it says no for g, while
    // feature_implicitly_enabled() answers from the closure and says yes. Code that needs what
    // really runs has to use the effective selections.
    EXPECT_FALSE(m.feature_enabled("q", "g"));
    EXPECT_TRUE(m.feature_implicitly_enabled("q", "g"));
    EXPECT_FALSE(m.feature_implicitly_enabled("p", "f")) << "on by the user's own choice";
    EXPECT_FALSE(m.feature_implicitly_enabled("q", "d")) << "on by its manifest default";
}

// A requirement is tested in stages, package first, then version, then feature, and the first
// stage that fails gives the single message.
TEST(ModRequirements, EachUnmetRequirementIsOneMessageAndOneDiagnostic)
{
    ModsFolder mods;
    // Each feature stops at another stage: missing at the package, old at the version because
    // 1.4.0 is below 2.0.0, and nofeat at the feature, since its "*" accepts any version. off is
    // never switched on.
    mods.add("installed", "p", "1.0.0",
             feature("missing") + requirement("missing", "absent", "g") + feature("old") +
                 requirement("old", "q", "g", "^2.0.0") + feature("nofeat") + requirement("nofeat", "q", "zz") +
                 feature("off") + requirement("off", "absent", "g"));
    mods.add("installed", "q", "1.4.0", feature("g"));
    ModPackageManager m = mods.manager();
    for (const char* f : {"missing", "old", "nofeat"})
        ASSERT_TRUE(m.set_feature_enabled("p", f, true)) << f;
    const ModSelections before = m.selections;
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> messages;
    m.effective_selections(nullptr, &diagnostics, &messages);
    // The messages follow the manifest order and not the alphabet: old comes before nofeat.
    ASSERT_EQ(messages.size(), 3u) << "a requirement of a feature that is off says nothing";
    EXPECT_EQ(messages[0], "p/missing requires absent/g, but package absent is not in this build's mod catalog");
    EXPECT_EQ(messages[1], "p/old requires q/g, but q 1.4.0 does not satisfy ^2.0.0");
    EXPECT_EQ(messages[2], "p/nofeat requires q/zz, but q 1.4.0 has no feature zz");
    ASSERT_EQ(diagnostics.size(), 3u);
    const ModResolution::Diagnostic& d = diagnostics[0];
    EXPECT_EQ(d.message, messages[0]);
    // The resource field names the requirement by its target, package/feature, and not by the
    // feature that asks for it.
    EXPECT_EQ(d.resource, "requirement:absent/g");
    EXPECT_EQ(d.package, "p");
    EXPECT_EQ(d.feature, "missing");
    EXPECT_EQ(d.other_package, "absent");
    EXPECT_EQ(d.other_feature, "g");
    EXPECT_TRUE(m.selections == before);

    // The selected version of the required package is not installed.
    m.selections["q"].version = "9.0.0";
    messages.clear();
    // Null may be passed for the lists that are not wanted.
    m.effective_selections(nullptr, nullptr, &messages);
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[1], "p/old requires q/g, but the selected version of q is not installed");
}

// The check is called directly on a hand-built selection, so its bare text shows: it has no
// "package/feature: " prefix, unlike the errors the setters give.
TEST(ModRequirements, RuntimeConstraintMessagesNameTheRequiredFeature)
{
    ModsFolder mods;
    mods.add("installed", "p", "1.0.0",
             feature("a") + feature("b") + integer_option("b", "n", 1) + requires_feature("a", "b", "n", "3"));
    ModPackageManager m = mods.manager();
    // p and c refer to data reached through the manager, so m has to outlive them.
    const ModPackage& p = *m.selected_package("p");
    const ModConstraint& c = p.constraints[0];
    ModSelection s;
    // The third member holds the option values. b has no entry at all here, which counts as off.
    s.features["a"] = {true, true, {}, {}};
    std::string message;
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, c, &message));
    EXPECT_EQ(message, "requires b-name to be enabled");
    // b is on now but n is 2 and not the required 3, so the message changes from the missing
    // feature to the missing value.
    s.features["b"] = {true, true, {{"n", "2"}}, {}};
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, c, &message));
    EXPECT_EQ(message, "requires b-name n-label = 3");
    s.features["b"].values["n"] = "3";
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, c, &message));
    // n goes back to 2, a value that failed above, so the success that follows can come only from
    // a being off.
    s.features["a"].enabled = false;
    s.features["b"].values["n"] = "2";
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, c, nullptr)) << "its own feature is off";

    // An override replaces the stored value only when both its feature and its option match. The
    // last call names feature a, so b's stored 2 is returned and not 7.
    EXPECT_EQ(prospective_option_value(p, s, "b", "n"), "2");
    EXPECT_EQ(prospective_option_value(p, s, "b", "n", ModOptionOverride{"b", "n", "7"}), "7");
    EXPECT_EQ(prospective_option_value(p, s, "b", "n", ModOptionOverride{"a", "n", "7"}), "2");
}

}  // namespace KV_TEST_FILE
