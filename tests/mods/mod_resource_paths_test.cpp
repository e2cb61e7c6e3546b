// Which path a feature's resource uses and what setting one checks: the user's choice, shared sources,
// the package's own default (never through a link out of the package) and generated defaults.
#include <gtest/gtest.h>

#include <filesystem>

#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_resource_paths.h"

using namespace KivrelV4;
namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// The digest is a filler that the four bytes "DISC" written below do not hash to, yet the setter
// accepts that file. Setting a path therefore checks the kind of path and not the content.
const std::string kDisc =
    "[[resource]]\nfeature = \"f\"\nid = \"disc\"\nlabel = \"Disc\"\nformat = \"psx-disc\"\nsize = 4\n"
    "sha256 = \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n";

// An empty default_path leaves the key out altogether. That matters because a declared default,
// even an unusable one, blocks the generated one.
std::string resource(const std::string& id, const std::string& format, const std::string& default_path = "")
{
    std::string t = "[[resource]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"L\"\nformat = \"" + format + "\"\n";
    if (!default_path.empty())
        t += "default = \"" + default_path + "\"\n";
    return t;
}

const std::string kFeature = "[[feature]]\nid = \"f\"\nname = \"F\"\n";

// The check happens when the path is set. Reading it back later returns the stored choice without
// looking at the disk again.
TEST(ModResourcePaths, SettingAPathChecksItsKindOnceAndKeepsIt)
{
    ModsFolder mods;
    mods.add("installed", "p", "1.0.0", kFeature + kDisc + resource("tex", "folder") + resource("doc", "file"));
    ModPackageManager m = mods.manager();
    const std::string file = mods.put("user/disc.bin", "DISC");
    const std::string folder = mods.path() + "/user";
    // The refused rows come first and the two accepted ones last, so the paths read after the loop
    // are those of the accepted calls.
    struct Case {
        const char* resource;
        std::string path;
        const char* message;  // null: accepted
    } cases[] = {
        {"disc", folder, "selected resource path is not a file"},
        {"disc", mods.path() + "/user/missing.bin", "selected resource path is not a file"},
        {"disc", "", "resource path is empty"},
        {"tex", file, "selected resource path is not a directory"},
        {"nope", file, "unknown feature resource"},
        {"disc", file, nullptr},
        {"tex", folder, nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const bool ok = m.set_feature_resource_path("p", "f", c.resource, c.path, &error);
        EXPECT_EQ(ok, c.message == nullptr) << c.resource << " " << c.path;
        if (c.message) {
            EXPECT_EQ(error, c.message) << c.resource << " " << c.path;
        }
    }
    // Storing a resource path creates the feature's entry but must not count as a choice to switch
    // it on or off.
    EXPECT_FALSE(m.selections["p"].features["f"].enabled_set) << "the feature stays on its default";
    // The file goes away after it was accepted, so the next line shows that the choice is kept and
    // not replaced by a default.
    fs::remove(file);
    EXPECT_EQ(m.feature_resource_path("p", "f", "disc"), fs::path(file)) << "a deleted path is still the choice";
    EXPECT_EQ(m.feature_resource_path("p", "f", "tex"), fs::path(folder));
}

// The order is the user's choice, then the package's declared default, then the generated one. A
// declared default that cannot be used gives an empty path and does not fall through to the next.
TEST(ModResourcePaths, APackageDefaultCountsOnlyInsideThePackage)
{
    ModsFolder mods;
    // A second folder supplies a target that is outside the first one.
    ModsFolder elsewhere;
    const std::string outside = elsewhere.put("secret.txt", "outside");
    // kind points at a regular file although it is declared as a folder, gone names a file that is
    // never written, and none declares no default.
    const std::string pkg =
        mods.add("installed", "p", "1.0.0",
                 kFeature + resource("own", "file", "data/own.txt") + resource("linked", "file", "data/linked.txt") +
                     resource("kind", "folder", "data/own.txt") + resource("gone", "file", "data/gone.txt") +
                     resource("none", "file"));
    mods.put("installed/p/1.0.0/data/own.txt", "own");
    // The link's own path lies inside the package, so a test on the name alone would accept it;
    // the target has to be resolved first.
    fs::create_symlink(outside, pkg + "/data/linked.txt");
    ModPackageManager m = mods.manager();
    // Each resource gets a generated default, so an empty answer below proves that the generated
    // one was held back and not that there was none.
    for (const char* r : {"own", "linked", "kind", "gone", "none"})
        ASSERT_TRUE(m.set_generated_feature_resource_default("p", "f", r, std::string("gen/") + r)) << r;
    EXPECT_EQ(m.feature_resource_path("p", "f", "own"), fs::path(pkg) / "data/own.txt");
    EXPECT_EQ(m.feature_resource_path("p", "f", "linked"), fs::path()) << "a link leaving the package";
    EXPECT_EQ(m.feature_resource_path("p", "f", "kind"), fs::path()) << "a file where a folder is declared";
    EXPECT_EQ(m.feature_resource_path("p", "f", "gone"), fs::path()) << "a declared default shadows the generated one";
    // The generated path was given as gen/none and comes back absolute, joined to the mods root.
    EXPECT_EQ(m.feature_resource_path("p", "f", "none"), fs::absolute(fs::path(mods.path()) / "gen/none"));
    EXPECT_EQ(m.generated_resource_default("p", "f", "none"), fs::absolute(fs::path(mods.path()) / "gen/none"));
    EXPECT_EQ(m.generated_resource_default("p", "f", "other"), fs::path());

    ModSelection s;
    // The feature zz is not in the manifest, so the answer is empty even though a generated path
    // is passed in.
    EXPECT_EQ(effective_resource_path(*m.selected_package("p"), s, "zz", "own", "/gen"), fs::path());
    // The user's choice wins over the generated path.
    s.features["f"].resources["none"] = "/chosen";
    EXPECT_EQ(effective_resource_path(*m.selected_package("p"), s, "f", "none", "/gen"), fs::path("/chosen"));
}

// A path has to be relative and already in its plainest form. a/../b would still end up under the
// root, but it is refused rather than tidied.
TEST(ModResourcePaths, GeneratedDefaultsStayUnderTheModsRoot)
{
    ModsFolder mods;
    mods.add("installed", "p", "1.0.0", kFeature + resource("r", "folder"));
    ModPackageManager m = mods.manager();
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"a/../b", "generated resource default must stay relative to mods root"},
        {"./a", "generated resource default must stay relative to mods root"},
        {"a/", "generated resource default must stay relative to mods root"},
        {"/abs/path", "invalid generated resource default"},
        {"", "invalid generated resource default"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(m.set_generated_feature_resource_default("p", "f", "r", c.path, &error)) << c.path;
        EXPECT_EQ(error, c.message) << c.path;
    }
    std::string error;
    // An undeclared resource gets the same message as an empty or absolute path, although the path
    // "a" is fine.
    EXPECT_FALSE(m.set_generated_feature_resource_default("p", "f", "zz", "a", &error));
    EXPECT_EQ(error, "invalid generated resource default");
    // None of the refused calls may leave an entry behind.
    EXPECT_TRUE(m.generated_resource_defaults.empty());
    ASSERT_TRUE(m.set_generated_feature_resource_default("p", "f", "r", "textures/p"));
    EXPECT_EQ(m.generated_resource_default("p", "f", "r"), fs::absolute(fs::path(mods.path()) / "textures/p"));
}

// Both resources name the source donor, so a path set through p is stored once under that name and
// q reads it from there.
TEST(ModResourcePaths, ASharedSourceSetThroughOnePackageShowsInTheOther)
{
    const std::string input = "[[resource]]\nfeature = \"f\"\nid = \"src\"\nlabel = \"Source\"\ninput_only = true\n"
                              "shared_source = \"donor\"\n";
    ModsFolder mods;
    mods.add("installed", "p", "1.0.0", kFeature + input, "prepare = \"kv.prep\"\n");
    mods.add("installed", "q", "1.0.0", kFeature + input, "prepare = \"kv.prep\"\n");
    ModPackageManager m = mods.manager();
    EXPECT_EQ(m.feature_resource_path("q", "f", "src"), fs::path());
    const std::string file = mods.put("donor.bin", "x");
    ASSERT_TRUE(m.set_feature_resource_path("p", "f", "src", file));
    EXPECT_EQ(m.sources.at("donor"), fs::path(file));
    EXPECT_TRUE(m.selections.empty()) << "kept under the source, not the feature";
    EXPECT_EQ(m.feature_resource_path("q", "f", "src"), fs::path(file));

    // With no binding, the first package in id order that has a path for the source answers.
    m.sources.clear();
    // These entries are written directly, so no binding is made under sources and the search
    // through the packages has to find the path.
    m.selections["q"].features["f"].resources["src"] = "/from/q";
    // This creates an empty entry for p. It comes before q in id order but has no path, so the
    // search must pass over it.
    m.selections["p"];
    EXPECT_EQ(m.feature_resource_path("p", "f", "src"), fs::path("/from/q"));
}

}  // namespace KV_TEST_FILE
