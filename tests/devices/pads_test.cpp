/*
 * Talks to an emulated pad through the serial port and checks its replies, acknowledges and the
 * state the host can read back. Host calls set buttons, sticks, type and connection; the tests
 * then send pad commands starting with 0x01 and compare the reply, whose second byte identifies
 * the pad's kind or mode. Pad state lasts from one exchange to the next, so the order of exchanges
 * matters: 0x43 enters or leaves configuration mode, and the commands between depend on it.
 */
#include <gtest/gtest.h>

#include "devices/interrupts.h"
#include "devices/pads.h"
#include "devices/serial_driver.h"
#include "devices/sio.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace KV_TEST_FILE {

using Bytes = std::vector<u8>;

// Machine, bus and temporary directory come from SerialMachine. The tests work on port 0 unless
// they name another.
class Pads : public SerialMachine {
protected:
    // Nine bytes cover the longest reply used here: three of header, two of buttons and four more.
    // A digital pad outside configuration mode needs five.
    SerialReply poll(const Bytes& tx = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})
    {
        return bus.exchange(0, tx);
    }
    // The answers only, for exchanges whose timing another test covers.
    Bytes answers(const Bytes& tx) { return bus.exchange(0, tx).rx; }
};

TEST_F(Pads, DigitalPollAnswersTheHostButtonsByteByByte)
{
    // Buttons travel low byte first, so 0xBEEF is answered as 0xEF, 0xBE.
    sio_set_pad_state_slot(0, 0xBEEF);
    SerialReply r = bus.exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(r.rx, (Bytes{0xFF, 0x41, 0x5A, 0xEF, 0xBE}));
    EXPECT_EQ(r.acked, acks_all_but_last(5)) << "every byte but the last raises interrupt 7";
    EXPECT_EQ(r.timing_faults, 0) << "answer after 1,088 cycles, interrupt after 1,258";
}

TEST_F(Pads, PollRepliesOfEachPadKind)
{
    struct Case {
        const char* what;
        u8 type;
        bool config;
        Bytes expect;
    } cases[] = {
        {"analog: RX RY LX LY", PAD_ANALOG, false, {0xFF, 0x73, 0x5A, 0x34, 0x12, 0x30, 0x40, 0x10, 0x20}},
        {"neGcon: steering I II L", PAD_NEGCON, false, {0xFF, 0x23, 0x5A, 0x34, 0x12, 0x10, 0x55, 0x66, 0x77}},
        {"digital in configuration mode", PAD_DIGITAL, true, {0xFF, 0xF3, 0x5A, 0x34, 0x12, 0x30, 0x40, 0x10, 0x20}},
    };
    for (const Case& c : cases) {
        // Each kind starts from a newly booted machine, so the interrupt mask and the connection
        // are set up again before the poll.
        test_machine_boot(&cpu, dir);
        i_mask = 0x80;
        sio_set_pad_connected(0, 1);
        // The arguments are LX, LY, RX, RY, while the analog reply sends the right stick first:
        // 0x30, 0x40, 0x10, 0x20. The neGcon takes its steering from LX and the other three values
        // from the next call.
        sio_set_pad_type(0, c.type, 0x10, 0x20, 0x30, 0x40);
        sio_set_pad_negcon(0, 0x55, 0x66, 0x77);
        sio_set_pad_state_slot(0, 0x1234);
        // In configuration mode even a digital pad answers a poll with 0xF3 and nine bytes, sticks
        // included.
        if (c.config)
            answers({0x01, 0x43, 0x00, 0x01, 0x00});
        SerialReply r = poll();
        EXPECT_EQ(r.rx, c.expect) << c.what;
        EXPECT_EQ(r.acked, acks_all_but_last(9)) << c.what;
        EXPECT_EQ(r.timing_faults, 0) << c.what;
    }
}

TEST_F(Pads, ConfigurationModeSelectsAnalogAndLocksIt)
{
    EXPECT_EQ(answers({0x01, 0x43, 0x00, 0x01, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}))
        << "outside configuration mode 0x43 answers as a poll";
    // The mode entered by the previous exchange shows only now: the pad identifies itself as 0xF3
    // instead of 0x41.
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})[1], 0xF3);
    // The fourth byte, 0x01, selects analog and the fifth, 0x03, locks that choice. The reply
    // carries only zeros, so the effect is read through the host getters.
    SerialReply set = bus.exchange(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(set.rx, (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sio_get_pad_analog(0), PAD_ANALOG);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    EXPECT_EQ(answers({0x01, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
              (Bytes{0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}))
        << "status reports an analog pad";
    answers({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // leave configuration mode

    // A locked pad keeps its mode against the host's request; a request into neGcon goes through.
    sio_request_pad_type(0, PAD_DIGITAL);
    // Still 0x73, the analog identifier: the lock made the digital request have no effect.
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})[1], 0x73);
    sio_request_pad_type(0, PAD_NEGCON);
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})[1], 0x23);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0) << "moving into neGcon unlocks";
}

TEST_F(Pads, PendingTypeWaitsForTheNextTransfer)
{
    sio_request_pad_type(0, PAD_ANALOG);
    // The request is only recorded, so the getter still gives the old type.
    EXPECT_EQ(sio_get_pad_analog(0), PAD_DIGITAL);
    // The pending type is taken up before the reply is formed, so this same exchange already
    // answers as analog.
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})[1], 0x73);
    sio_request_pad_type(0, 9);
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00})[1], 0x41) << "a type of 4 or more counts as digital";
}

TEST_F(Pads, MotorMappingStoresThePollsMotorBytes)
{
    // Motor mapping is a configuration command, so configuration mode comes first. The test does
    // not leave it again, and the poll below still drives the motors.
    answers({0x01, 0x43, 0x00, 0x01, 0x00});
    // Each position names the motor fed by that byte of a poll: 0x00 the small one, 0x01 the large
    // one, and 0xFF none. Here the first byte feeds the small motor and the second the large one.
    SerialReply map = bus.exchange(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(map.rx, (Bytes{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) << "answers the old mapping";
    EXPECT_EQ(map.acked, acks_all_but_last(9));
    answers({0x01, 0x42, 0x00, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00});
    u8 small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0x40);
    EXPECT_EQ(large, 0x80);
    // Since the reply gives the mapping held before the command, a second 0x4D reads back what the
    // first one stored.
    EXPECT_EQ(answers({0x01, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
              (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    sio_set_pad_connected(0, 0);
    sio_get_pad_rumble(0, &small, &large);
    // Both bytes are promoted to int before the addition, so the sum is 0 only if both motors are
    // off.
    EXPECT_EQ(small + large, 0) << "unplugging stops the motors";
}

TEST_F(Pads, JogConReportsTheTurnDirection)
{
    sio_set_pad_type(0, PAD_JOGCON, 0x80, 0x80, 0x80, 0x80);
    // The first poll gives the next one a position to compare with: 0x80, the centre.
    Bytes first = answers({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(first[1], 0xE3);
    sio_set_pad_sticks(0, 0x70, 0x80, 0x80, 0x80);  // left
    Bytes left = answers({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // The steering is a signed 16-bit offset from the centre, low byte first: 0x70 - 0x80 = -0x10,
    // or 0xFFF0. To the right, 0x90 - 0x80 gives 0x0010.
    EXPECT_EQ(left[5], 0xF0);
    EXPECT_EQ(left[6], 0xFF) << "steering below centre is negative";
    EXPECT_EQ(left[7] & 3, 2) << "smaller than before";
    sio_set_pad_sticks(0, 0x90, 0x80, 0x80, 0x80);  // right
    Bytes right = answers({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(right[5], 0x10);
    EXPECT_EQ(right[6], 0x00);
    // The low two bits compare with the previous poll, here 0x70 to 0x90, and not with the centre.
    EXPECT_EQ(right[7] & 3, 1) << "larger than before";

    // The first motor byte of a poll carries the force-feedback command and strength.
    answers({0x01, 0x43, 0x00, 0x01, 0x00});
    // Routes the first motor byte to motor 0 and leaves the other positions unmapped. The next
    // command leaves configuration mode, so the polls run as in normal play.
    answers({0x01, 0x4D, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    answers({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // 0x3A splits into command 3 in the high four bits and strength 0xA in the low four.
    answers({0x01, 0x42, 0x00, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00});
    u8 command = 0, strength = 0;
    sio_get_pad_jogcon_motor(0, &command, &strength);
    EXPECT_EQ(command, 3);
    EXPECT_EQ(strength, 0xA);
    // This poll sends 0x00 as its motor byte and still reports 3, so the reply shows the command
    // that the earlier poll left.
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})[7] >> 4, 3)
        << "the command shows in the next poll";
}

TEST_F(Pads, AbsentPadsAnswerNothing)
{
    struct Case {
        const char* what;
        int port;
        bool connected;
    } cases[] = {{"port 2 never acknowledges 0x01", 1, true}, {"an unplugged pad", 0, false}};
    for (const Case& c : cases) {
        // Sets port 0 in both cases. In the first, a pad is plugged in there while port 1 is
        // asked, so the silence belongs to the port.
        sio_set_pad_connected(0, c.connected);
        SerialReply r = bus.exchange(c.port, {0x01, 0x42});
        EXPECT_EQ(r.rx, (Bytes{0xFF, 0xFF})) << c.what;
        EXPECT_EQ(r.acked, (std::vector<int>{0, 0})) << c.what;
    }
}

TEST_F(Pads, PadsWithoutConfigurationAndLegacyReplies)
{
    sio_set_pad_config_capable(0, 0);
    SerialReply r = bus.exchange(0, {0x01, 0x43, 0x00});
    EXPECT_EQ(r.rx[1], 0x41) << "a plain digital pad ends unknown commands with its identifier";
    // The pad acknowledges its address but not the command byte, so the exchange ends there.
    EXPECT_EQ(r.acked, (std::vector<int>{1, 0, 0}));

    sio_set_pad_config_capable(0, 1);
    sio_set_legacy_cfg(1);
    EXPECT_EQ(answers({0x01, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
              (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}))
        << "legacy pads answer status queries outside configuration mode";
    // The reply looks like configuration mode, with 0xF3 and zeros, but the poll that follows
    // answers 0x41.
    EXPECT_EQ(answers({0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}),
              (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00})[1], 0x41) << "and never enter configuration mode";
}

TEST_F(Pads, HostSideOfOtherPortsIsEmpty)
{
    // A 0 bit means pressed, so this would hold down every button. The getters still read 0xFFFF,
    // nothing pressed.
    sio_set_pad_state_slot(1, 0x0000);
    sio_set_pad_sticks(1, 1, 2, 3, 4);
    sio_set_pad_type(1, PAD_ANALOG, 1, 2, 3, 4);
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    // The writes to port 1 must not spill over into port 0 either.
    EXPECT_EQ(sio_get_pad_analog(0), PAD_DIGITAL);
    EXPECT_EQ(sio_get_pad_analog(1), 0);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    u8 sticks[4];
    sio_get_pad_sticks(1, sticks);
    EXPECT_EQ(sticks[0], 0x80);
    // The call without a slot number writes slot 0.
    sio_set_pad_state(0x7FFF);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x7FFF);
    EXPECT_EQ(sio_set_multitap_analog(5), 1);
    EXPECT_EQ(sio_get_multitap(), 0);
}

TEST_F(Pads, NetplayCanonicalPad)
{
    // Starts from a state unlike the expected one, with another type and no connection, so both
    // have to be changed by the call.
    sio_set_pad_type(0, PAD_NEGCON, 1, 2, 3, 4);
    sio_set_pad_connected(0, 0);
    sio_netplay_canonicalize_session_pads();
    EXPECT_EQ(sio_get_pad_analog(0), PAD_DIGITAL);
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    // The poll confirms on the wire what the getters say, with no button pressed.
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00}), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

}  // namespace KV_TEST_FILE
