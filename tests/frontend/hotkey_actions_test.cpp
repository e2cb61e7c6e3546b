/*
 * Feeds key and gamepad input to the host's hotkeys and checks which host services they call, in
 * what order and with what text. A test pushes events through SDL's queue or moves a virtual pad;
 * the hotkeys then call a table of lambdas that write strings into a HostRecord, and the test
 * takes that list and compares it. Some lambdas also answer from the record, so a test can pretend
 * that a menu is open or refuses to open. The table, the volume and the settings are process-wide,
 * so the fixture resets them around each test.
 */
#include "frontend/input/hotkey_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/input/host_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/input_settings.h"
#include "frontend/menus/host_osd.h"
#include "input_fixture.h"
#include "osd_run_out.h"

namespace {

// The host services behind the hotkeys, recorded in the order they were asked.
struct HostRecord {
    std::vector<std::string> calls;
    // Set by the menu's own action and read back by its query, which is why a second F7 closes
    // what the first opened.
    int savestate_open = 0;
    // Changed by the tests alone: the rewind action records its call but leaves this as it was.
    int rewind_open = 0;
    int fullscreen = 0;
    int scanlines = 0;
    // The answer of open_game_menu; with 0 the call is still recorded, but the hotkeys leave the
    // key unconsumed.
    int game_menu_opens = 1;
    double multiplier = 2.5;
};
// The lambdas below capture nothing and reach the current test's record through this pointer. It
// points into the fixture, so the action table has to be withdrawn before the fixture is
// destroyed.
HostRecord* g_host = nullptr;

PsxHostActions recording_actions()
{
    PsxHostActions a{};
    a.toast = [](const char* text, int ms) {
        g_host->calls.push_back("toast " + std::string(text) + " " + std::to_string(ms));
    };
    a.rewind_toggle = [] {
        g_host->calls.push_back("rewind");
        return 1;
    };
    a.rewind_is_open = [] { return g_host->rewind_open; };
    a.savestate_menu_is_open = [] { return g_host->savestate_open; };
    a.savestate_menu_set_open = [](int open, i32 key) {
        g_host->savestate_open = open;
        g_host->calls.push_back(open ? "savestate open " + std::to_string(key) : "savestate close");
    };
    a.fullscreen_toggle = [] {
        // The new state is returned, and the toast follows it: 1 gives Fullscreen, 0 gives
        // Windowed.
        g_host->fullscreen ^= 1;
        g_host->calls.push_back("fullscreen");
        return g_host->fullscreen;
    };
    a.fps_telemetry_toggle = [] { g_host->calls.push_back("perf"); };
    // Left out of the call list, so a test sees this toggle through its toast alone.
    a.scanlines_toggle = [] { return g_host->scanlines ^= 1; };
    a.open_game_menu = [] {
        g_host->calls.push_back("game menu");
        return g_host->game_menu_opens;
    };
    a.disc_cycle = [] { return 0; };
    a.fast_forward_multiplier = [] { return g_host->multiplier; };
    return a;
}

class HotkeyActions : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        g_host = &host;
        const PsxHostActions actions = recording_actions();
        psx_host_actions_set(&actions);
        // The tests name keys by their built-in bindings, so no config file may take part.
        host_keymap_load(nullptr);
        host_hotkeys_reset();
        input_settings().fast_forward_toggle_mode = 0;
        input_settings().hotkey_pad_fast_forward_toggle = 0;
        sdl_test_drain();
    }
    void TearDown() override
    {
        psx_host_actions_set(nullptr);
        host_volume_set(100);
        host_hotkeys_reset();
        input_settings().fast_forward_toggle_mode = 0;
        host_osd_run_out();  // the actions' toasts, left showing, would be drawn over a later test's picture
        InputFixture::TearDown();
    }

    // Presses and releases a key through SDL's queue and hands every event to the hotkeys, as the event
    // loop does. Returns whether any event was consumed.
    bool tap(SDL_Scancode key, Uint16 modifiers = 0, int repeats = 0)
    {
        sdl_test_key(key, true, modifiers);
        for (int i = 0; i < repeats; ++i)
            sdl_test_key(key, true, modifiers, true);
        sdl_test_key(key, false, modifiers);
        bool consumed = false;
        // The |= does not short-circuit, so the release still reaches the hotkeys after the press
        // was consumed.
        for (const SDL_Event& e : sdl_test_drain())
            consumed |= host_hotkeys_handle_event(e);
        return consumed;
    }
    std::vector<std::string> take_calls()
    {
        // Swapping empties the record, so each check sees just the calls made since the one
        // before.
        std::vector<std::string> calls;
        calls.swap(host.calls);
        return calls;
    }

    HostRecord host;
};

using Calls = std::vector<std::string>;

TEST_F(HotkeyActions, EachKeyFiresItsActionOncePerPress)
{
    tap(SDL_SCANCODE_F8, 0, 3);
    EXPECT_EQ(take_calls(), Calls{"rewind"}) << "repeats do not rewind again";

    tap(SDL_SCANCODE_F7);
    EXPECT_EQ(take_calls(), Calls{"savestate open " + std::to_string(SDLK_F7)});
    tap(SDL_SCANCODE_F7);
    EXPECT_EQ(take_calls(), (Calls{"savestate close", "toast Save states closed 800"}));

    tap(SDL_SCANCODE_RETURN, KMOD_LALT, 2);
    EXPECT_EQ(take_calls(), (Calls{"fullscreen", "toast Fullscreen 1500"}));
    tap(SDL_SCANCODE_F, KMOD_RCTRL);
    EXPECT_EQ(take_calls(), (Calls{"fullscreen", "toast Windowed 1500"})) << "the second binding, Ctrl+F";

    // Each key-down event moves the volume by 5: the press and two repeats take 50 to 65, one
    // minus gives 60, and 98 + 5 stops at 100.
    host_volume_set(50);
    tap(SDL_SCANCODE_KP_PLUS, 0, 2);
    EXPECT_EQ(host_volume_get(), 65) << "the volume follows key repeats";
    tap(SDL_SCANCODE_KP_MINUS);
    EXPECT_EQ(host_volume_get(), 60);
    host_volume_set(98);
    tap(SDL_SCANCODE_KP_PLUS);
    EXPECT_EQ(host_volume_get(), 100);
    EXPECT_TRUE(take_calls().empty());

    tap(SDL_SCANCODE_F);
    EXPECT_EQ(take_calls(), Calls{"perf"});
    tap(SDL_SCANCODE_F6);
    tap(SDL_SCANCODE_F6);
    EXPECT_EQ(take_calls(), (Calls{"toast Scanlines on 1200", "toast Scanlines off 1200"}));
    tap(SDL_SCANCODE_M, KMOD_LCTRL);
    EXPECT_EQ(take_calls(), Calls{"toast Capture mark needs a debug-tools build 2000"});
    // This action follows key repeats, so a press and one repeat give two toasts.
    tap(SDL_SCANCODE_C, KMOD_LCTRL, 1);
    EXPECT_EQ(take_calls(), (Calls{"toast CD reinsert 1500", "toast CD reinsert 1500"}));

    EXPECT_TRUE(tap(SDL_SCANCODE_F10)) << "the game menu takes the key";
    EXPECT_EQ(take_calls(), Calls{"game menu"});
    EXPECT_FALSE(tap(SDL_SCANCODE_A));
    EXPECT_TRUE(take_calls().empty()) << "an unbound key does nothing";
}

TEST_F(HotkeyActions, MenusThatAreOpenHoldOtherShortcutsBack)
{
    host.rewind_open = 1;
    tap(SDL_SCANCODE_F7);
    EXPECT_TRUE(take_calls().empty()) << "the save-state menu does not open over the rewind browser";
    EXPECT_FALSE(tap(SDL_SCANCODE_L, KMOD_LCTRL));
    EXPECT_TRUE(take_calls().empty()) << "nor does the game menu";

    host.rewind_open = 0;
    host.game_menu_opens = 0;
    EXPECT_FALSE(tap(SDL_SCANCODE_F10)) << "a game menu that stays shut does not take the key";
    EXPECT_EQ(take_calls(), Calls{"game menu"});
}

TEST_F(HotkeyActions, TheFastForwardKeyIsHeldOrLatched)
{
    EXPECT_FALSE(host_hotkeys_fast_forward_active(true));
    // The events are drained and not handed to the hotkeys, so the held key has to be found in the
    // keyboard state instead.
    sdl_test_key(SDL_SCANCODE_TAB, true);
    sdl_test_drain();
    EXPECT_FALSE(host_hotkeys_fast_forward_active(false)) << "only while the game window has the keyboard";
    EXPECT_TRUE(host_hotkeys_fast_forward_active(true));
    EXPECT_TRUE(host_hotkeys_fast_forward_active(true));
    EXPECT_EQ(take_calls(), Calls{"toast Fast forward: 2.5x 900"}) << "the toast on the first frame only";
    sdl_test_key(SDL_SCANCODE_TAB, false);
    sdl_test_drain();
    EXPECT_FALSE(host_hotkeys_fast_forward_active(true));

    // In toggle mode the key flips a latch during host_hotkeys_poll_pad, so the polls matter here;
    // the second poll sees the same press and must leave the latch alone.
    input_settings().fast_forward_toggle_mode = 1;
    host.multiplier = -1;
    sdl_test_key(SDL_SCANCODE_TAB, true);
    sdl_test_drain();
    host_hotkeys_poll_pad(true);
    host_hotkeys_poll_pad(true);
    EXPECT_EQ(g_manual_turbo_latched, 1u) << "one flip per press";
    EXPECT_TRUE(host_hotkeys_fast_forward_active(true));
    sdl_test_key(SDL_SCANCODE_TAB, false);
    sdl_test_drain();
    host_hotkeys_poll_pad(true);
    EXPECT_TRUE(host_hotkeys_fast_forward_active(true)) << "latched";
    EXPECT_EQ(take_calls(), Calls{"toast Fast forward: max (locked) 900"}) << "a latch shows no held toast";

    tap(SDL_SCANCODE_F9);
    EXPECT_EQ(g_manual_turbo_latched, 0u) << "the TurboToggle key flips the latch too";
    EXPECT_EQ(take_calls(), Calls{"toast Fast forward: off 900"});
    EXPECT_FALSE(host_hotkeys_fast_forward_active(true));
}

TEST_F(HotkeyActions, PadChordsFireOnTheirRisingEdges)
{
    VirtualGamepad pad;
    use_gamepad(PLAYER_MODE_ANALOG);
    // Back stays held throughout the test; each chord adds one more button to it.
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);

    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    host_hotkeys_poll_pad(true);
    host_hotkeys_poll_pad(true);
    EXPECT_EQ(take_calls(), Calls{"savestate open 0"}) << "held chords fire once";
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    // Edges are found by comparing polls, so the release needs a poll of its own; without it the
    // next press would look like the same hold.
    host_hotkeys_poll_pad(true);
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    host_hotkeys_poll_pad(true);
    EXPECT_EQ(take_calls(), (Calls{"savestate close", "toast Save states closed 800"}));
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);

    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    host_hotkeys_poll_pad(true);
    host_hotkeys_poll_pad(true);
    EXPECT_EQ(take_calls(), Calls{"rewind"});
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);
    host_hotkeys_poll_pad(true);
    host.rewind_open = 1;
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    host_hotkeys_poll_pad(true);
    EXPECT_TRUE(take_calls().empty()) << "the chord does not toggle an open rewind browser";
    pad.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);
    host.rewind_open = 0;

    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    // Holding fast forward needs no poll: the chord is read at the moment of the call.
    EXPECT_TRUE(host_hotkeys_fast_forward_active(true)) << "Back + Left Shoulder holds fast forward";
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    EXPECT_FALSE(host_hotkeys_fast_forward_active(true));

    // A small code is 1 + the button's number, with Back implied. Y is button 3, so this is 4; the
    // added 1 leaves 0 free to mean no shortcut.
    input_settings().hotkey_pad_fast_forward_toggle = 1 + SDL_CONTROLLER_BUTTON_Y;  // Back + North
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    host_hotkeys_poll_pad(true);
    host_hotkeys_poll_pad(true);
    EXPECT_EQ(g_manual_turbo_latched, 1u);
    pad.button(SDL_CONTROLLER_BUTTON_Y, false);
    host_hotkeys_poll_pad(true);
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    host_hotkeys_poll_pad(true);
    EXPECT_EQ(g_manual_turbo_latched, 0u);
    take_calls();
}

}  // namespace
