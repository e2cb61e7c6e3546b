/*
 * Checks the 12-byte subchannel Q records that ISOReader makes up from its track table, and the
 * check word that closes them. Known byte strings pin subq_build and the CRC first; the same
 * layout is then read back through ReadSubChannelQ at chosen LBAs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/crc16.h"
#include "disc/iso_reader.h"
#include "disc/subchannel_q.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace fx = disc_fixture;

namespace {

std::vector<u8> q_of(PS1::ISOReader& r, u32 lba)
{
    std::vector<u8> q(12);
    bool valid = false;
    EXPECT_TRUE(r.ReadSubChannelQ(lba, q.data(), &valid));
    EXPECT_TRUE(valid);
    return q;
}

}  // namespace

TEST(SubchannelQ, CheckWordIsTheComplementedCrc16StoredLowByteFirst)
{
    // CRC-16/GSM: the complemented CRC (0x1021, initial 0) of the digits 1 to 9 is 0xCE3C.
    EXPECT_EQ(static_cast<u16>(~crc16_ccitt_update(0, "123456789", 9)), 0xCE3C);
    u8 q[12];
    // Absolute frame 150 is 00:02:00, stored as 00 02 00 in bytes 7 to 9. The check word 0x2030
    // follows as 30 20.
    PS1::subq_build(q, false, 1, 0, 150);
    const std::vector<u8> want = {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20};
    EXPECT_EQ(std::vector<u8>(q, q + 12), want);
    EXPECT_EQ(PS1::subq_crc(q), 0x2030);
}

TEST(SubchannelQ, RecordsFollowTheTrackTable)
{
    TempDir dir;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(fx::write_cue_bin(dir)));
    EXPECT_EQ(q_of(r, 0), (std::vector<u8>{0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20}));
    // Times are BCD, so frame 16 is the byte 0x16; the absolute time is 16 + 150 = 166 frames, or
    // 00:02:16.
    EXPECT_EQ(q_of(r, 16), (std::vector<u8>{0x41, 0x01, 0x01, 0x00, 0x00, 0x16, 0x00, 0x02, 0x16, 0x00, 0x3A, 0x40}));
    // Track 2's pregap (LBA 200-349) still reports track 1 with its time rising.
    std::vector<u8> gap = q_of(r, 275);
    EXPECT_EQ(gap[0], 0x41);
    EXPECT_EQ(gap[1], 0x01);
    EXPECT_EQ(gap[2], 0x01);
    // 275 = 3 * 75 + 50, hence 00:03:50 counted from the start of track 1.
    EXPECT_EQ((std::vector<u8>(gap.begin() + 3, gap.begin() + 6)), (std::vector<u8>{0x00, 0x03, 0x50}));
    // Track 2 from its start: audio control, relative time from 0, absolute = LBA + 150.
    std::vector<u8> t2 = q_of(r, 350 + 75);
    EXPECT_EQ(t2[0], 0x01);
    EXPECT_EQ(t2[1], 0x02);
    // LBA 425 is 75 frames into the track, 00:01:00; absolute 575 = 7 * 75 + 50 gives 00:07:50.
    EXPECT_EQ((std::vector<u8>(t2.begin() + 3, t2.begin() + 9)), (std::vector<u8>{0x00, 0x01, 0x00, 0x00, 0x07, 0x50}));
    EXPECT_EQ(PS1::subq_crc(t2.data()), t2[10] | (t2[11] << 8));
    EXPECT_EQ(q_of(r, 569)[1], 0x03);
}

TEST(SubchannelQ, ClosedReaderLeavesTheBufferAlone)
{
    PS1::ISOReader r;
    u8 q[12];
    std::fill(q, q + 12, 0xAB);
    bool valid = false;
    EXPECT_FALSE(r.ReadSubChannelQ(0, q, &valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(q[0], 0xAB);
    EXPECT_EQ(q[11], 0xAB);
}
