// The catalog of the mods folder: what a scan finds, skips and warns of, the move of the old layout, the
// version a selection designates and the quick-mod choices.
#include <gtest/gtest.h>

#include <filesystem>

#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_selection.h"

using namespace KivrelV4;
namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// It ends in a newline with the [[feature]] table still open, so a test can append another key,
// such as quick = true, and the key belongs to feature a.
const std::string kFeatureA = "[[feature]]\nid = \"a\"\nname = \"A\"\n";

// The size check comes first because both sizes are unsigned: with a tail longer than the text the
// subtraction would wrap round to a huge position and compare() would throw std::out_of_range.
bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ModCatalog, AnInstalledCopyReplacesTheBundledOneAndSaysSo)
{
    ModsFolder mods;
    mods.add("bundled", "a", "1.0.0", kFeatureA);
    mods.add("installed", "a", "1.0.0", kFeatureA);
    mods.add("bundled", "b", "1.0.0", kFeatureA);
    // The catalog is read below with no call to scan(), so these tests count on manager() to hand
    // back a manager that has already scanned. A test that builds its own ModPackageManager has to
    // scan first.
    ModPackageManager m = mods.manager();
    // The sizes are asserted before any lookup by key, because operator[] on a map adds a missing
    // key: a lookup of a lost package would yield a default one instead of failing.
    ASSERT_EQ(m.catalog.size(), 2u);
    ASSERT_EQ(m.catalog["a"].size(), 1u);
    const ModPackage& a = m.catalog["a"]["1.0.0"];
    EXPECT_EQ(a.origin, ModPackageOrigin::installed);
    EXPECT_TRUE(a.shadows_bundled);
    EXPECT_EQ(a.root, fs::path(mods.path()) / "installed/a/1.0.0");
    const ModPackage& b = m.catalog["b"]["1.0.0"];
    EXPECT_EQ(b.origin, ModPackageOrigin::bundled);
    EXPECT_FALSE(b.shadows_bundled);
}

TEST(ModCatalog, AFolderThatDisagreesWithItsManifestIsSkippedWithOneWarning)
{
    // Five entries, two warnings: only a and b have a manifest that is refused. The folder without
    // a manifest and the plain file are passed over silently, and good shows that the scan carries
    // on past its bad neighbours.
    ModsFolder mods;
    mods.add("installed", "good", "1.0.0", kFeatureA);
    // A manifest of version 1.0.0 in a folder named 2.0.0.
    mods.put("installed/a/2.0.0/manifest.toml", package_text("a", "1.0.0", 11, "", kFeatureA));
    mods.put("installed/b/1.0.0/manifest.toml", "format_version = 11\n");
    mods.put("installed/c/1.0.0/readme.txt", "no manifest here");
    mods.put("installed/plain-file", "not a package");
    ModPackageManager m(mods.path());
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_EQ(m.scan_warnings.size(), 2u);
    EXPECT_EQ(m.scan_warnings[0],
              mods.path() + "/installed/a/2.0.0/manifest.toml" + ": package path does not match manifest id/version");
    // rfind() with position 0 can match only at the start, so a result of 0 means the warning
    // begins with this text, whatever the reader's message says after it.
    EXPECT_EQ(m.scan_warnings[1].rfind(mods.path() + "/installed/b/1.0.0/manifest.toml: ", 0), 0u)
        << "a manifest that fails to read is named once, with the reader's message: " << m.scan_warnings[1];
    EXPECT_EQ(m.catalog.count("a"), 0u);
    EXPECT_EQ(m.catalog.count("b"), 0u);
    EXPECT_EQ(m.catalog.count("c"), 0u);
    EXPECT_EQ(m.catalog.count("good"), 1u);
}

TEST(ModCatalog, ALinkOutOfTheModsFolderIsNeverFollowed)
{
    ModsFolder mods;
    // A second temporary folder gives a link target that is truly outside the first root.
    ModsFolder elsewhere;
    const std::string outside = elsewhere.add("x", "a", "1.0.0", kFeatureA);
    fs::create_directories(fs::path(mods.path()) / "installed/a");
    fs::create_directory_symlink(outside, fs::path(mods.path()) / "installed/a/1.0.0");
    // A link that stays inside the mods folder is an ordinary folder.
    const std::string inside = mods.add("store", "b", "1.0.0", kFeatureA);
    fs::create_directories(fs::path(mods.path()) / "installed/b");
    fs::create_directory_symlink(inside, fs::path(mods.path()) / "installed/b/1.0.0");
    ModPackageManager m(mods.path());
    ASSERT_TRUE(m.scan());
    ASSERT_EQ(m.scan_warnings.size(), 1u);
    EXPECT_TRUE(
        ends_with(m.scan_warnings[0], "installed/a/1.0.0/manifest.toml: package folder links outside the mods root"))
        << m.scan_warnings[0];
    EXPECT_EQ(m.catalog.count("a"), 0u);
    EXPECT_EQ(m.catalog.count("b"), 1u);
}

TEST(ModCatalog, TheOldLayoutMovesIntoTheInstalledRoot)
{
    ModsFolder mods;
    // Both copies have id a and version 1.0.0, so only the description tells which one survived.
    mods.add("installed", "a", "1.0.0", kFeatureA + "description = \"installed copy\"\n");
    mods.add("packages", "a", "1.0.0", kFeatureA + "description = \"old copy\"\n");
    mods.add("packages", "b", "2.0.0", kFeatureA);
    ModPackageManager m = mods.manager();
    // This holds although the old copy of a had nowhere to go: a version that is already installed
    // does not count as a failed move and does not keep the folder alive.
    EXPECT_FALSE(fs::exists(fs::path(mods.path()) / "packages")) << "the old folder is gone once all moved";
    EXPECT_EQ(m.catalog["a"]["1.0.0"].features[0].description, "installed copy") << "the installed copy wins";
    ASSERT_EQ(m.catalog.count("b"), 1u);
    EXPECT_EQ(m.catalog["b"]["2.0.0"].root, fs::path(mods.path()) / "installed/b/2.0.0");
    EXPECT_TRUE(fs::exists(fs::path(mods.path()) / "installed/b/2.0.0/manifest.toml"));
}

TEST(ModCatalog, AMoveThatFailsLeavesTheOldLayoutAndOneWarning)
{
    ModsFolder mods;
    mods.add("packages", "b", "2.0.0", kFeatureA);
    // A file where the installed root belongs: no package folder can be made in it.
    mods.put("installed", "in the way");
    ModPackageManager m(mods.path());
    std::string error;
    EXPECT_FALSE(m.scan(&error)) << "the installed root cannot be listed either";
    EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
    // The failed move is reported as a warning and the failed listing as the error, so both reach
    // the caller from one scan.
    ASSERT_EQ(m.scan_warnings.size(), 1u);
    EXPECT_EQ(m.scan_warnings[0], mods.path() + "/packages: could not migrate 1 package version(s) to " + mods.path() +
                                      "/installed; the old catalog was left in place");
    EXPECT_TRUE(fs::exists(fs::path(mods.path()) / "packages/b/2.0.0/manifest.toml"));
}

TEST(ModCatalog, TheHighestVersionIsChosenByVersionOrder)
{
    ModsFolder mods;
    // As text 1.9.0 sorts after 1.10.0, because 9 is greater than 1; compared number by number, 10
    // beats 9 and 1.10.0 is the higher version.
    mods.add("installed", "a", "1.9.0", kFeatureA);
    mods.add("installed", "a", "1.10.0", kFeatureA);
    ModPackageManager m = mods.manager();
    ModSelection any;
    ASSERT_NE(find_selected(m.catalog, "a", any), nullptr);
    EXPECT_EQ(find_selected(m.catalog, "a", any)->version, "1.10.0") << "not text order";
    ModSelection exact;
    exact.version = "1.9.0";
    EXPECT_EQ(find_selected(m.catalog, "a", exact)->version, "1.9.0");
    // A version that is asked for but not present gives null; there is no falling back to 1.10.0.
    exact.version = "2.0.0";
    EXPECT_EQ(find_selected(m.catalog, "a", exact), nullptr);
    EXPECT_EQ(find_selected(m.catalog, "missing", any), nullptr);
    // The bare operator[] adds the id with no versions under it. The lookup must answer null here
    // too, as there is no highest entry to point at.
    m.catalog["empty"];
    EXPECT_EQ(find_selected(m.catalog, "empty", any), nullptr);
}

TEST(ModCatalog, QuickVisibilityFollowsTheManifestUntilTheUserSetsIt)
{
    ModsFolder mods;
    // quick = true lands in feature a, before the next header opens feature b, so b has no such
    // key and starts hidden.
    mods.add("installed", "a", "1.0.0", kFeatureA + "quick = true\n[[feature]]\nid = \"b\"\nname = \"B\"\n");
    ModPackageManager m = mods.manager();
    EXPECT_TRUE(m.quick_visible("a", "a"));
    EXPECT_FALSE(m.quick_visible("a", "b"));
    EXPECT_FALSE(m.quick_visible("a", "zz"));
    ASSERT_TRUE(m.set_quick_visible("a", "a", false));
    EXPECT_FALSE(m.quick_visible("a", "a"));
    EXPECT_TRUE(fs::exists(fs::path(mods.path()) / "state.toml")) << "each choice is saved at once";
    std::string error;
    EXPECT_FALSE(m.set_quick_visible("a", "zz", true, &error));
    EXPECT_EQ(error, "unknown feature: a/zz");
    EXPECT_EQ(m.quick_visibility.size(), 1u);

    // A new root forgets the catalog and the selections, not the quick-mod choices, until a load.
    m.selections["a"].version = "1.0.0";
    // The path is the same as before, so the clearing comes from the call itself and not from a
    // change of folder.
    m.set_root(mods.path());
    EXPECT_TRUE(m.catalog.empty());
    EXPECT_TRUE(m.selections.empty());
    EXPECT_EQ(m.quick_visibility.size(), 1u);
    EXPECT_EQ(m.selected_package("a"), nullptr);
}

TEST(ModCatalog, AFailedSaveTakesTheQuickChoiceBack)
{
    ModsFolder mods;
    mods.add("installed", "a", "1.0.0", kFeatureA + "quick = true\n");
    ModPackageManager m = mods.manager();
    // A folder with the name of the state file makes the save fail whoever runs the test, where
    // removed write permission would not stop a root user.
    fs::create_directories(fs::path(mods.path()) / "state.toml");
    std::string error;
    EXPECT_FALSE(m.set_quick_visible("a", "a", false, &error));
    EXPECT_NE(error.find(mods.path() + "/state.toml"), std::string::npos) << error;
    // The failed choice is erased, not stored as its opposite: with no entry left, the manifest's
    // quick = true decides again, which the next line shows.
    EXPECT_TRUE(m.quick_visibility.empty());
    EXPECT_TRUE(m.quick_visible("a", "a"));
}

TEST(ModCatalog, DeveloperFeaturesAreStrippedWithEverythingTheyOwn)
{
    // Features dev and a each own one option and one plugin, so the result shows both that dev's
    // tables go and that a's stay.
    const std::string tables = kFeatureA +
                               "[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\n"
                               "[[option]]\nfeature = \"dev\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
                               "[[option]]\nfeature = \"a\"\nid = \"keep\"\nlabel = \"K\"\ntype = \"boolean\"\n"
                               "[[plugin]]\nfeature = \"dev\"\nid = \"kv.dev\"\n"
                               "[[plugin]]\nfeature = \"a\"\nid = \"kv.a\"\n";
    ModsFolder mods;
    mods.add("installed", "a", "1.0.0", tables);
    mods.add("installed", "devonly", "1.0.0", "[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\n");
    ModPackageManager m(mods.path());
    m.allow_developer_features = false;
    ASSERT_TRUE(m.scan());
    EXPECT_TRUE(m.scan_warnings.empty());
    EXPECT_EQ(m.catalog.count("devonly"), 0u) << "a package left without features is skipped silently";
    const ModPackage& a = m.catalog["a"]["1.0.0"];
    ASSERT_EQ(a.features.size(), 1u);
    EXPECT_EQ(a.features[0].id, "a");
    ASSERT_EQ(a.options.size(), 1u);
    EXPECT_EQ(a.options[0].id, "keep");
    ASSERT_EQ(a.plugins.size(), 1u);
    EXPECT_EQ(a.plugins[0].id, "kv.a");

    // The next scan drops package a, so the reference a above must not be used from here on.
    // Developer features are still refused, which keeps devonly out as well and leaves the catalog
    // empty.
    m.excluded_package_ids = {"a"};
    ASSERT_TRUE(m.scan());
    EXPECT_TRUE(m.catalog.empty()) << "an excluded id is skipped without a message";
    EXPECT_TRUE(m.scan_warnings.empty());
}

TEST(ModCatalog, AMissingRootIsAnEmptyCatalog)
{
    ModPackageManager m("/nonexistent/kv-mods");
    std::string error;
    EXPECT_TRUE(m.scan(&error)) << error;
    EXPECT_TRUE(m.catalog.empty());
    EXPECT_TRUE(m.scan_warnings.empty());
}

// A read-only installation's mods folder kept elsewhere: the installation's bundled packages and the ones
// installed there before are read with those installed in the kept folder (which win a shared version);
// its state.toml is read until the kept folder has one, and every save goes to the kept folder.
TEST(ModCatalog, AShippedFolderIsReadBesideTheKeptOneAndNeverWritten)
{
    // Package a comes only from the shipped bundled root, b only from the shipped installed root,
    // and c is in both folders, so its root path shows which one won.
    ModsFolder shipped, kept;
    shipped.add("bundled", "a", "1.0.0", kFeatureA);
    shipped.add("installed", "b", "1.0.0", kFeatureA);
    shipped.add("installed", "c", "1.0.0", kFeatureA);
    kept.add("installed", "c", "1.0.0", kFeatureA);
    const std::string shipped_state = shipped.put("state.toml", "format_version = 2\n\n[quick_mods]\n\"a/a\" = true\n");
    ModPackageManager m;
    m.set_root(kept.path(), shipped.path());
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    EXPECT_TRUE(m.scan_warnings.empty()) << m.scan_warnings.front();
    ASSERT_EQ(m.catalog.size(), 3u);
    EXPECT_EQ(m.catalog["a"]["1.0.0"].origin, ModPackageOrigin::bundled);
    EXPECT_EQ(m.catalog["b"]["1.0.0"].root, fs::path(shipped.path()) / "installed/b/1.0.0");
    EXPECT_EQ(m.catalog["c"]["1.0.0"].root, fs::path(kept.path()) / "installed/c/1.0.0");

    // The manifest of a has no quick key, so a true answer below can come only from the shipped
    // state.toml.
    ASSERT_TRUE(m.load_state(&error)) << error;
    EXPECT_TRUE(m.quick_visible("a", "a")) << "the installation's choices until the kept folder has its own";
    ASSERT_TRUE(m.set_quick_visible("a", "a", false, &error)) << error;
    EXPECT_EQ(test_read_file(shipped_state), "format_version = 2\n\n[quick_mods]\n\"a/a\" = true\n");
    ASSERT_TRUE(fs::exists(fs::path(kept.path()) / "state.toml"));
    // The reload tells the two files apart: the shipped one still says true, the kept one false.
    ASSERT_TRUE(m.load_state(&error)) << error;
    EXPECT_FALSE(m.quick_visible("a", "a")) << "the kept folder's state.toml is read first once it exists";
}

// A mods folder that cannot be written (start-up has said so): a save keeps the choice for the run and
// writes nothing.
TEST(ModCatalog, AnUnkeptStateSavesNothingAndKeepsTheChoice)
{
    ModsFolder mods;
    mods.add("bundled", "a", "1.0.0", kFeatureA);
    ModPackageManager m = mods.manager();
    // The call below still reports success: with this off, the missing file is not an error and
    // the choice is not taken back.
    m.state_kept = false;
    std::string error;
    EXPECT_TRUE(m.set_quick_visible("a", "a", true, &error)) << error;
    EXPECT_TRUE(m.quick_visible("a", "a"));
    EXPECT_FALSE(fs::exists(fs::path(mods.path()) / "state.toml"));
}

}  // namespace KV_TEST_FILE
