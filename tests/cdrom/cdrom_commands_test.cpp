/*
 * Checks the CD-ROM drive's commands from the guest's side: reply bytes, interrupt types and the
 * cycle at which each reply is seen. A table runs the commands one by one; for each row the test
 * mounts an image, brings the drive into the wanted state, sends the command and compares one or
 * two replies. The tests after it cover what a single row can't show, such as a cancelled second
 * response, pause and seek times and the reported positions. Order matters throughout, since a
 * pending interrupt left unread would be taken for the next command's reply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_drive.h"
#include "support/cdrom_machine.h"
#include "support/disc_fixture.h"

namespace KV_TEST_FILE {

namespace fx = disc_fixture;
using CdromCommands = CdromMachine;
using Bytes = std::vector<u8>;

// The state a row needs before its command. The test mounts the image first and then applies the
// lid, motor or Setloc step on top.
enum class Drive {
    Disc,         // the 3-track CUE/BIN disc, motor on
    MotorOff,     // the same after a completed Stop
    PastTheEnd,   // the same with Setloc beyond the last sector
    NoDisc,       // no image
    LidOpen,      // the disc with the lid open
    DataOnlyIso,  // a cooked ISO: one data track
};

// The types are the drive's interrupt numbers: 1 data ready, 2 complete, 3 acknowledge, 4 data
// end, 5 error. With second_type 0 the test demands silence after the first reply, and second and
// delay are not looked at.
struct Case {
    const char* what;
    Drive drive;
    u8 cmd;
    Bytes params;
    u8 first_type;
    Bytes first;
    u8 second_type;  // 0: no second response
    Bytes second;
    u64 delay;  // cycles from the command to the second response being raised
};

// Replies mostly begin with the status byte, a sum of bits: 0x01 error, 0x02 motor, 0x04 seek
// error, 0x10 lid, 0x20 reading, 0x40 seeking, 0x80 playing. So 0x42 is a seek with the motor on,
// and 0x15 is a failed seek with the lid bit set. Some errors add a code byte, such as 0x10 for a
// refused parameter.
const std::vector<Case>& cases()
{
    // GetTD answers with minutes and seconds only, in BCD and with the 150 sectors of lead: track
    // 2 at LBA 350 is sector 500, 00:06, and the disc's end at 570 is sector 720, 00:09.
    static const std::vector<Case> k = {
        {"GetStat", Drive::Disc, 0x01, {}, 3, {0x02}, 0, {}, 0},
        {"GetStat, no disc", Drive::NoDisc, 0x01, {}, 3, {0x10}, 0, {}, 0},
        {"GetStat, lid open", Drive::LidOpen, 0x01, {}, 3, {0x11}, 0, {}, 0},
        {"Setloc", Drive::Disc, 0x02, {0x00, 0x02, 0x00}, 3, {0x02}, 0, {}, 0},
        {"Setloc, seconds 60", Drive::Disc, 0x02, {0x00, 0x60, 0x00}, 5, {0x03, 0x10}, 0, {}, 0},
        {"Setloc, sector 75", Drive::Disc, 0x02, {0x00, 0x02, 0x75}, 5, {0x03, 0x10}, 0, {}, 0},
        {"Setloc, units digit above 9", Drive::Disc, 0x02, {0x0A, 0x02, 0x00}, 5, {0x03, 0x10}, 0, {}, 0},
        {"Setloc, minutes above 0x99", Drive::Disc, 0x02, {0xA0, 0x02, 0x00}, 5, {0x03, 0x10}, 0, {}, 0},
        {"Setloc, two parameters", Drive::Disc, 0x02, {0x00, 0x02}, 3, {0x02}, 0, {}, 0},
        {"Play track 2", Drive::Disc, 0x03, {0x02}, 3, {0x82}, 0, {}, 0},
        {"Play a data track", Drive::Disc, 0x03, {0x01}, 5, {0x03, 0x10}, 0, {}, 0},
        {"Play a track that does not exist", Drive::Disc, 0x03, {0x09}, 5, {0x03, 0x10}, 0, {}, 0},
        {"Play, no disc", Drive::NoDisc, 0x03, {0x02}, 5, {0x11}, 0, {}, 0},
        {"Play, lid open", Drive::LidOpen, 0x03, {}, 5, {0x11}, 0, {}, 0},
        {"ReadN", Drive::Disc, 0x06, {}, 3, {0x22}, 0, {}, 0},
        {"ReadN, no disc", Drive::NoDisc, 0x06, {}, 5, {0x11}, 0, {}, 0},
        {"ReadN, lid open", Drive::LidOpen, 0x06, {}, 5, {0x11}, 0, {}, 0},
        {"ReadS", Drive::Disc, 0x1B, {}, 3, {0x22}, 0, {}, 0},
        {"MotorOn, motor already on", Drive::Disc, 0x07, {}, 5, {0x03, 0x20}, 0, {}, 0},
        {"MotorOn", Drive::MotorOff, 0x07, {}, 3, {0x00}, 2, {0x02}, 30000},
        {"Stop", Drive::Disc, 0x08, {}, 3, {0x02}, 2, {0x00}, 30000},
        {"Pause, idle", Drive::Disc, 0x09, {}, 3, {0x02}, 2, {0x02}, 5000},
        {"Init", Drive::Disc, 0x0A, {}, 3, {0x02}, 2, {0x02}, 131072},
        {"Init, no disc", Drive::NoDisc, 0x0A, {}, 3, {0x10}, 2, {0x10}, 131072},
        {"Mute", Drive::Disc, 0x0B, {}, 3, {0x02}, 0, {}, 0},
        {"Demute", Drive::Disc, 0x0C, {}, 3, {0x02}, 0, {}, 0},
        {"SetFilter", Drive::Disc, 0x0D, {0x01, 0x02}, 3, {0x02}, 0, {}, 0},
        {"Setmode", Drive::Disc, 0x0E, {0x80}, 3, {0x02}, 0, {}, 0},
        {"Getparam", Drive::Disc, 0x0F, {}, 3, {0x02, 0x00, 0x00, 0x00, 0x00}, 0, {}, 0},
        {"GetlocL before any sector", Drive::Disc, 0x10, {}, 3, {0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0}, 0, {}, 0},
        {"GetlocP, idle", Drive::Disc, 0x11, {}, 3, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, {}, 0},
        {"GetTN", Drive::Disc, 0x13, {}, 3, {0x02, 0x01, 0x03}, 0, {}, 0},
        {"GetTN, one data track", Drive::DataOnlyIso, 0x13, {}, 3, {0x02, 0x01, 0x01}, 0, {}, 0},
        {"GetTN, no disc", Drive::NoDisc, 0x13, {}, 3, {0x10, 0x01, 0x01}, 0, {}, 0},
        {"GetTD 0: end of disc", Drive::Disc, 0x14, {0x00}, 3, {0x02, 0x00, 0x09}, 0, {}, 0},
        {"GetTD 0xAA: end of disc", Drive::Disc, 0x14, {0xAA}, 3, {0x02, 0x00, 0x09}, 0, {}, 0},
        {"GetTD without a track", Drive::Disc, 0x14, {}, 3, {0x02, 0x00, 0x09}, 0, {}, 0},
        {"GetTD track 2", Drive::Disc, 0x14, {0x02}, 3, {0x02, 0x00, 0x06}, 0, {}, 0},
        {"GetTD a track that does not exist", Drive::Disc, 0x14, {0x09}, 5, {0x03, 0x10}, 0, {}, 0},
        {"GetTD, no disc", Drive::NoDisc, 0x14, {}, 5, {0x11, 0x80}, 0, {}, 0},
        {"SeekL", Drive::Disc, 0x15, {}, 3, {0x42}, 2, {0x22}, 2048},
        {"SeekP", Drive::Disc, 0x16, {}, 3, {0x42}, 2, {0x22}, 2048},
        {"SeekL, no disc", Drive::NoDisc, 0x15, {}, 5, {0x15}, 0, {}, 0},
        {"SeekP, lid open", Drive::LidOpen, 0x16, {}, 5, {0x15}, 0, {}, 0},
        {"SeekL past the end of the disc", Drive::PastTheEnd, 0x15, {}, 5, {0x07, 0x10}, 0, {}, 0},
        {"Test 0x20", Drive::Disc, 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}, 0, {}, 0},
        {"Test, other sub-function", Drive::Disc, 0x19, {0x04}, 3, {0x02}, 0, {}, 0},
        {"GetID", Drive::Disc, 0x1A, {}, 3, {0x02}, 2, {0x02, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}, 33868},
        {"GetID, no disc", Drive::NoDisc, 0x1A, {}, 3, {0x10}, 5, {0x18, 0x80}, 33868},
        {"GetID, lid open", Drive::LidOpen, 0x1A, {}, 3, {0x11}, 5, {0x19, 0x80}, 33868},
        {"ReadTOC", Drive::Disc, 0x1E, {}, 3, {0x02}, 2, {0x02}, 30000000},
        {"0x00", Drive::Disc, 0x00, {}, 5, {0x03}, 0, {}, 0},
        {"0x04", Drive::Disc, 0x04, {}, 5, {0x03}, 0, {}, 0},
        {"0x05", Drive::Disc, 0x05, {}, 5, {0x03}, 0, {}, 0},
        {"0x12", Drive::Disc, 0x12, {}, 5, {0x03}, 0, {}, 0},
        {"0x17", Drive::Disc, 0x17, {}, 5, {0x03}, 0, {}, 0},
        {"0x18", Drive::Disc, 0x18, {}, 5, {0x03}, 0, {}, 0},
        {"0x1C", Drive::Disc, 0x1C, {}, 5, {0x03}, 0, {}, 0},
        {"0x1D", Drive::Disc, 0x1D, {}, 5, {0x03}, 0, {}, 0},
        {"0x1F", Drive::Disc, 0x1F, {}, 5, {0x03}, 0, {}, 0},
        {"0x58", Drive::Disc, 0x58, {}, 5, {0x03}, 0, {}, 0},
    };
    return k;
}

// Replies are compared as text so that a failure prints readable bytes: {0x02, 0x10} becomes "02
// 10 " and an empty reply an empty string.
std::string hex(const Bytes& b)
{
    std::string s;
    char buf[8];
    for (u8 v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

TEST_F(CdromCommands, EveryCommandAnswersWithItsResponsesAndInterrupts)
{
    const std::string cue = fx::write_cue_bin(dir);
    const std::string iso = fx::write_iso(dir);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        switch (c.drive) {
        case Drive::NoDisc:
            // An empty path leaves the drive without a disc.
            mount("");
            break;
        case Drive::DataOnlyIso:
            mount(iso);
            break;
        default:
            mount(cue);
            break;
        }
        if (c.drive == Drive::LidOpen) {
            // Opening the lid raises an error interrupt of its own. It has to be read here, or it
            // would pass for the first response of the command under test.
            debug_force_cd_reinsert();
            ASSERT_EQ(next_reply().type, 5);
        } else if (c.drive == Drive::MotorOff) {
            // Waits for Stop's second response as well, so that the motor is off and nothing is
            // pending when the row's command is sent.
            ASSERT_EQ(command_complete(0x08).type, 2);
        } else if (c.drive == Drive::PastTheEnd) {
            // Sectors count from 0, so the sector count itself is the first LBA past the end.
            setloc(static_cast<i32>(fx::kSectorCount));
        }
        const u64 start = now();
        const CdReply first = command(c.cmd, c.params);
        EXPECT_EQ(first.type, c.first_type);
        EXPECT_EQ(hex(first.bytes), hex(c.first));
        EXPECT_EQ(first.cycles, 5000u) << "every first response is seen 5,000 cycles after the command";
        if (c.second_type == 0) {
            // wait_irq gives more than its limit when no interrupt comes in that time.
            EXPECT_GT(wait_irq(200000), 200000u) << "no second response";
            continue;
        }
        const CdReply second = next_reply();
        EXPECT_EQ(second.type, c.second_type);
        EXPECT_EQ(hex(second.bytes), hex(c.second));
        // Raised when due, or at the first response's acknowledge when that came later; seen 5,000 later.
        const u64 raised = c.delay > 5000 ? c.delay : 5000;
        // A GetID is due at 33,868 and seen at 38,868. A SeekL is due at 2,048, but the first
        // response is acknowledged only at 5,000, so it is seen at 10,000.
        EXPECT_EQ(now() - start, raised + 5000);
    }
}

TEST_F(CdromCommands, SetlocStoresTheTargetAsAnLba)
{
    mount_fixture_cue();
    command(0x02, {0x00, 0x02, 0x00});
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    command(0x02, {0x01, 0x02, 0x03});
    // 01:02:03 is 4,500 sectors for the minute, 150 for two seconds and 3 more; taking off the
    // lead of 150 leaves 4,503.
    EXPECT_EQ(cdrom_get_setloc_lba(), 4500 + 150 + 3 - 150);
    command(0x02, {0x00, 0x60, 0x00});
    EXPECT_EQ(cdrom_get_setloc_lba(), 4503) << "a refused Setloc changes nothing";
    command(0x02, {0x00, 0x05});
    EXPECT_EQ(cdrom_get_setloc_lba(), 4503) << "too few parameters change nothing";
}

TEST_F(CdromCommands, AnyNewCommandCancelsTheOutstandingSecondResponse)
{
    mount_fixture_cue();
    setloc(100);
    ASSERT_EQ(command(0x06).type, 3);
    // The drive has to be reading when Pause arrives, since an idle Pause completes after 5,000
    // cycles and would be over before GetStat could cancel it.
    ASSERT_EQ(next_reply().type, 1) << "reading";
    EXPECT_EQ(command(0x09).type, 3) << "Pause";
    EXPECT_EQ(command(0x01).type, 3) << "GetStat before Pause completes";
    // With the read position at 101 the Pause would complete after about 2.25 million cycles, as
    // the next test works out, so 3,000,000 is long enough to have seen it.
    EXPECT_GT(wait_irq(3000000), 3000000u) << "the Pause's INT2 never comes";
}

TEST_F(CdromCommands, PauseWhileReadingWaitsThePauseTimeOfTheReadPosition)
{
    mount_fixture_cue();
    setloc(100);
    command(0x06);
    ASSERT_EQ(next_reply().type, 1);  // sector 100 delivered; the position is 101
    const u64 start = now();
    command(0x09);
    const CdReply r = next_reply();
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.bytes, Bytes{0x02}) << "read bit cleared, motor on";
    // Single speed: twice (101 x 42,596 / 4,500 + 1,124,584).
    const u64 pause = 2 * (101ull * 42596 / 4500 + 1124584);
    // The division drops its remainder: 101 x 42,596 / 4,500 is 956, the sum 1,125,540 and its
    // double 2,251,080. The reply is seen 5,000 later, at 2,256,080.
    EXPECT_EQ(now() - start, pause + 5000);
}

TEST_F(CdromCommands, SeekTimeDependsOnTheSetlocDistance)
{
    struct SeekCase {
        // The cases sit on both sides of the limit in both directions: 17 sectors, forward from 0
        // or back from 200, take the long time and 16 the short one.
        i32 from, to;
        u64 delay;
    } seeks[] = {{0, 17, 1806336}, {0, 16, 2048}, {200, 183, 1806336}, {200, 184, 2048}};
    for (const SeekCase& s : seeks) {
        SCOPED_TRACE(s.to);
        mount_fixture_cue();
        // The distance runs from the previous Setloc target to the new one, so two Setlocs set it
        // up and no seek is needed in between.
        setloc(s.from);
        setloc(s.to);
        const u64 start = now();
        command(0x15);
        const CdReply r = next_reply();
        EXPECT_EQ(r.type, 2);
        // The short seek is due before its first response is acknowledged and is seen at 10,000
        // cycles; the long one is seen at 1,811,336.
        EXPECT_EQ(now() - start, (s.delay > 5000 ? s.delay : 5000) + 5000);
        const CdReply loc = command(0x11);
        // Bytes 5 to 7 of GetlocP are the absolute time, after track, index and the time within
        // the track.
        EXPECT_EQ(Bytes(loc.bytes.begin() + 5, loc.bytes.end()), msf_of(s.to)) << "the read position is the target";
    }
}

TEST_F(CdromCommands, GetlocLDescribesTheLastSectorRead)
{
    mount_fixture_cue();
    setloc(16);
    command(0x06);
    ASSERT_EQ(next_reply().type, 1);
    // Pause ends the read after sector 16, so that no later sector replaces the header GetlocL
    // reports. Its completion is read as well, to leave nothing pending for the next command.
    command(0x09);
    next_reply();
    const CdReply r = command(0x10);
    Bytes expect = msf_of(16);
    expect.insert(expect.end(), {0x02, 0x00, 0x00, 0x08, 0x00});
    EXPECT_EQ(hex(r.bytes), hex(expect)) << "time, mode 2, file, channel, data submode, coding";
}

TEST_F(CdromCommands, GetlocPWhilePlayingGivesTrackAndTimes)
{
    mount_fixture_cue();
    command(0x03, {0x02});
    advance(3 * 451584 + 1000);  // three sectors played: the next is 353
    const CdReply r = command(0x11);
    // Track 2, index 1, then the time within the track: 353 - 350 = 3 sectors, 00:00:03. The
    // absolute time appended below is 353 + 150 = 503, or 00:06:53.
    Bytes expect = {0x02, 0x01, 0x00, 0x00, 0x03};
    const Bytes abs = msf_of(353);
    expect.insert(expect.end(), abs.begin(), abs.end());
    EXPECT_EQ(hex(r.bytes), hex(expect));
}

TEST_F(CdromCommands, SetmodeAndSetFilterShowInGetparam)
{
    mount_fixture_cue();
    set_mode(0xC8);
    command(0x0D, {0x01, 0x05});
    command(0x0D, {0x07});  // one parameter: ignored
    // The reply is status, mode, a zero, then the filter's file and channel. File 1 and channel 5
    // show that the SetFilter with one parameter did not even replace the file.
    EXPECT_EQ(hex(command(0x0F).bytes), hex(Bytes{0x02, 0xC8, 0x00, 0x01, 0x05}));
    command(0x0E);
    // Byte 1 is the mode, still 0xC8 from the set_mode above.
    EXPECT_EQ(command(0x0F).bytes.at(1), 0xC8) << "Setmode without a parameter keeps the mode";
}

}  // namespace KV_TEST_FILE
