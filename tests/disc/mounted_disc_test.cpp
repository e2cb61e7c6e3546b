/*
 * Tests the C-style iso_* functions, which put an opaque IsoHandle and int results in front of
 * PS1::ISOReader. A plain reader opened on the same sheet supplies the expected values, for the
 * ordinary calls and for their iso_cdda_* counterparts. A null handle has to give fixed neutral
 * answers, and a buffer that is too small is refused before it is touched. A handle from iso_open
 * is given back through iso_close.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disc/iso_reader.h"
#include "disc/mounted_disc.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace fx = disc_fixture;

TEST(MountedDisc, NoDiscAnswersTheNeutralValues)
{
    u8 buf[2352] = {};
    int valid = 0;
    EXPECT_EQ(iso_open(nullptr), nullptr);
    iso_close(nullptr);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, sizeof buf), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, sizeof buf), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &valid), 0);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    // With no disc the track count is 1, not 0, while the sector count is 0, so callers cannot use
    // the track count to tell whether a disc is present.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 2), 0);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
    EXPECT_EQ(iso_cdda_track_is_audio(nullptr, 2), 0);
    EXPECT_EQ(iso_cdda_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_read_cdda_sector(nullptr, 0, buf, sizeof buf), 0);
    TempDir dir;
    EXPECT_EQ(iso_open(dir.file("absent.cue").c_str()), nullptr);
}

TEST(MountedDisc, ForwardsToTheReaderWhenNoModPlanIsActive)
{
    TempDir dir;
    const std::string cue = fx::write_cue_bin(dir);
    IsoHandle disc = iso_open(cue.c_str());
    ASSERT_NE(disc, nullptr);
    PS1::ISOReader plain;
    ASSERT_TRUE(plain.Open(cue));

    EXPECT_EQ(iso_sector_count(disc), fx::kSectorCount);
    EXPECT_EQ(iso_cdda_sector_count(disc), fx::kSectorCount);
    EXPECT_EQ(iso_track_count(disc), 3);
    EXPECT_EQ(iso_cdda_track_count(disc), 3);
    // Runs one past the three tracks, so that both layers are also compared on a track that does
    // not exist.
    for (int t = 1; t <= 4; t++) {
        EXPECT_EQ(iso_track_start_lba(disc, t), plain.TrackStartLBA(t));
        EXPECT_EQ(iso_track_pregap_lba(disc, t), plain.TrackPregapLBA(t));
        EXPECT_EQ(iso_track_is_audio(disc, t), plain.TrackIsAudio(t) ? 1 : 0);
        EXPECT_EQ(iso_cdda_track_start_lba(disc, t), plain.TrackStartLBA(t));
        EXPECT_EQ(iso_cdda_track_pregap_lba(disc, t), plain.TrackPregapLBA(t));
        EXPECT_EQ(iso_cdda_track_is_audio(disc, t), plain.TrackIsAudio(t) ? 1 : 0);
    }
    u8 a[2352], b[2352];
    // LBA 16 is in the data track and 360 is ten sectors into track 2, which is audio; the CDDA
    // read must return the same raw bytes for both kinds.
    for (int lba : {16, 360, 500}) {
        ASSERT_EQ(iso_read_raw_sector(disc, lba, a, sizeof a), 1);
        ASSERT_TRUE(plain.ReadRawSector(static_cast<u32>(lba), b));
        EXPECT_EQ(std::memcmp(a, b, 2352), 0);
        ASSERT_EQ(iso_read_cdda_sector(disc, lba, a, sizeof a), 1);
        EXPECT_EQ(std::memcmp(a, b, 2352), 0);
    }
    ASSERT_EQ(iso_read_sector(disc, 16, a, 2048), 1);
    ASSERT_TRUE(plain.ReadSector(16, b));
    EXPECT_EQ(std::memcmp(a, b, 2048), 0);
    int valid = 0;
    ASSERT_EQ(iso_read_subq(disc, 16, a, 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    bool ok = false;
    ASSERT_TRUE(plain.ReadSubChannelQ(16, b, &ok));
    EXPECT_EQ(std::memcmp(a, b, 12), 0);
    EXPECT_EQ(iso_read_sector(disc, 9999, a, 2048), 0);
    iso_close(disc);
}

TEST(MountedDisc, ShortBuffersAreRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    const std::string iso = fx::write_bin(dir);
    IsoHandle disc = iso_open(iso.c_str());
    ASSERT_NE(disc, nullptr);
    // The fill value makes a stray write visible: the whole buffer is compared after all the
    // refused calls.
    std::vector<u8> buf(2352, 0xCD);
    int valid = 0;
    // The sizes are one byte below what each read needs: 12 for Q, 2048 for user data and 2352 for
    // raw. The disc is open and LBA 0 exists, so the size alone causes the refusal.
    EXPECT_EQ(iso_read_subq(disc, 0, buf.data(), 11, &valid), 0);
    EXPECT_EQ(iso_read_subq(disc, 0, buf.data(), 12, nullptr), 0);
    EXPECT_EQ(iso_read_sector(disc, 0, buf.data(), 2047), 0);
    EXPECT_EQ(iso_read_raw_sector(disc, 0, buf.data(), 2351), 0);
    EXPECT_EQ(iso_read_cdda_sector(disc, 0, buf.data(), 2351), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(buf, std::vector<u8>(2352, 0xCD));
    iso_close(disc);
}
