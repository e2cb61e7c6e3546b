// The debug server's host input: events made as the devices make them, drained like theirs.
#include <gtest/gtest.h>

#include "devices/pads.h"
#include "frontend/input/debug_input.h"
#include "input_fixture.h"

namespace KV_TEST_FILE {

// Pad words are active low: 0xFFFF means nothing is pressed, and a held button clears its bit.
constexpr u16 kCross = 0x4000;

class DebugInput : public InputFixture {};

TEST_F(DebugInput, AnUnknownKeyPushesNothing)
{
    // Events already waiting are removed first, so that an empty queue at the end proves the
    // refused names pushed nothing.
    sdl_test_drain();
    EXPECT_EQ(psx_debug_push_host_key("NoSuchKey", 1), 0);
    EXPECT_EQ(psx_debug_push_host_key(nullptr, 1), 0);
    EXPECT_EQ(psx_debug_push_host_button("nonsense", 1), 0);
    EXPECT_TRUE(sdl_test_drain().empty());
}

TEST_F(DebugInput, AnInjectedKeyMovesThePadAsAKeyPressDoes)
{
    // The key reaches the pad only through a player who reads the keyboard, so player 1 is set to
    // it before the key is pushed.
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    g_players[0].mode = PLAYER_MODE_DIGITAL;
    ASSERT_EQ(psx_debug_push_host_key("X", 1), 1);
    const std::vector<SDL_Event> events = sdl_test_drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, SDL_KEYDOWN);
    EXPECT_EQ(events[0].key.keysym.scancode, SDL_SCANCODE_X);
    EXPECT_EQ(events[0].key.keysym.sym, SDLK_x);
    EXPECT_EQ(events[0].key.repeat, 0);
    EXPECT_EQ(capture().buttons, pressed(kCross)) << "X is cross by default";
    ASSERT_EQ(psx_debug_push_host_key("X", 0), 1);
    // The release has to be taken from the queue before the pad is captured again, just as the
    // press was.
    sdl_test_drain();
    EXPECT_EQ(capture().buttons, 0xFFFF);
}

TEST_F(DebugInput, AButtonWithoutAGamepadCarriesInstanceMinusOne)
{
    // No gamepad is open yet, so there is no instance to name and the events carry -1. The press
    // and the release use different naming styles; "north" is the upper face button, which SDL
    // calls Y.
    ASSERT_EQ(psx_debug_push_host_button("a", 1), 1);
    ASSERT_EQ(psx_debug_push_host_button("north", 0), 1) << "the newer positional names map too";
    const std::vector<SDL_Event> events = sdl_test_drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, SDL_CONTROLLERBUTTONDOWN);
    EXPECT_EQ(events[0].cbutton.which, -1);
    EXPECT_EQ(events[0].cbutton.button, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(events[1].type, SDL_CONTROLLERBUTTONUP);
    EXPECT_EQ(events[1].cbutton.button, SDL_CONTROLLER_BUTTON_Y);

    VirtualGamepad pad;
    use_gamepad(PLAYER_MODE_DIGITAL);
    ASSERT_NE(g_players[0].gamepad, nullptr);
    // Attaching a gamepad can queue events of its own, so they are drained before the button is
    // pushed.
    sdl_test_drain();
    ASSERT_EQ(psx_debug_push_host_button("start", 1), 1);
    bool seen = false;
    // The loop looks for the button press among whatever else is queued, and the flag keeps the
    // test from passing when no press arrives at all.
    for (const SDL_Event& e : sdl_test_drain())
        if (e.type == SDL_CONTROLLERBUTTONDOWN) {
            // SDL identifies a controller in button events by its instance id, not by its device
            // index, so this is compared with the id player 1 holds.
            EXPECT_EQ(e.cbutton.which, g_players[0].instance) << "player 1's gamepad";
            EXPECT_EQ(e.cbutton.button, SDL_CONTROLLER_BUTTON_START);
            seen = true;
        }
    EXPECT_TRUE(seen);
}

TEST_F(DebugInput, TheMouseMovesThenClicksOrSteps)
{
    sdl_test_drain();
    // The position is given in fractions, but SDL's events hold whole pixels: 10.5 arrives as 10.
    // The move comes first so that the click lands on the new position.
    ASSERT_EQ(psx_debug_push_host_mouse(10.5f, 20.0f, 0), 1);
    std::vector<SDL_Event> events = sdl_test_drain();
    ASSERT_EQ(events.size(), 3u) << "wheel 0: a move and a click";
    EXPECT_EQ(events[0].type, SDL_MOUSEMOTION);
    EXPECT_EQ(events[0].motion.x, 10);
    EXPECT_EQ(events[0].motion.y, 20);
    EXPECT_EQ(events[0].motion.xrel, 0);
    EXPECT_EQ(events[1].type, SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(events[1].button.button, SDL_BUTTON_LEFT);
    EXPECT_EQ(events[1].button.clicks, 1);
    EXPECT_EQ(events[1].button.x, 10);
    EXPECT_EQ(events[2].type, SDL_MOUSEBUTTONUP);
    EXPECT_EQ(psx_input_mouse_buttons(), 0u) << "pressed and released: a click";

    // A wheel value other than 0 replaces both button events, which leaves the move and one
    // vertical step of 3.
    ASSERT_EQ(psx_debug_push_host_mouse(5, 6, 3), 1);
    events = sdl_test_drain();
    ASSERT_EQ(events.size(), 2u) << "a wheel step instead of a click";
    EXPECT_EQ(events[1].type, SDL_MOUSEWHEEL);
    EXPECT_EQ(events[1].wheel.y, 3);
    EXPECT_EQ(events[1].wheel.x, 0);
    EXPECT_EQ(events[1].wheel.mouseX, 5);
}

}  // namespace KV_TEST_FILE
