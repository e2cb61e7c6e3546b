// The manifest reader's frame and the package as a whole: identity, links, targets, dependencies and
// conflicts, the order in which faults are found and the form of every refusal.
#include <gtest/gtest.h>

#include <filesystem>

#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "support/fixtures.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// The identity keys with no target and no table header, so a row can go on with top-level keys.
// kPlainTarget has to come after those keys, since anything behind a table header belongs to that
// table.
const std::string kHead = "format_version = 1\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n";

TEST(ModManifest, AMinimalPackageLoadsWithItsDefaults)
{
    ManifestFolder f;
    // Both extra parts are empty, so what loads is just the head and the target that manifest_text
    // supplies itself. The values below are therefore the reader's defaults, apart from the
    // identity and the target.
    ASSERT_EQ(f.fault(manifest_text(1, "", "")), "");
    const ModPackage& p = f.package;
    EXPECT_EQ(p.format_version, 1u);
    EXPECT_EQ(p.id, "demo");
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "shared");
    EXPECT_EQ(p.channel, ModChannel::stable);
    EXPECT_EQ(p.origin, ModPackageOrigin::installed);
    EXPECT_EQ(p.root, std::filesystem::path(f.path()));
    ASSERT_EQ(p.targets.size(), 1u);
    EXPECT_EQ(p.targets[0].game_id, "SLUS-00001");
    // With no [[feature]] table the reader makes one feature of its own and gives it the package
    // name, so code that walks the features finds one here too.
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].id, "legacy");
    EXPECT_EQ(p.features[0].name, "Demo");
    EXPECT_TRUE(p.features[0].legacy);
}

TEST(ModManifest, PackageKeysAreReadWithTheirDefaultsAndLinksInOrder)
{
    ManifestFolder f;
    // These go in ahead of the tables, as TOML would otherwise count them as keys of the last
    // table. "third.one" shows that a dot inside an id is fine, while a leading dot is refused in
    // the fault table below.
    const std::string top = "author = \"Ann\"\n"
                            "source_url = \"https://example.org/demo\"\n"
                            "resolver = \"builtin:\"\n"
                            "save_compatibility = \"isolated\"\n"
                            "channel = \"developer\"\n"
                            "prepare = 7\n"
                            "conflicts = [\"other\", \"third.one\"]\n";
    const std::string tables = "[[author_link]]\nname = \"Home\"\nurl = \"https://example.org\"\n"
                               "[[author_link]]\nname = \"Code\"\nurl = \"http://example.org/code\"\n"
                               "[[dependency]]\nid = \"base\"\n"
                               "[[dependency]]\nid = \"lib\"\nversion = \"^2.0.0\"\n";
    ASSERT_EQ(f.fault(manifest_text(9, top, tables)), "");
    const ModPackage& p = f.package;
    EXPECT_EQ(p.author, "Ann");
    EXPECT_EQ(p.source_name, "Project page") << "a source link with no name gets one";
    EXPECT_EQ(p.resolver, "builtin:");
    EXPECT_EQ(p.save_compatibility, "isolated");
    EXPECT_EQ(p.channel, ModChannel::developer);
    EXPECT_EQ(p.prepare, "") << "a prepare id that is no string counts as absent";
    ASSERT_EQ(p.author_links.size(), 2u);
    EXPECT_EQ(p.author_links[0].name, "Home");
    EXPECT_EQ(p.author_links[1].url, "http://example.org/code");
    ASSERT_EQ(p.dependencies.size(), 2u);
    // A dependency with no version takes "*"; the second one shows that a written range is kept as
    // text.
    EXPECT_EQ(p.dependencies[0].version, "*");
    EXPECT_EQ(p.dependencies[1].version, "^2.0.0");
    EXPECT_EQ(p.conflicts, (std::vector<std::string>{"other", "third.one"}));
    EXPECT_EQ(p.features[0].channel, ModChannel::developer) << "the legacy feature takes the package channel";

    // Loads a second manifest through the same folder. The source link of the first must not
    // linger, and a name without a link is neither dropped nor replaced.
    ASSERT_EQ(f.fault(manifest_text(1, "source_name = \"Mine\"\n", "")), "");
    EXPECT_EQ(f.package.source_name, "Mine") << "with no source link the name stays as written";
}

TEST(ModManifest, EachPackageLevelFaultHasItsMessage)
{
    // The first row has an empty name and an ftp link, so its message also fixes that the name is
    // checked before the URL. The URL with a quote and angle brackets has a proper https scheme
    // and still gets the scheme message. Formats 0 and 12 sit just outside the accepted range of 1
    // to 11. The two prepare rows reach one message from both sides: a well-formed id at format 8
    // and a malformed id at 9.
    struct Case {
        int format;
        const char* top;
        const char* tables;
        const char* message;
    } cases[] = {
        {1, "", "[[author_link]]\nname = \"\"\nurl = \"ftp://x\"\n", "empty or duplicate author link name"},
        {1, "",
         "[[author_link]]\nname = \"a\"\nurl = \"https://x.org\"\n[[author_link]]\nname = \"a\"\nurl = \"https://y.org\"\n",
         "empty or duplicate author link name"},
        {1, "", "[[author_link]]\nname = \"a\"\nurl = \"ftp://x.org\"\n", "author link URL must use http or https"},
        {1, "", "[[author_link]]\nname = \"a\"\nurl = \"https://x.org/\\\"><script>\"\n",
         "author link URL must use http or https"},
        {1, "source_url = \"file:///etc/passwd\"\n", "", "source URL must use http or https"},
        {1, "channel = \"Stable\"\n", "", "channel must be stable, experimental or developer"},
        {0, "", "", "unsupported format_version"},
        {12, "", "", "unsupported format_version"},
        {1, "resolver = \"script\"\n", "", "resolver must be declarative or builtin:<id>"},
        {1, "save_compatibility = \"none\"\n", "", "save_compatibility must be shared or isolated"},
        {8, "prepare = \"disc-tool\"\n", "", "media preparation requires format_version 9 and a valid provider id"},
        {9, "prepare = \"Disc Tool\"\n", "", "media preparation requires format_version 9 and a valid provider id"},
        {1, "", "[[dependency]]\nid = \"Bad\"\n", "invalid dependency id"},
        {1, "conflicts = [\"ok\", \".bad\"]\n", "", "invalid conflict id"},
    };
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, c.top, c.tables)), c.message) << c.top << c.tables;
}

TEST(ModManifest, IdentityChecksRunInTheirOrder)
{
    ManifestFolder f;
    // Each of the first rows still holds the faults of the rows after it, so the message shows
    // which check ran first. Row by row one fault is mended: the format, then the id, then the
    // version, where "1.0" lacks its third number. A target key that is absent and one that is an
    // empty array give the same message.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        // The format is checked before the id, the id before the version, the version before the name.
        {"format_version = 12\nid = \"BAD ID\"\nversion = \"x\"\nname = \"\"\n", "unsupported format_version"},
        {"format_version = 1\nid = \"BAD ID\"\nversion = \"x\"\nname = \"\"\n", "invalid package id"},
        {"format_version = 1\nid = \"demo\"\nversion = \"1.0\"\nname = \"\"\n", "invalid semantic version"},
        {"format_version = 1\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"\"\n", "package name is empty"},
        // No target is found only after every package-level check passed.
        {kHead + "resolver = \"x\"\n", "resolver must be declarative or builtin:<id>"},
        {kHead, "package has no [[target]] entries"},
        {kHead + "target = []\n", "package has no [[target]] entries"},
        {kHead + "[[target]]\ngame_id = \"\"\n", "target game_id is empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(c.text), c.message) << c.text;
}

TEST(ModManifest, TheLibrarysOwnTextReportsMissingKeysWrongTypesAndSyntax)
{
    ManifestFolder f;
    // Wrong types are not treated alike: a number for author or a string for format_version raises
    // the library's cast error, while prepare = 7 above counted as absent. Rows about other keys
    // carry kPlainTarget so that a missing target can't be the cause. The second name key is a
    // syntax error, as TOML forbids defining a key twice.
    struct Case {
        std::string text;
        const char* contains;
    } cases[] = {
        {"format_version = 1\nversion = \"1.0.0\"\nname = \"Demo\"\n", "\"id\" not found"},
        {"format_version = \"1\"\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n", "bad_cast"},
        {kHead + "conflicts = { a = \"b\" }\n" + kPlainTarget, "bad_cast"},
        {kHead + "author = 5\n" + kPlainTarget, "bad_cast"},
        {kHead + "target = 5\n", "bad_cast"},
        {kHead + "target = [5]\n", "bad_cast"},
        {kHead + "[[dependency]]\nversion = \"1.0.0\"\n" + kPlainTarget, "\"id\" not found"},
        {kHead + "name = \"again\"\n", "toml::"},
        {"this is not toml", "toml::"},
    };
    for (const Case& c : cases) {
        const std::string message = f.fault(c.text);
        EXPECT_NE(message.find(c.contains), std::string::npos) << c.text << "\n -> " << message;
    }
}

TEST(ModManifest, AFileThatCannotBeReadIsRefusedWithItsPath)
{
    ModPackage p;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest("/nonexistent/kv/manifest.toml", p, &error));
    // rfind with start 0 can only match at the very beginning, so this is a prefix test. What
    // follows the path is left open, since the reason may be worded differently from system to
    // system.
    EXPECT_EQ(error.rfind("/nonexistent/kv/manifest.toml: ", 0), 0u) << error;
    // The error pointer is optional, and a failure without it must still return false.
    EXPECT_FALSE(ModPackageManager::read_manifest("/nonexistent/kv/manifest.toml", p, nullptr));
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// The fuzzer starts from these manifests; each must load, or the fuzzer would start from refusals only.
TEST(ModManifest, TheFuzzSeedsLoadBesideTheirPayload)
{
    const std::filesystem::path seeds = test_fixture_path("fuzz/fuzz_mod_manifest");
    size_t count = 0;
    // The order of directory entries is unspecified, so each seed gets a fresh folder and can't
    // depend on what another one left. The payload has to be written before the load, because an
    // overlay's file is opened while the manifest is read.
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        ManifestFolder f;
        f.put("payload.bin", "payload");
        EXPECT_EQ(f.fault(test_read_file(entry.path().string())), "") << entry.path();
        count++;
    }
    // With an empty seed folder the loop would run zero times and the test would pass without
    // checking anything.
    EXPECT_GE(count, 4u);
}

}  // namespace KV_TEST_FILE
