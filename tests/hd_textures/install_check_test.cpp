// The texture-pack install check on folders the tests write: which folder is the pack, which game it is
// for, and whether every replacement image is there, decodable and of a usable scale.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "folder_fixture.h"
#include "hd_textures/hd_textures.h"

namespace {

namespace fs = std::filesystem;
using folder_test::name_of;
using folder_test::upload_key;

// Builds pack folders below a temporary directory and asserts the result code, resolved path and
// status text that gpu_hd_textures_validate_install gives for them. write_pack lays down a valid
// pack, a test then extends or spoils it, and check runs the validator and keeps its two texts in
// the fixture's path and status. The next check overwrites both, so assertions on them must follow
// the call they concern. Result 1 means a validated pack, while 0 covers both no pack and a
// refused one, which the status text tells apart.
constexpr const char* kGame = "SLUS-01234";

// GoogleTest builds a new fixture for each test, so folder names such as "pack" can recur between
// tests. Within one test the folders persist, which is why the loops below remove theirs before
// writing again.
struct InstallCheck : ::testing::Test {
    TempDir dir;
    std::string path, status;

    // A pack at `folder` (below the test's folder) with `images` 16 x 16 replacements at 2x.
    void write_pack(const std::string& folder, int images = 1)
    {
        // Made even when `images` is 0, which is how a test gets a pack folder with no image in
        // it.
        fs::create_directories(dir.file(folder + "/replacements"));
        // Keys count up from 500, so the default pack occupies 500 alone. Tests that add 501, 700
        // or 900 rely on this to leave the good image in place. Each file is 32 x 32 for a 16 x 16
        // upload, hence 2x.
        for (int i = 0; i < images; ++i)
            hd_test::write(dir.file(folder + "/replacements/" + name_of(upload_key(500 + i, 16, 16))),
                           hd_test::png(32, 32));
    }

    // An empty `folder` is passed on as an empty path instead of the test's own root, which would
    // hold the packs just written.
    int check(const std::string& folder, const char* target = kGame)
    {
        // Preset so that a buffer the validator leaves untouched shows up as "unset" and fails the
        // comparison.
        char path_text[4096] = "unset", status_text[1024] = "unset";
        const int result =
            gpu_hd_textures_validate_install(folder.empty() ? "" : dir.file(folder).c_str(), target, path_text,
                                             sizeof path_text, status_text, sizeof status_text);
        path = path_text;
        status = status_text;
        return result;
    }
};

TEST_F(InstallCheck, APackIsFoundFromItselfItsReplacementsOrTheFolderAboveIt)
{
    write_pack("packs/slus_01234", 2);
    // The same pack is reached from itself, from its child and from its parent, and must resolve
    // to one absolute path each time. The empty entry stands for no selection and takes the branch
    // below.
    for (const char* picked : {"packs/slus_01234", "packs/slus_01234/replacements", "packs", ""}) {
        SCOPED_TRACE(picked);
        if (!*picked) {
            EXPECT_EQ(check(picked), 0);
            EXPECT_EQ(status, "No texture pack installed");
            continue;
        }
        ASSERT_EQ(check(picked), 1) << status;
        EXPECT_EQ(path, fs::absolute(dir.file("packs/slus_01234")).string());
        EXPECT_EQ(status, "Installed - 2 validated images; target SLUS-01234. Asset coverage depends on the pack.");
    }
    // A selected folder that does not exist gets its own wording, and the path comes back as an
    // empty string, not as the "unset" that check put there.
    EXPECT_EQ(check("nowhere"), 0);
    EXPECT_EQ(status, "No texture pack installed - selected folder is missing.");
    EXPECT_EQ(path, "");
}

TEST_F(InstallCheck, TheGameIsNamedByTheManifestOrElseByTheFolder)
{
    // The folder name differs from the target in case and has a dot for the hyphen, yet must still
    // match.
    write_pack("by_name/Slus.01234");
    EXPECT_EQ(check("by_name"), 1) << "punctuation and case do not count: " << status;

    // The name "anything" identifies no game, so the match has to come from the manifest. It is
    // the second id in the list, so reading just the first would fail here.
    write_pack("listed/anything");
    hd_test::write_text(dir.file("listed/anything/texture-pack.toml"), "game_ids = [\"SCES-00001\", \"slus01234\"]\n");
    EXPECT_EQ(check("listed"), 1) << status;

    write_pack("other/SLUS-01234");
    hd_test::write_text(dir.file("other/SLUS-01234/texture-pack.toml"), "game_ids = [\"SCES-00001\"]\n");
    EXPECT_EQ(check("other"), 0) << "the manifest decides, whatever the folder's name";
    EXPECT_EQ(status, "Not installed - Incompatible or unidentified pack: no target for SLUS-01234. Select a "
                      "matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");

    // A plain string where a list is expected is an error, not a missing manifest: the folder's
    // name matches the target, so falling back to it would give 1.
    write_pack("string/SLUS-01234");
    hd_test::write_text(dir.file("string/SLUS-01234/texture-pack.toml"), "game_ids = \"SLUS-01234\"\n");
    EXPECT_EQ(check("string/SLUS-01234"), 0);
    EXPECT_EQ(status.rfind("Not installed - ", 0), 0u) << status;
    EXPECT_NE(status.find("game_ids"), std::string::npos) << "the TOML reader's message: " << status;
}

TEST_F(InstallCheck, TheSearchStopsAtTwoPacksDepthFourAndTheEntryLimit)
{
    // Both packs are valid for the target, so from the parent neither can be preferred. Picking
    // one directly removes the doubt.
    write_pack("two/a/SLUS-01234");
    write_pack("two/b/SLUS-01234");
    EXPECT_EQ(check("two"), 0);
    EXPECT_EQ(status, "Not installed - Several compatible packs found; select the desired pack folder.");
    EXPECT_EQ(check("two/b/SLUS-01234"), 1) << "picking one of them validates";

    // Counting the picked folder as depth 0, folder "3" is at depth 3 and the pack lies directly
    // in it. In "deeper" the pack lies in a folder at depth 4, which is not looked into.
    write_pack("deep/1/2/3/SLUS-01234");
    EXPECT_EQ(check("deep"), 1) << "depth 3 is searched: " << status;
    write_pack("deeper/1/2/3/4/SLUS-01234");
    EXPECT_EQ(check("deeper"), 0) << "depth 4 is not";

    // The pack and 4096 files make 4097 entries. Directory order is unspecified, so the refusal
    // must hold even when the pack is met before the limit is reached.
    write_pack("many/SLUS-01234");
    for (int i = 0; i < 4096; ++i)
        hd_test::write_text(dir.file("many/f" + std::to_string(i)), "");
    EXPECT_EQ(check("many"), 0);
    EXPECT_EQ(status, "Not installed - Folder scan limit reached; select the pack folder itself.");
}

TEST_F(InstallCheck, EveryImageIsReadDecodedAndOfOneScale)
{
    struct Case {
        // The words "upper", "scale" and "broken" are replaced by real key names in the loop; the
        // other two are used as file names as they stand.
        const char* file;  // written beside the pack's one good image
        hd_test::Bytes bytes;
        const char* status;  // "" when the pack still validates
    } cases[] = {
        {"upper", hd_test::png(32, 32), ""},
        {"notes.txt", {1, 2, 3}, ""},
        {"wrong-name.png", hd_test::png(32, 32), "Not installed - Invalid replacement filename: wrong-name.png"},
        {"scale", hd_test::png(48, 32), "Not installed - Replacement image has an incompatible scale: "},
        {"broken", {1, 2, 3}, "Not installed - Invalid image "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Without this the previous case's file would stay in the pack and decide the next result.
        fs::remove_all(dir.file("pack"));
        write_pack("pack/SLUS-01234");
        std::string name = c.file;
        // Key 900 with an upper-case extension must count as a second image, which shows that the
        // extension is matched regardless of case.
        if (name == "upper")
            name = folder_pack::stem(upload_key(900, 16, 16)) + ".PNG";
        else if (name == "scale" || name == "broken")
            name = name_of(upload_key(name == "scale" ? 901 : 902, 16, 16));
        hd_test::write(dir.file("pack/SLUS-01234/replacements/" + name), c.bytes);
        const int result = check("pack/SLUS-01234");
        if (!*c.status) {
            EXPECT_EQ(result, 1) << status;
            // The count shows whether the extra file was taken in: 2 for the ".PNG" image, 1 for
            // notes.txt, which is ignored rather than refused.
            EXPECT_EQ(
                status.rfind(std::string("Installed - ") + (name.find(".PNG") != std::string::npos ? "2" : "1"), 0), 0u)
                << status;
        } else {
            EXPECT_EQ(result, 0);
            // Compared as a prefix, because some messages go on with details that the table leaves
            // out.
            EXPECT_EQ(status.rfind(c.status, 0), 0u) << status;
        }
    }
}

TEST_F(InstallCheck, LinkedImagesAndAnEmptyPackAreRefused)
{
    write_pack("pack/SLUS-01234");
    // The link has a valid name and leads to a good image, so being a link is the sole ground for
    // refusal.
    fs::create_symlink(dir.file("pack/SLUS-01234/replacements/" + name_of(upload_key(500, 16, 16))),
                       dir.file("pack/SLUS-01234/replacements/" + name_of(upload_key(501, 16, 16))));
    EXPECT_EQ(check("pack/SLUS-01234"), 0);
    EXPECT_EQ(status, "Not installed - Linked replacement files are not supported.");

    write_pack("empty/SLUS-01234", 0);
    EXPECT_EQ(check("empty/SLUS-01234"), 0);
    EXPECT_EQ(status, "No texture pack installed");
}

// The pack must hold exactly one image for each name it answers: an alias naming another image, or one
// name given twice, leaves it unsure what is installed.
TEST_F(InstallCheck, AnAliasedOrAmbiguousPackIsRefused)
{
    // Key 600 is answered by the image of key 500, which makes two names for one image.
    write_pack("aliased/SLUS-01234");
    hd_test::write_text(dir.file("aliased/SLUS-01234/config.yaml"), "Aliases:\n  " +
                                                                        folder_pack::stem(upload_key(600, 16, 16)) +
                                                                        ": " + name_of(upload_key(500, 16, 16)) + "\n");
    EXPECT_EQ(check("aliased/SLUS-01234"), 0);
    EXPECT_EQ(status, "Not installed - Incomplete or aliased pack: replacement/image counts differ.");

    // The second copy sits in a subfolder, so this also shows that replacements are searched below
    // the top level.
    write_pack("twice/SLUS-01234");
    hd_test::write(dir.file("twice/SLUS-01234/replacements/sub/" + name_of(upload_key(500, 16, 16))),
                   hd_test::png(32, 32));
    EXPECT_EQ(check("twice/SLUS-01234"), 0);
    EXPECT_EQ(status, "Not installed - Ambiguous replacement names.");
}

// Images are read only within the limits: an empty file, or one above 64 MiB, is refused before a byte
// is read; one of 64 MiB exactly is read and decoded (and, holding no image, refused for that). The
// large files are sparse, so the test writes almost nothing.
TEST_F(InstallCheck, ImagesOutsideTheSizeLimitsAreRefusedUnread)
{
    struct Case {
        u64 bytes;
        const char* status;
    } cases[] = {
        {0, "Not installed - Replacement image exceeds installer limits."},
        {(64ull << 20) + 1, "Not installed - Replacement image exceeds installer limits."},
        {64ull << 20, "Not installed - Invalid image "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        fs::remove_all(dir.file("sized"));
        write_pack("sized/SLUS-01234");
        const std::string file = dir.file("sized/SLUS-01234/replacements/" + name_of(upload_key(700, 16, 16)));
        // Created empty and then stretched, as resize_file needs an existing file; the added bytes
        // read as zeros, which match no image signature.
        hd_test::write(file, {});
        fs::resize_file(file, c.bytes);
        EXPECT_EQ(check("sized/SLUS-01234"), 0);
        EXPECT_EQ(status.rfind(c.status, 0), 0u) << status;
    }
}

}  // namespace
