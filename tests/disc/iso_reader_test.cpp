/*
 * Drives PS1::ISOReader from Open to Close on images and cue sheets written to a temporary folder.
 * Open lays the sheet's files and gaps out as spans on one line of LBAs; ReadRawSector and
 * ReadSector then find the bytes behind an LBA, and gaps that lie outside the files read as zeros.
 * Expected tracks and sectors come from disc_fixture, or from generated bins whose bytes tell
 * which sector they belong to. Refused sheets, files that shrink while open and a closed reader
 * are covered as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fx = disc_fixture;

namespace {

// Copies the characters alone, so a sheet on disk ends where its string ends.
std::vector<unsigned char> text(const std::string& s) { return {s.begin(), s.end()}; }

// Fills sector i with the byte seed + i, modulo 256, so one byte of a read tells which file sector
// it came from: with seed 3, sector 149 holds 152.
std::vector<u8> repeat_sectors(u32 count, u32 size, u8 seed)
{
    std::vector<u8> v(static_cast<size_t>(count) * size);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = static_cast<u8>(seed + i / size);
    return v;
}

// Looks tracks up by number and compares kind, pregap and start. The ASSERT on the count leaves
// this helper only; the calling test goes on.
void expect_tracks(const PS1::ISOReader& r, const std::vector<fx::Track>& want)
{
    ASSERT_EQ(r.TrackCount(), want.size());
    for (const fx::Track& t : want) {
        EXPECT_EQ(r.TrackIsAudio(t.number), t.audio) << "track " << t.number;
        EXPECT_EQ(r.TrackStartLBA(t.number), t.start_lba) << "track " << t.number;
        EXPECT_EQ(r.TrackPregapLBA(t.number), t.pregap_lba) << "track " << t.number;
    }
}

}  // namespace

TEST(IsoReader, CueBinGivesTheWholeDiscWithGapsAsZeros)
{
    TempDir dir;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(fx::write_cue_bin(dir))) << r.GetLastError();
    EXPECT_EQ(r.GetSectorCount(), fx::kSectorCount);
    expect_tracks(r, fx::tracks());
    EXPECT_EQ(r.GetVolumeID(), "KVTESTDISC");  // every space is dropped
    EXPECT_EQ(r.root_lba, fx::kRootLba);
    EXPECT_EQ(r.root_size, fx::kRootBytes);
    u8 raw[2352];
    // Walks the gaps too, so a span placed one sector off shows up at the first LBA it shifts. The
    // read after the loop checks that the count is also the first LBA refused.
    for (u32 lba = 0; lba < fx::kSectorCount; lba++) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
        ASSERT_EQ(std::memcmp(raw, fx::raw_sector(lba).data(), 2352), 0) << "LBA " << lba;
    }
    EXPECT_FALSE(r.ReadRawSector(fx::kSectorCount, raw));
    const std::vector<u8> iso = fx::iso_user_data();
    u8 user[2048];
    // Stops at the end of the data track, since the fixture's 2048-byte user data covers no audio.
    for (u32 lba = 0; lba < fx::kDataSectors; lba++) {
        ASSERT_TRUE(r.ReadSector(lba, user));
        ASSERT_EQ(std::memcmp(user, iso.data() + lba * 2048, 2048), 0) << "LBA " << lba;
    }
}

TEST(IsoReader, SingleImagesAreRawOrCookedByTheirSyncPattern)
{
    TempDir dir;
    const std::vector<u8> iso = fx::iso_user_data();
    // ".car" re-release images are single images too.
    std::filesystem::copy_file(fx::write_iso(dir), dir.file("disc.car"));
    // The three images carry the same user data in different wrappings, so one expected buffer
    // serves them all.
    for (const std::string& path : {fx::write_iso(dir), fx::write_bin(dir), dir.file("disc.car")}) {
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(path)) << path;
        EXPECT_EQ(r.GetSectorCount(), fx::kDataSectors) << path;
        // Without a sheet, the whole image is data track 1, starting at LBA 0 with no pregap.
        expect_tracks(r, {{1, false, 0, 0}});
        u8 user[2048];
        ASSERT_TRUE(r.ReadSector(16, user));
        EXPECT_EQ(std::memcmp(user, iso.data() + 16 * 2048, 2048), 0) << path;
        u8 raw[2352];
        const bool raw_image = path.ends_with(".bin");
        EXPECT_EQ(r.ReadRawSector(16, raw), raw_image) << "a cooked image has no raw form: " << path;
        EXPECT_EQ(r.GetVolumeID(), "KVTESTDISC");
    }
    // 4704 bytes without a sync pattern read as two cooked sectors and a remainder.
    PS1::ISOReader r;
    // 4704 is exactly 2 * 2352, so the size alone would suggest two raw sectors. Read as cooked it
    // is 2 * 2048 + 608, and the 608 bytes left over are not counted.
    ASSERT_TRUE(r.Open(dir.write("nosync.img", std::vector<u8>(4704, 0x11))));
    EXPECT_EQ(r.GetSectorCount(), 2u);
    EXPECT_FALSE(r.segments[0].raw);
    // Starts as true so that the false checked below must have been written by the call.
    bool raw = true;
    EXPECT_TRUE(PS1::ISOReader::FirstFileIsRaw(dir.file("nosync.img"), &raw));
    EXPECT_FALSE(raw);
}

TEST(IsoReader, Mode1RawSectorsGiveTheirUserDataFromOffset16)
{
    // Raw Mode 1 sectors carry no subheader: reading them at the Mode 2 offset would shift the data by 8.
    TempDir dir;
    const std::vector<u8> iso = fx::iso_user_data();
    std::vector<u8> bin;
    for (u32 lba = 0; lba < fx::kDataSectors; lba++) {
        std::vector<u8> s = fx::make_raw_sector(lba, iso.data() + lba * 2048, 1);
        bin.insert(bin.end(), s.begin(), s.end());
    }
    dir.write("mode1.bin", bin);
    dir.write("mode1.cue", text("FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"));
    // The sheet states MODE1, but the bare bin has nothing to state it, so there the mode has to
    // come from the sectors themselves.
    for (const char* name : {"mode1.cue", "mode1.bin"}) {
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(dir.file(name)));
        u8 user[2048];
        // LBA 16 is where ISO 9660 puts its first volume descriptor; GetVolumeID and GetFileSize
        // below rely on it being read at the right offset.
        for (u32 lba : {0u, 16u, 30u, 199u}) {
            ASSERT_TRUE(r.ReadSector(lba, user));
            EXPECT_EQ(std::memcmp(user, iso.data() + lba * 2048, 2048), 0) << name << " LBA " << lba;
        }
        EXPECT_EQ(r.GetVolumeID(), "KVTESTDISC") << name;
        EXPECT_EQ(r.GetFileSize("SYSTEM.CNF"), std::strlen(fx::kSystemCnf)) << name;
    }
}

// Both sheets describe a two-second gap, 2 * 75 = 150 sectors, and give track 2 the same
// addresses: pregap at 1000, start at 1150. With INDEX 00 the gap is part of b.bin, so the disc
// has 1000 + 500 = 1500 sectors. With PREGAP it is added outside the file, which makes 1650.
TEST(IsoReader, PregapFromIndex00OrFromPregapLine)
{
    TempDir dir;
    dir.write("a.bin", repeat_sectors(1000, 2048, 1));
    dir.write("b.bin", repeat_sectors(500, 2352, 7));
    const std::string head =
        "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\n";

    PS1::ISOReader in_file;
    ASSERT_TRUE(in_file.Open(dir.write("idx.cue", text(head + "INDEX 00 00:00:00\nINDEX 01 00:02:00\n"))));
    ASSERT_EQ(in_file.spans.size(), 2u);
    EXPECT_EQ(in_file.spans[1].start_lba, 1000u);
    EXPECT_EQ(in_file.spans[1].count, 500u);
    EXPECT_EQ(in_file.spans[1].segment, 1);
    expect_tracks(in_file, {{1, false, 0, 0}, {2, true, 1000, 1150}});
    EXPECT_EQ(in_file.GetSectorCount(), 1500u);

    PS1::ISOReader gap;
    ASSERT_TRUE(gap.Open(dir.write("gap.cue", text(head + "PREGAP 00:02:00\nINDEX 01 00:00:00\n"))));
    ASSERT_EQ(gap.spans.size(), 3u);
    // Segment -1 marks a span with no file behind it, so it must not be used as an index into
    // segments.
    EXPECT_EQ(gap.spans[1].segment, -1);
    EXPECT_EQ(gap.spans[1].start_lba, 1000u);
    EXPECT_EQ(gap.spans[1].count, 150u);
    EXPECT_EQ(gap.spans[2].start_lba, 1150u);
    expect_tracks(gap, {{1, false, 0, 0}, {2, true, 1000, 1150}});
    EXPECT_EQ(gap.GetSectorCount(), 1650u);
    u8 raw[2352];
    // LBA 1100 lies inside the added gap (1000 to 1149) and is zero; LBA 1150 is sector 0 of
    // b.bin, whose byte is the seed 7.
    ASSERT_TRUE(gap.ReadRawSector(1100, raw));
    EXPECT_EQ(raw[0] | raw[1000] | raw[2351], 0);
    ASSERT_TRUE(gap.ReadRawSector(1150, raw));
    EXPECT_EQ(raw[0], 7);
}

TEST(IsoReader, PostgapAddsZeroSectorsAfterItsTrack)
{
    TempDir dir;
    dir.write("one.bin", repeat_sectors(300, 2352, 3));
    PS1::ISOReader r;
    // Track 2 starts at file sector 150 (00:02:00), but the 10 sectors of POSTGAP are put in front
    // of it, so it lands on LBA 160 and the 300 file sectors become 310 on disc.
    ASSERT_TRUE(r.Open(dir.write("one.cue", text("FILE one.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                                 "POSTGAP 00:00:10\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n"))));
    expect_tracks(r, {{1, false, 0, 0}, {2, true, 160, 160}});
    EXPECT_EQ(r.GetSectorCount(), 310u);
    u8 raw[2352];
    ASSERT_TRUE(r.ReadRawSector(149, raw));
    EXPECT_EQ(raw[0], 3 + 149);
    ASSERT_TRUE(r.ReadRawSector(155, raw));
    EXPECT_EQ(raw[0], 0);
    ASSERT_TRUE(r.ReadRawSector(160, raw));
    // LBA 160 continues with file sector 150: the gap moves later LBAs but skips no bytes of the
    // file.
    EXPECT_EQ(raw[0], 3 + 150);
}

TEST(IsoReader, SheetsThatCannotBeServedFailToOpen)
{
    TempDir dir;
    dir.write("x.bin", repeat_sectors(20, 2352, 0));
    struct Case {
        const char* sheet;
        const char* why;
    };
    // Each reason is a part of the error text to expect. Times are MM:SS:FF with 75 frames a
    // second, so 400000:00:00 is 400000 * 60 * 75 = 1800000000 sectors and 99:59:74 is 449999.
    // Gaps are summed over the sheet: 12 of POSTGAP and 9 of PREGAP each fit the 20 sectors held,
    // but together make 21.
    const Case cases[] = {
        {"FILE x.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 00:00:10\n",
         "contradictory"},
        {"FILE x.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", "2336"},
        {"FILE missing.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "missing.bin"},
        {"FILE x.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "non-BINARY"},
        {"REM nothing here\n", "no FILE"},
        // Counts past the 20 sectors the file holds: gaps read as zeros, so a walk over a disc of 2^31 of
        // them would read zeros for ever.
        {"FILE x.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPREGAP 400000:00:00\n"
         "INDEX 01 00:00:05\nPOSTGAP 400000:00:00\n",
         "gives track 2 PREGAP 1800000000 (in sectors), more gap sectors, with the gaps before it, than the 20 "
         "sectors its files hold"},
        {"FILE x.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:12\nTRACK 02 AUDIO\n"
         "PREGAP 00:00:09\nINDEX 01 00:00:05\n",
         "gives track 2 PREGAP 9 (in sectors), more gap sectors"},
        {"FILE x.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:21\n",
         "gives track 1 POSTGAP 21 (in sectors)"},
        {"FILE x.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:21\n",
         "gives track 2 INDEX 01 21 (in sectors), past the end of"},
        {"FILE x.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 99:59:74\n", "gives track 1 INDEX 01 449999"},
    };
    for (const Case& c : cases) {
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open(dir.write("bad.cue", text(c.sheet)))) << c.sheet;
        EXPECT_NE(r.GetLastError().find(c.why), std::string::npos) << r.GetLastError();
        // A failed Open has to leave the reader closed and empty, with no segments kept from the
        // part of the sheet that was already handled.
        EXPECT_FALSE(r.IsOpen());
        EXPECT_TRUE(r.segments.empty());
        EXPECT_EQ(r.GetSectorCount(), 0u);
    }
    // One reader takes three failures in a row, so the text checked at the end must belong to the
    // last one, the folder.
    PS1::ISOReader r;
    EXPECT_FALSE(r.Open(dir.file("nothing.iso")));
    EXPECT_FALSE(r.Open(dir.write("empty.iso", {})));
    EXPECT_FALSE(r.Open(dir.path()));
    EXPECT_NE(r.GetLastError().find("folder"), std::string::npos);
}

TEST(IsoReader, TruncatedBinReadsWhatItHoldsAndFailsPastIt)
{
    TempDir dir;
    const std::string cue = fx::write_cue_bin(dir);
    const std::string track1 = dir.file("disc (Track 1).bin");
    // Half a sector short: the partial sector is dropped and the later tracks move up by one.
    std::filesystem::resize_file(track1, 199 * 2352 + 1176);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(cue));
    // Track 1 keeps 199 whole sectors instead of 200, so track 2's pregap begins at 199 and the
    // disc is one sector shorter.
    EXPECT_EQ(r.GetSectorCount(), fx::kSectorCount - 1);
    EXPECT_EQ(r.TrackPregapLBA(2), 199u);
    u8 raw[2352];
    EXPECT_TRUE(r.ReadRawSector(198, raw));

    // A file cut short while it is mounted fails the read with a reason instead of returning stale bytes.
    std::filesystem::resize_file(track1, 100 * 2352);
    // The layout was fixed by Open and still counts LBA 150 as part of track 1, so the shortage
    // can show only when the file is read.
    EXPECT_FALSE(r.ReadRawSector(150, raw));
    EXPECT_NE(r.GetLastError().find("could not be read"), std::string::npos) << r.GetLastError();
    u8 user[2048];
    EXPECT_FALSE(r.ReadSector(150, user));
    EXPECT_FALSE(r.ReadSector(fx::kSectorCount + 5, user));
    // An earlier failure must not spoil the reader: sector 50 is still in the file and reads
    // normally.
    EXPECT_TRUE(r.ReadSector(50, user));
}

TEST(IsoReader, ClosedReaderAnswersNeutrally)
{
    PS1::ISOReader r;
    u8 buf[2352];
    bool valid = false;
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_FALSE(r.ReadSector(0, buf));
    EXPECT_FALSE(r.ReadRawSector(0, buf));
    EXPECT_FALSE(r.ReadSubChannelQ(0, buf, &valid));
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_TRUE(r.ListFiles("").empty());
    // Close on a reader that was never opened is harmless, and the same object can be opened
    // afterwards.
    r.Close();
    TempDir dir;
    ASSERT_TRUE(r.Open(fx::write_iso(dir)));
    // An open reader gives 0 for a track the disc lacks, the same answer as a closed one, so 0
    // alone does not prove that a track exists.
    EXPECT_EQ(r.TrackStartLBA(7), 0u);
    EXPECT_FALSE(r.ReadSector(0, nullptr));
    r.Close();
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_TRUE(r.GetVolumeID().empty());
}

TEST(IsoReader, FirstFileIsRawFollowsTheSheet)
{
    TempDir dir;
    bool raw = false;
    // raw starts as false, so the true result must come from the sheet's first file; the iso that
    // follows has to set it back.
    EXPECT_TRUE(PS1::ISOReader::FirstFileIsRaw(fx::write_cue_bin(dir), &raw));
    EXPECT_TRUE(raw);
    EXPECT_TRUE(PS1::ISOReader::FirstFileIsRaw(fx::write_iso(dir), &raw));
    EXPECT_FALSE(raw);
    EXPECT_FALSE(PS1::ISOReader::FirstFileIsRaw(fx::write_iso(dir), nullptr));
    EXPECT_FALSE(PS1::ISOReader::FirstFileIsRaw(dir.file("none.cue"), &raw));
}

}  // namespace KV_TEST_FILE
