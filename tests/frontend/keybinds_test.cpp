/*
 * Checks the keyboard bindings from keybinds.ini to the pad: the file is loaded, the getters show
 * which codes each row holds, and pad words and stick bytes show what pressed keys do. Players
 * count from 1 and rows from 0, and code 0 means unbound. Pad words are active low, so 0xFFFF is
 * nothing pressed and cross, bit 0x4000, gives 0xBFFF. The bindings, session overrides and
 * suppressed controls are shared by the whole process, which is why the fixture restores the
 * defaults both before and after each test.
 */
#include "frontend/input/keybinds.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "frontend/input/input_state.h"
#include "platform/install_paths.h"
#include "sdl_test_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using Codes = std::array<std::array<u32, PSX_KEYBINDS_ROWS>, PSX_KEYBINDS_PLAYERS>;

// A copy of every player's codes, compared as a whole by the defaulted operator.
struct Bindings {
    Codes primary{};
    Codes alternate{};
    bool operator==(const Bindings&) const = default;
};

// The getters count players from 1 and the arrays from 0: primary[0][4] is player 1's cross and
// alternate[2][14] is player 3's start.
Bindings current_bindings()
{
    Bindings b;
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p)
        for (u32 row = 0; row < PSX_KEYBINDS_ROWS; ++row) {
            b.primary[p][row] = psx_keybinds_get_button(p + 1, row);
            b.alternate[p][row] = psx_keybinds_get_button_alt(p + 1, row);
        }
    return b;
}

class Keybinds : public ::testing::Test {
protected:
    // The keys array has no initialiser, so it must be zeroed here or leftover bytes would count
    // as held keys.
    void SetUp() override
    {
        default_bindings();
        psx_input_state_clear();
        std::memset(keys, 0, sizeof keys);
    }
    // What a test bound is the program's from then on: a later test's missing file would be written from
    // it, and its keys would press other buttons.
    void TearDown() override
    {
        default_bindings();
        psx_input_state_clear();
    }

    // Resetting the players is not enough, since a session override replaces a player's bindings
    // until it is cleared.
    static void default_bindings()
    {
        for (int p = 1; p <= PSX_KEYBINDS_PLAYERS; ++p)
            psx_keybinds_reset_player(p);
        psx_keybinds_clear_session_players();
    }

    // Loads `text` as keybinds.ini and returns what the load printed.
    std::string load(const std::string& text)
    {
        test_write_file(dir.file("keybinds.ini"), text);
        testing::internal::CaptureStdout();
        psx_keybinds_init_file(dir.file("keybinds.ini"));
        return testing::internal::GetCapturedStdout();
    }

    TempDir dir;
    // Indexed by SDL scancode, nonzero meaning held. Mouse codes begin at 513 and lie beyond the
    // end, so mouse buttons are tested through injected events instead.
    u8 keys[512];
};

// SDL scancodes, which follow the USB keyboard usage numbers and so name key positions, not
// characters.
constexpr u32 kUp = 82, kDown = 81, kLeft = 80, kRight = 79, kX = 27, kSpace = 44, kReturn = 40;

TEST_F(Keybinds, AMissingFileIsWrittenWithTheHeaderAndFiveIdenticalPlayerSections)
{
    const std::string path = dir.file("keybinds.ini");
    testing::internal::CaptureStdout();
    psx_keybinds_init_file(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + path + "\n")
        << "a missing file is written, not loaded";

    const std::string text = test_read_file(path);
    ASSERT_EQ(text.rfind("# Kivrel Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n\n[player1]\n"),
              std::string::npos);
    // The arrow keys stand in both the d-pad rows and the left stick rows, so one key drives both
    // by default. Names are padded to ten characters, which the comparison includes.
    const std::string section = "up        = Up\n"
                                "down      = Down\n"
                                "left      = Left\n"
                                "right     = Right\n"
                                "cross     = X\n"
                                "circle    = S\n"
                                "square    = Z\n"
                                "triangle  = A\n"
                                "l1        = Q\n"
                                "r1        = W\n"
                                "l2        = E\n"
                                "r2        = R\n"
                                "l3        = T\n"
                                "r3        = Y\n"
                                "start     = Return\n"
                                "select    = Right Shift\n"
                                "ls_up     = Up\n"
                                "ls_down   = Down\n"
                                "ls_left   = Left\n"
                                "ls_right  = Right\n"
                                "rs_up     = None\n"
                                "rs_down   = None\n"
                                "rs_left   = None\n"
                                "rs_right  = None\n\n";
    for (int p = 1; p <= 5; ++p)
        EXPECT_NE(text.find("[player" + std::to_string(p) + "]\n" + section), std::string::npos) << "player " << p;
    // The text from the fifth header to the end must be as long as one header and one section, so
    // nothing can follow it.
    EXPECT_EQ(text.size() - text.find("[player5]\n"), std::string("[player5]\n").size() + section.size())
        << "the file ends after the fifth section's empty line";
}

TEST_F(Keybinds, TheFileLivesInTheExecutablesFolderWhateverArgumentZeroSays)
{
    // An argument zero without an extension is a program name on this host, not a folder.
    const std::filesystem::path expected = exe_dir_from_argv(nullptr) / "keybinds.ini";
    // This is the real folder of the test program, not the temporary one. Whether the file was
    // there has to be noted before init, which may create it, so that the clean-up removes only a
    // file this test brought about.
    const bool existed = std::filesystem::exists(expected);
    const std::string argv0 = dir.file("Kelvarion");
    testing::internal::CaptureStdout();
    psx_keybinds_init(argv0.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::filesystem::path(psx_keybinds_path()), expected);
    EXPECT_FALSE(std::filesystem::exists(argv0 + "/keybinds.ini"));
    if (!existed)
        std::filesystem::remove(expected);
}

TEST_F(Keybinds, WhatIsReadIsWrittenBackAndReadAgainEqual)
{
    load("[player1]\n"
         "cross = Space, Mouse1\n"
         "circle = Left Ctrl\n"
         "rs_up = I, Mouse5\n"
         "[player3]\n"
         "start = F1, Backspace\n"
         "select = RMB\n");
    const Bindings loaded = current_bindings();
    ASSERT_EQ(loaded.primary[0][4], kSpace);
    ASSERT_EQ(loaded.alternate[0][4], PSX_CONTROL_MOUSE1);
    // 42 is the scancode of Backspace.
    ASSERT_EQ(loaded.alternate[2][14], 42u);

    testing::internal::CaptureStdout();
    // Save takes no path and writes to the file named by the last init.
    ASSERT_TRUE(psx_keybinds_save());
    testing::internal::GetCapturedStdout();
    const std::string written = test_read_file(dir.file("keybinds.ini"));
    EXPECT_NE(written.find("cross     = Space, Mouse1\n"), std::string::npos);
    // RMB was read as an alias and is written under one fixed name, so the text may change over a
    // round trip while the codes do not.
    EXPECT_NE(written.find("select    = Mouse3\n"), std::string::npos);

    // Without this reset the second load could do nothing and the comparison would still hold.
    for (int p = 1; p <= PSX_KEYBINDS_PLAYERS; ++p)
        psx_keybinds_reset_player(p);
    testing::internal::CaptureStdout();
    psx_keybinds_init_file(dir.file("keybinds.ini"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(current_bindings(), loaded);
}

TEST_F(Keybinds, LoadingReadsPlayerSectionsLineByLine)
{
    // A header that names no valid player also ends the section before it. The "cross = Space"
    // lines under [Player3] and [player9] therefore reach nobody, and player 2 keeps the X and
    // Mouse1 from its own section.
    const std::string printed = load("# comment = ignored\n"
                                     "cross = Space\n"  // outside any player section
                                     "[player2]\n"
                                     "  CROSS =  X , Mouse1  \n"
                                     "circle = Definitely Not A Key\n"
                                     "bogus = Q\n"
                                     "no equals sign here\n"
                                     "[Player3]\n"
                                     "cross = Space\n"
                                     "[player9]\n"
                                     "cross = Space\n"
                                     "[player4]\n"
                                     "triangle = lshift\n");
    EXPECT_EQ(printed, "[Keybinds] Loaded " + dir.file("keybinds.ini") + "\n");
    EXPECT_EQ(psx_keybinds_get_button(1, 4), kX) << "a binding outside a player section is ignored";
    EXPECT_EQ(psx_keybinds_get_button(2, 4), kX) << "keys are case-insensitive and values trimmed";
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 4), PSX_CONTROL_MOUSE1);
    EXPECT_EQ(psx_keybinds_get_button(2, 5), 0u) << "an unknown key name unbinds the row";
    // 29 is the scancode of Z, square's default.
    EXPECT_EQ(psx_keybinds_get_button(2, 6), 29u) << "rows the file does not mention keep their codes";
    EXPECT_EQ(psx_keybinds_get_button(3, 4), kX) << "a capital P names no player section";
    EXPECT_EQ(psx_keybinds_get_button(4, 7), 225u) << "an alias names a key";
}

TEST_F(Keybinds, APlayerWithEveryRowUnboundGetsTheDefaultMapBack)
{
    std::string text = "[player1]\n";
    for (u32 row = 0; row < PSX_KEYBINDS_ROWS; ++row)
        text += std::string(psx_keybinds_button_name(row)) + " = None\n";
    text += "[player2]\n";
    // Row 3, right, is the single row that player 2 keeps bound.
    for (u32 row = 0; row < PSX_KEYBINDS_ROWS; ++row)
        text += std::string(psx_keybinds_button_name(row)) + (row == 3 ? " = Space\n" : " = None\n");
    load(text);
    EXPECT_EQ(psx_keybinds_get_button(1, 0), kUp);
    EXPECT_EQ(psx_keybinds_get_button(1, 14), kReturn);
    EXPECT_EQ(psx_keybinds_get_button(2, 0), 0u) << "one bound row is enough to keep a player's map";
    EXPECT_EQ(psx_keybinds_get_button(2, 3), kSpace);
}

// Lookup ignores case, and an empty text, "none" and a misspelling all give 0. Mouse codes are 512
// plus SDL's button number: left is 1 and gives 513, right is 3 and gives 515, the second extra
// button is 5 and gives 517.
TEST_F(Keybinds, KeyNamesAndAliases)
{
    struct Case {
        const char* name;
        u32 code;
    } cases[] = {
        {"", 0},        {"Left Shift", 225}, {"F1", 58},      {"x", kX},    {"enter", 40},        {"ESC", 41},
        {"none", 0},    {"Mouse1", 513},     {"mouse5", 517}, {"LMB", 513}, {"Mouse Right", 515}, {"mouse x2", 517},
        {"rctrl", 228}, {"Spcae", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name_to_scancode(c.name), c.code) << c.name;
}

// Each set call takes the code away from wherever the same player had it. Space goes from
// triangle's alternate to circle's primary and then to cross's primary, leaving the first two at
// 0.
TEST_F(Keybinds, ACodeIsBoundAtMostOncePerPlayer)
{
    psx_keybinds_set_button_alt(1, 7, kSpace);  // triangle's alternate
    psx_keybinds_set_button(1, 5, kSpace);      // circle's primary
    psx_keybinds_set_button(1, 4, kSpace);      // cross's primary
    EXPECT_EQ(psx_keybinds_get_button(1, 4), kSpace);
    EXPECT_EQ(psx_keybinds_get_button(1, 5), 0u) << "Space left circle's primary";
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 7), 0u) << "Space left triangle's alternate";
    EXPECT_EQ(psx_keybinds_get_button(2, 4), kX) << "other players keep their bindings";

    psx_keybinds_set_button_alt(1, 4, kSpace);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), kSpace);
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 0u) << "the alternate takes the code from the row's own primary";

    // Were 0 treated like a code that may be bound once, this call could disturb other unbound
    // slots. It empties cross's primary and leaves the alternate alone.
    psx_keybinds_set_button(1, 4, 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), kSpace) << "code 0 only unbinds its slot";
}

TEST_F(Keybinds, BadPlayersAndRowsAreRejectedByEveryGetterAndSetter)
{
    psx_keybinds_set_button_alt(1, 4, kSpace);
    // 0 and 6 lie just outside the valid players 1 to 5.
    for (int bad : {0, 6, -1}) {
        EXPECT_EQ(psx_keybinds_get_button(bad, 4), 0u);
        EXPECT_EQ(psx_keybinds_get_button_alt(bad, 4), 0u) << "a bad player does not read player 1's row";
        psx_keybinds_set_button(bad, 4, 44);
        psx_keybinds_set_button_alt(bad, 5, 45);
        EXPECT_EQ(psx_keybinds_pad_word(keys, bad), 0xFFFF);
    }
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), kSpace);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 0u) << "a bad player does not write player 1's row";
    // Rows run from 0 to 23, so 24 is the first bad one. The row has to be checked before the code
    // is taken from its old place, otherwise the rejected call would still strip Space from
    // cross's alternate.
    psx_keybinds_set_button(1, 24, kSpace);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), kSpace) << "a bad row changes nothing";
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
}

TEST_F(Keybinds, TheDefaultArrowsPressTheDpadAndPushTheLeftStick)
{
    keys[kUp] = 1;
    // Up is bit 0x0010, and clearing it in 0xFFFF gives 0xFFEF.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFEF);
    // The order is left X, left Y, right X, right Y. 128 is the centre, 0 is full left or up, and
    // 255 is full right or down.
    u8 sticks[4] = {128, 128, 128, 128};
    psx_keybinds_sticks(keys, 1, sticks);
    EXPECT_EQ(sticks[0], 128);
    EXPECT_EQ(sticks[1], 0);
    EXPECT_TRUE(psx_keybinds_dpad_active(keys, 1));
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFF);

    keys[kLeft] = keys[kRight] = keys[kDown] = 1;
    // The array still holds the 0 for up from the first call, so this also shows that a held
    // direction overwrites an earlier value.
    psx_keybinds_sticks(keys, 1, sticks);
    EXPECT_EQ(sticks[0], 255) << "with left and right both held, right wins";
    EXPECT_EQ(sticks[1], 255) << "with up and down both held, down wins";
    EXPECT_EQ(sticks[2], 128);
}

// A control is suppressed while its key is held, reads as released for that player, and comes back
// once a state with the key up has been seen. Pressing it again then works as usual.
TEST_F(Keybinds, ASuppressedControlPressesNothingUntilSeenReleased)
{
    keys[kX] = 1;
    psx_keybinds_suppress_control(1, kX);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    EXPECT_TRUE(psx_keybinds_control_suppressed(1, kX));
    EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xBFFF) << "suppression is per player";

    u8 host[512];
    // Copies the key state without the suppressed keys. A null state gives an array with the key
    // up.
    psx_keybinds_host_keys(keys, host);
    EXPECT_EQ(host[kX], 0) << "the hotkeys do not see a key taken from player 1";

    keys[kX] = 0;
    // This call matters beyond its result: it is given the state with X released, and after it the
    // suppression is gone. Without it the next press would follow with no release ever shown.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    EXPECT_FALSE(psx_keybinds_control_suppressed(1, kX));
    keys[kX] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xBFFF);
    psx_keybinds_host_keys(keys, host);
    EXPECT_EQ(host[kX], 1);
    psx_keybinds_host_keys(nullptr, host);
    EXPECT_EQ(host[kX], 0);
}

TEST_F(Keybinds, ASessionOverrideReplacesThePlayersBindings)
{
    u32 codes[PSX_KEYBINDS_ROWS] = {};
    // The other rows stay 0, and since an override replaces the whole map, X no longer presses
    // cross.
    codes[4] = kSpace;
    ASSERT_EQ(psx_keybinds_set_session_player(1, codes), 1);
    // A bad player or a null table returns 0 and leaves the override set above in force, as the
    // pad words below confirm.
    EXPECT_EQ(psx_keybinds_set_session_player(6, codes), 0);
    EXPECT_EQ(psx_keybinds_set_session_player(1, nullptr), 0);
    keys[kX] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    keys[kSpace] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xBFFF);
    psx_keybinds_clear_session_players();
    // Space is let go so that X, still held, must press cross through the restored bindings.
    keys[kSpace] = 0;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xBFFF);
}

TEST_F(Keybinds, InjectedKeyAndMouseEventsPressTheirRows)
{
    ASSERT_TRUE(sdl_test_start());
    load("[player1]\ncross = X, Mouse1\n");
    // Fetched once and read again after each drain, so the pointer has to show the current state
    // and not a snapshot.
    const u8* state = psx_input_keyboard_state();

    sdl_test_key(SDL_SCANCODE_X, true);
    sdl_test_drain();
    EXPECT_EQ(psx_keybinds_pad_word(state, 1), 0xBFFF);
    // Each press is matched by a release, because the key state is shared and a held X would also
    // keep cross pressed during the mouse check.
    sdl_test_key(SDL_SCANCODE_X, false);
    sdl_test_drain();
    EXPECT_EQ(psx_keybinds_pad_word(state, 1), 0xFFFF);

    sdl_test_mouse_button(SDL_BUTTON_LEFT, true);
    sdl_test_drain();
    EXPECT_EQ(psx_keybinds_pad_word(state, 1), 0xBFFF) << "the left mouse button is cross's alternate";
    sdl_test_mouse_button(SDL_BUTTON_LEFT, false);
    sdl_test_drain();
    EXPECT_EQ(psx_keybinds_pad_word(state, 1), 0xFFFF);
}

TEST_F(Keybinds, InjectedKeysDriveEachPlayersOwnMap)
{
    ASSERT_TRUE(sdl_test_start());
    load("[player1]\ncross = X\nrs_up = I\n"
         "[player2]\ncross = Space\nls_left = J\nrs_down = K\n");
    const u8* state = psx_input_keyboard_state();
    sdl_test_key(SDL_SCANCODE_SPACE, true);
    sdl_test_key(SDL_SCANCODE_J, true);
    sdl_test_key(SDL_SCANCODE_K, true);
    sdl_test_drain();
    EXPECT_EQ(psx_keybinds_pad_word(state, 2), 0xBFFF);
    EXPECT_EQ(psx_keybinds_pad_word(state, 1), 0xFFFF) << "player 1's cross is X";
    u8 p2[4] = {128, 128, 128, 128}, p1[4] = {128, 128, 128, 128};
    psx_keybinds_sticks(state, 2, p2);
    psx_keybinds_sticks(state, 1, p1);
    // J pushes player 2's left stick fully left, giving 0 in the first byte, and K pulls the right
    // stick fully down, giving 255 in the last. Player 1 binds neither key and stays centred.
    EXPECT_EQ((std::vector<int>{p2[0], p2[1], p2[2], p2[3]}), (std::vector<int>{0, 128, 128, 255}));
    EXPECT_EQ((std::vector<int>{p1[0], p1[1], p1[2], p1[3]}), (std::vector<int>{128, 128, 128, 128}));
    for (SDL_Scancode key : {SDL_SCANCODE_SPACE, SDL_SCANCODE_J, SDL_SCANCODE_K})
        sdl_test_key(key, false);
    sdl_test_drain();
    EXPECT_EQ(psx_keybinds_pad_word(state, 2), 0xFFFF);
}

}  // namespace KV_TEST_FILE
