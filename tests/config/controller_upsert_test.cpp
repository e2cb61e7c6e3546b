#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "config/user_settings.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using namespace KivrelV4;

namespace {

std::string upserted(const std::string& before, const char* key = "multitap_analog", bool value = false)
{
    TempDir dir;
    std::string path = dir.file("game.toml");
    test_write_file(path, before);
    EXPECT_TRUE(upsert_game_toml_controller_bool(path, key, value));
    return test_read_file(path);
}

}  // namespace

// The edit touches one line of game.toml and keeps every other line, comment and blank.
TEST(ControllerUpsert, EditsOneLineInPlace)
{
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        // No [controller] table and no final line feed: the table is appended.
        {"[game]\nname = \"x\"", "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = false\n"},
        // The key's line is replaced whole: its indentation and comment go.
        {"[controller]\n  multitap_analog=true # keep?\n", "[controller]\nmultitap_analog = false\n"},
        // Any spacing around "=" is the key's line, so the file never gets a second one.
        {"[controller]\nmultitap_analog   =\ttrue\n", "[controller]\nmultitap_analog = false\n"},
        // A new key goes after the table's last line and before the blank that ends it.
        {"[controller]\ndeadzone = 10\n\n[audio]\nbuffer_ms = 100\n",
         "[controller]\ndeadzone = 10\nmultitap_analog = false\n\n[audio]\nbuffer_ms = 100\n"},
        // A comment that mentions the key is no key line; the new line follows the comment.
        {"[controller]\n# multitap_analog = true\n",
         "[controller]\n# multitap_analog = true\nmultitap_analog = false\n"},
        // A key that merely begins with the same letters is another key.
        {"[controller]\nmultitap_analog_x = true\n",
         "[controller]\nmultitap_analog_x = true\nmultitap_analog = false\n"},
        // Array-of-tables and sub-table headers are not the table.
        {"[[controller]]\na = 1\n[controller.p1]\nb = 2\n",
         "[[controller]]\na = 1\n[controller.p1]\nb = 2\n\n[controller]\nmultitap_analog = false\n"},
        // Only the table's own lines are searched; the line ends become LF.
        {"[audio]\r\nmultitap_analog = true\r\n[controller] # pads\r\nlock_mode = true\r\n[video]\r\n",
         "[audio]\nmultitap_analog = true\n[controller] # pads\nlock_mode = true\nmultitap_analog = false\n[video]\n"},
        {"[controller]", "[controller]\nmultitap_analog = false"},
        {"", "\n[controller]\nmultitap_analog = false\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(upserted(c.before), c.after) << c.before;
    EXPECT_EQ(upserted("[controller]\nmultitap = true\n", "multitap", true), "[controller]\nmultitap = true\n");
}

TEST(ControllerUpsert, RefusesWhatItCannotEditSafely)
{
    TempDir dir;
    std::string path = dir.file("game.toml");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "", true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, nullptr, true));
    EXPECT_FALSE(fs::exists(path)) << "an empty key touches no file";

    ASSERT_TRUE(upsert_game_toml_controller_bool(path, "multitap", true)) << "a missing game.toml is created";
    EXPECT_EQ(test_read_file(path), "\n[controller]\nmultitap = true\n");

    // A game.toml that is there but cannot be read is never replaced by a file holding one table.
    std::string folder = dir.file("folder.toml");
    fs::create_directory(folder);
    EXPECT_FALSE(upsert_game_toml_controller_bool(folder, "multitap", true));
    EXPECT_TRUE(fs::is_directory(folder));
    std::string huge = dir.file("huge.toml");
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1LL << 30), 0);
    close(fd);
    EXPECT_FALSE(upsert_game_toml_controller_bool(huge, "multitap", true));
    EXPECT_EQ(fs::file_size(huge), 1ull << 30);
}

}  // namespace KV_TEST_FILE
