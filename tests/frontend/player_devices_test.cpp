/*
 * Turns scripted devices into the pad state the game would read and checks the result. Most tests
 * connect a virtual gamepad or press SDL keys, then capture slot 0 and compare its button word,
 * stick bytes and pad type. Players, settings, claimed buttons and key states are globals, so the
 * order of steps matters: queued events are drained before a capture, and keys are released and
 * drained again at the end. Tests that set environment variables run in a child process, which
 * keeps those changes out of the other tests.
 */
#include "frontend/input/player_devices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "devices/pads.h"
#include "frontend/input/input_settings.h"
#include "frontend/input/keybinds.h"
#include "frontend/present/video_state.h"
#include "input_fixture.h"

namespace KV_TEST_FILE {

// Masks for a pad word in which a held button reads as 0 and 0xFFFF means that nothing is held.
// Start, 0x0008, therefore turns ffff into fff7 in the trace test below.
constexpr u16 kCross = 0x4000, kSquare = 0x8000, kUp = 0x0010, kRight = 0x0020, kL2 = 0x0100;

class PlayerDevices : public InputFixture {};
// These tests work inside EXPECT_EXIT, so the environment and the globals they change end with the
// child process.
class PlayerDevicesOnce : public InputSwitchFixture {};

TEST_F(PlayerDevices, AWantedGamepadThatIsNotConnectedGivesWayToTheFirstOne)
{
    VirtualGamepad pad("Kivrel Test Pad");
    ASSERT_TRUE(pad.ok());
    // Written before the open, so the later comparison can tell a GUID taken from the opened
    // gamepad from one left as configured.
    std::strcpy(g_players[0].guid, "00000000000000000000000000000000");
    const std::string printed = use_gamepad(PLAYER_MODE_ANALOG);
    ASSERT_NE(g_players[0].gamepad, nullptr);
    EXPECT_EQ(g_players[0].instance, pad.instance());
    char guid[40];
    psx_gamepad_guid(g_players[0].gamepad, guid);
    EXPECT_STREQ(g_players[0].guid, guid) << "the GUID is taken from the gamepad that opened";
    EXPECT_EQ(printed, "kivrel runtime: opened controller for slot 1 (instance " + std::to_string(pad.instance()) +
                           "): Kivrel Test Pad\n");
    EXPECT_EQ(g_players[0].wheel, 0);
    EXPECT_EQ(sio_get_pad_analog(0), 1) << "an analog player presents an analog pad";
}

TEST_F(PlayerDevices, ASteeringWheelIsPresentedAsAJogcon)
{
    // Detection goes by the name: the maker's name counts in capitals here and in mixed case
    // below. An empty or null name is allowed and means no wheel.
    EXPECT_EQ(psx_controller_name_is_wheel("THRUSTMASTER T300RS"), 1);
    EXPECT_EQ(psx_controller_name_is_wheel("Logitech G29 Driving Force Racing Wheel"), 1);
    EXPECT_EQ(psx_controller_name_is_wheel("Xbox Series Controller"), 0);
    EXPECT_EQ(psx_controller_name_is_wheel(""), 0);
    EXPECT_EQ(psx_controller_name_is_wheel(nullptr), 0);

    VirtualGamepad pad("ThrustMaster T150");
    ASSERT_TRUE(pad.ok());
    const std::string printed = use_gamepad(PLAYER_MODE_DIGITAL);
    EXPECT_EQ(g_players[0].wheel, 1);
    EXPECT_NE(printed.find("kivrel runtime: steering wheel detected for slot 1; using JogCon SIO input\n"),
              std::string::npos);
    // The wheel wins over the digital mode the player asked for: type 2 is the JogCon, where an
    // ordinary gamepad gives 0 for digital and 1 for analog.
    EXPECT_EQ(sio_get_pad_analog(0), 2);
    EXPECT_EQ(capture().type, 2);
}

TEST_F(PlayerDevices, TheLeftStickPressesTheDpadOnlyWhileThePadIsNotAnalog)
{
    VirtualGamepad pad;
    use_gamepad(PLAYER_MODE_DIGITAL);
    SDL_GameController* gc = g_players[0].gamepad;
    ASSERT_NE(gc, nullptr);
    const ControllerMap& map = controller_map_for(g_players[0]);
    EXPECT_EQ(controller_pad_buttons(map, gc, false, 3277, 0), 0xFFFF) << "a fresh gamepad presses nothing";
    // The dead zone passed in is 3277, about a tenth of the axis range of 32767. Up is negative,
    // so -3000 stays inside it and -3300 passes it by 23.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -3000);
    EXPECT_EQ(controller_pad_buttons(map, gc, false, 3277, 0), 0xFFFF) << "inside the dead zone";
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -3300);
    EXPECT_EQ(controller_pad_buttons(map, gc, false, 3277, 0), pressed(kUp));
    EXPECT_EQ(controller_pad_buttons(map, gc, true, 3277, 0), 0xFFFF) << "an analog pad sends the stick as a stick";
    EXPECT_EQ(controller_pad_buttons(map, gc, false, 4000, 0), 0xFFFF) << "the player's own dead zone";
    // A null gamepad is a valid argument and reads as a pad with nothing held.
    EXPECT_EQ(controller_pad_buttons(map, nullptr, false, 3277, 0), 0xFFFF);

    // The stick is still at -3300, so the exact match with L2 alone also shows that analog mode
    // keeps up out of the button word.
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    EXPECT_EQ(controller_pad_buttons(map, gc, true, 3277, 0), pressed(kL2)) << "triggers count in analog mode too";
}

TEST_F(PlayerDevices, DigitalAndAnalogPadsFromAGamepad)
{
    VirtualGamepad pad;
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    // SDL axes run from -32768 to 32767, pad sticks from 0 to 255 with 128 at rest. These two
    // extremes must become 255 in analog[0] and 0 in analog[3] on an analog pad. On a digital pad
    // just the left stick counts, as d-pad right.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, -32768);

    use_gamepad(PLAYER_MODE_DIGITAL);
    PsxNetPad digital = capture();
    EXPECT_EQ(digital.buttons, pressed(kCross | kRight)) << "the stick pushes the d-pad";
    EXPECT_EQ(digital.type, 0);
    EXPECT_EQ((std::vector<int>{digital.analog[0], digital.analog[1], digital.analog[2], digital.analog[3]}),
              (std::vector<int>{128, 128, 128, 128}));
    EXPECT_EQ(digital.normalized, 1) << "the pad comes from the host's own devices";

    // Closed first, so that use_gamepad opens the gamepad anew in the other mode. The held button
    // and both sticks belong to the virtual device and carry over.
    close_player(g_players[0]);
    use_gamepad(PLAYER_MODE_ANALOG);
    PsxNetPad analog = capture();
    EXPECT_EQ(analog.buttons, pressed(kCross));
    EXPECT_EQ(analog.type, 1);
    EXPECT_EQ((std::vector<int>{analog.analog[0], analog.analog[1], analog.analog[2], analog.analog[3]}),
              (std::vector<int>{255, 128, 128, 0}));

    g_players[0].deadzone = 0;  // the shared dead zone applies
    // With the dead zone as wide as the axis, even a stick pushed to 32767 does not leave it and
    // reads as centred.
    input_settings().controller_deadzone = 32767;
    analog = capture();
    EXPECT_EQ(analog.analog[0], 128);
}

TEST_F(PlayerDevices, ASticksRemappedToButtonsReadsAsADigitalStick)
{
    // Two kinds of remapping: the left stick's horizontal directions move to buttons, while the
    // right stick's up keeps its own axis and gains a button as a second source.
    load_ini("[mapping]\nls_left = x\nls_right = b\nrs_up = righty-, y\n");
    VirtualGamepad pad;
    use_gamepad(PLAYER_MODE_ANALOG);
    // Left X, left Y, right X, right Y. 0 is full left or up, 255 is full right, and 128 is the
    // centre.
    u8 sticks[4];
    pad.button(SDL_CONTROLLER_BUTTON_X, true);
    pad_sticks_for(g_players[0], 1, sticks);
    EXPECT_EQ(sticks[0], 0);
    pad.button(SDL_CONTROLLER_BUTTON_B, true);
    pad_sticks_for(g_players[0], 1, sticks);
    EXPECT_EQ(sticks[0], 255) << "right wins over left";
    EXPECT_EQ(sticks[1], 128);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, -20000);
    pad_sticks_for(g_players[0], 1, sticks);
    EXPECT_EQ(sticks[3], 0) << "a stick with two sources on a direction is no longer native";
    // About a quarter of the full travel. A native stick would give a byte between 0 and 128 here,
    // but a digital one is either centred or fully pushed.
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, -8000);
    pad_sticks_for(g_players[0], 1, sticks);
    EXPECT_EQ(sticks[3], 0) << "never an intermediate value";
}

TEST_F(PlayerDevices, TheKeyboardAddsToTheGamepadAndClaimedButtonsDoNotReachTheGame)
{
    VirtualGamepad pad;
    use_gamepad(PLAYER_MODE_ANALOG);
    pad.button(SDL_CONTROLLER_BUTTON_X, true);  // square
    sdl_test_key(SDL_SCANCODE_X, true);         // cross on the keyboard
    sdl_test_drain();
    EXPECT_EQ(capture().buttons, pressed(kSquare | kCross));

    // The mask is indexed by SDL button number, not by pad bit. Claiming X therefore removes
    // square, while cross, which comes from the keyboard, still gets through.
    g_p1_claimed_buttons = 1u << SDL_CONTROLLER_BUTTON_X;
    EXPECT_EQ(capture().buttons, pressed(kCross)) << "a claimed gamepad button is ignored";
    g_p1_claimed_buttons = 0;
    // The release has to be drained too, or the key could still count as held in a later test.
    sdl_test_key(SDL_SCANCODE_X, false);
    sdl_test_drain();
}

TEST_F(PlayerDevices, KeyboardPlayersInDigitalAndAnalogMode)
{
    // A keyboard player has nothing to open. Source and mode are read at capture time, so changing
    // the mode below takes effect with the key still down.
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    g_players[0].mode = PLAYER_MODE_DIGITAL;
    sdl_test_key(SDL_SCANCODE_UP, true);
    sdl_test_drain();
    PsxNetPad pad = capture();
    EXPECT_EQ(pad.buttons, pressed(kUp));
    EXPECT_EQ(pad.analog[1], 128) << "a digital pad has no sticks";
    EXPECT_EQ(pad.type, 0);

    g_players[0].mode = PLAYER_MODE_ANALOG;
    pad = capture();
    EXPECT_EQ(pad.buttons, pressed(kUp));
    EXPECT_EQ(pad.analog[1], 0) << "the arrows also push the left stick";
    EXPECT_EQ(pad.type, 1);
    u8 sticks[4];
    // The call for mods has its own result: 1 and filled sticks for the local player's slot, 0 for
    // slot 1, which has no local player.
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, sticks), 1);
    EXPECT_EQ(sticks[1], 0);
    EXPECT_EQ(psx_mod_read_local_pad_sticks(1, sticks), 0);
    sdl_test_key(SDL_SCANCODE_UP, false);
    sdl_test_drain();
}

TEST_F(PlayerDevices, WhileTheHostUiCapturesInputThePadIsNeutralButKeepsItsType)
{
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    sdl_test_key(SDL_SCANCODE_X, true);
    sdl_test_drain();
    // The key stays down until the end, so each 0xFFFF comes from suppression and not from a
    // release, and cross returns once the capture is over. The type must remain 1, or the game
    // would see another kind of controller while the host UI has the input.
    psx_host_set_ui_capture(1);
    const PsxNetPad pad = capture();
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.type, 1);
    psx_host_set_ui_capture(0);
    EXPECT_EQ(capture(true).buttons, 0xFFFF) << "a neutral capture";
    EXPECT_EQ(capture().buttons, pressed(kCross));
    sdl_test_key(SDL_SCANCODE_X, false);
    sdl_test_drain();
}

TEST_F(PlayerDevices, APlayerWithoutASourceHasNoPad)
{
    // No source is set, so both ways of reading the player must report that there is no pad, which
    // differs from a pad with nothing held.
    PsxNetPad pad{};
    EXPECT_FALSE(capture_pad_slot_view(0, &pad, false, false));
    EXPECT_FALSE(sample_player_pad(&pad));
    EXPECT_FALSE(capture_pad_slot_view(1, &pad, false, false)) << "this system has one local player";
}

TEST_F(PlayerDevices, RemovalAndArrivalEventsReopenThePlayersGamepad)
{
    auto first = std::make_unique<VirtualGamepad>("First Pad");
    use_gamepad(PLAYER_MODE_ANALOG);
    ASSERT_EQ(g_players[0].instance, first->instance());
    VirtualGamepad second("Second Pad");
    // Discards the events of both arrivals, so that the loop below handles what the detach
    // produces.
    sdl_test_drain();

    first->detach();
    std::string printed;
    bool handled = false;
    // One unplug can queue several events and not each of them has to be handled, so the results
    // are or-ed together.
    for (const SDL_Event& e : sdl_test_drain())
        printed += quiet([&] { handled |= player_devices_handle_event(e, false); });
    EXPECT_TRUE(handled);
    ASSERT_NE(g_players[0].gamepad, nullptr);
    EXPECT_EQ(g_players[0].instance, second.instance()) << "the removal closed the gamepad and the refresh opened "
                                                           "the one left";
    EXPECT_NE(printed.find("Second Pad"), std::string::npos);
}

TEST_F(PlayerDevices, GamepadsOpenedByAScanAreClosedWhenTheyDisappear)
{
    VirtualGamepad pad;
    SDL_GameController* found[4];
    ASSERT_EQ(dev_connected_gamepads(found, 4), 1);
    // SDL finds a gamepad by instance ID just while it is open, even if it has been unplugged.
    // That makes this lookup a test for whether the scan holds the gamepad, and the null below
    // proof that the next scan closed it.
    ASSERT_NE(SDL_GameControllerFromInstanceID(pad.instance()), nullptr) << "the scan opened it";
    pad.detach();
    sdl_test_drain();
    EXPECT_EQ(dev_connected_gamepads(found, 4), 0);
    EXPECT_EQ(SDL_GameControllerFromInstanceID(pad.instance()), nullptr) << "and closed it once it was gone";
}

TEST_F(PlayerDevices, TheSelfCheckOverrideDrivesTheLeftStickFromTheDpadInAnalogMode)
{
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    g_players[0].mode = PLAYER_MODE_ANALOG;
    // The override word stands in for the devices: no key is pressed, yet right gives 255 on left
    // X and up gives 0 on left Y.
    apply_input_override_to_sio(pressed(kRight | kUp));
    u8 sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), pressed(kRight | kUp));
    EXPECT_EQ((std::vector<int>{sticks[0], sticks[1], sticks[2], sticks[3]}), (std::vector<int>{255, 0, 128, 128}));
    EXPECT_EQ(g_pad.type_req, PAD_ANALOG) << "the pad becomes analog at its next exchange";

    g_players[0].mode = PLAYER_MODE_DIGITAL;
    apply_input_override_to_sio(pressed(kRight));
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[0], 128);
    // No exchange has run since the analog request, so the pad is still digital. Asking for
    // digital now leaves nothing to change, and 0xFF means that no request is pending.
    EXPECT_EQ(g_pad.type_req, 0xFF) << "asking for the type it has cancels the request";
}

TEST_F(PlayerDevicesOnce, DevInputTakesEveryGamepadAndTheKeyboardWithoutAConfiguredDevice)
{
    // The value has spaces and mixed case and must still count as on. No player has a source, so
    // everything captured comes from the override: cross from one gamepad, the right stick from
    // the other and square from the keyboard, merged into one analog pad. The child must reach
    // exit(0), since EXPECT_EXIT fails if the block merely ends.
    EXPECT_EXIT(
        {
            setenv("PSX_DEV_INPUT", " Yes ", 1);
            CHILD_CHECK(dev_any_input_enabled());
            VirtualGamepad a("Pad A");
            VirtualGamepad b("Pad B");
            a.button(SDL_CONTROLLER_BUTTON_A, true);
            b.axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
            sdl_test_key(SDL_SCANCODE_Z, true);  // square
            sdl_test_drain();
            PsxNetPad pad{};
            CHILD_CHECK(capture_pad_slot_view(0, &pad, false, false));
            CHILD_CHECK(pad.buttons == pressed(kCross | kSquare));
            CHILD_CHECK(pad.analog[2] == 255);
            CHILD_CHECK(pad.type == 1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(PlayerDevicesOnce, StartTracesFollowTheSampledPadOfAHeadlessRun)
{
    // The pattern is matched against the child's stderr. Two samples are needed, because an edge
    // exists only relative to an earlier one: the first has Start up and shows ffff, the second
    // has it down and shows fff7, with sdl, cap, deb and sio going from 0 to 1.
    EXPECT_EXIT(
        {
            setenv("PSX_START_BISECT", "1", 1);
            setenv("PSX_START_CONSUMER", "1", 1);
            video_state().headless = true;
            g_players[0].source = PLAYER_SOURCE_KEYBOARD;
            g_players[0].mode = PLAYER_MODE_DIGITAL;
            sample_pad_into_sio(0);
            sdl_test_key(SDL_SCANCODE_RETURN, true);  // Start
            sdl_test_drain();
            sample_pad_into_sio(0);
            CHILD_CHECK((sio_get_pad_buttons_slot(0) & 0x0008) == 0);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "start-consumer n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff .*\n"
        ".*start-bisect n=1 mode=offline path=offline wall_ms=[0-9]+ sim=1 sdl=0 cap=0 deb=0 sio=0 latch=1 "
        "tip_hold=0 resim=0\n"
        ".*start-consumer n=2 mode=offline sim=2 slot=0 start=1 edge=\xE2\x86\x93 buttons=fff7 .*\n"
        ".*start-bisect n=2 mode=offline path=offline wall_ms=[0-9]+ sim=2 sdl=1 cap=1 deb=1 sio=1 latch=1 "
        "tip_hold=0 resim=0\n");
}

TEST_F(PlayerDevicesOnce, HeldPadsHoldSlotZeroEveryFrame)
{
    // bfff has bit 0x4000 clear, so it holds cross. Writing 0xFFFF between the two calls plays the
    // part of a new frame's input, which the second call must override again. The message must
    // appear once for both calls. It goes to stdout, so it is captured by hand, as EXPECT_EXIT
    // looks at stderr.
    EXPECT_EXIT(
        {
            setenv("PSX_HOLD_PADS", "bfff", 1);
            testing::internal::CaptureStdout();
            env_pad_hold_apply();
            sio_set_pad_state_slot(0, 0xFFFF);
            env_pad_hold_apply();
            CHILD_CHECK(testing::internal::GetCapturedStdout() == "kivrel: PSX_HOLD_PADS 1 port(s)\n");
            CHILD_CHECK(sio_get_pad_buttons_slot(0) == 0xBFFF);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // Text that is not a hexadecimal word holds nothing, so the state set beforehand must survive
    // the call.
    EXPECT_EXIT(
        {
            setenv("PSX_HOLD_PADS", "x12", 1);
            sio_set_pad_state_slot(0, 0x1234);
            env_pad_hold_apply();
            CHILD_CHECK(sio_get_pad_buttons_slot(0) == 0x1234);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace KV_TEST_FILE
