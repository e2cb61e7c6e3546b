// The game panel's picture lookup over real folders, folder addresses for the desktop, and the netplay pages'
// address settings file as it lands on disk.
#include "launcher/ui/artwork.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/network_settings.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Keeps the catalog's order, so a comparison checks the sorting as well as the selection, and
// drops the folder, which differs from run to run.
Names names_of(const launcher_artwork::Catalog& catalog)
{
    Names out;
    for (const fs::path& p : catalog)
        out.push_back(p.filename().string());
    return out;
}

void sized_file(const std::string& path, uintmax_t size)
{
    // The file has to exist before it can be resized.
    test_write_file(path, "");
    fs::resize_file(path, size);  // sparse: nothing is written
}

TEST(LauncherArtwork, OnlyPlainIdsNameAFolder)
{
    TempDir dir;
    const fs::path root = launcher_artwork::root(dir.path());
    const std::string long_id(65, 'a'), longest_id(64, 'a');
    // The refused ids get a real folder with a picture too, so an empty scan shows that the id was
    // turned down and not that nothing was there. The empty id is skipped because its folder would
    // be the root itself.
    for (const std::string& id : {std::string("a/b"), std::string("a\\b"), std::string(".hidden"), std::string(""),
                                  long_id, std::string("SLUS-0001 x"), longest_id, std::string("SLUS-00001.A_b")})
        if (!id.empty()) {
            fs::create_directories(root / id);
            test_write_file((root / id / "front.png").string(), "png");
        }
    struct Case {
        std::string id;
        bool found;
    };
    // The length limit is pinned from both sides: 64 characters are accepted and 65 are not.
    const Case cases[] = {
        {"a/b", false},         {"a\\b", false},    {".hidden", false},       {"", false},   {long_id, false},
        {"SLUS-0001 x", false}, {longest_id, true}, {"SLUS-00001.A_b", true}, {"..", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher_artwork::scan(root, c.id).size(), c.found ? 1u : 0u) << c.id;
        EXPECT_EQ(launcher_artwork::folder(root, c.id).empty(), !c.found) << c.id;
    }
    EXPECT_EQ(launcher_artwork::folder(root, "SLUS-00001.A_b"), fs::absolute(root / "SLUS-00001.A_b"));
    // A well-formed id without a folder gives an empty catalog, not an error.
    EXPECT_TRUE(launcher_artwork::scan(root, "NOFOLDER").empty());
}

TEST(LauncherArtwork, ImagesComeFrontBackDiscThenTheRestAndOthersAreLeftOut)
{
    TempDir dir;
    const fs::path root = launcher_artwork::root(dir.path() + "/");
    EXPECT_EQ(root, fs::path(dir.path()) / "artwork") << "a base ending in a separator is its folder";
    const fs::path game = root / "SLUS-00001";
    // A folder with a picture's extension, which the scan must not list as a picture.
    fs::create_directories(game / "sub.png");
    for (const char* name :
         {"logo.jpeg", "disc.tga", "back.jpg", "Front.PNG", "zz_front_2.png", "alpha.png", "anim.gif", "notes.txt"})
        test_write_file((game / name).string(), "x");
    // The two sizes bracket the limit: a picture of exactly 32 MiB is still listed, one of 40 MiB
    // is not.
    sized_file((game / "huge.png").string(), 40ull << 20);
    sized_file((game / "limit.png").string(), 32ull << 20);
    // The link is left out although its target is a picture that is itself listed.
    fs::create_symlink(game / "Front.PNG", game / "link.png");
    // Names sort within each group: the two fronts, then back, then disc, then the rest from alpha
    // to logo. Front.PNG shows that case matters neither in the word nor in the extension, and
    // zz_front_2.png that the word may stand anywhere in the name.
    EXPECT_EQ(names_of(launcher_artwork::scan(root, "SLUS-00001")),
              (Names{"Front.PNG", "zz_front_2.png", "back.jpg", "disc.tga", "alpha.png", "limit.png", "logo.jpeg"}));

    struct Rank {
        const char* name;
        int rank;
    };
    // A name holding both words ranks as a front, and "cover" does not count as one, so
    // COVER_BACK.jpg ranks as a back.
    const Rank ranks[] = {{"BackFront.png", 0}, {"COVER_BACK.jpg", 1}, {"discs.tga", 2}, {"x.png", 3}};
    for (const Rank& r : ranks)
        EXPECT_EQ(launcher_artwork::rank(r.name), r.rank) << r.name;
}

TEST(LauncherFolderUrl, PathsBecomeFileAddressesByteForByte)
{
    struct Case {
        const char* path;
        const char* url;
    };
    // A drive's colon is kept only when a separator follows it: "C:" alone and "/a:b" have theirs
    // escaped. The accented letter is two bytes in UTF-8 and becomes two escapes. Doubled slashes
    // and dot segments are resolved from the text alone, as these folders need not exist, and a
    // leading double backslash turns the server into the address's host.
    const Case cases[] = {
        {"/home/u/My Mods", "file:///home/u/My%20Mods"},
        {"/home/u/caf\xc3\xa9", "file:///home/u/caf%C3%A9"},
        {"/home//u/./mods/../x", "file:///home/u/x"},
        {"/a:b/c~d_e-f.g", "file:///a%3Ab/c~d_e-f.g"},
        {"/100%#?", "file:///100%25%23%3F"},
        {"C:\\Games\\My Mods", "file:///C:/Games/My%20Mods"},
        {"\\\\server\\share\\x", "file://server/share/x"},
        {"C:", "file:///C%3A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;
}

TEST(LauncherFolderUrl, OnlyAnExistingFolderGetsAnAddress)
{
    TempDir dir;
    const std::string folder = dir.file("My Mods");
    fs::create_directory(folder);
    test_write_file(dir.file("file.txt"), "x");
    // Both strings start with stale text, so the checks show that success clears the error and,
    // below, that failure clears the address.
    std::string url = "old", error = "old";
    EXPECT_TRUE(launcher_directory_url(folder.c_str(), url, error));
    EXPECT_EQ(url, launcher_directory_path_url(folder));
    EXPECT_EQ(error, "");
    struct Case {
        const char* path;
        const char* error;
    };
    // The last path runs through a regular file, a different failure from a missing name, yet it
    // must give the same message. The strings are named because the table keeps only pointers into
    // them.
    const std::string file = dir.file("file.txt"), missing = dir.file("gone"), through = file + "/inner";
    const Case cases[] = {
        {file.c_str(), "The selected folder does not exist."},
        {missing.c_str(), "The selected folder does not exist."},
        {through.c_str(), "The selected folder does not exist."},
        {"", "No folder selected."},
        {nullptr, "No folder selected."},
    };
    for (const Case& c : cases) {
        // Filled again each round, since the case before has just left it empty.
        url = "old";
        EXPECT_FALSE(launcher_directory_url(c.path, url, error)) << (c.path ? c.path : "(null)");
        EXPECT_EQ(url, "");
        EXPECT_EQ(error, c.error);
    }
}

// Runs `body` with the working folder in `folder`.
template <typename Body>
void in_folder(const std::string& folder, Body body)
{
    // The working folder belongs to the whole process, so it is put back for the code that runs
    // afterwards.
    const fs::path was = fs::current_path();
    fs::current_path(folder);
    body();
    fs::current_path(was);
}

TEST(LauncherNetworkSettings, ThreeLinesUnderTheWorkingFolder)
{
    TempDir dir;
    // Zeroed, so the preferred address starts empty and the first save falls back to the host
    // address.
    LauncherModel m{};
    std::snprintf(m.np_lobby_url, sizeof m.np_lobby_url, "lan");
    std::snprintf(m.np_host_ip, sizeof m.np_host_ip, "10.0.0.5");
    std::snprintf(m.np_preferred_port, sizeof m.np_preferred_port, "7000");
    const std::string file = dir.file("saves/netplay/network settings");
    in_folder(dir.path(), [&] {
        // The null save comes first, while no "saves" folder exists that could hide a write.
        np_save_network_settings(nullptr);
        EXPECT_FALSE(fs::exists("saves")) << "a null model writes nothing";
        np_save_network_settings(&m);
    });
    EXPECT_EQ(test_read_file(file), "lobby_url=lan\npreferred_ip=10.0.0.5\npreferred_port=7000\n");

    // A preferred address wins over the detected one; a value with a line break keeps only its first line.
    std::snprintf(m.np_preferred_ip, sizeof m.np_preferred_ip, "192.168.1.2");
    // Written whole, this value would put a second preferred_ip line into the file.
    std::snprintf(m.np_lobby_url, sizeof m.np_lobby_url, "wss://lobby.example\npreferred_ip=6.6.6.6");
    in_folder(dir.path(), [&] { np_save_network_settings(&m); });
    // The exact match also shows that the second save replaced the first one's lines instead of
    // adding to them.
    EXPECT_EQ(test_read_file(file), "lobby_url=wss://lobby.example\npreferred_ip=192.168.1.2\npreferred_port=7000\n");
    // No temporary file may remain in the folder after the saves.
    EXPECT_TRUE(test_temporary_files(dir.path()).empty());
}

}  // namespace KV_TEST_FILE
