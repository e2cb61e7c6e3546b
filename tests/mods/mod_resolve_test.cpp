// Plan resolution as a whole: which packages are active for the game, the checks that refuse a
// selection with their messages, the order of packages, and that a failed plan carries messages only.
#include <gtest/gtest.h>

#include "mods/mod_plugin_registry.h"
#include "plan_fixture.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// This goes in as the target argument of ModsFolder::add(); with no digests beside it, it limits
// neither the game nor the image.
const std::string kStarTarget = "[[target]]\ngame_id = \"*\"\n";
const std::string kOtherGame = "[[target]]\ngame_id = \"SLES-99999\"\n";

// With no packages the fingerprint still covers the disc, so empty plans for two different discs
// do not share one.
TEST(ModResolve, AnEmptyCatalogIsAnEmptyPlanOfTheSourceDisc)
{
    ModsFolder mods;
    const ModResolution plan = resolve_plan(mods.manager());
    EXPECT_TRUE(plan.ok) << plan_errors(plan);
    EXPECT_TRUE(plan.packages.empty());
    // The hashed text is exactly one line with its newline; a change to that format changes the
    // fingerprint.
    EXPECT_EQ(plan.fingerprint, fingerprint_text("source_disc=" + kPlanDisc + "\n"));
}

// Activity is decided by the features: a package with none on is left out without a word, while
// one that is on and does not fit the game is an error, not a silent skip.
TEST(ModResolve, WhichPackagesAreActive)
{
    ModsFolder mods;
    // The empty second argument leaves the feature off by default; plan_feature("f") alone makes
    // one that is on.
    mods.add("installed", "anygame", "1.0.0", plan_feature("f", ""), "", 11, kStarTarget);
    mods.add("installed", "dflt", "1.0.0", plan_feature("f"));
    mods.add("installed", "elsewhere", "1.0.0", plan_feature("f"), "", 11, kOtherGame);
    // Both digests equal the ones the plan is resolved for, so this target matches on game,
    // executable and disc at once.
    mods.add("installed", "exact", "1.0.0", plan_feature("f"), "", 11,
             "[[target]]\ngame_id = \"SLUS-00001\"\nexe_sha256 = \"" + kPlanExe + "\"\ndisc_sha256 = \"" + kPlanDisc +
                 "\"\n");
    // The game id fits but the disc digest does not, so this package can show that the id alone is
    // not enough.
    mods.add("installed", "offdisc", "1.0.0", plan_feature("f", ""), "", 11,
             "[[target]]\ngame_id = \"SLUS-00001\"\ndisc_sha256 = \"" + std::string(64, 'a') + "\"\n");
    ModPackageManager m = mods.manager();
    // The feature is on by default, so it has to be switched off by hand or the wrong game id
    // would fail the first plan.
    ASSERT_TRUE(m.set_feature_enabled("elsewhere", "f", false)) << "off, so its target is never looked at";

    ModResolution plan = resolve_plan(m);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    ASSERT_EQ(plan.packages.size(), 2u);
    EXPECT_EQ(plan.packages[0]->id, "dflt") << "on by its default, with no stored selection";
    EXPECT_EQ(plan.packages[1]->id, "exact");

    ASSERT_TRUE(m.set_feature_enabled("anygame", "f", true));
    // Another game with empty digests: dflt and exact no longer fit, and both are reported in one
    // run instead of stopping at the first.
    plan = m.resolve("SCES-12345", "", "", false);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"package does not target this game/image: dflt",
                                                     "package does not target this game/image: exact"}))
        << "\"*\" with no digests is active for every game";

    // While off, this package was passed over; switching it on turns its wrong disc into the
    // plan's one error.
    ASSERT_TRUE(m.set_feature_enabled("offdisc", "f", true));
    plan = resolve_plan(m);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"package does not target this game/image: offdisc"});
}

// Each row builds its own catalog, then alters the selections through select, and the whole error
// list is compared, so an extra message fails the row as much as a missing one.
TEST(ModResolve, EachRefusalHasItsMessage)
{
    struct Case {
        const char* what;
        std::function<void(ModsFolder&)> catalog;
        std::function<void(ModPackageManager&)> select;
        std::vector<std::string> errors;
    } cases[] = {
        {"an uninstalled version",
         [](ModsFolder& f) { f.add("installed", "a", "1.0.0", plan_feature("f")); },
         [](ModPackageManager& m) { m.selections["a"].version = "2.0.0"; },
         {"selected package/version is not installed: a"}},
        {"two packages that need each other",
         [](ModsFolder& f) {
             // a and b form a ring, reported once and naming one member, not once for each
             // package.
             f.add("installed", "a", "1.0.0", plan_feature("f"), "[[dependency]]\nid = \"b\"\n");
             f.add("installed", "b", "1.0.0", plan_feature("f"), "[[dependency]]\nid = \"a\"\n");
         },
         [](ModPackageManager&) {},
         {"dependency cycle includes a"}},
        {"a dependency at the wrong version",
         [](ModsFolder& f) {
             // ^2 asks for major version 2, so the installed 1.4.0 is refused even though the
             // package is present and on.
             f.add("installed", "a", "1.4.0", plan_feature("f"));
             f.add("installed", "b", "1.0.0", plan_feature("f"), "[[dependency]]\nid = \"a\"\nversion = \"^2\"\n");
         },
         [](ModPackageManager&) {},
         {"b requires a ^2"}},
        {"a dependency that is not enabled",
         [](ModsFolder& f) {
             // a is installed but off. A dependency does not switch it on, unlike a
             // [[requirement]], which brings its feature with it.
             f.add("installed", "a", "1.0.0", plan_feature("f", ""));
             f.add("installed", "b", "1.0.0", plan_feature("f"), "[[dependency]]\nid = \"a\"\n");
         },
         [](ModPackageManager&) {},
         {"b requires enabled package a"}},
        {"a conflict with a dependency gives the conflict alone",
         [](ModsFolder& f) {
             // b both depends on a and conflicts with it, and a is on at a good version, so the
             // dependency is met and only the conflict remains to report.
             f.add("installed", "a", "1.0.0", plan_feature("f"));
             f.add("installed", "b", "1.0.0", plan_feature("f"), "conflicts = [\"a\"]\n[[dependency]]\nid = \"a\"\n");
         },
         [](ModPackageManager&) {},
         {"b conflicts with a"}},
        {"a stored value the option cannot hold",
         [](ModsFolder& f) {
             // The option's range ends at 9. The 12 is written straight into the selections
             // because the setter would refuse it; resolution has to check stored values again.
             f.add("installed", "a", "1.0.0", plan_feature("f") + plan_int_option("f", "n", 0, 9, 1));
         },
         [](ModPackageManager& m) { m.selections["a"].features["f"].values["n"] = "12"; },
         {"a/f: invalid value for n"}},
        {"a broken constraint",
         [](ModsFolder& f) {
             // f is on by default while g is not, so the constraint is broken with no setter ever
             // called. Constraints therefore have to be checked at resolution too.
             f.add("installed", "a", "1.0.0",
                   plan_feature("f") + plan_feature("g", "") +
                       "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n");
         },
         [](ModPackageManager&) {},
         {"a/f: requires g to be enabled"}},
        {"a built-in resolver this build lacks",
         [](ModsFolder& f) { f.add("installed", "a", "1.0.0", plan_feature("f"), "resolver = \"builtin:kv.none\"\n"); },
         [](ModPackageManager&) {},
         {"a: built-in resolver is unavailable: kv.none"}},
        {"an unmet requirement between packages",
         [](ModsFolder& f) {
             // The text is the one effective_selections() gives for an unmet requirement; here it
             // becomes an error that stops the plan.
             f.add("installed", "a", "1.0.0",
                   plan_feature("f") +
                       "[[requirement]]\nfeature = \"f\"\npackage = \"gone\"\nrequires_feature = \"g\"\n");
         },
         [](ModPackageManager&) {},
         {"a/f requires gone/g, but package gone is not in this build's mod catalog"}},
    };
    for (const Case& c : cases) {
        ModsFolder mods;
        c.catalog(mods);
        ModPackageManager m = mods.manager();
        c.select(m);
        // Taken after select has run, so the comparison below sees just what resolution itself
        // might change.
        const ModSelections before = m.selections;
        const ModResolution plan = resolve_plan(m);
        EXPECT_FALSE(plan.ok) << c.what;
        EXPECT_EQ(plan.errors, c.errors) << c.what;
        // A caller that forgets to look at ok must not find half a plan to apply, so each of these
        // lists has to be empty.
        EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.overlays.empty() && plan.plugins.empty() &&
                    plan.resources.empty() && plan.derived_discs.empty() && plan.selections.empty() &&
                    plan.fingerprint.empty())
            << c.what << ": a failed plan carries messages only";
        EXPECT_TRUE(m.selections == before) << c.what;
    }
}

// The order has to put a package after everything it depends on, whatever its id or the order in
// which its manifest lists the dependencies.
TEST(ModResolve, PackagesFollowWhatTheyDependOnAndResolutionChangesNothing)
{
    ModsFolder mods;
    // a lists c before b, but b needs c as well, so the only valid order of the three is c, b, a,
    // the reverse of their ids.
    mods.add("installed", "a", "1.0.0", plan_feature("f"), "[[dependency]]\nid = \"c\"\n[[dependency]]\nid = \"b\"\n");
    mods.add("installed", "b", "1.0.0", plan_feature("f"), "[[dependency]]\nid = \"c\"\n");
    mods.add("installed", "c", "1.0.0", plan_feature("f"));
    // q has nothing on by default and enters the plan only because r/f requires q/g.
    mods.add("installed", "q", "1.0.0", plan_feature("g", ""));
    mods.add("installed", "r", "1.0.0",
             plan_feature("f") + "[[requirement]]\nfeature = \"f\"\npackage = \"q\"\nrequires_feature = \"g\"\n");
    ModPackageManager m = mods.manager();
    // This stores one real choice, so the comparison with before does not merely compare two empty
    // selections.
    ASSERT_TRUE(m.set_feature_enabled("c", "f", true));
    const ModSelections before = m.selections;
    const ModResolution plan = resolve_plan(m);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    std::vector<std::string> order;
    for (const ModPackage* p : plan.packages)
        order.push_back(p->id);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a", "q", "r"}));
    ASSERT_EQ(plan.implicit_features.size(), 1u);
    EXPECT_EQ(plan.implicit_features[0].package, "q");
    EXPECT_TRUE(plan.selections.at("q").features.at("g").enabled) << "the plan holds the effective selections";
    EXPECT_TRUE(m.selections == before);
    EXPECT_EQ(m.selections.count("q"), 0u) << "the stored selections are unchanged";
    EXPECT_TRUE(plan.diagnostics.empty());

    // The second run starts from the same manager, so state left behind by the first would show up
    // as another fingerprint.
    const ModResolution again = resolve_plan(m);
    EXPECT_EQ(again.fingerprint, plan.fingerprint) << "the same inputs give the same plan";
}

}  // namespace KV_TEST_FILE
