// keybinds.ini as the launcher keeps it: the file a first run writes, what sections and lines are read,
// that a file with bindings is never reset, key names with commas, and the slot moves.
#include "launcher/key_binds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Indices of pad inputs, not key codes; the valid ones end at 23, since 24 is refused in the range
// test below.
constexpr i32 k_cross = 6, k_select = 15, k_up = 0;

// The bindings live in tables outside the fixture, so they are dropped before and after each test;
// otherwise a test would see the keys of the one before. dir must stay declared ahead of path,
// which is built from it.
struct KeyBinds : testing::Test {
    TempDir dir;
    std::string path = dir.file("keybinds.ini");
    const char* p() const { return path.c_str(); }
    void SetUp() override { tlui_psx_binds_forget(); }
    void TearDown() override { tlui_psx_binds_forget(); }
};

TEST_F(KeyBinds, NoFileWritesTheDefaultsForFivePlayers)
{
    EXPECT_EQ(tlui_psx_binds_get(p(), 0, k_select), 229) << "the first call loads";
    const std::string text = test_read_file(path);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("# Kivrel Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("# Use SDL key names, or \"None\" to leave an input unbound.\n\n[player1]\n"),
              std::string::npos);
    // Sections count players from 1 while the calls count from 0: [player1] is player 0. Input
    // names are padded to ten columns.
    for (int n = 1; n <= 5; ++n)
        EXPECT_NE(text.find("[player" + std::to_string(n) + "]\nup        = Up\n"), std::string::npos) << n;
    EXPECT_NE(text.find("select    = Right Shift\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right  = None\n\n"), std::string::npos);
    EXPECT_EQ(text.find("[player6]"), std::string::npos);
}

TEST_F(KeyBinds, SectionsAndLinesThatCount)
{
    // input is looked up for the 0-based player after loading; 0 in primary or alt means nothing
    // is bound there. rewritten tells whether loading replaced the file's text.
    struct Case {
        const char* name;
        std::string file;
        i32 player, input, primary, alt;
        bool rewritten;
    };
    // Lines are laid over the defaults, so cross stays 27 (X) wherever no line for it counts; Q is
    // 20, E is 8, W is 26. The file is replaced only when no line in it counts, which is why some
    // cases carry an extra "up = W". In the last case the cross line has 267 characters, and its
    // tail "cross = Q" must not be taken for a line of its own.
    const std::vector<Case> cases = {
        {"a player-2 line with an alternate", "[player2]\ncross = X, Mouse1\n", 1, k_cross, 27, 513, false},
        {"the other players keep the defaults", "[player2]\ncross = X, Mouse1\n", 0, k_cross, 27, 0, false},
        {"a lone uncounted line is kept, not reset", "[player1]\nup = W\n", 0, k_up, 26, 0, false},
        {"a capital P opens nothing", "[Player1]\ncross = Q\n", 0, k_cross, 27, 0, true},
        {"no number opens nothing", "[player]\ncross = Q\n", 0, k_cross, 27, 0, true},
        {"player 0 opens nothing", "[player0]\ncross = Q\n", 0, k_cross, 27, 0, true},
        {"player 6 opens nothing", "[player6]\ncross = Q\n[player1]\nup = W\n", 0, k_cross, 27, 0, false},
        {"text after the digits is ignored", "[player3 (pad)]\ncross = Q\n", 2, k_cross, 20, 0, false},
        {"CR LF and a later line wins", "[player1]\r\ncross = Q\r\ncross = E, lmb\r\n", 0, k_cross, 8, 513, false},
        {"an unknown name binds nothing", "[player1]\ncross = NoSuchKey\nup = W\n", 0, k_cross, 0, 0, false},
        {"an empty file is replaced", "", 0, k_cross, 27, 0, true},
        {"a line past the limit is skipped whole",
         "[player1]\nup = W\ncross = " + std::string(250, ' ') + "cross = Q\n", 0, k_cross, 27, 0, false},
    };
    for (const Case& c : cases) {
        test_write_file(path, c.file);
        // Init reads the file again, so the tables of the previous case do not carry over.
        tlui_psx_binds_init(p());
        EXPECT_EQ(tlui_psx_binds_get_slot(p(), c.player, c.input, 0), c.primary) << c.name;
        EXPECT_EQ(tlui_psx_binds_get_slot(p(), c.player, c.input, 1), c.alt) << c.name;
        EXPECT_EQ(test_read_file(path) != c.file, c.rewritten) << c.name;
    }
}

// The fallback is decided for each player: player 1 has every input set to None and gets X back,
// while player 2 keeps its Q.
TEST_F(KeyBinds, APlayerWithNothingBoundGetsTheDefaults)
{
    std::string file = "[player1]\n";
    for (const char* name : kPsxKbKeyName)
        file += std::string(name) + " = None\n";
    file += "[player2]\ncross = Q\n";
    test_write_file(path, file);
    tlui_psx_binds_init(p());
    EXPECT_EQ(tlui_psx_binds_get(p(), 0, k_cross), 27);
    EXPECT_EQ(tlui_psx_binds_get(p(), 1, k_cross), 20);
}

// Several names may lead to one code, but a code is written under one name: "rshift" gives 229,
// which is written "Right Shift". Mouse buttons are 512 plus the button number, so Mouse3 is 515;
// buttons past 5 and the bare 512 are no key.
TEST_F(KeyBinds, NamesAndCodes)
{
    struct Case {
        const char* name;
        i32 code;
        const char* written;
    };
    const Case cases[] = {
        {"X", 27, "X"},
        {"Right Shift", 229, "Right Shift"},
        {"rshift", 229, "Right Shift"},
        {"Mouse3", 515, "Mouse3"},
        {"mouse5", 517, "Mouse5"},
        {"RMB", 515, "Mouse3"},
        {"Enter", 40, "Return"},
        {"none", 0, "None"},
        {"", 0, "None"},
        {"Comma", 54, "Comma"},
        {"KeypadComma", 133, "KeypadComma"},
        {"mouse6", 0, "None"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_kb_name_to_scancode(c.name), c.code) << c.name;
        EXPECT_EQ(psx_kb_scancode_to_name(c.code), c.written) << c.name;
    }
    EXPECT_EQ(psx_kb_scancode_to_name(512), "None");
    EXPECT_EQ(psx_kb_scancode_to_name(-4), "None");
}

// A comma separates the primary key from the alternate in the file, so the comma keys need
// spelled-out names to survive a write and a read.
TEST_F(KeyBinds, TheCommaKeyRoundTrips)
{
    tlui_psx_binds_init(p());
    tlui_psx_binds_set_slot(p(), 0, k_cross, 0, 54);
    tlui_psx_binds_set_slot(p(), 0, k_cross, 1, 133);
    EXPECT_NE(test_read_file(path).find("cross     = Comma, KeypadComma\n"), std::string::npos);
    // Loads from disk again, so the values below come from the file and not from the tables just
    // set.
    tlui_psx_binds_init(p());
    EXPECT_EQ(tlui_psx_binds_get_slot(p(), 0, k_cross, 0), 54);
    EXPECT_EQ(tlui_psx_binds_get_slot(p(), 0, k_cross, 1), 133);
}

TEST_F(KeyBinds, SlotsMoveAKeyAndRangesAreKept)
{
    tlui_psx_binds_init(p());
    // 27 is already the default primary for cross. A key sits in one slot of an input at a time,
    // so setting it as the alternate clears the primary, and the plain set below moves it back.
    tlui_psx_binds_set_slot(p(), 4, k_cross, 1, 27);
    EXPECT_EQ(tlui_psx_binds_get_slot(p(), 4, k_cross, 0), 0) << "the primary gives the key up";
    EXPECT_EQ(tlui_psx_binds_get_slot(p(), 4, k_cross, 1), 27);
    tlui_psx_binds_set(p(), 4, k_cross, 27);
    EXPECT_EQ(tlui_psx_binds_get_slot(p(), 4, k_cross, 0), 27);
    EXPECT_EQ(tlui_psx_binds_get_slot(p(), 4, k_cross, 1), 0) << "and back";

    // Player 5 and input 24 are each one past the last valid index.
    const std::string before = test_read_file(path);
    tlui_psx_binds_set(p(), 5, k_cross, 4);
    tlui_psx_binds_set_slot(p(), 0, 24, 1, 4);
    tlui_psx_binds_reset(p(), 5);
    EXPECT_EQ(tlui_psx_binds_get(p(), 5, k_cross), 0);
    EXPECT_EQ(tlui_psx_binds_get(p(), 0, 24), 0);
    EXPECT_EQ(test_read_file(path), before) << "out of range writes nothing";

    tlui_psx_binds_reset(p(), 4);
    EXPECT_EQ(tlui_psx_binds_get(p(), 4, k_cross), 27);
    EXPECT_FALSE(tlui_psx_binds_write_failed());
}

TEST_F(KeyBinds, AFailedWriteIsReportedAndTheTablesStay)
{
    const std::string folder = dir.file("gone");
    std::filesystem::create_directory(folder);
    const std::string inside = folder + "/keybinds.ini";
    tlui_psx_binds_init(inside.c_str());
    // The folder goes only after the load, so the set below finds its file's directory missing.
    // The change must still hold in memory, with the failure flagged.
    std::filesystem::remove_all(folder);
    tlui_psx_binds_set(inside.c_str(), 0, k_cross, 20);
    EXPECT_TRUE(tlui_psx_binds_write_failed());
    EXPECT_EQ(tlui_psx_binds_get(inside.c_str(), 0, k_cross), 20);

    // A file that cannot be read is left alone.
    std::filesystem::create_directory(path);
    tlui_psx_binds_init(p());
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(tlui_psx_binds_write_failed());
}

}  // namespace KV_TEST_FILE
