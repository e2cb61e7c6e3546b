// What a debugger forces on the pads, as the pad sampling delivers it to the serial port while the debug
// server runs: the held word counted in frames however often a frame samples, the axes and pad type, the
// ports' presence, the host pad layer pressed with the host's keyboard, and the forced triggers in the
// mods' pad frames.
#include <gtest/gtest.h>

#include "core/frame_count.h"
#include "debug/overrides.h"
#include "devices/pads.h"
#include "input_fixture.h"

namespace KV_TEST_FILE {

constexpr u16 kCross = 0x4000;

class DebugPadOverrides : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        g_players[0].source = PLAYER_SOURCE_KEYBOARD;
        g_players[0].mode = PLAYER_MODE_ANALOG;
        sio_connect_pad(0);
        frame_count_set(100);
        g_debug_overrides_live = 1;
    }
    void TearDown() override
    {
        g_debug_overrides_live = 0;
        debug_server_set_input_override(0, -1, 0);
        debug_server_set_input_override(1, -1, 0);
        debug_server_set_axis_override(0, 0x80808080);
        debug_server_set_trigger_override(0, 0, 0);
        debug_server_set_host_pad(0, 0xFFFF, 0x80808080, 0, 0);
        debug_server_set_pad_type_override(-1);
        debug_server_set_pad_connected_override(0, -1);
        frame_count_set(0);
        pads_reset();  // the pad as it was at power-on, for the tests after these
        InputFixture::TearDown();
    }
    // One frame of the pump: the counter advances, then the pads are taken `samplings` times.
    static u16 frame(int samplings = 1)
    {
        frame_count_advance();
        for (int i = 0; i < samplings; ++i)
            sample_pad_into_sio(0);
        return sio_get_pad_buttons_slot(0);
    }
};

TEST_F(DebugPadOverrides, AHeldWordCountsFramesNotSamplings)
{
    debug_server_set_input_override(0, 0xFFEF, 2);
    EXPECT_EQ(frame(2), 0xFFEF) << "the late second sampling of a frame uses no frame up";
    EXPECT_EQ(frame(3), 0xFFEF);
    EXPECT_EQ(frame(), 0xFFFF) << "after its 2 frames, the host's pad: nothing pressed";
}

TEST_F(DebugPadOverrides, WithoutTheServerThePadPathIgnoresTheOverrides)
{
    debug_server_set_input_override(0, 0x0000, 0);
    g_debug_overrides_live = 0;
    EXPECT_EQ(frame(), 0xFFFF);
    g_debug_overrides_live = 1;
    EXPECT_EQ(frame(), 0x0000);
}

TEST_F(DebugPadOverrides, AxesTypeAndPresenceReachTheSerialPort)
{
    frame();
    ASSERT_EQ(g_pad.type_req, PAD_ANALOG) << "the analog player's digital pad is asked to turn analog";
    debug_server_set_axis_override(1, 0x40302010);
    debug_server_set_pad_type_override(PAD_DIGITAL);
    frame();
    u8 sticks[4] = {};
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ((std::vector<int>{sticks[0], sticks[1], sticks[2], sticks[3]}),
              (std::vector<int>{0x10, 0x20, 0x30, 0x40}))
        << "left X is the low byte";
    EXPECT_EQ(g_pad.type_req, 0xFF) << "a forced digital type takes the request back: the pad stays digital";
    debug_server_set_pad_connected_override(0, 0);
    frame();
    EXPECT_EQ(sio_get_pad_connected(0), 0) << "forced out";
    debug_server_set_pad_connected_override(0, 1);
    frame();
    EXPECT_EQ(sio_get_pad_connected(0), 1);
}

TEST_F(DebugPadOverrides, TheHostLayerPressesWithTheKeyboard)
{
    debug_server_set_host_pad(1, pressed(0x0010), 0x80FF8000, 0, 0);
    sdl_test_key(SDL_SCANCODE_X, true);  // cross
    sdl_test_drain();
    const PsxNetPad pad = capture();
    EXPECT_EQ(pad.buttons, pressed(kCross | 0x0010)) << "both the key's button and the layer's";
    EXPECT_EQ(pad.analog[0], 0x00);
    EXPECT_EQ(pad.analog[1], 0x80);
    EXPECT_EQ(pad.analog[2], 0xFF);
    sdl_test_key(SDL_SCANCODE_X, false);
    sdl_test_drain();
    debug_server_set_host_pad(0, 0xFFFF, 0x80808080, 0, 0);
    EXPECT_EQ(capture().buttons, 0xFFFF) << "the layer off, the host alone";
}

TEST_F(DebugPadOverrides, ForcedTriggersReachTheModsPadFrames)
{
    const PadExtCallbacks cb = pad_ext_host_callbacks();
    const struct {
        const char* rule;
        bool layer, forced;
        u32 flags, left, right;
    } cases[] = {
        {"nothing forced: a keyboard player has no triggers", false, false, 0, 0, 0},
        {"the host layer's triggers stand for the host's own", true, false, 7, 11, 22},
        {"the trigger override is laid over them, clamped to a byte", true, true, 7, 255, 0},
        {"the trigger override alone", false, true, 6, 255, 0},
    };
    for (const auto& c : cases) {
        debug_server_set_host_pad(c.layer ? 1 : 0, 0xFFFF, 0x80808080, 11, 22);
        debug_server_set_trigger_override(c.forced ? 1 : 0, 300, -5);
        u32 flags = 99, left = 99, right = 99;
        cb.host_extras(cb.user, 0, &flags, &left, &right);
        EXPECT_EQ(flags, c.flags) << c.rule;
        EXPECT_EQ(left, c.left) << c.rule;
        EXPECT_EQ(right, c.right) << c.rule;
    }
}

}  // namespace KV_TEST_FILE
