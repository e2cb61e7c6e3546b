// The launcher and the game share keybinds.ini and input.ini: a binding captured in the launcher is the
// one the game's readers load, and a file the game writes reads back the same in the launcher's store.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "frontend/input/input_config.h"
#include "frontend/input/input_state.h"
#include "frontend/input/keybinds.h"
#include "frontend/input/player_devices.h"
#include "launcher/binds_glue.h"
#include "launcher/key_binds.h"
#include "launcher/model_input.h"
#include "launcher/pad_binds.h"
#include "launcher/pads.h"
#include "support/temp_dir.h"
#include "support/virtual_pad.h"

namespace KV_TEST_FILE {

constexpr i32 k_cross = 6, k_circle = 5;  // the launcher's input numbers
constexpr u32 k_row_cross = 4;            // the game's row
constexpr u16 k_mask_cross = 0x4000;
constexpr i32 k_scancode_k = 14;

class LauncherAndGame : public testing::Test {
protected:
    void SetUp() override
    {
        for (Hint& hint : hints) {
            const char* value = SDL_GetHint(hint.name);
            hint.set = value != nullptr;
            hint.value = value ? value : "";
        }
        tlui_psx_binds_forget();
        tlui_pad_binds_release_all();
        psx_input_state_clear();
        for (int p = 1; p <= PSX_KEYBINDS_PLAYERS; ++p)
            psx_keybinds_reset_player(p);
    }
    void TearDown() override
    {
        tlui_psx_binds_forget();
        tlui_pad_binds_release_all();
        g_launcher_config_path.clear();
        g_launcher_keybinds_path.clear();
        for (int p = 1; p <= PSX_KEYBINDS_PLAYERS; ++p)
            psx_keybinds_reset_player(p);
        // The pad test sets and resets these; the program's other tests read pads without a focused
        // window, as their SDL was started.
        for (const Hint& hint : hints) {
            if (hint.set)
                SDL_SetHint(hint.name, hint.value.c_str());
            else
                SDL_ResetHint(hint.name);
        }
    }
    struct Hint {
        const char* name;
        bool set = false;
        std::string value;
    };
    Hint hints[2] = {{SDL_HINT_JOYSTICK_HIDAPI, false, ""}, {SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, false, ""}};
    TempDir dir;
};

TEST_F(LauncherAndGame, ACaptureInTheLauncherPressesTheInputInTheGame)
{
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const int index = test_attach_virtual_pad();
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* handle = SDL_JoystickOpen(index);
    ASSERT_NE(handle, nullptr);

    LauncherPadInfo pads[8];
    const i32 count = launcher_input_poll(pads, 8, 0);
    ASSERT_EQ(count, 1);

    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.max_players = 2;
    info.per_player_sources = 1;
    auto model = std::make_unique<LauncherModel>();
    LauncherModel* m = model.get();
    launcher_model_init(m, nullptr, &info, nullptr);
    const std::string keys_path = dir.file("keybinds.ini");
    launcher_binds_load(m, dir.file("config.ini").c_str(), keys_path.c_str());
    launcher_model_set_source(m, 0, LAUNCHER_SOURCE_GAMEPAD, pads[0].device_id, pads[0].name, pads[0].guid);
    launcher_binds_sync_psx_pad_sources(m, pads, count);

    // A key capture for cross, as the window drives it.
    m->config_player = 0;
    launcher_model_begin_capture(m, k_cross);
    launcher_model_set_captured_key(m, k_scancode_k);
    launcher_binds_set_button(m, 1, k_cross, m->settings.player_keys[0][k_cross]);
    launcher_model_cancel_capture(m);

    // A pad capture for circle, completed from the pad's held buttons.
    launcher_model_begin_pad_capture(m, k_circle);
    SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_Y, 1);
    SDL_JoystickUpdate();
    const u32 mask = launcher_input_gamepad_button_mask(pads[0].device_id);
    ASSERT_NE(mask, 0u);
    const i32 button = __builtin_ctz(mask);
    EXPECT_EQ(button, SDL_CONTROLLER_BUTTON_Y);
    launcher_model_set_captured_pad(m, button);
    launcher_binds_set_pad_button(m, 1, k_circle, 1, button, 0);
    launcher_model_cancel_capture(m);
    EXPECT_STREQ(m->pad_label[0][k_circle], "y");

    launcher_binds_prepare_psx_launch(m, pads, count);
    EXPECT_FALSE(m->binds_write_failed);

    // The game's readers load what the launcher wrote.
    testing::internal::CaptureStdout();
    psx_keybinds_init_file(keys_path);
    load_input_config_in(dir.path());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_keybinds_get_button(1, k_row_cross), static_cast<u32>(k_scancode_k));
    u8 held[512] = {};
    held[k_scancode_k] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(held, 1) & k_mask_cross, 0) << "the key presses cross (active low)";
    EXPECT_EQ(psx_keybinds_pad_word(held, 1) | k_mask_cross, 0xFFFF) << "and nothing else";

    PlayerInput player;
    std::strncpy(player.guid, pads[0].guid, sizeof player.guid - 1);
    const ControllerMap& map = controller_map_for(player);
    ASSERT_NE(&map, &controller_map_for(PlayerInput{})) << "the pad has a map of its own";
    for (const PsxButtonMap& row : map) {
        if (std::strcmp(row.name, "circle") != 0)
            continue;
        ASSERT_EQ(row.sources.size(), 1u);
        EXPECT_EQ(row.sources[0], (ControllerSource{CONTROLLER_SOURCE_BUTTON, SDL_CONTROLLER_BUTTON_Y}));
    }

    launcher_input_shutdown();
    SDL_JoystickClose(handle);
    SDL_JoystickDetachVirtual(index);
    test_sdl_quit(SDL_INIT_GAMECONTROLLER);
}

TEST_F(LauncherAndGame, KeybindsWrittenByEitherSideReadBackTheSame)
{
    const std::string path = dir.file("keybinds.ini");
    // The game writes: players 1 and 4 changed, with an alternate and the comma key.
    testing::internal::CaptureStdout();
    psx_keybinds_init_file(path);
    psx_keybinds_set_button(1, k_row_cross, 44);
    psx_keybinds_set_button_alt(1, k_row_cross, PSX_CONTROL_MOUSE1 + 2);
    psx_keybinds_set_button(4, 15, 54);
    ASSERT_TRUE(psx_keybinds_save());
    testing::internal::GetCapturedStdout();
    const std::string written = test_read_file(path);

    tlui_psx_binds_init(path.c_str());
    EXPECT_EQ(test_read_file(path), written) << "the launcher does not rewrite the game's file";
    for (int p = 0; p < 5; ++p)
        for (int i = 0; i < k_psx_kb_inputs; ++i) {
            const u32 row = [&] {
                for (u32 r = 0; r < PSX_KEYBINDS_ROWS; ++r)
                    if (std::strcmp(psx_keybinds_button_name(r), kPsxKbKeyName[i]) == 0)
                        return r;
                return 99u;
            }();
            ASSERT_LT(row, 24u) << kPsxKbKeyName[i];
            EXPECT_EQ(static_cast<u32>(tlui_psx_binds_get_slot(path.c_str(), p, i, 0)),
                      psx_keybinds_get_button(p + 1, row))
                << p << " " << kPsxKbKeyName[i];
            EXPECT_EQ(static_cast<u32>(tlui_psx_binds_get_slot(path.c_str(), p, i, 1)),
                      psx_keybinds_get_button_alt(p + 1, row))
                << p << " " << kPsxKbKeyName[i];
        }

    // The launcher writes; the game reads the same.
    tlui_psx_binds_set_slot(path.c_str(), 2, k_circle, 1, 517);
    testing::internal::CaptureStdout();
    psx_keybinds_init_file(path);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_keybinds_get_button_alt(3, 5), 517u);
    EXPECT_EQ(psx_keybinds_get_button(4, 15), 54u) << "the comma key came back";
    EXPECT_EQ(psx_keybinds_get_button_alt(1, k_row_cross), PSX_CONTROL_MOUSE1 + 2);
}

TEST_F(LauncherAndGame, InputIniWrittenByTheGameReadsBackInTheLauncher)
{
    testing::internal::CaptureStdout();
    load_input_config_in(dir.path());  // writes the game's default file
    testing::internal::GetCapturedStdout();
    const std::string path = dir.file("input.ini");
    const std::string written = test_read_file(path);
    tlui_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(test_read_file(path), written) << "the launcher does not rewrite the game's file";
    const ControllerMap& map = controller_map_for(PlayerInput{});
    for (int i = 0; i < 24; ++i) {
        char label[32];
        tlui_psx_pad_binds_label(path.c_str(), "", i, label, sizeof label);
        for (const PsxButtonMap& row : map)
            if (std::strcmp(row.name, kPsxPadKeyName[i]) == 0) {
                ASSERT_FALSE(row.sources.empty()) << row.name;
                EXPECT_EQ(format_source_list({row.sources[0]}), label) << row.name;
            }
    }
}

}  // namespace KV_TEST_FILE
