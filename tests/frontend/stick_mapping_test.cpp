/*
 * Checks how raw stick positions become pad bytes and how JogCon motor commands become wheel
 * forces. The first two tests are tables run through pure conversions. The wheel tests feed
 * VBlanks to the force feedback code and watch a recording back end, while the player record keeps
 * what is playing from one VBlank to the next. The last test covers opening and closing haptics
 * without a device.
 */
#include "frontend/input/stick_mapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "frontend/input/input_settings.h"
#include "frontend/input/player_devices.h"

namespace {

// The expected bytes are the high byte of the scaled axis plus 32768. A full diagonal is cut to
// length 32767, so 23170 an axis: 55938 / 256 gives 218. An anti-dead zone of 8000 gives 40768 /
// 256 = 159 to the right and 24768 / 256 = 96 to the left, so the two sides are not mirror images
// around 128.
TEST(StickToDualshock, DeadZoneAntiDeadZoneAndDirection)
{
    struct Case {
        s16 x, y;
        int deadzone, anti;
        u8 out_x, out_y;
        const char* rule;
    } cases[] = {
        {0, 0, 3277, 0, 128, 128, "a centred stick"},
        {2000, -2000, 3277, 0, 128, 128, "inside the radial dead zone"},
        {32767, 32767, 32767, 0, 128, 128, "a dead zone of 32767 swallows everything"},
        {32767, 0, 40000, 0, 128, 128, "and so does a larger one"},
        {32767, 0, 3277, 0, 255, 128, "full right"},
        {-32768, 0, 3277, 0, 0, 128, "full left"},
        {0, 32767, 3277, 0, 128, 255, "full down"},
        {3278, 0, 3277, 8000, 159, 128, "just outside the dead zone jumps to the anti-dead zone"},
        {-3278, 0, 3277, 8000, 96, 128, "and so toward the left"},
        {32767, 32767, 3277, 0, 218, 218, "a full diagonal keeps its direction at length 32767"},
        {2400, 2400, 3277, 0, 128, 128, "a diagonal inside the radius"},
        {3000, 3000, 3277, 0, 130, 130, "a diagonal just outside it moves both bytes"},
        {32767, 0, -5, -100, 255, 128, "negative dead and anti-dead zones count as 0"},
    };
    for (const Case& c : cases) {
        // No row expects 1, so an output left unwritten fails.
        u8 x = 1, y = 1;
        psx_stick_to_dualshock(c.x, c.y, c.deadzone, c.anti, &x, &y);
        EXPECT_EQ(x, c.out_x) << c.rule;
        EXPECT_EQ(y, c.out_y) << c.rule;
    }
}

// Strength scales by fifteenths of 32767, rounded down: 8 gives 32767 * 8 / 15 = 17475 and 1 gives
// 2184. Inverting swaps the sign of the constant force, so command 2 inverted pushes the positive
// way.
TEST(JogconForceFeedback, MotorBytesBecomeAConstantForceOrASpring)
{
    struct Case {
        u8 command, strength;
        bool invert, active;
        s16 constant, spring;
    } cases[] = {
        {1, 15, false, true, 32767, 0}, {1, 15, true, true, -32767, 0}, {2, 15, false, true, -32767, 0},
        {2, 1, true, true, 2184, 0},    {3, 8, false, true, 0, 17475},  {0x10, 15, false, false, 0, 0},
        {1, 0x20, false, false, 0, 0},  {0, 0, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that the inactive rows have both forces written to 0, not left
        // alone.
        PsxJogconFfb ffb{-1, -1};
        EXPECT_EQ(psx_jogcon_ffb_command(c.command, c.strength, c.invert, &ffb), c.active)
            << int(c.command) << "/" << int(c.strength);
        EXPECT_EQ(ffb.constant, c.constant) << int(c.command) << "/" << int(c.strength);
        EXPECT_EQ(ffb.spring, c.spring) << int(c.command) << "/" << int(c.strength);
    }
}

// A wheel of the test's own behind the back-end record.
struct FakeWheel {
    std::vector<PsxJogconFfb> played;
    std::vector<u32> lengths;
    int stops = 0;
};

class JogconWheel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambdas capture nothing, so the wheel reaches them through the context pointer as
        // their first argument.
        backend = PsxJogconFfbBackend{&wheel,
                                      [](void* c, const PsxJogconFfb* f, u32 ms) {
                                          static_cast<FakeWheel*>(c)->played.push_back(*f);
                                          static_cast<FakeWheel*>(c)->lengths.push_back(ms);
                                      },
                                      [](void* c) { ++static_cast<FakeWheel*>(c)->stops; }};
        psx_jogcon_ffb_set_backend(&backend);
        g_players[0] = PlayerInput{};
        // Capture starts before the setting is switched on, which keeps the setting's messages out
        // of the test output.
        testing::internal::CaptureStdout();
        psx_jogcon_ffb_set_player_enabled(1);
        input_settings().jogcon_ffb_invert = 0;
    }
    void TearDown() override
    {
        // The setting goes off while the back end is still installed, and the back end is cleared
        // last, before the wheel and the record it points to are destroyed with the fixture.
        psx_jogcon_ffb_set_player_enabled(0);
        testing::internal::GetCapturedStdout();
        psx_jogcon_ffb_set_backend(nullptr);
    }

    FakeWheel wheel;
    PsxJogconFfbBackend backend{};
};

TEST_F(JogconWheel, ACommandPlaysEveryVblankAndStopsWhenItGoes)
{
    PlayerInput& p = g_players[0];
    psx_jogcon_ffb_vblank(p, 0, true, 1, 15);
    psx_jogcon_ffb_vblank(p, 0, true, 1, 15);
    ASSERT_EQ(wheel.played.size(), 2u) << "the effect runs again every VBlank while the command stands";
    EXPECT_EQ(wheel.played[0].constant, 32767);
    EXPECT_EQ(wheel.lengths[0], 120u);
    EXPECT_EQ(p.ffb_active, 1);
    EXPECT_EQ(p.ffb_constant, 32767);

    psx_jogcon_ffb_vblank(p, 0, true, 1, 0x10);  // strength's low bits 0
    EXPECT_EQ(wheel.stops, 1);
    EXPECT_EQ(p.ffb_active, 0);
    EXPECT_EQ(p.ffb_constant, 0);
    // The player is already inactive here, so an idle command must not reach the back end again.
    psx_jogcon_ffb_vblank(p, 0, true, 0, 0);
    EXPECT_EQ(wheel.stops, 1) << "nothing to stop twice";

    psx_jogcon_ffb_vblank(p, 0, false, 3, 8);
    EXPECT_EQ(wheel.played.size(), 2u) << "a pad that does not answer as a JogCon gets no force";
}

TEST_F(JogconWheel, SwitchingThePlayerSettingOffStopsTheForceAtOnce)
{
    PlayerInput& p = g_players[0];
    psx_jogcon_ffb_vblank(p, 0, true, 3, 8);
    ASSERT_EQ(wheel.played.size(), 1u);
    EXPECT_EQ(wheel.played[0].spring, 17475);
    psx_jogcon_ffb_set_player_enabled(0);
    EXPECT_EQ(wheel.stops, 1);
    EXPECT_EQ(p.ffb_active, 0);
    EXPECT_EQ(psx_jogcon_ffb_player_enabled(), 0);
    // The same live command as before, now with the setting off, must add no play.
    psx_jogcon_ffb_vblank(p, 0, true, 3, 8);
    EXPECT_EQ(wheel.played.size(), 1u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "kivrel: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n"),
              std::string::npos);
    // Reading the output above ended the fixture's capture; TearDown ends one too, so another has
    // to be running.
    testing::internal::CaptureStdout();
}

TEST(JogconHaptics, NoJoystickOrNoRecordOpensNothing)
{
    PsxJogconHaptic h;
    // A value other than the preset, so that the -1 below can only come from the open call.
    h.constant_effect = 5;
    EXPECT_EQ(psx_jogcon_haptic_open(&h, nullptr), 0);
    EXPECT_EQ(h.haptic, nullptr);
    EXPECT_EQ(h.constant_effect, -1) << "the record is preset before anything is tried";
    EXPECT_EQ(psx_jogcon_haptic_open(nullptr, nullptr), 0);
    // Closing a record that never opened anything must leave its effect ids at -1.
    psx_jogcon_haptic_close(&h);
    EXPECT_EQ(h.spring_effect, -1);
}

}  // namespace
