/*
 * Feeds hand-built pad records to psx_pad_apply_to_sio and reads the result back through the SIO
 * getters and g_pad. That state outlives a call, so the fixture runs pads_reset and connects slot
 * 0 before each test.
 */
#include "startup/netplay.h"

#include <gtest/gtest.h>

#include <vector>

#include "devices/pads.h"

namespace {

class PadApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        pads_reset();
        sio_set_pad_connected(0, 1);
    }
};

TEST_F(PadApply, ASampledPadReachesPortOne)
{
    const PsxNetPad pad{0xBFEF, {10, 20, 30, 40}, PAD_ANALOG, 1};
    psx_pad_apply_to_sio(0, &pad);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFEF);
    u8 sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ((std::vector<int>{sticks[0], sticks[1], sticks[2], sticks[3]}), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(g_pad.type_req, PAD_ANALOG) << "the type is asked for, not forced";
}

TEST_F(PadApply, ANegconRecordCarriesTwistLAndTheTwoButtons)
{
    const PsxNetPad pad{0xFFFF, {200, 30, 10, 20}, PAD_NEGCON, 1};  // twist, L, I, II
    psx_pad_apply_to_sio(0, &pad);
    u8 sticks[4], negcon[3];
    sio_get_pad_sticks(0, sticks);
    sio_get_pad_negcon(0, negcon);
    // Twist 200 alone lands on a stick axis, the other three reading centre 128; L, second in the
    // record, comes back last as 30.
    EXPECT_EQ((std::vector<int>{sticks[0], sticks[1], sticks[2], sticks[3]}), (std::vector<int>{200, 128, 128, 128}));
    EXPECT_EQ((std::vector<int>{negcon[0], negcon[1], negcon[2]}), (std::vector<int>{10, 20, 30})) << "I, II, L";

    // Applied over the neGcon state just set, so the 10 read above has to turn into 0.
    const PsxNetPad analog{0xFFFF, {1, 2, 3, 4}, 7, 1};  // a type beyond neGcon counts as digital
    psx_pad_apply_to_sio(0, &analog);
    sio_get_pad_negcon(0, negcon);
    EXPECT_EQ(negcon[0], 0) << "other types clear the neGcon values";
    EXPECT_EQ(g_pad.type_req, 0xFF) << "digital is the type it has";
}

TEST_F(PadApply, OnlyPlayerZeroWithARecordIsApplied)
{
    // Pad buttons are active low: 0x0000 would press everything, so 0xFFFF afterwards shows
    // neither call wrote slot 0.
    const PsxNetPad pad{0x0000, {1, 2, 3, 4}, PAD_ANALOG, 1};
    psx_pad_apply_to_sio(1, &pad);
    psx_pad_apply_to_sio(0, nullptr);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
}

}  // namespace
