// The controller page's model: input sources and pad modes, the mouse and gyro limits, and the capture
// state machine with its map-all walk.
#include "launcher/model_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace KV_TEST_FILE {

// Checks the controller page's model in memory, with no files and no real input devices. The
// fixture describes a game that offers eight players, pad modes, mouse and gyro, and initialises a
// model from it; tests that need another game change the info and initialise the model again.
// Calls either set a player's input source or start a capture, after which captured codes are
// passed in by hand. The capture tests then read the model's flags to see which kind is running
// and the settings to see where the code was stored.
struct Fixture {
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    Fixture()
    {
        info.platform_name = "PLAYSTATION";
        info.max_players = 8;
        info.per_player_sources = 1;
        info.pad_mode_offered = 1;
        info.mouse_source_offered = 1;
        info.gyro_offered = 1;
        launcher_model_init(model.get(), nullptr, &info, nullptr);
    }
    LauncherModel* m() { return model.get(); }
};

// Player 2 is taken from gamepad to none to keyboard, to see that the pad's details and the mode
// follow the source.
TEST(LauncherModelInput, SourcesCarryTheirPadAndModes)
{
    Fixture f;
    LauncherModel* m = f.m();
    launcher_model_set_source(m, 2, 2, 4, "Pad X", "03000000aabbccdd");
    EXPECT_EQ(m->settings.player_source[2], 2);
    EXPECT_EQ(m->pad_device_id[2], 4u);
    // The aux value is the pad's id plus one, so id 4 is stored as 5 and 0 is left to mean no pad.
    EXPECT_EQ(m->settings.player_source_aux[2], 5);
    EXPECT_STREQ(m->pad_name[2], "Pad X");
    EXPECT_STREQ(m->settings.pad_guid[2], "03000000aabbccdd");
    EXPECT_EQ(m->settings.pad_mode[2], 1) << "a gamepad plays in mode 1";

    // Cycled on from gamepad: none keeps no pad, then the keyboard takes mode 2.
    launcher_model_cycle_player_src(m, 2);
    EXPECT_EQ(m->settings.player_source[2], 0);
    EXPECT_STREQ(m->settings.pad_guid[2], "");
    EXPECT_STREQ(m->pad_name[2], "");
    EXPECT_EQ(m->settings.player_source_aux[2], 0);
    launcher_model_cycle_player_src(m, 2);
    EXPECT_EQ(m->settings.player_source[2], 1);
    EXPECT_EQ(m->settings.pad_mode[2], 2);

    // Player 9 becomes 7, the last of eight, and kind 7 becomes 2, a gamepad. With a null name the
    // pad is called "Gamepad".
    launcher_model_set_source(m, 9, 7, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.player_source[7], 2) << "player and kind are clamped";
    EXPECT_STREQ(m->pad_name[7], "Gamepad");
}

TEST(LauncherModelInput, EachPlayerKeepsItsOwnPadMode)
{
    Fixture f;
    LauncherModel* m = f.m();
    for (i32 p = 0; p < 8; ++p)
        launcher_model_set_source(m, p, 2, 0, "P", "g");
    // Players 1 to 4 choose in turn; each choice lands in the player's own slot and no other.
    struct Case {
        i32 player, mode, stored;
    };
    // Mode 7 does not exist, and player index 3 ends up with mode 1.
    const Case cases[] = {{0, 2, 2}, {1, 1, 1}, {2, 2, 2}, {3, 7, 1}, {7, 2, 2}};
    for (const Case& c : cases)
        launcher_model_set_pad_mode(m, c.player, c.mode);
    // Reading starts only after all the writes, so a choice that landed in another player's slot
    // would be caught.
    for (const Case& c : cases)
        EXPECT_EQ(m->settings.pad_mode[c.player], c.stored) << "player " << c.player + 1;
    EXPECT_EQ(m->settings.pad_mode[4], 1) << "an untouched player keeps its gamepad mode";

    // Changing to the keyboard sets mode 2 by itself; the request for mode 1 that follows must be
    // ignored.
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    launcher_model_set_pad_mode(m, 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 2) << "a keyboard player accepts only mode 2";

    f.info.pad_mode_offered = 0;
    launcher_model_init(m, nullptr, &f.info, nullptr);
    const i32 before = m->settings.pad_mode[1];
    // Asks for whichever mode is not set now, so a setter that ignored the missing offer would
    // show.
    launcher_model_set_pad_mode(m, 1, before == 2 ? 1 : 2);
    EXPECT_EQ(m->settings.pad_mode[1], before) << "without the offer the mode stays";
}

TEST(LauncherModelInput, LimitsOfTheSetters)
{
    Fixture f;
    LauncherModel* m = f.m();
    struct Case {
        float in, sensitivity_out, gyro_out;
    };
    // The same number goes to both setters. The mouse range is 0.01 to 0.5 and the gyro range 0.25
    // to 4, so 0.2 passes the first unchanged and is raised to 0.25 by the second.
    for (const Case& c : std::vector<Case>{{0.001f, 0.01f, 0.25f}, {9.0f, 0.5f, 4.0f}, {0.2f, 0.2f, 0.25f}}) {
        launcher_model_set_mouse_sensitivity(m, c.in);
        launcher_model_set_gyro_sensitivity(m, c.in);
        EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, c.sensitivity_out) << c.in;
        EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, c.gyro_out) << c.in;
    }
    // The call returns the new percentage, held between 0 and 100, and not the step that was asked
    // for.
    EXPECT_EQ(launcher_model_deadzone_delta(m, 0, -1000), 0);
    EXPECT_EQ(launcher_model_deadzone_delta(m, 0, 2147483647), 100) << "no overflow past the limit";
    launcher_model_set_deadzone(m, 1, 140);
    EXPECT_EQ(m->settings.deadzone_pct[1], 100);
    launcher_model_set_mouse_bind(m, 2, -9);
    // A negative code is stored as -1, whatever its size.
    EXPECT_EQ(m->settings.mouse_binds[2], -1);

    f.info.gyro_offered = 0;
    launcher_model_init(m, nullptr, &f.info, nullptr);
    // Written directly, so the following setter call is the only thing that could change it.
    m->settings.gyro_sensitivity = 1.0f;
    launcher_model_set_gyro_sensitivity(m, 9.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 1.0f) << "gyro not offered";
}

TEST(LauncherModelInput, MouseSourceAndLabels)
{
    Fixture f;
    LauncherModel* m = f.m();
    // The player starts with a gamepad, so turning the mouse source on has to drop the pad's GUID
    // and move to keyboard mode.
    launcher_model_set_source(m, 0, 2, 1, "Pad", "abc");
    launcher_model_set_mouse_source(m, true);
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    EXPECT_STREQ(launcher_model_player_src_label(m, 0), "Keyboard + Mouse");
    EXPECT_STREQ(launcher_model_player_src_label(m, 1), "None");
    launcher_model_set_source(m, 1, 1, 0, nullptr, nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(m, 1), "Keyboard");
    launcher_model_set_source(m, 2, 2, 0, "Gamepad", "");
    EXPECT_STREQ(launcher_model_player_src_label(m, 2), "Gamepad");
    // "Gamepad" is also the name used when none is given, so the GUID is shown in its place if
    // there is one. A name of its own, as below, comes before the GUID.
    launcher_model_set_source(m, 2, 2, 0, "Gamepad", "0300aa");
    EXPECT_STREQ(launcher_model_player_src_label(m, 2), "0300aa");
    launcher_model_set_source(m, 2, 2, 0, "Arcade Stick", "0300aa");
    EXPECT_STREQ(launcher_model_player_src_label(m, 2), "Arcade Stick");

    // Only turning the option on has two steps: the request sets the pending flag and the
    // confirmation changes the setting.
    launcher_model_request_skip_toggle(m);
    EXPECT_TRUE(m->skip_confirm_pending);
    EXPECT_EQ(m->settings.skip_launcher, 0) << "turning it on waits for the confirmation";
    launcher_model_skip_confirm(m);
    EXPECT_EQ(m->settings.skip_launcher, 1);
    launcher_model_request_skip_toggle(m);
    EXPECT_EQ(m->settings.skip_launcher, 0) << "turning it off is at once";
}

TEST(LauncherModelInput, CaptureStoresOnlyWhatItWaitsFor)
{
    Fixture f;
    LauncherModel* m = f.m();
    // Captured codes go to the player selected on the page, which is why the checks below read row
    // 1.
    m->config_player = 1;
    // The result is the number of buttons, 24 on this platform. It does not say whether a capture
    // began; capture_active does.
    EXPECT_EQ(launcher_model_begin_capture(m, 6), 24);
    EXPECT_TRUE(m->capture_active);
    EXPECT_FALSE(m->capture_pad);
    EXPECT_TRUE(m->capture_mouse_ok);
    launcher_model_set_captured_pad(m, 3);
    EXPECT_EQ(m->settings.player_pads[1][6], 0) << "a key capture takes no pad code";
    launcher_model_set_captured_key(m, 513);
    EXPECT_EQ(m->settings.player_keys[1][6], 513);
    EXPECT_TRUE(m->capture_active) << "the window ends the capture";

    // The key capture is still running, and this call replaces it without a cancel in between.
    launcher_model_begin_pad_capture(m, 5);
    launcher_model_set_captured_key(m, 27);
    EXPECT_EQ(m->settings.player_keys[1][5], 0) << "a pad capture takes no key";
    launcher_model_set_captured_pad(m, 2);
    EXPECT_EQ(m->settings.player_pads[1][5], 2);

    // A pad request out of range switches the running capture to the pad.
    launcher_model_begin_capture(m, 4);
    launcher_model_begin_pad_capture(m, 99);
    EXPECT_TRUE(m->capture_pad);
    EXPECT_EQ(m->capture_index, 4);

    // The call returns the slot it uses. Slot 7 does not exist and falls back to 0.
    EXPECT_EQ(launcher_model_begin_capture_slot(m, 3, 1), 1);
    EXPECT_EQ(m->capture_slot, 1);
    EXPECT_EQ(launcher_model_begin_capture_slot(m, 3, 7), 0);
    EXPECT_EQ(m->capture_slot, 0);
}

TEST(LauncherModelInput, CaptureOutOfRangeStartsNothing)
{
    Fixture f;
    LauncherModel* m = f.m();
    f.info.platform_name = "SUPER NINTENDO";
    launcher_model_init(m, nullptr, &f.info, nullptr);
    ASSERT_EQ(launcher_model_active_button_count(m, 0), 12);
    // Indexes run from 0 to 11, so 12 is the first one outside. The count comes back as usual
    // although nothing starts, so the return value cannot reveal the refusal.
    EXPECT_EQ(launcher_model_begin_capture(m, 12), 12);
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(launcher_model_begin_capture(m, -1), 12);
    EXPECT_FALSE(m->capture_active);
}

// Walks through map-all for a keyboard and for a gamepad. The order has to be the same; only the
// pad flags differ.
TEST(LauncherModelInput, MapAllWalkOrder)
{
    struct Case {
        const char* name;
        bool gamepad;
    };
    for (const Case& c : {Case{"keyboard", false}, Case{"gamepad", true}}) {
        Fixture f;
        LauncherModel* m = f.m();
        m->config_player = 0;
        if (c.gamepad)
            launcher_model_set_source(m, 0, 2, 1, "Pad", "03001234");
        else
            launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
        launcher_model_begin_map_all(m);
        std::vector<i32> visited;
        while (m->map_all_active) {
            ASSERT_TRUE(m->capture_active) << c.name;
            EXPECT_EQ(m->capture_pad, c.gamepad) << c.name;
            // The wait flag is checked from the second button on, after an advance. It is set only
            // for a gamepad.
            if (!visited.empty()) {
                EXPECT_EQ(m->map_all_pad_wait, c.gamepad) << c.name;
            }
            visited.push_back(m->capture_index);
            // Stops a walk that would never end; a correct one has 24 steps.
            ASSERT_LE(visited.size(), 30u);
            launcher_model_map_all_advance(m);
        }
        // Each index from 0 to 23 appears once, in the order in which the user is asked and not in
        // numeric order.
        const std::vector<i32> order = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                        20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};
        EXPECT_EQ(visited, order) << c.name;
        EXPECT_FALSE(m->capture_active) << c.name;
        EXPECT_EQ(m->map_all_step, 0) << c.name;
    }
}

// Starting one kind of capture ends the one before it, the map-all walk included, so an input has
// a single receiver.
TEST(LauncherModelInput, OneCaptureKindAtATime)
{
    Fixture f;
    LauncherModel* m = f.m();
    launcher_model_begin_map_all(m);
    launcher_model_begin_hk_capture(m, 3);
    EXPECT_TRUE(m->hotkey_capture_active);
    EXPECT_EQ(m->hotkey_capture_index, 3);
    EXPECT_FALSE(m->capture_active);
    EXPECT_FALSE(m->map_all_active);
    launcher_model_begin_camera_capture(m, 11);
    EXPECT_TRUE(m->camera_capture_active);
    EXPECT_FALSE(m->hotkey_capture_active);
    launcher_model_begin_capture(m, 0);
    EXPECT_FALSE(m->camera_capture_active);
    // An index out of range starts nothing and, as the last check shows, leaves the running button
    // capture alone.
    launcher_model_begin_hk_capture(m, 18);
    EXPECT_FALSE(m->hotkey_capture_active) << "hotkeys are 0..17";
    EXPECT_TRUE(m->capture_active);
}

TEST(LauncherModelInput, AssistCaptureAndPadCodes)
{
    Fixture f;
    LauncherModel* m = f.m();
    // The count and the direct index are set by hand. Valid actions are then 0 to 2, and action 1
    // is the direct shortcut.
    m->shortcut_count = 3;
    m->direct_shortcut_index = 1;
    launcher_model_begin_assist_capture(m, 3, false);
    EXPECT_FALSE(m->capture_active) << "action beyond the count";
    launcher_model_begin_assist_capture(m, 2, true);
    launcher_model_set_captured_pad(m, 9);
    EXPECT_EQ(m->settings.shortcut_pads[2], 9);
    // An assist code goes to the shortcut table; the button with the same index must stay unbound.
    EXPECT_EQ(m->settings.player_pads[0][2], 0);

    struct Case {
        i32 action, button, code;
    };
    // An ordinary action stores the button plus one, so button 25 gives 26. The direct shortcut
    // stores 1000 plus a bit, so button 0 gives 1000 + 1 = 1001. There button 25 is the last
    // accepted, and 0 means no binding.
    for (const Case& c : std::vector<Case>{{0, 0, 1},
                                           {0, 25, 26},
                                           {1, 0, 1001},
                                           {1, 25, 1000 + (1 << 25)},
                                           {1, 26, 0},
                                           {1, 31, 0},
                                           {0, -1, 0},
                                           {0, 40, 0}})
        EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m, c.action, c.button), c.code)
            << c.action << " " << c.button;
}

// An index outside a table gives "?" and not null, so the result can be shown as it is. The last
// hotkey is 17 and the last button 11.
TEST(LauncherModelInput, NameTables)
{
    EXPECT_STREQ(launcher_hotkey_name(18), "?");
    EXPECT_STREQ(launcher_hotkey_name(-1), "?");
    EXPECT_STREQ(launcher_hotkey_name(0), "Fullscreen");
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    EXPECT_STREQ(launcher_view_name(8), "?");
}

}  // namespace KV_TEST_FILE
