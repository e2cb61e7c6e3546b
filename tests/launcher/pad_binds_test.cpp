// The gamepad binding files: what a new file holds, how values read and write back, the direction repair,
// the rewrite that keeps other writers' sections, the pad slots and their names.
#include "launcher/pad_binds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Reads back what the launcher shows for one input. A null GUID asks for the base map in
// [mapping]; a pad's GUID asks for that pad's own map, which falls back to the base map where it
// has no entry.
std::string label(const PadBindSpec* spec, const std::string& path, const char* guid, i32 input)
{
    char out[32];
    tlui_pad_binds_label(spec, path.c_str(), guid, input, out, sizeof out);
    return out;
}

struct PadBinds : testing::Test {
    TempDir dir;
    std::string path = dir.file("input.ini");
    // The stores outlive a test, so they are released on both sides: before, so that nothing
    // loaded earlier answers for this test's path, and after, so that the next test finds all four
    // stores free.
    void SetUp() override { tlui_pad_binds_release_all(); }
    void TearDown() override { tlui_pad_binds_release_all(); }
};

TEST_F(PadBinds, AMissingFileBecomesTheSeedAndTheBaseMap)
{
    tlui_psx_pad_binds_init(path.c_str());
    const std::string text = test_read_file(path);
    // rfind with position 0 can match at the start alone, so this is a starts-with check.
    EXPECT_EQ(text.rfind("; Kivrel input mapping. PSX buttons are active when any listed\n", 0), 0u);
    EXPECT_NE(text.find("[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n"), std::string::npos);
    // Keys are padded to 9 columns and followed by " = ", so "up" gets 7 spaces of padding and one
    // more before the sign. The other console's seed below uses 11 columns.
    EXPECT_NE(text.find("[mapping]\nup        = dpup\ndown      = dpdown\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right  = rightx+\n\n"), std::string::npos);
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
    size_t rows = 0, at = text.find("[mapping]\n");
    // Counts the lines after the header up to the blank one, moving p past one newline at a time.
    // The blank line has to be there: npos + 1 wraps to 0 and would start over at the top of the
    // text.
    for (size_t p = text.find('\n', at) + 1; p < text.size() && text[p] != '\n'; p = text.find('\n', p) + 1)
        ++rows;
    EXPECT_EQ(rows, 24u);

    const std::string n64 = dir.file("n64.ini");
    tlui_pad_binds_init(&kN64PadSpec, n64.c_str());
    const std::string n64_text = test_read_file(n64);
    EXPECT_EQ(n64_text.find("[controller]"), std::string::npos) << "only the console's seed has the section";
    EXPECT_NE(n64_text.find("[mapping]\na           = a\n"), std::string::npos)
        << "width 11 when the binding record gives none";
}

TEST_F(PadBinds, ValuesReadAndWriteBack)
{
    // The ls_up line marks the current layout. Without it init would rewrite the file and the byte
    // comparison below could not hold.
    const std::string file = "[mapping]\ncross = A, X\nselect = disabled\nstart = NONE\nls_up = lefty-\n";
    test_write_file(path, file);
    tlui_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(test_read_file(path), file) << "a current file is not rewritten on load";
    // Input 6 is cross. The upper-case A of the file also comes back in lower case.
    EXPECT_EQ(label(&kPsxPadSpec, path, nullptr, 6), "a") << "only the first source of a list";
    EXPECT_EQ(label(&kPsxPadSpec, path, nullptr, 15), "back") << "an empty entry shows the default";
    // The map has 24 inputs, 0 to 23, so 24 is the first index past its end.
    EXPECT_EQ(label(&kPsxPadSpec, path, nullptr, 24), "(unbound)");
    // Kind 1 is a button and code 3 is SDL's Y, bound here to input 4, triangle, for pad 03aa. A
    // write puts out the base map as well, which shows how the loaded entries are spelled when
    // saved.
    tlui_psx_pad_binds_set(path.c_str(), "03aa", 4, 1, 3, 0);  // any write
    const std::string text = test_read_file(path);
    EXPECT_NE(text.find("[mapping]\n"), std::string::npos);
    EXPECT_NE(text.find("cross     = a\n"), std::string::npos);
    // "disabled" and "NONE" both load as an empty entry, and an empty entry is saved as "none".
    EXPECT_NE(text.find("select    = none\n"), std::string::npos);
    EXPECT_NE(text.find("start     = none\n"), std::string::npos);
    EXPECT_NE(text.find("triangle  = y\n"), std::string::npos) << "the slot's own map is written in its section";
}

TEST_F(PadBinds, DirectionRepair)
{
    struct Case {
        const char* name;
        std::string file;
        bool rewritten;
        std::string up, down;
    };
    // In the first case down has no entry and stands at its default dpdown, so up = dpdown would
    // leave two inputs on one source; up goes back to dpup. The swap still gives each direction a
    // source of its own, and "a" is no direction, so those two files stay byte for byte.
    const std::vector<Case> cases = {
        {"up duplicating down's default is repaired", "[mapping]\nup = dpdown\nls_up = lefty-\n", true, "dpup",
         "dpdown"},
        {"a swap stays", "[mapping]\nup = dpdown\ndown = dpup\nls_up = lefty-\n", false, "dpdown", "dpup"},
        {"a foreign source stays", "[mapping]\nup = a\nls_up = lefty-\n", false, "a", "dpdown"},
    };
    for (const Case& c : cases) {
        // Without the release, the store loaded for the preceding case could still answer for this
        // path.
        tlui_pad_binds_release_all();
        test_write_file(path, c.file);
        tlui_psx_pad_binds_init(path.c_str());
        EXPECT_EQ(test_read_file(path) != c.file, c.rewritten) << c.name;
        EXPECT_EQ(label(&kPsxPadSpec, path, nullptr, 0), c.up) << c.name;
        EXPECT_EQ(label(&kPsxPadSpec, path, nullptr, 1), c.down) << c.name;
    }
    // The other console's direction inputs are its d-pad, 4..7.
    tlui_pad_binds_release_all();
    const std::string n64 = dir.file("n64.ini");
    // dpad_up is input 4 and doubles the default of dpad_down, so it is repaired. Input 0 is the a
    // button here but up on the PSX; a repair working with the PSX indices would look at the wrong
    // entries.
    test_write_file(n64, "[mapping]\na = dpright\ndpad_up = dpdown\n");
    tlui_pad_binds_init(&kN64PadSpec, n64.c_str());
    EXPECT_EQ(label(&kN64PadSpec, n64, nullptr, 0), "dpright") << "input 0 is no direction there";
    EXPECT_EQ(label(&kN64PadSpec, n64, nullptr, 4), "dpup");
}

TEST_F(PadBinds, AnOldLayoutIsRewrittenWithItsOwnSectionInPlace)
{
    // There is no ls_up line, so this counts as the old layout. [mapping] sits between two foreign
    // sections to show where each part ends up.
    test_write_file(path, "; mine\n[controller]\nenabled = false\n\n[mapping]\ncross = b\n[extra]\nkeep = 1\n");
    tlui_psx_pad_binds_init(path.c_str());
    const std::string text = test_read_file(path);
    // The comment, [controller] and [extra] keep their text and order, the blank line before the
    // old section goes, and [mapping] is written anew after them.
    EXPECT_EQ(text.rfind("; mine\n[controller]\nenabled = false\n[extra]\nkeep = 1\n[mapping]\n", 0), 0u) << text;
    EXPECT_NE(text.find("cross     = b\n"), std::string::npos);
    // The missing marker is filled in from the default, so the next load finds a current layout.
    EXPECT_NE(text.find("ls_up     = lefty-\n"), std::string::npos);
    EXPECT_EQ(label(&kPsxPadSpec, path, nullptr, 6), "b");

    // The other profiles have no such marker and are not rewritten for it.
    const std::string snes = dir.file("snes.ini");
    test_write_file(snes, "[mapping]\na = x\n");
    tlui_pad_binds_init(&kSnesPadSpec, snes.c_str());
    EXPECT_EQ(test_read_file(snes), "[mapping]\na = x\n");
}

TEST_F(PadBinds, SettingButtonsAndAxes)
{
    struct Case {
        i32 kind, code, direction;
        const char* label;
    };
    // Kind 1 is a button, kind 2 an axis whose direction gives the sign, and kind 0 binds nothing.
    // Button 20 is the last one SDL2 has. An axis number out of range still makes an entry,
    // "axis-", while a button out of range or a negative code leaves the entry empty.
    const std::vector<Case> cases = {
        {2, 0, -1, "leftx-"}, {2, 5, 1, "righttrigger+"},
        {1, 0, 0, "a"},       {1, 20, 0, "touchpad"},
        {1, 21, 0, "y"},  // SDL2 has no button 21: the entry is empty and the base map shows
        {2, 40, -1, "axis-"}, {0, 3, 0, "y"},
        {1, -1, 0, "y"},
    };
    for (const Case& c : cases) {
        // The rows all write the same input of the same pad, so each replaces the one before. That
        // gives the "y" rows their meaning: after touchpad, button 21 must clear the entry and not
        // leave the old token standing.
        tlui_psx_pad_binds_set(path.c_str(), "03bb", 4, c.kind, c.code, c.direction);
        EXPECT_EQ(label(&kPsxPadSpec, path, "03bb", 4), c.label) << c.kind << " " << c.code;
    }
    tlui_psx_pad_binds_set(path.c_str(), "", 4, 1, 0, 0);
    EXPECT_EQ(tlui_psx_pad_binds_known_count(path.c_str()), 1) << "an empty GUID claims nothing";
}

TEST_F(PadBinds, PadSlotsNamesAndDeadzones)
{
    const char* g = "030000005e040000e002000000007801";
    tlui_psx_pad_binds_remember(path.c_str(), g, "Gamepad", -1);
    char guid[40], name[64];
    ASSERT_EQ(tlui_psx_pad_binds_known_at(path.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, g);
    // The generic name "Gamepad" gives way to one made from the GUID's last eight characters. The
    // literal is split because a hex escape takes in every hex digit that follows, so the zeros
    // would otherwise join \xA6.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6"
                       "00007801");
    EXPECT_EQ(tlui_psx_pad_binds_deadzone(path.c_str(), g), 10);
    EXPECT_EQ(tlui_psx_pad_binds_deadzone(path.c_str(), "unknown"), 10);

    tlui_psx_pad_binds_rename(path.c_str(), g, "My Stick");
    // 140 is above the range and is stored as 100. The name from SDL arrives after the rename and
    // must not replace it.
    tlui_psx_pad_binds_remember(path.c_str(), g, "SDL Name", 140);
    tlui_psx_pad_binds_name(path.c_str(), g, name, sizeof name);
    EXPECT_STREQ(name, "My Stick") << "a name the user gave wins";
    EXPECT_EQ(tlui_psx_pad_binds_name_is_custom(path.c_str(), g), 1);
    EXPECT_EQ(tlui_psx_pad_binds_deadzone(path.c_str(), g), 100);

    // What was written reads back from a fresh load.
    tlui_pad_binds_release_all();
    tlui_psx_pad_binds_init(path.c_str());
    tlui_psx_pad_binds_name(path.c_str(), g, name, sizeof name);
    EXPECT_STREQ(name, "My Stick");
    EXPECT_EQ(tlui_psx_pad_binds_deadzone(path.c_str(), g), 100);
    // The custom mark has to be in the file too, or a later remember could not tell the user's
    // name from SDL's.
    EXPECT_EQ(tlui_psx_pad_binds_name_is_custom(path.c_str(), g), 1);

    tlui_psx_pad_binds_save_profile(path.c_str(), g, "", 0, -5);
    EXPECT_EQ(tlui_psx_pad_binds_deadzone(path.c_str(), g), 10) << "a negative deadzone saves the default";
    tlui_psx_pad_binds_delete(path.c_str(), g);
    EXPECT_EQ(tlui_psx_pad_binds_known_count(path.c_str()), 0);
    EXPECT_EQ(test_read_file(path).find(g), std::string::npos);

    // The default deadzone belongs to the binding record: 15 for the N64 profile, 10 for the other
    // two.
    EXPECT_EQ(tlui_pad_binds_deadzone(&kN64PadSpec, dir.file("n64.ini").c_str(), g), 15);
    EXPECT_EQ(tlui_pad_binds_deadzone(&kSnesPadSpec, dir.file("snes.ini").c_str(), g), 10);
}

TEST_F(PadBinds, SixteenPadsFourStores)
{
    // The GUIDs run from guid0 to guid16, one more than the 16 slots.
    for (int i = 0; i < 17; ++i)
        tlui_psx_pad_binds_remember(path.c_str(), ("guid" + std::to_string(i)).c_str(), "Pad", -1);
    EXPECT_EQ(tlui_psx_pad_binds_known_count(path.c_str()), 16);
    EXPECT_EQ(test_read_file(path).find("guid16"), std::string::npos) << "the 17th pad is not stored";
    EXPECT_EQ(label(&kPsxPadSpec, path, "guid16", 6), "a") << "it shows the base map";

    // Two records with equal contents at different addresses count as different ones. The PSX
    // store is taken by the calls above; N64, SNES and extra[0] fill the other three, which makes
    // extra[1] the fifth.
    const PadBindSpec extra[2] = {kSnesPadSpec, kSnesPadSpec};
    tlui_pad_binds_init(&kN64PadSpec, dir.file("a.ini").c_str());
    tlui_pad_binds_init(&kSnesPadSpec, dir.file("b.ini").c_str());
    tlui_pad_binds_init(&extra[0], dir.file("c.ini").c_str());
    testing::internal::CaptureStderr();
    tlui_pad_binds_init(&extra[1], dir.file("d.ini").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pad_binds] no free store for spec"), std::string::npos);
    // init writes a seed where no file exists, so a missing d.ini shows that it stopped before
    // touching the disk. c.ini is the counterpart that did get a store.
    EXPECT_FALSE(std::filesystem::exists(dir.file("d.ini"))) << "the fifth binding record does nothing";
    EXPECT_TRUE(std::filesystem::exists(dir.file("c.ini")));
}

TEST_F(PadBinds, CrLfFilesDoNotGrowAndLongLinesAreSkippedWhole)
{
    test_write_file(path, "; note\r\n[other]\r\nx = 1\r\n[mapping]\r\ncross = b\r\nls_up = lefty-\r\n");
    tlui_psx_pad_binds_init(path.c_str());
    // Button 11 is the d-pad's up, bound to input 0. The same binding is then written twice more:
    // line ends left over in the kept sections would add up from write to write, so the bytes must
    // not change.
    tlui_psx_pad_binds_set(path.c_str(), "g1", 0, 1, 11, 0);
    const std::string once = test_read_file(path);
    tlui_psx_pad_binds_set(path.c_str(), "g1", 0, 1, 11, 0);
    tlui_psx_pad_binds_set(path.c_str(), "g1", 0, 1, 11, 0);
    EXPECT_EQ(test_read_file(path), once);
    EXPECT_EQ(once.find('\r'), std::string::npos);
    EXPECT_EQ(once.rfind("; note\n[other]\nx = 1\n", 0), 0u);

    tlui_pad_binds_release_all();
    // The cross line is too long and is dropped, so its default stays. The square line carries
    // "cross = y" at its far end, which could pass for an entry if the line were read in pieces.
    // circle, between the two, shows that reading resumes at the next newline.
    test_write_file(path, "[mapping]\nls_up = lefty-\ncross = " + std::string(300, ' ') + "\ncircle = x\n" +
                              "square = " + std::string(260, 'z') + "cross = y\n");
    tlui_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(label(&kPsxPadSpec, path, nullptr, 6), "a") << "a long line's tail is no line of its own";
    EXPECT_EQ(label(&kPsxPadSpec, path, nullptr, 5), "x");
}

TEST_F(PadBinds, TheOtherProfilesFamilies)
{
    const std::string snes = dir.file("snes.ini"), n64 = dir.file("n64.ini");
    // Nothing was remembered before this: a set for a new GUID claims a slot by itself, and the
    // count of 1 at the end relies on it.
    tlui_snes_pad_binds_set(snes.c_str(), "0300dd", 6, 1, 3, 0);
    char out[32];
    tlui_snes_pad_binds_label(snes.c_str(), "0300dd", 6, out, sizeof out);
    EXPECT_STREQ(out, "y");
    tlui_snes_pad_binds_label(snes.c_str(), "", 6, out, sizeof out);
    EXPECT_STREQ(out, "b") << "the console's a is the pad's b by default";
    EXPECT_EQ(test_read_file(snes).find("[controller]"), std::string::npos);
    tlui_n64_pad_binds_remember(n64.c_str(), "0300dd", "N64 Pad", -1);
    tlui_n64_pad_binds_source(n64.c_str(), "0300dd", 2, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger+");
    EXPECT_EQ(tlui_n64_pad_binds_deadzone(n64.c_str(), "0300dd"), 15);
    EXPECT_EQ(tlui_snes_pad_binds_known_count(snes.c_str()), 1);
    EXPECT_EQ(tlui_psx_pad_binds_known_count(path.c_str()), 0) << "each profile keeps its own pads";
}

TEST(PadBindsSnesTables, LegacyTokensAndUiRows)
{
    struct Case {
        const char *name, *source;
    };
    // Letter case is ignored. A name the table does not hold, an empty or null one and one that is
    // far too long all give null.
    const Case cases[] = {{"LB", "leftshoulder"},
                          {"dPadUp", "dpup"},
                          {"r3", "rightstick"},
                          {"select", nullptr},
                          {"", nullptr},
                          {nullptr, nullptr},
                          {"aaaaaaaaaaaaaaaaaaaaaaaa", nullptr}};
    for (const Case& c : cases) {
        const char* got = tlui_snes_pad_binds_legacy_token(c.name);
        EXPECT_STREQ(got ? got : "(none)", c.source ? c.source : "(none)") << (c.name ? c.name : "(null)");
    }
    // The list is indexed by UI row and holds the input: rows 4 to 9 are inputs 6 to 11, then rows
    // 10 and 11 go back to 5 and 4. Each input appears once.
    const i32 rows[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    for (i32 row = 0; row < 12; ++row)
        EXPECT_EQ(tlui_snes_pad_binds_index_from_ui(row), rows[row]) << row;
    EXPECT_EQ(tlui_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_EQ(tlui_snes_pad_binds_index_from_ui(-1), -1);
}

TEST(PadBindsPaths, SiblingPath)
{
    struct Case {
        const char *path, *file, *out;
    };
    // The directory ends at the last separator of either kind, which in the mixed path is the
    // slash. With no separator or a null path the bare file name remains, and an empty file name
    // gives an empty result rather than the directory.
    const Case cases[] = {
        {"/a/b/keybinds.ini", "input.ini", "/a/b/input.ini"},
        {"C:\\g\\keybinds.ini", "input.ini", "C:\\g\\input.ini"},
        {"a\\b/c.ini", "input.ini", "a\\b/input.ini"},
        {"keybinds.ini", "input.ini", "input.ini"},
        {nullptr, "input.ini", "input.ini"},
        {"/a/b.ini", "", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        tlui_pad_binds_sibling_path(c.path, c.file, out, sizeof out);
        EXPECT_STREQ(out, c.out) << (c.path ? c.path : "(null)");
    }
    // Five bytes hold four characters and the terminator, so the path is cut to fit.
    char small[5];
    tlui_n64_pad_binds_path("/x/input.cfg", small, sizeof small);
    EXPECT_STREQ(small, "/x/i");
}

}  // namespace KV_TEST_FILE
