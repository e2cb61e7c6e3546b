// Manifests made to hurt the reader: huge or deeply nested texts, ids with control bytes, and payload or
// delta paths that lead out of the package. Each is refused with a clear message, nothing outside the
// package folder is read, and nothing crashes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "manifest_fixture.h"
#include "mods/mod_versions.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

const std::string kFeature = "[[feature]]\nid = \"a\"\nname = \"A\"\n";

// Puts depth openers before a single 1 and depth closers behind it: nested("[", "]", 2) gives
// "[[1]]". An empty closer makes a dotted key instead, so nested("a.", "", 2) gives "a.a.1", whose
// last part is the bare key 1. Depth 0 leaves "1".
std::string nested(const std::string& open, const std::string& close, int depth)
{
    std::string text;
    for (int i = 0; i < depth; i++)
        text += open;
    text += "1";
    for (int i = 0; i < depth; i++)
        text += close;
    return text;
}

TEST(ModManifestHostile, HostileTextsAreRefusedWithAClearMessage)
{
    // Valid identity keys but no target. The rows built on it are expected to fail while the text
    // is being parsed, before a missing target could be noticed.
    const std::string head = "format_version = 1\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n";
    struct Case {
        const char* what;
        std::string text;
        std::string contains;
    } cases[] = {
        {"deep inline tables", head + "deep = " + nested("{ a = ", " }", 20000) + "\n",
         "nesting deeper than 64 levels"},
        {"deep arrays", head + "deep = " + nested("[", "]", 20000) + "\n", "nesting deeper than 64 levels"},
        {"a deep dotted key", head + nested("a.", "", 5000) + " = 1\n", "a dotted key deeper than 64 levels"},
        {"invalid UTF-8", head + "description = \"\xFF\xFE\"\n", "invalid UTF-8 at byte"},
        {"a raw NUL byte", head + std::string("description = \"a\0b\"\n", 20), "toml::"},
        {"a NUL escape in the package id",
         "format_version = 1\nid = \"de\\u0000mo\"\nversion = \"1.0.0\"\nname = \"D\"\n", "invalid package id"},
        {"a control byte in a feature id", manifest_text(1, "", "[[feature]]\nid = \"a\\u0007\"\nname = \"A\"\n"),
         "invalid or duplicate feature id"},
        {"a tab in an option id",
         manifest_text(1, "",
                       kFeature + "[[option]]\nfeature = \"a\"\nid = \"x\\ty\"\nlabel = \"L\"\ntype = \"boolean\"\n"),
         "invalid or duplicate option id"},
        {"a newline in a dependency id", manifest_text(1, "", "[[dependency]]\nid = \"base\\n\"\n"),
         "invalid dependency id"},
        {"a line break in a link",
         manifest_text(1, "", "[[author_link]]\nname = \"a\"\nurl = \"https://x.org/\\r\\nSet: y\"\n"),
         "author link URL must use http or https"},
    };
    ManifestFolder f;
    for (const Case& c : cases) {
        // Looking for a fragment leaves room for the positions and excerpts that the TOML library
        // puts around its own errors.
        const std::string message = f.fault(c.text);
        EXPECT_NE(message.find(c.contains), std::string::npos) << c.what << " -> " << message;
    }
}

TEST(ModManifestHostile, AHugeManifestIsRefusedFromItsSize)
{
    ManifestFolder f;
    // 200u << 20 is 209,715,200 bytes, in an otherwise ordinary description, so nothing but the
    // size can be the reason for the refusal.
    const std::string text = manifest_text(1, "description = \"" + std::string(200u << 20, 'x') + "\"\n", "");
    const std::string message = f.fault(text);
    // The printed message is cut to 200 characters, so that a failure which quotes the manifest
    // does not flood the log.
    EXPECT_NE(message.find("cannot read manifest: file too large"), std::string::npos) << message.substr(0, 200);
}

TEST(ModManifestHostile, AHundredThousandFeaturesLoad)
{
    std::string tables;
    // The ids run from f0 to f99999 without a repeat, so each one has to pass the duplicate check.
    // Comparing each id with those before it would take about 5 billion comparisons here, which
    // makes this test slow at once if that check becomes a plain search.
    for (int i = 0; i < 100000; i++)
        tables += "[[feature]]\nid = \"f" + std::to_string(i) + "\"\nname = \"F\"\n";
    ManifestFolder f;
    ASSERT_EQ(f.fault(manifest_text(1, "", tables)), "");
    EXPECT_EQ(f.package.features.size(), 100000u);
    EXPECT_EQ(f.package.features.back().id, "f99999");
}

TEST(ModManifestHostile, PayloadsAndDeltasOutsideThePackageAreNeverRead)
{
    // The files outside hold what the manifests claim, so reading them would let the manifest load.
    ManifestFolder outside;
    const std::string secret = outside.put("secret.bin", "outside bytes");
    const std::string sha = fingerprint_text(std::string("outside bytes"));
    // Starts with the quote that closes the file value, so overlay() below can paste a path
    // directly in front of it.
    const std::string sha_text = "\"\nsha256 = \"" + sha + "\"\n";

    ManifestFolder f;
    // Two ways out through links: one link is the file itself, the other is a folder on the way to
    // it, whose last path part is no link.
    std::filesystem::create_symlink(secret, std::filesystem::path(f.path()) / "link.bin");
    std::filesystem::create_symlink(outside.path(), std::filesystem::path(f.path()) / "elsewhere");
    // Opening a FIFO for reading normally waits until a writer appears, and none ever does here. A
    // reader that opened it like a plain file would hang the test; its path is inside the package,
    // so the path check does not stop it.
    ASSERT_EQ(mkfifo((f.path() + "/pipe.bin").c_str(), 0600), 0);
    auto overlay = [&](const std::string& file) {
        return manifest_text(1, "",
                             kFeature + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"" +
                                 file + sha_text,
                             kExactTarget);
    };
    // The output size and hash only have to be well formed. They do not describe a real result,
    // and the last check of this test still expects such a manifest to load.
    auto delta = [&](const std::string& file) {
        return manifest_text(1, "",
                             "[[derived_disc]]\npatch = \"" + file + "\"\npatch_sha256 = \"" + sha +
                                 "\"\noutput_size = 1\noutput_sha256 = \"" + sha + "\"\n");
    };
    // Unlike "../../x", this path really leads to the file, so a refusal can't be put down to a
    // file that does not exist.
    const std::string up = std::filesystem::relative(secret, f.path()).string();  // "../<folder>/secret.bin"
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"a payload up two folders", overlay("../../x"), "overlay file path is unsafe"},
        {"a payload up to the file", overlay(up), "overlay file path is unsafe"},
        {"an absolute payload", overlay(secret), "overlay file path is unsafe"},
        {"a payload behind a drive", overlay("C:secret.bin"), "overlay file path is unsafe"},
        {"a payload that is a link out", overlay("link.bin"), "overlay file path is unsafe"},
        {"a payload in a linked folder", overlay("elsewhere/secret.bin"), "overlay file path is unsafe"},
        {"a payload that is a FIFO", overlay("pipe.bin"), "cannot open " + f.path() + "/pipe.bin"},
        {"a delta up two folders", delta("../../x"), "derived_disc patch path is unsafe"},
        {"an absolute delta", delta(secret), "derived_disc patch path is unsafe"},
        {"a delta that is a link out", delta("link.bin"), "derived_disc patch path is unsafe"},
        {"a delta in a linked folder", delta("elsewhere/secret.bin"), "derived_disc patch path is unsafe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(c.text), c.message) << c.what;

    // A link that stays inside the package is the package's own file.
    f.put("data/real.bin", "outside bytes");
    // The link target is relative and is resolved from the folder holding the link, so it reaches
    // data/real.bin inside the package. Together with the link.bin rows this shows that the
    // destination decides, not the fact of being a link.
    std::filesystem::create_symlink("data/real.bin", std::filesystem::path(f.path()) / "inner.bin");
    EXPECT_EQ(f.fault(overlay("inner.bin")), "");
    EXPECT_EQ(f.fault(delta("inner.bin")), "");
}

}  // namespace KV_TEST_FILE
