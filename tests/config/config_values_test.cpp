/*
 * Checks the small helpers that turn configuration text into values: hex numbers, the project
 * root, output stems, pad modes and aspect ratios. They are plain functions without shared state,
 * so most tests walk a table of inputs and results; the root search alone builds real folders.
 * Refusals are checked too, by the message thrown or by outputs left as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/config_values.h"
#include "config/game_config_fixture.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using namespace KivrelV4;

namespace {

std::string hex_error(const std::string& text, const std::string& context)
{
    return thrown_text([&] { parse_hex(text, context); });
}

// Creates an empty file together with its missing parent folders; the root search looks only for
// the presence of such markers.
void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "";
}

}  // namespace

// Leading blanks, a sign and a 0x prefix are accepted, and reading stops at the first character
// that is not a hex digit. The limit is on the value and not the length: sixteen digits pass when
// the upper eight are zeros.
TEST(ParseHex, ReadsBase16TextTheWayEveryConfigurationFileWritesIt)
{
    struct Case {
        const char* text;
        u32 value;
    } cases[] = {
        {"1f", 0x1F},
        {"0x1F", 0x1F},
        {" 0x1F", 0x1F},
        {"1F trailing words", 0x1F},
        {"80010000", 0x80010000u},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"+10", 0x10},
        {"0x", 0},            // the 0 is the digit
        {"-1", 0xFFFFFFFFu},  // a sign negates in 32 bits, as the C conversion does
        {"00000000FFFFFFFF", 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_hex(c.text, "game.load_address"), c.value) << c.text;
}

TEST(ParseHex, RefusesTextWithoutDigitsAndValuesBeyond32Bits)
{
    for (const char* text : {"", "zz", "  ", "-", "+x1"}) {
        std::string e = hex_error(text, "game.entry_pc");
        // rfind with position 0 matches only at the start of the message; what follows the opening
        // parenthesis is left unchecked.
        EXPECT_EQ(e.rfind(std::string("config field 'game.entry_pc': expected hex string, got '") + text + "' (", 0),
                  0u)
            << "'" << text << "' gave: " << e;
    }
    // On a host with a 64-bit unsigned long these would fit the conversion but not the field.
    for (const char* text : {"100000000", "0xFFFFFFFFFF", "-100000000"})
        EXPECT_NE(hex_error(text, "recompiler.hot_funcs").find("got '" + std::string(text) + "'"), std::string::npos)
            << text;
}

TEST(ProjectRoot, InstalledLayoutThenSourceTreeMarkersThenTheFilesFolder)
{
    TempDir t;
    fs::path top = t.path();
    // An installed game: the licence beside game.toml decides, even inside a source tree.
    touch(top / "tree/.git/HEAD");
    touch(top / "tree/install/licenses/kivrel-LICENSE");
    EXPECT_EQ(find_project_root(top / "tree/install/game.toml"), top / "tree/install");
    // Three levels below the top of a source tree.
    fs::create_directories(top / "tree/a/b/c");
    EXPECT_EQ(find_project_root(top / "tree/a/b/c/game.toml"), top / "tree");
    touch(top / "tree/a/CMakeLists.txt");
    EXPECT_EQ(find_project_root(top / "tree/a/b/c/game.toml"), top / "tree/a") << "the nearest marker wins";
    // A marker nine levels up is out of reach.
    fs::path deep = top / "far";
    touch(deep / ".gitignore");
    // From folder 8 the search looks at 8, 7, 6, 5, 4, 3, 2 and 1, so far/ would be the ninth and
    // the file's own folder is returned. Starting in 7, far/ is the eighth and is found.
    fs::path nested = deep / "1/2/3/4/5/6/7/8";
    fs::create_directories(nested);
    EXPECT_EQ(find_project_root(nested / "game.toml"), nested);
    EXPECT_EQ(find_project_root(deep / "1/2/3/4/5/6/7/game.toml"), deep) << "eight folders are looked at";
}

// Only the endings .exe and .bin are shown to go, whatever their case; "SLUS_123.45" keeps its dot
// and digits, and "exe" without a dot is a name.
TEST(ConfigValues, OutputStemDropsAnExecutableExtension)
{
    EXPECT_EQ(derive_out_stem("main.EXE"), "main");
    EXPECT_EQ(derive_out_stem("game.bin"), "game");
    EXPECT_EQ(derive_out_stem("SLUS_123.45"), "SLUS_123.45");
    EXPECT_EQ(derive_out_stem("abc"), "abc");
    EXPECT_EQ(derive_out_stem("exe"), "exe");
}

// Empty text returns the second argument, the fallback. The settings reader accepts "hybrid" and
// maps it to analog, 1, even over a digital fallback, while the game.toml reader throws.
TEST(ConfigValues, PadModesAreAnalogOneAndDigitalTwo)
{
    EXPECT_EQ(pad_mode_from_string("ANALOG", 2), 1);
    EXPECT_EQ(pad_mode_from_string("Digital", 1), 2);
    EXPECT_EQ(pad_mode_from_string("", 2), 2);
    EXPECT_EQ(pad_mode_from_string("dualshock", 1), 1);
    EXPECT_THROW(pad_mode_from_string("Hybrid", 1), std::runtime_error) << "game.toml may not choose hybrid";
    EXPECT_EQ(pad_mode_from_settings_string("hybrid", 2), 1);
    EXPECT_EQ(pad_mode_from_settings_string("digital", 1), 2);
    EXPECT_EQ(pad_mode_from_settings_string("", 2), 2);
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    EXPECT_STREQ(pad_mode_to_string(7), "analog");
}

// Both ends are included: 5:4 = 1.25 is below 4:3 and 33:9 = 3.67 is above 32:9. Value alone is
// not enough, since 100:75 equals 4:3 and is still refused.
TEST(ConfigValues, AspectRatioFrom4By3To32By9KeptUnreduced)
{
    struct Case {
        const char* text;
        bool ok;
        int w = 0, h = 0;
    } cases[] = {
        {"16:9", true, 16, 9},    {"4:3", true, 4, 3},
        {"32:9", true, 32, 9},    {"21:9", true, 21, 9},
        {" 16:9", true, 16, 9},   {"32:18", true, 32, 18},
        {"5:4", false},           {"33:9", false},
        {"16:9:1", false},        {":9", false},
        {"16:", false},           {"16x9", false},
        {"100:75", false},        {"", false},
        {"99999999999:9", false}, {"-4:-3", false},
    };
    for (const Case& c : cases) {
        // The -7 marks show that a refused text leaves both outputs untouched, so a caller's
        // earlier ratio survives.
        i32 w = -7, h = -7;
        EXPECT_EQ(parse_aspect_ratio(c.text, w, h), c.ok) << c.text;
        EXPECT_EQ(w, c.ok ? c.w : -7) << c.text;
        EXPECT_EQ(h, c.ok ? c.h : -7) << c.text;
    }
}

}  // namespace KV_TEST_FILE
