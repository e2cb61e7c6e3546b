/*
 * Feeds small cue sheets to parse_cue_sheet and checks the files, tracks and flags that come back.
 * A test writes the BIN files it wants to exist into its own TempDir, then the parse helper puts
 * the sheet beside them, so relative names are looked up in that same directory. The BINs must be
 * written before the parse, because the exists flag is part of the result. Several tests never
 * create x.bin, since tracks and gaps come from the sheet's text alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disc/cue_sheet.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

namespace {

std::vector<unsigned char> text(const std::string& s) { return {s.begin(), s.end()}; }

// The sheet has the same name on each call, so a test can parse several sheets in turn within one
// directory.
CueSheet parse(const TempDir& dir, const std::string& sheet)
{
    return parse_cue_sheet(dir.write("disc.cue", text(sheet)));
}

}  // namespace

TEST(CueSheet, TwoFilesEachWithTheirTrack)
{
    TempDir dir;
    dir.write("a.bin", {1});
    dir.write("b.bin", {1});
    // The first half has CRLF line ends and a quoted name, the second bare LF and an unquoted
    // name. A carriage return left on a line would otherwise stick to its last word.
    CueSheet s = parse(dir, "FILE \"a.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                            "FILE b.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:05\n");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[0].name, "a.bin");
    EXPECT_EQ(s.files[1].name, "b.bin");
    EXPECT_TRUE(s.files[1].exists);
    EXPECT_TRUE(s.files[1].is_binary);
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[0].file_index, 0u);
    EXPECT_EQ(s.tracks[0].sector_size, 2352u);
    EXPECT_FALSE(s.tracks[0].is_audio);
    EXPECT_EQ(s.tracks[1].file_index, 1u);
    EXPECT_TRUE(s.tracks[1].is_audio);
    EXPECT_TRUE(s.tracks[1].has_index00);
    // Times are minutes:seconds:frames at 75 frames a second, so 00:02:05 becomes 2 * 75 + 5 =
    // 155.
    EXPECT_EQ(s.tracks[1].index01, 2 * 75 + 5);
    EXPECT_TRUE(s.usable());
}

TEST(CueSheet, QuotedNamesKeepSpacesAndKeywordsIgnoreCase)
{
    TempDir dir;
    dir.write("My Game (Track 1).bin", {1});
    CueSheet s = parse(dir, "file \"My Game (Track 1).bin\" binary\n track 1 mode1/2048\n  index 1 00:00:00\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "My Game (Track 1).bin");
    EXPECT_TRUE(s.files[0].exists);
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].sector_size, 2048u);
}

TEST(CueSheet, SectorSizeFollowsTheTrackType)
{
    struct Case {
        const char* type;
        u32 size;
        bool audio;
    };
    // A type with no usable size still yields a track, with sector_size 0 and is_audio false:
    // MODE1/1234 does not pass its number through. AUDIO names no size in the sheet and gets 2352.
    const Case cases[] = {{"MODE2/2352", 2352, false}, {"MODE1/2048", 2048, false}, {"MODE2/2336", 2336, false},
                          {"MODE1_RAW", 0, false},     {"CDG", 0, false},           {"AUDIO", 2352, true},
                          {"MODE1/1234", 0, false}};
    TempDir dir;
    for (const Case& c : cases) {
        CueSheet s = parse(dir, std::string("FILE x.bin BINARY\nTRACK 01 ") + c.type + "\nINDEX 01 00:00:00\n");
        ASSERT_EQ(s.tracks.size(), 1u) << c.type;
        EXPECT_EQ(s.tracks[0].sector_size, c.size) << c.type;
        EXPECT_EQ(s.tracks[0].is_audio, c.audio) << c.type;
    }
}

TEST(CueSheet, GapsAttachToTheRightTrack)
{
    TempDir dir;
    CueSheet s = parse(dir, "FILE x.bin BINARY\n"
                            "TRACK 01 MODE2/2352\nPOSTGAP 00:01:00\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n"
                            "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 01:00:00\nINDEX 02 01:10:00\n"
                            "TRACK 03 AUDIO\nINDEX 00 02:00:00\n");
    ASSERT_EQ(s.tracks.size(), 2u);       // track 3 never reached its INDEX 01
    EXPECT_EQ(s.tracks[0].postgap, 150);  // the POSTGAP before INDEX 01 is ignored
    EXPECT_EQ(s.tracks[0].pregap, 0);
    EXPECT_EQ(s.tracks[1].pregap, 150);
    // 01:00:00 is 60 * 75 = 4500 frames, and the later INDEX 02 at 01:10:00 must not move it.
    EXPECT_EQ(s.tracks[1].index01, 60 * 75);
    EXPECT_EQ(s.tracks[1].postgap, 0);
}

TEST(CueSheet, AFileLineIsOneWhoseFirstWordIsFile)
{
    // A TITLE or REM that merely contains the letters FILE must not start a new file or drop the track
    // in progress.
    TempDir dir;
    dir.write("a.bin", {1});
    CueSheet s = parse(dir, "REM PROFILE dump\nFILE \"a.bin\" BINARY\nTITLE \"PROFILE\"\n  TRACK 01 MODE2/2352\n"
                            "  TITLE \"FILES\"\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "a.bin");
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].file_index, 0u);
    EXPECT_TRUE(s.usable());
}

TEST(CueSheet, MalformedFileLinesAreSkippedButResetTheTrack)
{
    TempDir dir;
    // The FILE line with an empty name adds no file but still ends track 1, so the INDEX 01 after
    // it has no track to complete. Without that reset the track would be credited to a.bin.
    CueSheet s = parse(dir, "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nFILE \"\" BINARY\nINDEX 01 00:00:00\n"
                            "FILE \"unclosed BINARY\nFILE\n");
    EXPECT_EQ(s.files.size(), 1u);
    EXPECT_TRUE(s.tracks.empty());
}

TEST(CueSheet, NamesResolveIgnoringCaseAndBackslashes)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("sub"));
    dir.write("sub/Track01.BIN", {1});
    dir.write("Other.Bin", {1});
    CueSheet s = parse(dir, "FILE \"sub\\Track01.BIN\" BINARY\nFILE \"OTHER.BIN\" BINARY\n");
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ(s.files[0].path, std::filesystem::path(dir.path()) / "sub/Track01.BIN");
    EXPECT_TRUE(s.files[1].exists);
    // path takes the spelling found on disk, while name keeps the one in the sheet.
    EXPECT_EQ(s.files[1].path.filename(), "Other.Bin");
    EXPECT_EQ(s.files[1].name, "OTHER.BIN");
}

TEST(CueSheet, AbsoluteFileNamesAreTakenAsTheyStand)
{
    TempDir dir;
    // The target lives outside the sheet's directory, so a lookup beside the sheet alone would not
    // find it.
    TempDir elsewhere;
    const std::string target = elsewhere.write("track.bin", {1});
    CueSheet s = parse(dir, "FILE \"" + target + "\" BINARY\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].path, std::filesystem::path(target));
    EXPECT_TRUE(s.files[0].exists);
}

TEST(CueSheet, UsableNeedsEveryFileBinaryAndPresent)
{
    TempDir dir;
    dir.write("a.bin", {1});
    dir.write("b.wav", {1});
    EXPECT_FALSE(parse(dir, "FILE a.bin BINARY\nFILE b.wav WAVE\n").usable());
    // b.wav exists, so the objection here is to its WAVE type. The missing BIN further down gives
    // false instead, which tells the two causes apart.
    EXPECT_TRUE(parse(dir, "FILE a.bin BINARY\nFILE b.wav WAVE\n").has_non_binary_file());
    CueSheet missing = parse(dir, "FILE a.bin BINARY\nFILE gone.bin BINARY\n");
    EXPECT_FALSE(missing.usable());
    EXPECT_FALSE(missing.files[1].exists);
    EXPECT_FALSE(missing.has_non_binary_file());
    EXPECT_FALSE(parse_cue_sheet(dir.file("absent.cue")).ok);
    EXPECT_FALSE(parse(dir, "REM nothing\n").usable());
}

TEST(CueSheet, DataFileIndexIsTheFileOfTheFirstDataTrack)
{
    TempDir dir;
    CueSheet s = parse(dir, "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                            "FILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    EXPECT_EQ(s.data_file_index(), 1u);
    // With audio tracks only the answer falls back to 0, so 0 by itself does not prove that a data
    // track exists.
    EXPECT_EQ(parse(dir, "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n").data_file_index(), 0u);
}

TEST(CueSheet, ExtensionTestIgnoresCase)
{
    EXPECT_TRUE(path_has_extension_ci("/x/Disc.CuE", ".cue"));
    // The extension has to match to the end of the name, and the dot is part of it: neither cue2
    // nor a file called plain cue counts.
    EXPECT_FALSE(path_has_extension_ci("/x/Disc.cue2", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("/x/cue", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("/x/a.b.CHD", ".chd"));
}

// The format numbers tracks 1 to 99: a sheet with another number is refused whole, naming its line, so
// that no track of it is mounted at a number the drive's table of contents cannot hold.
TEST(CueSheet, ATrackNumberOutsideOneToNinetyNineIsRefusedWithItsLine)
{
    TempDir dir;
    dir.write("a.bin", {1});
    struct Case {
        const char* number;
        const char* problem;  // empty: accepted
    };
    // 4294967297 is 2^32 + 1, which would turn into a valid 1 if it were cut to 32 bits. Its row
    // gives only the start of the message, leaving the printed digits open.
    const Case cases[] = {
        {"01", ""},
        {"99", ""},
        {"100", "line 4: the track number 100 is outside 1 to 99"},
        {"0", "line 4: the track number 0 is outside 1 to 99"},
        {"-1", "line 4: the track number -1 is outside 1 to 99"},
        {"4294967297", "line 4: the track number"},
    };
    for (const Case& c : cases) {
        CueSheet s = parse(dir, std::string("REM a sheet\nFILE a.bin BINARY\n  TRACK 01 MODE2/2352\n  TRACK ") +
                                    c.number + " MODE2/2352\n    INDEX 01 00:00:00\n");
        if (!*c.problem) {
            EXPECT_TRUE(s.ok) << c.number;
            ASSERT_EQ(s.tracks.size(), 1u) << c.number;
            EXPECT_EQ(s.tracks[0].number, std::stoi(c.number));
            continue;
        }
        EXPECT_FALSE(s.ok) << c.number;
        EXPECT_FALSE(s.usable()) << c.number;
        EXPECT_EQ(s.problem.rfind(c.problem, 0), 0u) << c.number << ": " << s.problem;
        // Nothing is kept of the good FILE line that came before the bad track.
        EXPECT_TRUE(s.files.empty() && s.tracks.empty()) << c.number;
    }
}

}  // namespace KV_TEST_FILE
