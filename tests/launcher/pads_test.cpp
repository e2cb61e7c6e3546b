// The launcher's gamepad slots, driven by SDL's virtual joysticks of the game-controller type.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "launcher/pads.h"
#include "support/virtual_pad.h"

namespace KV_TEST_FILE {

class LauncherPads : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before SDL_Init. It keeps SDL's HIDAPI driver from adding real controllers
        // to the virtual ones that the tests count.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        // The launcher lets go of its own controllers first, then the test closes its handles, and
        // the devices are detached while SDL is still running.
        launcher_input_shutdown();
        for (SDL_Joystick* j : m_handles)
            SDL_JoystickClose(j);
        for (int index : m_attached)
            SDL_JoystickDetachVirtual(index);
        test_sdl_quit(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    }

    // Attaches one virtual pad and opens it on the test's side to move its buttons and axes.
    SDL_Joystick* attach()
    {
        const int index = test_attach_virtual_pad();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has one to
        // return.
        EXPECT_GE(index, 0) << SDL_GetError();
        m_attached.push_back(index);
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        m_handles.push_back(j);
        return j;
    }

    std::vector<int> m_attached;
    std::vector<SDL_Joystick*> m_handles;
};

TEST_F(LauncherPads, NinePadsGiveEightEntriesAndTheNinthIsNeitherOpenedNorListed)
{
    for (int i = 0; i < 9; ++i)
        attach();
    LauncherPadInfo pads[9];
    // The array has room for nine, so the 8 is the launcher's own limit.
    EXPECT_EQ(launcher_input_poll(pads, 9, 0), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(pads[i].name, "Virtual pad");
        EXPECT_EQ(pads[i].gyro_valid, 0);
    }
    // Instance IDs name a device for as long as it is attached, unlike device indices; the
    // launcher's device_id is compared with that.
    const u32 ninth = static_cast<u32>(SDL_JoystickInstanceID(m_handles[8]));
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(pads[i].device_id, ninth);
    EXPECT_EQ(launcher_input_poll(pads, 0, 0), 0);
    EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
}

TEST_F(LauncherPads, TriggersButtonsAndADetachedPadReadAsSdlReportsThem)
{
    SDL_Joystick* j = attach();
    LauncherPadInfo pads[8];
    ASSERT_EQ(launcher_input_poll(pads, 8, 1), 1);
    const u32 id = pads[0].device_id;
    EXPECT_EQ(pads[0].gyro_valid, 0) << "a virtual pad has no gyroscope";

    // A virtual trigger is rescaled from the joystick's full range (about half the raw value past -32768):
    // find the raw values that read 8000 and 7999 as SDL reports them.
    SDL_GameController* seen = SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(id));
    ASSERT_NE(seen, nullptr);
    auto set_trigger = [&](Sint16 raw) {
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, raw);
        SDL_JoystickUpdate();
        return SDL_GameControllerGetAxis(seen, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    };
    // -16800 reads about 7984 and every two raw steps add one, so 8000 is reached near -16768. The
    // loop stops at the first such value, which makes raw - 1 read 7999; -16700 bounds the search.
    Sint16 raw = -16800;
    while (set_trigger(raw) < 8000 && raw < -16700)
        ++raw;
    ASSERT_EQ(set_trigger(raw), 8000);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0) << "a trigger at 8000 is pulled";
    ASSERT_EQ(set_trigger(static_cast<Sint16>(raw - 1)), 7999);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1) << "7999 is still at rest";

    // The trigger still reads 7999, which is at rest, so the button alone ends the rest state
    // below.
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u) << "south is bit 0";
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id) >> SDL_CONTROLLER_BUTTON_MAX, 0u)
        << "buttons SDL2 does not have read 0";

    EXPECT_EQ(launcher_input_gamepad_at_rest(id + 1000), 1) << "a pad in no slot is at rest";
    EXPECT_EQ(launcher_input_gamepad_button_mask(id + 1000), 0u);

    SDL_JoystickClose(j);
    // Both lists are emptied so that TearDown does not close or detach the pad a second time.
    m_handles.clear();
    SDL_JoystickDetachVirtual(m_attached[0]);
    m_attached.clear();
    EXPECT_EQ(launcher_input_poll(pads, 8, 1), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u) << "the slot closed at the poll";
}

}  // namespace KV_TEST_FILE
