/*
 * Feeds small TOML texts to load_game_options and checks either the records that come back or the
 * error text. A test owns an OptionsFile, whose temporary directory holds one file that load
 * rewrites on every call, so one object can try many texts in turn. Its error member runs load and
 * hands back the text of what was thrown, which lets faults be compared as plain strings.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/game_config_fixture.h"
#include "config/game_options_file.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

namespace {

struct OptionsFile {
    TempDir dir;
    // Built from dir, so dir has to stay declared above it: members are initialised in declaration
    // order.
    std::string path{dir.file("game_options.toml")};

    GameOptions load(const std::string& text) const
    {
        test_write_file(path, text);
        return load_game_options(path);
    }
    std::string error(const std::string& text) const
    {
        return thrown_text([&] { load(text); });
    }
};

}  // namespace

TEST(GameOptions, OptionsAreReadInFileOrder)
{
    OptionsFile f;
    GameOptions o = f.load(R"(
[[option]]
name = "difficulty"
addr = "800A1234"
size = 1
max = 10
extra = "ignored"

[[option]]
name = "difficulty"
addr = "0x800A1236"
size = 2
init_store_pc = "80012345"
min = 4
max = 4

[[option]]
name = ""
addr = "800A1238"
size = 1
min = 5
)");
    ASSERT_EQ(o.options.size(), 3u) << "same names are both kept";
    // max alone makes a range, with the missing min read as 0, hence true, 0, 10. Without
    // init_store_pc the fourth value is 0.
    EXPECT_EQ(o.options[0], (GameOption{"difficulty", 0x800A1234, 1, 0, true, 0, 10}));
    EXPECT_EQ(o.options[1], (GameOption{"difficulty", 0x800A1236, 2, 0x80012345, true, 4, 4}));
    // The written min of 5 is dropped too: both bounds read 0.
    EXPECT_EQ(o.options[2], (GameOption{"", 0x800A1238, 1, 0, false, 0, 0})) << "min alone is no range";
}

TEST(GameOptions, NothingToReadIsNoError)
{
    OptionsFile f;
    // Nothing has been written to the path yet, so this check has to stay ahead of f.load.
    EXPECT_TRUE(load_game_options(f.path).options.empty());
    EXPECT_TRUE(load_game_options("").options.empty());
    EXPECT_TRUE(f.load("title = \"x\"\n").options.empty());
}

TEST(GameOptions, FaultsThrowAndNoOptionIsUsed)
{
    OptionsFile f;
    // A sound entry placed before a faulty one shows that a later fault still throws instead of
    // returning the options read so far.
    const std::string ok = "[[option]]\nname = \"a\"\naddr = \"800A0000\"\nsize = 1\n";
    EXPECT_EQ(f.error(ok + "[[option]]\nname = \"speed\"\naddr = \"800A0001\"\nsize = 3\n"),
              "game_options [[option]] 'speed' size must be 1 or 2: 3");
    EXPECT_EQ(f.error("[[option]]\nname = \"lives\"\naddr = \"800A0000\"\nsize = 1\nmax = -1\n"),
              "game_options 'lives' max (-1) < min (0)");
    EXPECT_EQ(f.error("[[option]]\nname = \"lives\"\naddr = \"zz\"\nsize = 1\n"),
              "config field 'game_options [[option]] 'lives' addr': expected hex string, got 'zz' (no hex digits)");
    // An empty init_store_pc is parsed and refused, while leaving the key out gives 0.
    EXPECT_EQ(f.error("[[option]]\nname = \"lives\"\naddr = \"1\"\nsize = 1\ninit_store_pc = \"\"\n"),
              "config field 'game_options 'lives' init_store_pc': expected hex string, got '' (no hex digits)");
    // The library's own errors, which name the file.
    for (std::string text :
         {ok + "[[option]]\naddr = \"800A0000\"\nsize = 1\n", ok + "[[option]]\nname = \"a\"\nsize = 1\n",
          ok + "[[option]]\nname = \"a\"\naddr = 0x800A0000\nsize = 1\n", std::string("option = 1\n"),
          ok + "[[option\n"}) {
        std::string e = f.error(text);
        EXPECT_NE(e.find(f.path), std::string::npos) << text << " gave: " << e;
    }
}

}  // namespace KV_TEST_FILE
