// A clean input set-up for front-end tests: SDL with the event queue followed, input.ini and keybinds.ini
// at their defaults in a temporary folder, player 1 without a device, no mod hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/host_services.h"
#include "devices/pads.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_config.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/input_state.h"
#include "frontend/input/pad_extensions.h"
#include "frontend/input/player_devices.h"
#include "frontend/states/savestate.h"
#include "mods/mod_input.h"
#include "netplay/netplay.h"
#include "sdl_test_env.h"
#include "support/temp_dir.h"

inline u16 pressed(u16 bits) { return static_cast<u16>(0xFFFF & ~bits); }

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sdl_test_start());
        quiet([&] { load_input_config_in(dir.path()); });
        input_settings().controller_deadzone = 3277;
        input_settings().controller_anti_deadzone = 0;
        close_player(g_players[0]);
        g_players[0] = PlayerInput{};
        g_p1_claimed_buttons = 0;
        psx_host_set_ui_capture(0);
        psx_input_state_clear();
        controller_policy_reset();
        mod_controller_source_reset();
        mod_pad_transform_reset();
        pads_reset();  // the console's pad as at power-on: the type an earlier test switched it to is gone
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;  // no state just loaded
        sdl_test_drain();  // what earlier tests left queued (a window's events, a pad's arrival) is no input here
    }
    void TearDown() override
    {
        close_player(g_players[0]);
        g_players[0] = PlayerInput{};
        psx_input_state_clear();
    }

    template <typename F>
    static std::string quiet(F&& f)
    {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    void load_ini(const std::string& text)
    {
        test_write_file(dir.file("input.ini"), text);
        quiet([&] { load_input_config_in(dir.path()); });
    }

    // Player 1 on a gamepad in `mode`, devices refreshed.
    std::string use_gamepad(int mode)
    {
        g_players[0].source = PLAYER_SOURCE_GAMEPAD;
        g_players[0].mode = mode;
        return quiet([] { refresh_player_devices(); });
    }

    static PsxNetPad capture(bool neutral = false, bool force_sticks = false)
    {
        PsxNetPad pad{};
        EXPECT_TRUE(capture_pad_slot_view(0, &pad, neutral, force_sticks));
        return pad;
    }

    TempDir dir;
};

// Switches that are read once per process run in a process of their own.
class InputSwitchFixture : public InputFixture {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        InputFixture::SetUp();
    }
};

// Exits 0 when every check held; otherwise prints the first that failed and exits 1.
#define CHILD_CHECK(cond)                                      \
    do {                                                       \
        if (!(cond)) {                                         \
            std::fprintf(stderr, "check failed: %s\n", #cond); \
            std::exit(1);                                      \
        }                                                      \
    } while (0)
