/*
 * Checks how a disc is picked, identified and accepted for launch, from the roster lookup to the
 * image check and the launch path. Discs are matched by their stem, the file name without folder,
 * extension or case, and that same key indexes the table of serials per disc. The roster tests use
 * paths that need not exist, while the image tests write real files into a temporary folder. The
 * headless flag and the serial table are global, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/present/video_state.h"
#include "startup/disc_selection.h"
#include "startup/entry_state.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Notices go to standard error only, and the per-disc serial table starts empty.
struct QuietStartup : testing::Test {
    void SetUp() override
    {
        // The flag belongs to the whole process, so its old value is kept for TearDown; the picker
        // test changes it again and relies on that.
        saved_headless = video_state().headless;
        video_state().headless = true;
        // A leftover entry would switch expected_serial_for_disc from its fallback serial to the
        // table, and so change the result of another test.
        g_disc_serials.clear();
    }
    void TearDown() override
    {
        video_state().headless = saved_headless;
        g_disc_serials.clear();
    }
    bool saved_headless = false;
};

using DiscSelection = QuietStartup;

}  // namespace

// The disc number counts from 1: number 2 selects B.cue at index 1. The user's path replaces it
// only when the stems match, as b.cue does and x.cue does not. With number 3 or 0 there is no
// roster entry, and the user's path is returned as it is, even when empty.
TEST_F(DiscSelection, SelectedDiscPrefersTheUsersCopyOfThatDisc)
{
    std::vector<fs::path> roster = {"discs/A.cue", "discs/B.cue"};
    EXPECT_EQ(resolve_selected_disc(roster, 2, "/mine/b.cue"), fs::path("/mine/b.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 2, "/mine/x.cue"), fs::path("discs/B.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 2, ""), fs::path("discs/B.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 3, "/mine/x.cue"), fs::path("/mine/x.cue")) << "outside the roster";
    EXPECT_EQ(resolve_selected_disc(roster, 0, ""), fs::path(""));
    std::vector<fs::path> one = {"discs/A.cue"};
    EXPECT_EQ(resolve_selected_disc(one, 1, "/mine/z.iso"), fs::path("/mine/z.iso")) << "a roster of one never selects";
}

// Unlike the disc number above, the result is an index from 0, with -1 for no match.
// "/elsewhere/DISC 2.bin" reduces to the key "DISC 2", which is also the key of the second entry.
TEST_F(DiscSelection, RosterIndexMatchesStemsWithoutCaseFolderOrExtension)
{
    std::vector<fs::path> roster = {"/games/Disc 1.cue", "/games/Disc 2.cue"};
    EXPECT_EQ(roster_index_for_disc(roster, "/elsewhere/DISC 2.bin"), 1);
    EXPECT_EQ(roster_index_for_disc(roster, "disc 1.CHD"), 0);
    EXPECT_EQ(roster_index_for_disc(roster, "/games/Disc 3.cue"), -1);
    EXPECT_EQ(roster_index_for_disc(roster, ""), -1);
    EXPECT_EQ(disc_stem_key("disc 2.CUE"), "DISC 2");
}

TEST_F(DiscSelection, ExpectedSerialComesFromThePerDiscTableWhenThereIsOne)
{
    EXPECT_EQ(expected_serial_for_disc("/x/Disc1.cue", "SLUS-00001"), "SLUS-00001");
    // The key must be the upper-case stem, as disc_stem_key makes it; that is how disc1.bin finds
    // this entry.
    g_disc_serials["DISC1"] = "SLUS-00002";
    EXPECT_EQ(expected_serial_for_disc("/x/disc1.bin", "SLUS-00001"), "SLUS-00002");
    // Once the table has an entry, the fallback serial no longer applies. An unlisted disc yields
    // an empty string instead of SLUS-00001.
    EXPECT_EQ(expected_serial_for_disc("/x/disc9.bin", "SLUS-00001"), "") << "a disc the table does not list";
}

// The label follows from the letters at the front of the serial, in either case. An unlisted
// prefix such as SCED, or a text too short to hold one, gives an empty label.
TEST_F(DiscSelection, RegionLabels)
{
    struct Case {
        const char* serial;
        const char* label;
    } cases[] = {
        {"slus-00001", "(USA)"},
        {"SCUS-94163", "(USA)"},
        {"LSP-90001", "(USA)"},
        {"SLES-01234", "(Europe)"},
        {"SCES-0001", "(Europe)"},
        {"SLPM-86000", "(Japan)"},
        {"SCPS-1000", "(Japan)"},
        {"SCED-0001", ""},
        {"SL", ""},
        {"", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(region_label_from_serial(k.serial), k.label) << k.serial;
}

TEST_F(DiscSelection, ImageCheckAndLaunchDecision)
{
    TempDir dir;
    std::string iso = disc_fixture::write_iso(dir);

    DiscImageCheck good = validate_disc_image(iso, "SLUS-12345");
    EXPECT_TRUE(good.opened);
    EXPECT_TRUE(good.iso9660);
    EXPECT_TRUE(good.serial_ok);
    EXPECT_EQ(good.message, "");

    // A serial mismatch leaves opened true and fails only serial_ok. The expected serial is given
    // in lower case and comes back in upper case in the message.
    DiscImageCheck wrong = validate_disc_image(iso, "slus-99999");
    EXPECT_TRUE(wrong.opened);
    EXPECT_FALSE(wrong.serial_ok);
    EXPECT_EQ(wrong.message, "The disc header is readable, but it does not contain the expected game ID "
                             "SLUS-99999 in the early disc metadata.");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(validate_disc_for_launch(iso, "SLUS-99999")) << "the wrong game is warned about, then used";
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("Disc Image Warning: The disc header is readable"), std::string::npos) << warning;
    EXPECT_NE(warning.find("The runtime will try to run it anyway."), std::string::npos);

    // A missing file does stop the launch, unlike a wrong serial, which only warns.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_disc_for_launch(dir.file("missing.cue"), ""));
    std::string missing = testing::internal::GetCapturedStderr();
    EXPECT_NE(missing.find("Disc Image Not Found: "), std::string::npos) << missing;
    EXPECT_NE(missing.find("\n\nSelected path:\n" + dir.file("missing.cue")), std::string::npos);
}

// The track's name differs from the sheet's, "game (Track 1).bin" against the cue of "game", so
// swapping the extension would not find it.
TEST_F(DiscSelection, LaunchPathOfABareBinIsItsCueSheet)
{
    TempDir dir;
    std::string cue = disc_fixture::write_cue_bin(dir, "game");
    EXPECT_EQ(normalize_disc_path_for_launch(dir.file("game (Track 1).bin")), fs::path(cue));
    EXPECT_EQ(normalize_disc_path_for_launch(""), fs::path(""));
    EXPECT_EQ(session_disc_path(cue), cue) << "without a derived disc the stock disc is mounted";
}

TEST_F(DiscSelection, PickerRefusesAtOnceWithoutAWindow)
{
    // Headless is switched off so that the hidden window alone has to cause the refusal.
    video_state().headless = false;
    bool saved_hidden = g_hidden_window;
    g_hidden_window = true;
    // A marker value: if the picker wrote to its output despite refusing, the comparison below
    // would show it.
    fs::path out = "/untouched";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pick_runtime_file("Select Kivrel disc image", kDiscFilterList, out, "--disc"));
    std::string err = testing::internal::GetCapturedStderr();
    // Restored by hand, since the fixture does not cover this flag, and before the checks.
    g_hidden_window = saved_hidden;
    EXPECT_EQ(out, fs::path("/untouched"));
    EXPECT_EQ(err, "kivrel: headless — cannot prompt for 'Select Kivrel disc image'.\n  Supply it on the command "
                   "line:  --disc <path>   (or set it in game.toml).\n");
}
