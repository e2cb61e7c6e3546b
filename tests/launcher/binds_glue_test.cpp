// The bindings glue on the console's profile: labels that follow the files, keys moved between slots,
// hotkeys in config.ini, the pad profiles of players, and the INI key writer it uses.
#include "launcher/binds_glue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/ini_file.h"
#include "launcher/key_binds.h"
#include "launcher/model_input.h"
#include "launcher/pad_binds.h"
#include "launcher/pads.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Most bindings tests here run on this fixture: a fresh model and a folder of their own, so no
// test reads files another one wrote. Only the config and key paths go to the glue; the pad file
// is found without being passed, which is why tests read input.ini through its path directly.
// Members initialise in declaration order, so dir must stay above the three paths and model above
// m.
struct Glue : testing::Test {
    TempDir dir;
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    LauncherModel* m = model.get();
    std::string keys = dir.file("keybinds.ini");
    std::string pads = dir.file("input.ini");
    std::string config = dir.file("config.ini");

    void SetUp() override
    {
        // The stores are reached by file path and not through the model, so what they hold
        // outlives it. They are emptied before and after a test.
        tlui_psx_binds_forget();
        tlui_pad_binds_release_all();
        // The platform name picks the profile, and with it the key and pad stores that the glue
        // calls use.
        info.platform_name = "PLAYSTATION";
        info.max_players = 8;
        info.per_player_sources = 1;
        launcher_model_init(m, nullptr, &info, nullptr);
    }
    void TearDown() override
    {
        tlui_psx_binds_forget();
        tlui_pad_binds_release_all();
        // These are globals, so left set they would still name this test's files when the next
        // test starts.
        g_launcher_config_path.clear();
        g_launcher_keybinds_path.clear();
    }
    void load() { launcher_binds_load(m, config.c_str(), keys.c_str()); }
};

// The struct is zeroed first and each copy stops one byte short of its field, so an overlong name
// or GUID is cut but still ends in a NUL.
LauncherPadInfo pad(u32 id, const char* name, const char* guid)
{
    LauncherPadInfo p{};
    p.device_id = id;
    std::strncpy(p.name, name, sizeof p.name - 1);
    std::strncpy(p.guid, guid, sizeof p.guid - 1);
    return p;
}

TEST_F(Glue, LabelsFollowTheFiles)
{
    // The comma separates the slots: X goes to slot 0 of input 6 (cross) and Mouse3 to slot 1.
    test_write_file(keys, "[player1]\ncross = X, Mouse3\n");
    load();
    EXPECT_STREQ(m->key_label[0][0][6], "X");
    EXPECT_STREQ(m->key_label[0][1][6], "Mouse3");
    EXPECT_STREQ(m->key_label[0][1][5], "(unbound)");
    EXPECT_STREQ(m->pad_label[0][6], "a");
    // Index 5 is the sixth player. The model allows eight, so the labels of players past the key
    // file must still be filled, with the unbound text.
    for (int i = 0; i < 24; ++i)
        EXPECT_STREQ(m->key_label[5][0][i], "(unbound)") << "the key file holds five players; input " << i;
    EXPECT_STREQ(m->hotkey_label[0], "Alt+Return") << "defaults without config.ini";
    EXPECT_STREQ(m->hotkey_label[5], "");
    EXPECT_FALSE(m->binds_write_failed);

    // A key set into slot 0 that slot 1 holds leaves slot 1 empty.
    launcher_binds_set_button(m, 1, 6, 515);
    // 515 is 512 + 3, mouse button 3. The setter counts players from 1 while the label arrays
    // count from 0, so player 1 shows at index 0.
    EXPECT_STREQ(m->key_label[0][0][6], "Mouse3");
    EXPECT_STREQ(m->key_label[0][1][6], "(unbound)");
    EXPECT_NE(test_read_file(keys).find("cross     = Mouse3\n"), std::string::npos);
    // Player 9 lies past the eight allowed and input 24 just past the last one, 23. Neither call
    // may reach the key stored for input 6.
    launcher_binds_set_button(m, 9, 6, 4);
    launcher_binds_set_button(m, 1, 24, 4);
    EXPECT_EQ(tlui_psx_binds_get(keys.c_str(), 0, 6), 515) << "out of range changes nothing";
}

TEST_F(Glue, ScancodeLabels)
{
    struct Case {
        i32 code;
        const char* label;
    };
    // Mouse buttons 1 to 5 take the codes 513 to 517, so 512 and 518 test the gaps on either side;
    // 27 is SDL's scancode for X.
    for (const Case& c : {Case{0, "(unbound)"}, Case{515, "Mouse3"}, Case{513, "Mouse1"}, Case{517, "Mouse5"},
                          Case{518, "(unbound)"}, Case{27, "X"}, Case{-2, "(unbound)"}, Case{512, "(unbound)"}})
        EXPECT_EQ(scancode_label(c.code), c.label) << c.code;
}

TEST_F(Glue, HotkeysLiveUnderKeyMap)
{
    // Section and key names match without regard to case, and the text after the second # is not
    // part of the value. A word for none, an empty value and the unbound text all clear a hotkey,
    // while a key that is absent, like Fullscreen, keeps its default.
    test_write_file(config, "[Video]\nScale = 2\n\n[keymap]\n# Reset = Ctrl+R\nreset = F2 # mine\nPause = none\n"
                            "Turbo =\nRewind = (UNBOUND)\n");
    load();
    EXPECT_STREQ(m->hotkey_label[1], "F2");
    EXPECT_STREQ(m->hotkey_label[2], "(unbound)");
    EXPECT_STREQ(m->hotkey_label[4], "(unbound)");
    EXPECT_STREQ(m->hotkey_label[14], "(unbound)");
    EXPECT_STREQ(m->hotkey_label[0], "Alt+Return");

    // Hotkeys take SDL key codes, here 13 for Return, plus a modifier mask, unlike the button
    // setters, which take scancodes. The label does not tell the right Alt from the left.
    launcher_binds_set_hotkey(m, 0, 13, 0x0200);  // right Alt and Return
    EXPECT_STREQ(m->hotkey_label[0], "Alt+Return");
    // 0x0040 is left Ctrl and 0x0001 left Shift; the letter arrives in lower case and is shown in
    // upper case.
    launcher_binds_set_hotkey(m, 16, 'l', 0x0040 | 0x0001);
    EXPECT_STREQ(m->hotkey_label[16], "Ctrl+Shift+L");
    // A modifier without a key is no hotkey: it clears the entry, which is written as None so that
    // the default does not come back on the next load.
    launcher_binds_set_hotkey(m, 1, 0, 0x0040);
    EXPECT_STREQ(m->hotkey_label[1], "(unbound)");
    launcher_binds_set_hotkey(m, 18, 13, 0);
    // The whole file is compared, so that a stray edit shows. The live Reset line is replaced in
    // place, the commented one above it stays, the two new keys follow the last line of the
    // section, and index 18 leaves no trace.
    EXPECT_EQ(test_read_file(config),
              "[Video]\nScale = 2\n\n[keymap]\n# Reset = Ctrl+R\nReset = None\nPause = none\n"
              "Turbo =\nRewind = (UNBOUND)\nFullscreen = Alt+Return\nOpenLauncher = Ctrl+Shift+L\n");
}

TEST_F(Glue, PadButtonsGoToThePlayersPad)
{
    load();
    // The last three arguments are kind, index and direction: kind 1 is a button, kind 2 an axis.
    // Pad bindings are filed under a GUID, so a player without one has nowhere to store them.
    launcher_binds_set_pad_button(m, 1, 6, 1, 1, 0);
    EXPECT_EQ(tlui_psx_pad_binds_known_count(pads.c_str()), 0) << "a player without a pad binds nothing";
    // The model call counts players from 0 and the glue calls from 1, so both lines speak of the
    // same player. Source 2 is a gamepad, 1 the keyboard.
    launcher_model_set_source(m, 0, 2, 3, "Arcade", "0300aa");
    launcher_binds_set_pad_button(m, 1, 6, 2, 1, -1);
    EXPECT_STREQ(m->pad_label[0][6], "lefty-");
    char name[64];
    tlui_psx_pad_binds_name(pads.c_str(), "0300aa", name, sizeof name);
    EXPECT_STREQ(name, "Arcade") << "the pad's name is remembered";
    launcher_binds_reset_player(m, 1);
    EXPECT_STREQ(m->pad_label[0][6], "a") << "a gamepad player's reset is its pad's";
    EXPECT_NE(test_read_file(pads).find("[mapping.0300aa]"), std::string::npos);
}

TEST_F(Glue, AGameWithoutAProfileHasNoStores)
{
    // The other profiles' stores are tested with them (binds_stores_test.cpp).
    m->profile = nullptr;
    // The load runs after the profile is taken away, so it must cope with a null profile and leave
    // the labels unbound.
    load();
    EXPECT_FALSE(launcher_binds_offered(m));
    launcher_binds_set_button(m, 1, 0, 4);
    launcher_binds_set_hotkey(m, 3, 'p', 0);
    EXPECT_STREQ(m->key_label[0][0][0], "(unbound)");
    EXPECT_FALSE(std::filesystem::exists(keys)) << "no key file is touched";
    EXPECT_STREQ(m->hotkey_label[3], "P") << "hotkeys are the host's, for every profile";
}

TEST_F(Glue, TwoGamepadPlayersShareTheOnlyPad)
{
    load();
    // The source is set directly and no GUID with it, so the sync has to find a pad for both
    // players.
    m->settings.player_source[0] = m->settings.player_source[1] = 2;
    const LauncherPadInfo list[] = {pad(7, "Stick", "0300beef")};
    launcher_binds_sync_psx_pad_sources(m, list, 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "0300beef");
    EXPECT_STREQ(m->settings.pad_guid[1], "0300beef") << "with every pad held, the first one";
    EXPECT_EQ(m->pad_device_id[1], 7u);
    // The question is asked for index 0, and index 1 holds the same GUID. An empty GUID means no
    // pad, so it counts as claimed by nobody.
    EXPECT_EQ(psx_guid_claimed_by_other(m, 0, "0300beef"), 1);
    EXPECT_EQ(psx_guid_claimed_by_other(m, 0, ""), 0);
}

TEST_F(Glue, PadsComeAndGo)
{
    load();
    // 32 hex digits is the length of an SDL GUID string; the last eight, 0a1b2c3d, become the tail
    // of the made-up name below.
    const std::string guid = "03000000000000000000000a0a1b2c3d";
    ASSERT_EQ(guid.size(), 32u);
    m->settings.player_source[0] = 2;
    const LauncherPadInfo list[] = {pad(4, "Gamepad", guid.c_str())};
    launcher_binds_sync_psx_pad_sources(m, list, 1);
    EXPECT_STREQ(m->pad_name[0], "Gamepad");
    launcher_binds_hydrate_psx_pad_names(m);
    // The three bytes are the UTF-8 ellipsis. The literal is split because a hex escape runs on
    // over following hex digits and would swallow the 0a.
    EXPECT_STREQ(m->pad_name[0], "Controller \xE2\x80\xA6"
                                 "0a1b2c3d");

    // Unplugged: the player keeps its pad and its name; only the device id goes.
    launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
    EXPECT_EQ(m->settings.pad_guid[0], guid);
    EXPECT_STREQ(m->pad_name[0], "Controller \xE2\x80\xA6"
                                 "0a1b2c3d");
    // Device id 0 stands for a pad that is not connected; the GUID is what ties the player to it.
    EXPECT_EQ(m->pad_device_id[0], 0u);

    // Back with SDL's own name, which the file learns; a name the user gave wins over it.
    const LauncherPadInfo named[] = {pad(5, "Pro Pad", guid.c_str())};
    // The pad returns with id 5 instead of 4, and the player gets it back because pads are matched
    // by GUID.
    launcher_binds_sync_psx_pad_sources(m, named, 1);
    EXPECT_STREQ(m->pad_name[0], "Pro Pad");
    EXPECT_EQ(m->pad_device_id[0], 5u);
    char name[64];
    tlui_psx_pad_binds_name(pads.c_str(), guid.c_str(), name, sizeof name);
    EXPECT_STREQ(name, "Pro Pad");
    launcher_binds_rename_psx_gamepad(m, 1, "Couch Pad");
    const LauncherPadInfo other[] = {pad(5, "SDL Says", guid.c_str())};
    launcher_binds_sync_psx_pad_sources(m, other, 1);
    EXPECT_STREQ(m->pad_name[0], "Couch Pad");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(guid.c_str()), 1);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);

    // Unplugged again and no pad at all for a new gamepad player: the file's known pad is offered, and a
    // pad another player holds is not.
    m->settings.player_source[1] = 2;
    launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
    EXPECT_STREQ(m->settings.pad_guid[1], "") << "the only known pad is player 1's";
    // Just the source changes here, not the stored GUID: leaving the gamepad source is enough to
    // free the pad for player 2.
    m->settings.player_source[0] = 1;
    launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
    EXPECT_EQ(m->settings.pad_guid[1], guid);
    EXPECT_STREQ(m->pad_name[1], "Couch Pad");
}

TEST_F(Glue, ApplySaveAndDeleteProfiles)
{
    load();
    launcher_model_set_source(m, 1, 2, 2, "Gamepad", "0300cc");
    launcher_model_set_source(m, 4, 2, 2, "Gamepad", "0300cc");
    m->settings.deadzone_pct[1] = 33;
    launcher_binds_save_psx_gamepad(m, 2);
    EXPECT_STREQ(m->pad_name[1], "Controller 0300cc") << "a short GUID is named whole";
    EXPECT_EQ(tlui_psx_pad_binds_deadzone(pads.c_str(), "0300cc"), 33);
    // Applying a profile overwrites the model's own value: 80 gives way to the 33 that player 2
    // saved under the shared GUID.
    m->settings.deadzone_pct[4] = 80;
    launcher_binds_apply_psx_pad_profile(m, 4);
    EXPECT_EQ(m->settings.deadzone_pct[4], 33);
    EXPECT_STREQ(m->pad_name[4], "Controller 0300cc");

    launcher_binds_delete_psx_gamepad(m, 2);
    EXPECT_EQ(m->settings.player_source[1], 1);
    EXPECT_EQ(m->settings.player_source[4], 1) << "every player on the deleted pad goes to the keyboard";
    EXPECT_STREQ(m->settings.pad_guid[4], "");
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST_F(Glue, PrepareLaunchSavesEveryGamepadPlayer)
{
    load();
    m->settings.player_source[0] = m->settings.player_source[2] = 2;
    // Out of range on purpose: the launch stores 150 as 100.
    m->settings.deadzone_pct[0] = 150;
    const LauncherPadInfo list[] = {pad(1, "Left Pad", "0301"), pad(2, "Right Pad", "0302")};
    // One call both hands out the pads and saves them. Index 1 is no gamepad player, so the two
    // pads go to indexes 0 and 2.
    launcher_binds_prepare_psx_launch(m, list, 2);
    EXPECT_STREQ(m->settings.pad_guid[0], "0301");
    EXPECT_STREQ(m->settings.pad_guid[2], "0302") << "a pad an earlier player holds is passed over";
    EXPECT_EQ(tlui_psx_pad_binds_deadzone(pads.c_str(), "0301"), 100);
    char guid[40], name[64];
    ASSERT_EQ(launcher_binds_psx_known_at(1, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(name, "Right Pad");
}

TEST(LauncherIniKv, OneKeyInOneSection)
{
    struct Case {
        const char* name;
        std::string before;
        const char *section, *key, *value;
        std::string after;
    };
    // The writer looks for a live key first, then a commented one, then the end of the section,
    // and last makes the section. Whole files are compared, so a lost or doubled line feed fails
    // too.
    const std::vector<Case> cases = {
        {"a missing section is made", "", "KeyMap", "Fullscreen", "Alt+Return", "[KeyMap]\nFullscreen = Alt+Return\n"},
        {"after an empty line", "[A]\nx = 1\n", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
        {"no second empty line", "[A]\nx = 1\n\n", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
        {"a comment is replaced when no live key is there", "[KeyMap]\n# Fullscreen = F11\n", "keymap", "Fullscreen",
         "F", "[KeyMap]\nFullscreen = F\n"},
        {"the live key wins over the comment", "[KeyMap]\n#Fullscreen = F11\nFULLSCREEN=F10\n", "KeyMap", "Fullscreen",
         "F", "[KeyMap]\n#Fullscreen = F11\nFullscreen = F\n"},
        {"ControlsP2 is no Controls", "[S]\nControlsP2 = 1\n", "S", "Controls", "2",
         "[S]\nControlsP2 = 1\nControls = 2\n"},
        {"after the last non-blank line", "[A]\nx = 1\n\n\n[B]\ny = 2\n", "A", "z", "3",
         "[A]\nx = 1\nz = 3\n\n\n[B]\ny = 2\n"},
        {"CR LF comes back as LF", "[A]\r\nx = 1\r\n", "A", "x", "2", "[A]\nx = 2\n"},
        {"every CR before a line feed goes at once", "[A]\r\r\ny = 1\r\r\n", "A", "x", "2", "[A]\ny = 1\nx = 2\n"},
        {"a section name of another length", "[KeyMapX]\na = 1\n", "KeyMap", "a", "2",
         "[KeyMapX]\na = 1\n\n[KeyMap]\na = 2\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("config.ini");
        std::filesystem::remove(path);
        if (!c.before.empty())
            test_write_file(path, c.before);
        EXPECT_TRUE(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(test_read_file(path), c.after) << c.name;
    }
}

}  // namespace KV_TEST_FILE
