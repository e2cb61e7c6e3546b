/*
 * Feeds one player's pad through a mod's callbacks and checks what comes out, both in the sampled
 * record and at the emulated port. The callbacks are plain functions without a context argument,
 * so they reach the test's data through g_mod, which has to point at a live Mod before they run. A
 * typical test registers callbacks, chooses the player's source and mode, samples a frame and then
 * checks the pad or the frames that the callbacks stored. The last test does this in a child
 * process with a development switch set.
 */
#include "frontend/input/pad_extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/pads.h"
#include "frontend/input/host_actions.h"
#include "input_fixture.h"

namespace KV_TEST_FILE {

// Button masks for pressed(), which gives the word a pad reports; in that word 0xFFFF means that
// nothing is held.
constexpr u16 kCross = 0x4000, kUp = 0x0010;

// A mod of the test's own: a controller source, a policy and a pad transform that record what they saw.
struct Mod {
    // The second value is the button word and the next four are the sticks, which arrive in
    // analog[0] to analog[3]; 128 is centred.
    DADUziControllerState state{28, 0xFFFF, 128, 128, 128, 128, 1};
    // 1 asks for analog and 2 for digital; one test also uses 3 as an invalid answer.
    u32 policy_answer = 1;
    std::vector<DADUziControllerPolicyFrame> policy_frames;
    std::vector<DADUziPadFrame> transform_frames;
};
Mod* g_mod = nullptr;

int mod_source(DADUziControllerState* state)
{
    *state = g_mod->state;
    return 1;
}

u32 mod_policy(const DADUziControllerPolicyFrame* frame)
{
    g_mod->policy_frames.push_back(*frame);
    return g_mod->policy_answer;
}

int mod_transform(const DADUziPadFrame* frame, DADUziPadOutput*)
{
    g_mod->transform_frames.push_back(*frame);
    return 0;  // keep the pad as it is
}

int s_guard = 0;
int guard_active() { return s_guard; }

class PadExtensions : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        g_mod = &mod;
        s_guard = 0;
        PsxHostActions actions{};
        actions.savestate_input_guard_active = guard_active;
        psx_host_actions_set(&actions);
    }
    void TearDown() override
    {
        psx_mod_set_controller_source(0, nullptr);
        psx_mod_set_pad_transform(0, nullptr);
        psx_host_actions_set(nullptr);
        InputFixture::TearDown();
    }

    // One VBlank's pad of player 1.
    static PsxNetPad frame_pad()
    {
        mod_controller_source_begin_frame();
        PsxNetPad pad{};
        // EXPECT instead of ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns a pad.
        EXPECT_TRUE(sample_player_pad(&pad));
        return pad;
    }

    Mod mod;
};

TEST_F(PadExtensions, WithoutModsThePadIsTheLocalCapture)
{
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    sdl_test_key(SDL_SCANCODE_UP, true);
    sdl_test_drain();
    const PsxNetPad sampled = frame_pad();
    PsxNetPad captured{};
    ASSERT_TRUE(capture_pad_slot_view(0, &captured, false, false));
    EXPECT_EQ(sampled.buttons, captured.buttons);
    EXPECT_EQ(sampled.buttons, pressed(kUp));
    EXPECT_EQ(sampled.type, captured.type);
    EXPECT_EQ(std::vector<u8>(sampled.analog, sampled.analog + 4),
              std::vector<u8>(captured.analog, captured.analog + 4));
    EXPECT_EQ(sampled.normalized, 1);
    sdl_test_key(SDL_SCANCODE_UP, false);
    sdl_test_drain();
}

TEST_F(PadExtensions, APolicyDecidesTheModeFromWhatThePlayerDoes)
{
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, mod_policy, 2, 1), 1);
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    // Analog on the host's side, so a digital result can only come from the policy.
    g_players[0].mode = PLAYER_MODE_ANALOG;
    sdl_test_key(SDL_SCANCODE_UP, true);
    sdl_test_drain();

    mod.policy_answer = 2;
    PsxNetPad pad = frame_pad();
    EXPECT_EQ(pad.type, 0) << "the policy presents a digital pad";
    // Up is still held, yet the digital pad keeps its sticks centred; with the analog answer
    // below, the same key drives this axis to 0.
    EXPECT_EQ(pad.analog[1], 128);
    ASSERT_FALSE(mod.policy_frames.empty());
    // The reference points into the vector and may dangle once another frame is recorded, so it is
    // read before the next frame_pad().
    const DADUziControllerPolicyFrame& f = mod.policy_frames.back();
    EXPECT_EQ(f.struct_size, 48u);
    EXPECT_EQ(f.player, 1u);
    EXPECT_EQ(f.slot, 0u);
    EXPECT_EQ(f.host_mode, 1u);
    EXPECT_EQ(f.dpad_active, 1u) << "the keyboard's Up arrow";
    EXPECT_EQ(f.buttons, pressed(kUp));
    EXPECT_EQ(f.axes[1], 0u) << "the policy sees the sticks even before it decides";

    mod.policy_answer = 1;
    pad = frame_pad();
    EXPECT_EQ(pad.type, 1);
    EXPECT_EQ(pad.analog[1], 0);

    mod.policy_answer = 3;
    testing::internal::CaptureStderr();
    frame_pad();
    pad = frame_pad();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pad.type, 1) << "an invalid answer keeps the host's mode";
    EXPECT_NE(err.find("kivrel: mod controller policy returned invalid mode 3 (player 1)\n"), std::string::npos);
    // The inner search finds the first report and the outer one starts a character later, so it
    // succeeds only if there is a second.
    EXPECT_NE(err.find("(player 1)\n", err.find("(player 1)\n") + 1), std::string::npos) << "reported every frame";
    sdl_test_key(SDL_SCANCODE_UP, false);
    sdl_test_drain();
}

TEST_F(PadExtensions, PolicyAndOverrideSettersRejectWhatTheyCannotHonour)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, mod_policy, 3, 0), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 0), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Here the number is the slot as passed in, 0, whereas the invalid-mode message of the policy
    // test counts the same slot as player 1.
    EXPECT_NE(err.find("kivrel: mod rejected controller-presentation policy (player 0, initial mode 3)\n"),
              std::string::npos);
    EXPECT_NE(err.find("kivrel: mod rejected controller-mode override (player 1, mode 1)\n"), std::string::npos);
    EXPECT_FALSE(controller_policy_registered(0));
    // -1 stands for no override, so the refused mode 0 was not stored.
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
}

TEST_F(PadExtensions, AConnectedAnalogSourceKeepsThePlayersModeUntilAModForcesOne)
{
    EXPECT_EQ(g_mod_controller_mode_override[0], -1) << "no override until a mod sets one";
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    g_players[0].mode = PLAYER_MODE_ANALOG;
    ASSERT_EQ(psx_mod_set_controller_source(0, mod_source), 1);
    mod.state = DADUziControllerState{28, pressed(kCross), 10, 20, 30, 40, 1};
    PsxNetPad pad = frame_pad();
    EXPECT_EQ(pad.type, 1);
    EXPECT_EQ((std::vector<int>{pad.analog[0], pad.analog[1], pad.analog[2], pad.analog[3]}),
              (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(pad.buttons, pressed(kCross));
    EXPECT_EQ(sio_get_pad_connected(0), 1);

    // The override beats both the player's analog mode and the source, whose first stick value is
    // still 10 but comes out as 128.
    ASSERT_EQ(psx_mod_set_controller_mode_override(0, 2), 1);
    pad = frame_pad();
    EXPECT_EQ(pad.type, 0) << "the forced digital mode";
    EXPECT_EQ(pad.analog[0], 128);
}

TEST_F(PadExtensions, UnderTheInputGuardASourcesButtonsDoNotReachTheGame)
{
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    ASSERT_EQ(psx_mod_set_controller_source(0, mod_source), 1);
    mod.state = DADUziControllerState{28, pressed(kCross), 10, 20, 30, 40, 1};
    // The source keeps reporting Cross and moved sticks; with the guard up the game gets a neutral
    // pad.
    s_guard = 1;
    const PsxNetPad pad = frame_pad();
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ((std::vector<int>{pad.analog[0], pad.analog[1], pad.analog[2], pad.analog[3]}),
              (std::vector<int>{128, 128, 128, 128}));
}

TEST_F(PadExtensions, ADisconnectedSourceEmptiesPortOneButKeepsItsStateInTheRecord)
{
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    ASSERT_EQ(psx_mod_set_controller_source(0, mod_source), 1);
    // Disconnecting is separate from unregistering: the source's state still reaches the record,
    // while the port appears empty.
    ASSERT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    mod.state = DADUziControllerState{28, pressed(kCross), 10, 20, 30, 40, 1};
    const PsxNetPad pad = frame_pad();
    EXPECT_EQ(sio_get_pad_connected(0), 0);
    EXPECT_EQ(pad.buttons, pressed(kCross));
    EXPECT_EQ(pad.analog[3], 40);
    EXPECT_EQ(pad.normalized, 0) << "the pad does not come from the host's devices";

    // With the source gone, the Cross it held must not stay pressed, so the next frame has to come
    // out with nothing held.
    psx_mod_set_controller_source(0, nullptr);
    const PsxNetPad released = frame_pad();
    EXPECT_EQ(released.buttons, 0xFFFF) << "the release frame";
    EXPECT_EQ(sio_get_pad_connected(0), 1) << "the player's keyboard plugs the pad back in";
}

TEST_F(PadExtensions, HostExtrasReportTriggersOnlyForPlayerOnesGamepad)
{
    const DADUziPadTransform transform{24, 0xF, 1, 0, mod_transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &transform), 1);
    VirtualGamepad gamepad;
    use_gamepad(PLAYER_MODE_ANALOG);
    gamepad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);  // SDL ignores a trigger already held when it opens
    frame_pad();
    ASSERT_FALSE(mod.transform_frames.empty());
    EXPECT_EQ(mod.transform_frames.back().host_flags, 7u);
    EXPECT_EQ(mod.transform_frames.back().left_trigger, 255u) << "the trigger scaled to a byte";
    EXPECT_EQ(mod.transform_frames.back().right_trigger, 0u);

    close_player(g_players[0]);
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    frame_pad();
    EXPECT_EQ(mod.transform_frames.back().host_flags, 0u);
}

TEST_F(PadExtensions, TheModsInitialTypeAndPolicyShapeThePadThatRefreshSetsUp)
{
    g_players[0].source = PLAYER_SOURCE_KEYBOARD;
    g_players[0].mode = PLAYER_MODE_ANALOG;
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, mod_policy, 2, 0), 1);
    quiet([] { refresh_player_devices(); });
    EXPECT_EQ(sio_get_pad_analog(0), 0) << "the policy's initial mode is digital";

    // The policy from above stays registered, so the two compete: its digital mode would give 0,
    // the declared type gives 3.
    const DADUziPadTransform transform{24, 0b1000, 3, 0, mod_transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &transform), 1);
    quiet([] { refresh_player_devices(); });
    EXPECT_EQ(sio_get_pad_analog(0), 3) << "a transform's declared type wins";
}

TEST_F(PadExtensions, TheLocalSticksForModsNeedASourceOrTheDevSwitch)
{
    // Starts from values other than 128, so the check shows that the call writes the array even
    // when it answers 0.
    u8 sticks[4] = {1, 2, 3, 4};
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, sticks), 0);
    EXPECT_EQ(sticks[0], 128) << "the answer is centred sticks";
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, nullptr), 0);
}

class PadExtensionsOnce : public InputSwitchFixture {};

TEST_F(PadExtensionsOnce, WithDevInputASecondGamepadsDpadCountsForThePolicy)
{
    // The body runs in a child process, so the environment variable and the registered policy do
    // not leak into other tests. Only the second gamepad's D-pad is held, and stick_moved must
    // stay 0 to show that it was not taken for a stick. No controller source is registered here,
    // yet the stick call answers 1, where the test above gets 0.
    EXPECT_EXIT(
        {
            setenv("PSX_DEV_INPUT", "1", 1);
            Mod mod;
            g_mod = &mod;
            CHILD_CHECK(psx_mod_set_controller_presentation_policy(0, mod_policy, 1, 1) == 1);
            VirtualGamepad first("First");
            VirtualGamepad second("Second");
            second.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
            sdl_test_drain();
            PsxNetPad pad{};
            mod_controller_source_begin_frame();
            CHILD_CHECK(sample_player_pad(&pad));
            CHILD_CHECK(!mod.policy_frames.empty());
            CHILD_CHECK(mod.policy_frames.back().dpad_active == 1);
            CHILD_CHECK(mod.policy_frames.back().stick_moved == 0);
            u8 sticks[4];
            CHILD_CHECK(psx_mod_read_local_pad_sticks(0, sticks) == 1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace KV_TEST_FILE
