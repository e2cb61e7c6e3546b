/*
 * Checks two kinds of host shortcut: the key map read from config.ini, and gamepad chords given as
 * numeric codes. The key map tests write ini text to a temporary folder, load it into the
 * process-wide map and inspect bindings, labels, matches and the file that saving gives back; a
 * load replaces the whole map, so each of them starts with one. The gamepad tests press a virtual
 * pad and ask which chords are down, which buttons the host claims and what the game still sees.
 * Their fixture saves and restores the shared settings.
 */
#include "frontend/input/hotkeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/input/host_actions.h"
#include "frontend/input/input_settings.h"
#include "input_fixture.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// SDL key codes. A key without a character has bit 30 set plus its scancode: F8 is 0x40000000 +
// 65.
constexpr i32 kReturn = 0x0D, kF8 = 0x40000041;

// Copies the action's first count bindings, so the result does not change with a later load. The
// index is not checked and must be below HOST_KEY_ACTIONS.
std::vector<HostKeyBinding> bindings(u32 action)
{
    const HostKeyAction& a = host_keymap_actions()[action];
    return std::vector<HostKeyBinding>(a.bindings, a.bindings + a.count);
}

// A snapshot of the whole key map, compared by value. The cleared flags are kept next to the
// bindings, so two maps with equal bindings still differ if a flag does.
struct Keymap {
    std::vector<std::vector<HostKeyBinding>> actions;
    std::vector<int> cleared;
    bool operator==(const Keymap&) const = default;
};

Keymap current_keymap()
{
    Keymap k;
    for (u32 a = 0; a < HOST_KEY_ACTIONS; ++a) {
        k.actions.push_back(bindings(a));
        k.cleared.push_back(host_keymap_actions()[a].cleared);
    }
    return k;
}

class Hotkeys : public ::testing::Test {
protected:
    // Loads `text` as config.ini; returns what went to standard error.
    std::string load(const std::string& text)
    {
        test_write_file(path(), text);
        testing::internal::CaptureStderr();
        host_keymap_load(path().c_str());
        return testing::internal::GetCapturedStderr();
    }
    std::string path() const { return dir.file("config.ini"); }
    std::string label(u32 action)
    {
        char buf[32];
        return host_keymap_label(action, buf, sizeof buf);
    }

    TempDir dir;
};

TEST_F(Hotkeys, WithoutAFileEveryActionHasItsDefaults)
{
    host_keymap_load(nullptr);
    const Keymap defaults = current_keymap();
    // A binding is key code, scancode and modifier mask. The mask covers both sides of a modifier:
    // Alt is 0x100 + 0x200 = 0x300, Ctrl is 0x40 + 0x80 = 0xC0.
    EXPECT_EQ(bindings(HOST_KEY_FULLSCREEN), (std::vector<HostKeyBinding>{{kReturn, 40, 0x300}, {'f', 9, 0xC0}}));
    EXPECT_EQ(bindings(HOST_KEY_TURBO), (std::vector<HostKeyBinding>{{9, 43, 0}}));
    EXPECT_EQ(bindings(HOST_KEY_VOLUME_UP), (std::vector<HostKeyBinding>{{0x40000057, 87, 0}}));
    EXPECT_EQ(bindings(HOST_KEY_OPEN_LAUNCHER), (std::vector<HostKeyBinding>{{'l', 15, 0xC0}, {0x40000043, 67, 0}}));
    host_keymap_load(dir.file("missing.ini").c_str());
    EXPECT_EQ(current_keymap(), defaults);
    load("[Video]\nFullscreen = F2\n");
    EXPECT_EQ(current_keymap(), defaults) << "only the [KeyMap] section is read";
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "Alt+RETURN");
    EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "F7");
    EXPECT_EQ(label(11), "");
}

TEST_F(Hotkeys, TheKeyMapSectionReplacesActionsAndSkipsUnknownKeysWithAMessage)
{
    // Section, action and modifier names are matched without regard to case. A line starting with
    // ; or # is a comment, but a ; after the equals sign is a key.
    const std::string err = load("; comment\n"
                                 "[keymap]\n"
                                 "  fullscreen = ctrl+SHIFT+Return, Blorp\n"
                                 "Rewind = None\n"
                                 "Turbo = A, B, C, D, E\n"
                                 "NoSuchAction = F1\n"
                                 "Scanlines = (unbound), Shift+\n"
                                 "VolumeUp = ;\n"
                                 "# Rewind = F2\n");
    // The whole error text is compared, so the unknown action, "(unbound)" and the bare "Shift+"
    // must pass without a message.
    EXPECT_EQ(err, "host_keymap: unknown key 'Blorp'\n") << "the malformed piece is reported and skipped";
    EXPECT_EQ(bindings(HOST_KEY_FULLSCREEN), (std::vector<HostKeyBinding>{{kReturn, 40, 0x00C3}}))
        << "the rest of the line still applies";
    EXPECT_TRUE(bindings(HOST_KEY_REWIND).empty());
    EXPECT_EQ(label(HOST_KEY_REWIND), "") << "a cleared action has no hint";
    // Five keys are listed; A to D are kept in order and E is dropped. Letters are stored as
    // lower-case key codes.
    EXPECT_EQ(bindings(HOST_KEY_TURBO).size(), 4u) << "at most four bindings";
    EXPECT_EQ(bindings(HOST_KEY_TURBO)[3].key, 'd');
    EXPECT_TRUE(bindings(HOST_KEY_SCANLINES).empty()) << "nothing left: cleared, no defaults";
    EXPECT_EQ(bindings(HOST_KEY_VOLUME_UP), (std::vector<HostKeyBinding>{{';', 51, 0}}));
    EXPECT_EQ(label(HOST_KEY_VOLUME_UP), "SEMI");
    EXPECT_EQ(bindings(HOST_KEY_SAVE_STATE_MENU), (std::vector<HostKeyBinding>{{0x40000040, 64, 0}}))
        << "actions the file does not set keep their defaults";
}

TEST_F(Hotkeys, ModifierGroupsMatchExactly)
{
    load("[KeyMap]\nFullscreen = Ctrl+Shift+Return\n");
    // Each modifier the binding names needs one of its sides held, and one it does not name must
    // be up. 0x41 is left Ctrl 0x40 with left Shift 0x01; 0x82 is the right-hand pair.
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_FULLSCREEN, kReturn, 40, 0x0041)) << "left Ctrl, left Shift";
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_FULLSCREEN, kReturn, 40, 0x0082 | 0x1000)) << "Num Lock plays no part";
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_FULLSCREEN, kReturn, 40, 0x0041 | 0x0100)) << "Alt held";
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_FULLSCREEN, kReturn, 40, 0x0040)) << "Shift missing";

    host_keymap_load(nullptr);
    EXPECT_TRUE(host_keymap_match(HOST_KEY_FULLSCREEN, 'f', 0x0080));
    EXPECT_FALSE(host_keymap_match(HOST_KEY_FULLSCREEN, 'f', 0x00C1)) << "Ctrl+F does not fire for Ctrl+Shift+F";
    EXPECT_FALSE(host_keymap_match(HOST_KEY_DISPLAY_PERF, 'f', 0x0040)) << "F does not fire for Ctrl+F";
    // Either code is enough: 'q' is not F8's key code, but 65 is its scancode.
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_REWIND, 'q', 65, 0)) << "a remapped layout keeps the physical key";
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_REWIND, 'q', 0, 0)) << "without a scancode only the key code counts";
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_REWIND, kF8, 0, 0));
    EXPECT_FALSE(host_keymap_match_event(11, kF8, 65, 0));

    u8 keys[512] = {};
    keys[43] = 1;  // Tab
    EXPECT_TRUE(host_keymap_down(HOST_KEY_TURBO, keys, 0));
    // Left Alt is held and Tab is bound without modifiers, so Alt+Tab does not start fast forward.
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys, 0x0100));
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, nullptr, 0));
}

TEST_F(Hotkeys, TheKeyMapIsWrittenBackAndReadAgainEqualWithTheRestOfTheFileKept)
{
    // The file mixes lines that saving rewrites with lines it must keep. In "Keypad +, =" the + is
    // part of a key's name and the = is itself a key, so neither may be taken for a separator.
    load("[Video]\n"
         "Scale = 3\n"
         "\n"
         "[KeyMap]\n"
         "# my bindings\n"
         "Fullscreen = Ctrl+Shift+Return, F11\n"
         "Rewind = None\n"
         "VolumeUp = Keypad +, =\n"
         "Custom = keep me\n"
         "\n"
         "[Audio]\n"
         "Volume = 80\n");
    const Keymap loaded = current_keymap();
    ASSERT_TRUE(host_keymap_save(path().c_str()));
    const std::string written = test_read_file(path());
    // A search with rfind from position 0 can match only there, so 0 means the file starts with
    // this text.
    EXPECT_EQ(written.rfind("[Video]\nScale = 3\n\n[KeyMap]\n", 0), 0u) << written;
    EXPECT_NE(written.find("Fullscreen = Ctrl+Shift+Return, F11\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Rewind = None\n"), std::string::npos);
    EXPECT_NE(written.find("# my bindings\n"), std::string::npos);
    EXPECT_NE(written.find("Custom = keep me\n"), std::string::npos);
    EXPECT_NE(written.find("\n[Audio]\nVolume = 80\n"), std::string::npos);
    // The first and last places agree only if the action stands once, so the old line was replaced
    // and no second one added.
    EXPECT_EQ(written.find("VolumeUp = Keypad +, =\n"), written.rfind("VolumeUp")) << "written once";

    // Back to the defaults first; otherwise the bindings still in memory could make the comparison
    // pass without the file being read.
    host_keymap_load(nullptr);
    host_keymap_load(path().c_str());
    EXPECT_EQ(current_keymap(), loaded);

    const std::string fresh = dir.file("fresh.ini");
    ASSERT_TRUE(host_keymap_save(fresh.c_str()));
    EXPECT_EQ(test_read_file(fresh).rfind("[KeyMap]\nFullscreen = ", 0), 0u);
    EXPECT_FALSE(host_keymap_save(dir.file("no/such/dir/config.ini").c_str()));
}

TEST_F(Hotkeys, LabelsNamePunctuationAndModifiers)
{
    // Labels put modifiers in a fixed order, Ctrl, Alt, Shift, whatever order the file used.
    load("[KeyMap]\nRewind = Shift+Alt+Ctrl+/\nTurbo = -\nScanlines = Keypad +\nCaptureMark = Ctrl+Backspace\n");
    EXPECT_EQ(label(HOST_KEY_REWIND), "Ctrl+Alt+Shift+SLASH");
    EXPECT_EQ(label(HOST_KEY_TURBO), "MINUS");
    EXPECT_EQ(label(HOST_KEY_SCANLINES), "KEYPAD +");
    EXPECT_EQ(label(HOST_KEY_CAPTURE_MARK), "Ctrl+BACKSPACE");
    // Five bytes hold "Ctrl" and its terminator, so the label is cut there. Without a buffer the
    // result is an empty string, not null, whatever the size says.
    char small[5];
    EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, small, sizeof small), "Ctrl");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, nullptr, 4), "");
}

TEST(HostPathOfConfig, BesideTheExecutableOrInTheCurrentFolder)
{
    const std::filesystem::path path = host_keymap_config_path(nullptr);
    EXPECT_TRUE(path.empty() || path.filename() == "config.ini");
}

class PadShortcuts : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        g_direct_shortcut_allowed = 0;
        g_p1_claim_latched = g_p1_claimed_buttons = 0;
        saved = input_settings();
        // A code above 1000 is 1000 plus a mask of SDL buttons. 1272 has bits 4 and 8, Back and
        // right stick; 2040 has bits 4 and 10, Back and right shoulder; 1528 has bits 4 and 9,
        // Back and left shoulder.
        input_settings().hotkey_pad_rewind = 1272;
        input_settings().hotkey_pad_save_state_menu = 2040;
        input_settings().hotkey_pad_fast_forward = 1528;
        input_settings().hotkey_pad_fast_forward_toggle = 0;
    }
    void TearDown() override
    {
        g_direct_shortcut_allowed = 0;
        psx_host_actions_set(nullptr);
        input_settings() = saved;  // the shortcut codes a test set are no later test's chords
        InputFixture::TearDown();
    }
    InputSettings saved;
};

TEST_F(PadShortcuts, ChordsOfTheDefaultCodes)
{
    EXPECT_FALSE(hotkey_shortcut_down(HOTKEY_PAD_REWIND, input_settings().hotkey_pad_rewind)) << "no gamepad";
    VirtualGamepad pad;
    use_gamepad(PLAYER_MODE_ANALOG);
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    EXPECT_TRUE(hotkey_shortcut_down(HOTKEY_PAD_REWIND, input_settings().hotkey_pad_rewind));
    EXPECT_TRUE(hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, input_settings().hotkey_pad_fast_forward));
    EXPECT_FALSE(hotkey_shortcut_down(HOTKEY_PAD_SAVE_STATE_MENU, input_settings().hotkey_pad_save_state_menu));
    EXPECT_FALSE(hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD_TOGGLE, input_settings().hotkey_pad_fast_forward_toggle));

    // Codes up to 26 are 1 + a button number, with Back implied. From 100 they are axis
    // directions, two for each axis: 102 and 103 are the negative and positive side of axis 1,
    // left Y, and with six axes 112 is one past the end. 1000 alone is an empty mask, which does
    // not count as down.
    struct Case {
        int code;
        bool down;
    } cases[] = {
        {10, true},   // Back + Left Shoulder (button 9)
        {12, false},  // Back + D-pad Up
        {27, false},
        {99, false},
        {112, false},
        {1000, false},
        {1000 + (1 << 9), true},    // one button plus Back
        {1000 + (1 << 26), false},  // a button beyond the 26 there are
        {1000 + (1 << 9) + (1 << 30), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, c.code), c.down) << c.code;

    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 16001);
    EXPECT_TRUE(hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, 103)) << "Back + left Y beyond +16000";
    EXPECT_FALSE(hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, 102));
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -16001);
    EXPECT_TRUE(hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, 102));
    pad.button(SDL_CONTROLLER_BUTTON_BACK, false);
    EXPECT_FALSE(hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, 102));
    EXPECT_FALSE(hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, 1000 + (1 << 9))) << "one button needs Back";
}

TEST_F(PadShortcuts, ADirectShortcutClaimsItsButtonUntilItIsReleased)
{
    VirtualGamepad pad;
    use_gamepad(PLAYER_MODE_ANALOG);
    input_settings().hotkey_pad_fast_forward = 1000 + (1 << SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    ASSERT_EQ(psx_mod_allow_direct_shortcut(2), 1);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    // Claims are worked out here and not in capture, so this has to run after the buttons change
    // and before the game's pad is read.
    hotkey_update_claimed_buttons();
    EXPECT_TRUE(hotkey_shortcut_down(HOTKEY_PAD_FAST_FORWARD, input_settings().hotkey_pad_fast_forward))
        << "no Back needed";
    EXPECT_EQ(g_p1_claimed_buttons, 1u << SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    PsxNetPad game = capture();
    EXPECT_EQ(game.buttons, pressed(0x4000)) << "L1 is the host's; cross still reaches the game";

    g_direct_shortcut_allowed = 0;  // the mod withdraws the shortcut while the button is held
    hotkey_update_claimed_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 1u << SDL_CONTROLLER_BUTTON_LEFTSHOULDER) << "still held, still claimed";
    EXPECT_EQ(capture().buttons, pressed(0x4000));
    // The claim ends at an update that finds the button up. Permission is gone by now, so the next
    // press goes to the game.
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    hotkey_update_claimed_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    EXPECT_EQ(capture().buttons, pressed(0x4000 | 0x0400)) << "released once, L1 is the game's again";
}

TEST_F(PadShortcuts, RewindIsDirectOnlyWhileRewindIsAvailable)
{
    input_settings().hotkey_pad_rewind = 1000 + (1 << SDL_CONTROLLER_BUTTON_Y);
    // The mod's permission is not enough for rewind: the host must also supply
    // rewind_direct_allowed and answer 1 through it.
    psx_mod_allow_direct_shortcut(0);
    EXPECT_FALSE(hotkey_shortcut_direct(HOTKEY_PAD_REWIND)) << "nothing says rewind is enabled";
    PsxHostActions actions{};
    actions.rewind_direct_allowed = [] { return 1; };
    psx_host_actions_set(&actions);
    EXPECT_TRUE(hotkey_shortcut_direct(HOTKEY_PAD_REWIND));
    EXPECT_FALSE(hotkey_shortcut_direct(HOTKEY_PAD_SAVE_STATE_MENU));
}

}  // namespace KV_TEST_FILE
