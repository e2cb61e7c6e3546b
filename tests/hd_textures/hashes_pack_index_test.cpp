// The "Hashes.ini" pack index: key texts and file names, the two folder layouts, names, ambiguity and the
// identity of the key set.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "hd_test_images.h"
#include "hd_textures/hashes_pack.h"
#include "hd_textures/hashes_pack_record.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using hd_test::Bytes;

// Lays out small packs of images, links and names files in temporary folders, opens them and
// compares what the index reports with what the folder should yield. The images share one tiny PNG
// because keys come from file names, not pixels. create() serves the packs that must open and
// create_error() the ones that must fail, and a test destroys each pack it opened. The names file
// can label a key but never adds an image, so several tests set a name without a file against a
// file without a name. One test changes the process environment and puts it back at its end.
const Bytes& tiny_png()
{
    // Encoded on the first call and then shared, so the reference stays valid for the whole run.
    static const Bytes bytes = hd_test::png(2, 2);
    return bytes;
}

// Returns the message of a failed creation, or "(created)" if the pack opened after all, so a
// caller can compare one string in both cases.
std::string create_error(const std::string& root)
{
    // A pointer that is neither null nor usable: the check for nullptr below passes only if a
    // failed creation writes the output itself.
    HdTexturePack* pack = reinterpret_cast<HdTexturePack*>(1);
    char error[256];
    const int ok = hd_texture_pack_create(root.c_str(), &pack, error, sizeof error);
    EXPECT_EQ(pack, nullptr);
    // After a failure this hands null to destroy, which has to accept it.
    hd_texture_pack_destroy(pack);
    return ok ? "(created)" : error;
}

// A failure is recorded with its message but does not stop the caller, so a test that goes on to
// read the pack's fields asserts on the pointer first.
HdTexturePack* create(const std::string& root)
{
    HdTexturePack* pack = nullptr;
    char error[256];
    EXPECT_EQ(hd_texture_pack_create(root.c_str(), &pack, error, sizeof error), 1) << error;
    return pack;
}

// A key is two hex numbers joined by one hyphen, each one to eight digits long, in either letter
// case. In place of the second number the word "index", in any case, stands for 0xFFFFFFFF.
// Spaces, a "0x" prefix and a third part are refused, so "1-2 " fails although "1-2" would pass.
TEST(HashesPackKeys, KeyTextsAndFileNames)
{
    const struct {
        const char* text;
        bool ok;
        u32 first, second;
    } keys[] = {
        {"1A2B3C4D-00FF00FF", true, 0x1A2B3C4D, 0x00FF00FF},
        {"0-0", true, 0, 0},
        {"deadbeef-Index", true, 0xDEADBEEF, 0xFFFFFFFF},
        {"ABCDEF01-INDEX", true, 0xABCDEF01, 0xFFFFFFFF},
        {"1A2B3C4D", false, 0, 0},
        {"1A2B3C4D-", false, 0, 0},
        {"-1", false, 0, 0},
        {"123456789-0", false, 0, 0},
        {"0-123456789", false, 0, 0},
        {"1-2-3", false, 0, 0},
        {"1A2B3C4D-palette", false, 0, 0},
        {" 1-2", false, 0, 0},
        {"1-2 ", false, 0, 0},
        {"0x1-2", false, 0, 0},
    };
    for (const auto& k : keys) {
        // 7 is not an expected result in the table, so an accepted key that leaves an output
        // unwritten shows up. For refused texts the outputs are not looked at.
        u32 first = 7, second = 7;
        EXPECT_EQ(hashes_pack::parse_key_text(k.text, &first, &second), k.ok) << k.text;
        if (k.ok) {
            EXPECT_EQ(first, k.first) << k.text;
            EXPECT_EQ(second, k.second) << k.text;
        }
    }
    // The file name form strips any folder part and one ".png" in any letter case, then needs a
    // whole key: "1A2B3C4D.png" fails for its missing second number, "7-3.png.bak" for its ending.
    const struct {
        const char* name;
        bool ok;
    } names[] = {{"1A2B3C4D-00FF00FF.png", true},
                 {"0a1b2c3d-INDEX.PNG", true},
                 {"7-3.Png", true},
                 {"/some/folder/7-3.png", true},
                 {"1A2B3C4D-00FF00FF.jpg", false},
                 {"1A2B3C4D.png", false},
                 {"notes.png", false},
                 {".png", false},
                 {"7-3.png.bak", false}};
    for (const auto& n : names) {
        u32 first, second;
        EXPECT_EQ(hashes_pack::parse_png_filename(n.name, &first, &second), n.ok) << n.name;
    }
}

TEST(HashesPackIndex, AmbiguousKeysKeepTheFirstPathAndCountEveryFile)
{
    TempDir dir;
    const std::string root = dir.file("pack");
    // Leading zeros do not make a new key: "1A-2" and "0001A-00002" both mean 0x1A and 2, so these
    // two files compete for one entry.
    hd_test::write(root + "/1A-2.png", tiny_png());
    hd_test::write(root + "/0001A-00002.png", tiny_png());
    hd_test::write(root + "/ABCDEF01-index.png", tiny_png());
    // Has no key in its name, so it is left out of the file count of 3 below.
    hd_test::write(root + "/notes.png", tiny_png());
    // Each line tries one rule of the names file. The section header, the comment, the line
    // without "=", the bad key and the empty name add nothing. The spaces before 5-5 are tolerated
    // here although parse_key_text refuses them, and a key named twice keeps its later name.
    hd_test::write_text(root + "/Hashes.ini", "[Textures]\n# a comment = 1-1\nABCDEF01-INDEX = Sky\r\n"
                                              "  5-5 =  Unused name  \nbroken line\nzz-1 = not a key\n"
                                              "ABCDEF01-index = Sky again\n6-6 =\n");
    HdTexturePack* pack = create(root);
    ASSERT_NE(pack, nullptr);

    HdTexturePackInfo info;
    hd_texture_pack_get_info(pack, &info);
    EXPECT_EQ(info.image_file_count, 3u);
    EXPECT_EQ(info.ambiguous_count, 1u);
    // The ambiguous key is not a usable replacement: three files make two keys, of which one
    // counts here.
    EXPECT_EQ(info.replacements, 1u);
    EXPECT_EQ(info.named_key_count, 2u);  // ABCDEF01-index and 5-5, which has no image
    EXPECT_EQ(info.replacement_dir, fs::path(root).lexically_normal().string());

    HdTexturePackEntry entry;
    // The result is 2 for ambiguous, 1 for found, 0 for no image and -1 for no pack. An ambiguous
    // key hands out no path, so the caller cannot draw with an arbitrary one of the files.
    EXPECT_EQ(hd_texture_pack_lookup(pack, 0x1A, 2, &entry), 2);
    EXPECT_EQ(entry.path, nullptr);
    // The entry itself still remembers a path, the first in sorted order: "0001A-00002.png" comes
    // before "1A-2.png" because '0' sorts before '1', whatever order the folder lists them in.
    EXPECT_EQ(pack->entries.at(hashes_pack::make_key(0x1A, 2)).path, root + "/0001A-00002.png");
    ASSERT_EQ(hd_texture_pack_lookup(pack, 0xABCDEF01, 0xFFFFFFFF, &entry), 1);
    EXPECT_STREQ(entry.name, "Sky again");
    EXPECT_EQ(fs::path(entry.path).filename(), "ABCDEF01-index.png");
    // 5-5 has a name but no image, so the lookup misses.
    EXPECT_EQ(hd_texture_pack_lookup(pack, 5, 5, &entry), 0);
    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 5, 5, &entry), -1);
    // Asks by the first number alone and says yes even when the key is ambiguous, so a yes does
    // not promise that a lookup returns 1.
    EXPECT_EQ(hd_texture_pack_has_texture(pack, 0x1A), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(pack, 5), 0);
    hd_texture_pack_destroy(pack);
}

TEST(HashesPackIndex, LayoutsAndWhereTheNamesFileComesFrom)
{
    TempDir dir;
    // Flat: numeric PNGs in the root win over a replacement folder; the names file comes from the root...
    const std::string flat = dir.file("flat");
    hd_test::write(flat + "/1-1.png", tiny_png());
    hd_test::write(flat + "/x-texture-replacements/2-2.png", tiny_png());
    hd_test::write_text(flat + "/Hashes.ini", "1-1 = root\n");
    // Lies beside the "flat" folder, not in it, and gives the same key another name, so the name
    // found tells which file was read.
    hd_test::write_text(dir.file("Hashes.ini"), "1-1 = parent\n");
    HdTexturePack* pack = create(flat);
    HdTexturePackEntry entry;
    ASSERT_EQ(hd_texture_pack_lookup(pack, 1, 1, &entry), 1);
    EXPECT_STREQ(entry.name, "root");
    // 2-2 exists in the replacement folder alone, which is not scanned once the root holds a
    // numeric PNG.
    EXPECT_EQ(hd_texture_pack_lookup(pack, 2, 2, &entry), 0);
    hd_texture_pack_destroy(pack);
    // ...else from the parent folder.
    fs::remove(flat + "/Hashes.ini");
    // The names are read at creation, so the pack is opened again to see the changed folder.
    pack = create(flat);
    ASSERT_EQ(hd_texture_pack_lookup(pack, 1, 1, &entry), 1);
    EXPECT_STREQ(entry.name, "parent");
    hd_texture_pack_destroy(pack);

    // Nested: "Hashes.ini" in the root and exactly one "*-texture-replacements" folder, in any case.
    const std::string nested = dir.file("nested");
    hd_test::write(nested + "/Game-Texture-Replacements/3-3.png", tiny_png());
    hd_test::write_text(nested + "/Hashes.ini", "3-3 = nested\n");
    pack = create(nested);
    ASSERT_EQ(hd_texture_pack_lookup(pack, 3, 3, &entry), 1);
    EXPECT_STREQ(entry.name, "nested");
    HdTexturePackInfo info;
    hd_texture_pack_get_info(pack, &info);
    // The folder is matched without regard to case but reported as it is spelled on disk.
    EXPECT_EQ(fs::path(info.replacement_dir).filename(), "Game-Texture-Replacements");
    hd_texture_pack_destroy(pack);
}

// Every folder below is wrong in one respect, so that its message shows which check stopped it and
// in which order the checks run.
TEST(HashesPackIndex, EachFailureHasItsMessage)
{
    TempDir dir;
    hd_test::write_text(dir.file("file"), "x");
    hd_test::write(dir.file("no-ini/x-texture-replacements/1-1.png"), tiny_png());
    // An empty names file is enough to pass the first check: the complaint is then about the
    // folder, not about "Hashes.ini".
    hd_test::write_text(dir.file("no-folder/Hashes.ini"), "");
    hd_test::write_text(dir.file("two-folders/Hashes.ini"), "");
    fs::create_directories(dir.file("two-folders/a-texture-replacements"));
    fs::create_directories(dir.file("two-folders/b-texture-replacements"));
    hd_test::write_text(dir.file("empty-folder/Hashes.ini"), "");
    // Nothing in front of the suffix is needed: this folder is accepted, and the failure comes
    // later, from its lack of a numeric PNG.
    hd_test::write(dir.file("empty-folder/-texture-replacements/readme.png"), tiny_png());
    hd_test::write_text(dir.file("short-name/Hashes.ini"), "");
    // Lacks the hyphen that starts the suffix, so it counts as no replacement folder at all.
    fs::create_directories(dir.file("short-name/texture-replacements"));
    const struct {
        std::string root;
        const char* error;
    } cases[] = {
        {dir.file("missing"), "HD asset root is not a directory"},
        {dir.file("file"), "HD asset root is not a directory"},
        {dir.file("no-ini"), "no numeric PNGs or Hashes.ini + replacement directory found"},
        {dir.file("no-folder"), "pack root must contain exactly one *-texture-replacements directory"},
        {dir.file("two-folders"), "pack root must contain exactly one *-texture-replacements directory"},
        {dir.file("short-name"), "pack root must contain exactly one *-texture-replacements directory"},
        {dir.file("empty-folder"), "replacement directory has no numeric PNGs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(create_error(c.root), c.error) << c.root;

    // An unreadable replacement folder cannot be listed (root ignores permissions, so only as a user).
    if (geteuid() != 0) {
        hd_test::write_text(dir.file("locked/Hashes.ini"), "");
        fs::create_directories(dir.file("locked/x-texture-replacements"));
        chmod(dir.file("locked/x-texture-replacements").c_str(), 0);
        EXPECT_EQ(create_error(dir.file("locked")), "failed to scan replacement directory");
        // Gives the owner access back, since a folder with mode 0 cannot be listed for removal
        // either.
        chmod(dir.file("locked/x-texture-replacements").c_str(), 0755);
    }

    HdTexturePack* pack = reinterpret_cast<HdTexturePack*>(1);
    char error[64] = "stale";
    // The root is a real directory here, so the null output is what fails, and the message must
    // replace the stale text.
    EXPECT_EQ(hd_texture_pack_create(dir.path().c_str(), nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "out_pack is null");
    // The message is cut to the buffer, and no buffer at all is fine.
    char small[8];
    // Eight bytes hold seven characters and the terminator, so "HD asset root..." becomes "HD
    // asse".
    EXPECT_EQ(hd_texture_pack_create(dir.file("missing").c_str(), &pack, small, sizeof small), 0);
    EXPECT_STREQ(small, "HD asse");
    EXPECT_EQ(hd_texture_pack_create(dir.file("missing").c_str(), &pack, nullptr, 0), 0);
}

TEST(HashesPackIndex, RootFromTheEnvironmentWhenNoneIsGiven)
{
    TempDir dir;
    hd_test::write(dir.file("1-1.png"), tiny_png());
    const char* saved = std::getenv("KIVREL_HD_TEXTURE_ROOT");
    // Copied at once, because the pointer from getenv may no longer be valid after the variable is
    // changed.
    const std::string restore = saved ? saved : "";
    unsetenv("KIVREL_HD_TEXTURE_ROOT");
    // An empty root counts as none given, like the null root further down, and the variable is
    // consulted for both.
    EXPECT_EQ(create_error(""), "HD asset root is unset (KIVREL_HD_TEXTURE_ROOT)");
    setenv("KIVREL_HD_TEXTURE_ROOT", dir.path().c_str(), 1);
    HdTexturePack* pack = nullptr;
    EXPECT_EQ(hd_texture_pack_create(nullptr, &pack, nullptr, 0), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(pack, 1), 1);
    hd_texture_pack_destroy(pack);
    // The old pointer is tested for null but not read: a variable that was unset is unset again
    // rather than left as an empty string.
    if (saved)
        setenv("KIVREL_HD_TEXTURE_ROOT", restore.c_str(), 1);
    else
        unsetenv("KIVREL_HD_TEXTURE_ROOT");
}

TEST(HashesPackIndex, LinksAreFollowedOnlyInsideThePack)
{
    TempDir dir;
    const std::string root = dir.file("pack");
    hd_test::write(root + "/1-1.png", tiny_png());
    // The flat layout does not descend into subfolders, so 2-2 is not an image of its own. It is
    // here as the target of the 4-4 link.
    hd_test::write(root + "/images/2-2.png", tiny_png());
    hd_test::write(dir.file("outside/3-3.png"), tiny_png());
    // The key comes from the link's name, not its target's, so this file is indexed as 4-4.
    fs::create_symlink(root + "/images/2-2.png", root + "/4-4.png");
    fs::create_symlink(dir.file("outside/3-3.png"), root + "/3-3.png");
    fs::create_symlink(dir.file("nowhere.png"), root + "/5-5.png");
    // A FIFO with a fitting name must be passed over by its type: opening one to read would wait
    // for a writer.
    ASSERT_EQ(mkfifo((root + "/6-6.png").c_str(), 0600), 0);
    HdTexturePack* pack = create(root);
    HdTexturePackInfo info;
    hd_texture_pack_get_info(pack, &info);
    EXPECT_EQ(info.image_file_count, 2u);  // 1-1 and the link inside the pack; no FIFO, nothing from outside
    EXPECT_EQ(hd_texture_pack_has_texture(pack, 4), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(pack, 3), 0);
    EXPECT_EQ(hd_texture_pack_has_texture(pack, 5), 0);
    EXPECT_EQ(hd_texture_pack_has_texture(pack, 6), 0);
    hd_texture_pack_destroy(pack);

    // A linked replacement folder that leads out of the pack is not the pack's.
    const std::string nested = dir.file("nested");
    hd_test::write_text(nested + "/Hashes.ini", "");
    // "outside" holds 3-3.png, so if the link were followed this pack would open. Instead the
    // folder is not counted and the root has none.
    fs::create_directory_symlink(dir.file("outside"), nested + "/x-texture-replacements");
    EXPECT_EQ(create_error(nested), "pack root must contain exactly one *-texture-replacements directory");
}

// Packs a and b hold the same two keys under different spellings, and b also has a name, so their
// identities must agree. Pack c lacks the "index" key and must differ.
TEST(HashesPackIndex, IdentityComesFromTheKeysAlone)
{
    TempDir dir;
    hd_test::write(dir.file("a/1-2.png"), tiny_png());
    hd_test::write(dir.file("a/3-index.png"), tiny_png());
    hd_test::write(dir.file("b/00000001-00000002.PNG"), tiny_png());
    hd_test::write(dir.file("b/3-INDEX.png"), tiny_png());
    hd_test::write_text(dir.file("b/Hashes.ini"), "1-2 = named\n");
    hd_test::write(dir.file("c/1-2.png"), tiny_png());
    HdTexturePack* a = create(dir.file("a"));
    HdTexturePack* b = create(dir.file("b"));
    HdTexturePack* c = create(dir.file("c"));
    EXPECT_EQ(hd_texture_pack_identity(a), hd_texture_pack_identity(b));
    EXPECT_NE(hd_texture_pack_identity(a), hd_texture_pack_identity(c));
    // FNV-1a of the one key 1-2, low byte first.
    u32 expect = 0x811C9DC5u;
    // The key is hashed as one 64-bit number with the first part in the high half,
    // 0x0000000100000002, hence the bytes of 2 before those of 1. The multiplication wraps at 32
    // bits, as the hash requires.
    for (u8 byte : {2, 0, 0, 0, 1, 0, 0, 0})
        expect = (expect ^ byte) * 0x01000193u;
    EXPECT_EQ(hd_texture_pack_identity(c), expect);
    // 0 is what a missing pack reports.
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
    hd_texture_pack_destroy(a);
    hd_texture_pack_destroy(b);
    hd_texture_pack_destroy(c);
}

}  // namespace KV_TEST_FILE
