// Where a derived disc's source comes from (the raw track a CUE sheet names) and how the decoder's
// arguments are quoted for a Windows command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mods/derived_disc.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using KivrelV4::quote_windows_argument;
using KivrelV4::raw_image_path;
using KivrelV4::valid_cached_disc;

// Checks three helpers of the derived-disc code on their own, with no mod runtime and no decoder.
// raw_image_path turns the chosen disc into the file a patch is applied to, valid_cached_disc
// decides from a file's type and size whether it may be reused, and quote_windows_argument
// prepares one argument for a command line. The first two work on files in a temporary folder; the
// last is a plain table of strings.
TEST(RawImagePath, TheFirstFileEntryOfACueSheetBesideTheSheet)
{
    TempDir dir;
    // The keyword counts in either case and after leading blanks. Lines that give no usable name,
    // such as an unclosed quote, a bare FILE or a REM, are passed over, and the first good entry
    // wins.
    struct Case {
        const char* sheet;
        const char* expected;  // relative to the folder; null for the "no source file" error
    } cases[] = {
        {"FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n", "game.bin"},
        {"\t  file \"my game (track 1).bin\" BINARY\n", "my game (track 1).bin"},
        {"FILE plain.bin BINARY\n", "plain.bin"},
        {"FILE\tplain.bin\tBINARY\n", "plain.bin"},
        {"FILE plain.bin\r\n", "plain.bin"},
        {"FILE \"unclosed.bin BINARY\nFILE \"second.bin\" BINARY\n", "second.bin"},
        {"REM FILE \"no.bin\"\nFILE\nFILE   \nFILE \"sub/../track.bin\" BINARY\n", "track.bin"},
        {"FILE \"one.bin\" BINARY\nFILE \"two.bin\" BINARY\n", "one.bin"},
        {"TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n", nullptr},
        {"FILE \"\" BINARY\n", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // The mixed-case extension must still be recognised as a CUE sheet.
        fs::path cue = fs::path(dir.path()) / "Disc.CuE";
        test_write_file(cue.string(), c.sheet);
        std::string error = "older message";
        fs::path got = raw_image_path(cue, error);
        if (c.expected) {
            // Paths are compared in normal form, so "sub/../track.bin" gives track.bin beside the
            // sheet although no folder "sub" exists.
            EXPECT_EQ(got, (fs::path(dir.path()) / c.expected).lexically_normal()) << c.sheet;
            EXPECT_EQ(error, "older message") << "success leaves the error alone: " << c.sheet;
        } else {
            EXPECT_TRUE(got.empty()) << c.sheet;
            EXPECT_EQ(error, "disc CUE has no source file: " + cue.string()) << c.sheet;
        }
    }
}

TEST(RawImagePath, OtherImagesAreTheirOwnRawFileAndAMissingSheetIsNamed)
{
    std::string error;
    EXPECT_EQ(raw_image_path("/discs/game.bin", error), fs::path("/discs/game.bin"));
    EXPECT_EQ(raw_image_path("/discs/game.chd", error), fs::path("/discs/game.chd"));
    // Only the last extension counts: a name that merely contains ".cue" is not opened as a sheet.
    EXPECT_EQ(raw_image_path("/discs/game.cue.bin", error), fs::path("/discs/game.cue.bin"));
    EXPECT_TRUE(error.empty()) << "no file is opened for them";

    TempDir dir;
    fs::path missing = fs::path(dir.path()) / "absent.cue";
    EXPECT_TRUE(raw_image_path(missing, error).empty());
    EXPECT_EQ(error, "cannot open disc CUE: " + missing.string());
}

TEST(ValidCachedDisc, AcceptedByItsSizeAloneAndOnlyAsARegularFile)
{
    TempDir dir;
    const fs::path cached = fs::path(dir.path()) / "disc.bin";
    test_write_file(cached.string(), std::string(4096, 'x'));
    fs::create_directory(fs::path(dir.path()) / "folder.bin");
    // The link's target does not exist, so the name is present in the folder but leads to no file.
    fs::create_symlink("absent.bin", fs::path(dir.path()) / "dangling.bin");
    KivrelV4::ModResolution::DerivedDisc disc;
    // The rows with size 0 matter for names that are not regular files: a failed size lookup read
    // as 0 would match them, so the file type has to decide.
    struct Case {
        const char* name;
        s64 output_size;
        bool valid;
    } cases[] = {
        {"disc.bin", 4096, true},  {"disc.bin", 4095, false}, {"disc.bin", 4097, false},  {"disc.bin", -1, false},
        {"missing.bin", 0, false}, {"folder.bin", 0, false},  {"dangling.bin", 0, false},
    };
    for (const Case& c : cases) {
        disc.output_size = c.output_size;
        EXPECT_EQ(valid_cached_disc(fs::path(dir.path()) / c.name, disc), c.valid) << c.name << " " << c.output_size;
    }
    disc.output_size = 4096;
    disc.output_sha256 = std::string(64, '0');
    EXPECT_TRUE(valid_cached_disc(cached, disc)) << "the digest is not read again for a cached file";
}

TEST(QuoteWindowsArgument, QuotedOnlyWhenNeededAndBackslashesKept)
{
    // Backslashes are doubled only in front of a quote. In a\"b the one backslash becomes two and
    // the quote gets its own, three in all; in a\\"b two become four, plus one. A trailing run is
    // doubled too, or it would escape the closing quote. Elsewhere they stay single, and a path
    // without blanks or quotes is returned unchanged.
    struct Case {
        const wchar_t* argument;
        const wchar_t* expected;
    } cases[] = {
        {L"", L""},
        {LR"(C:\mods\xdelta3.exe)", LR"(C:\mods\xdelta3.exe)"},
        {LR"(C:\Program Files\xdelta3.exe)", LR"("C:\Program Files\xdelta3.exe")"},
        {LR"(C:\my mods\)", LR"("C:\my mods\\")"},
        {LR"(C:\my mods\\)", LR"("C:\my mods\\\\")"},
        {LR"(say "hi")", LR"("say \"hi\"")"},
        {LR"(a\"b)", LR"("a\\\"b")"},
        {LR"(a\\"b)", LR"("a\\\\\"b")"},
        {L"tab\there", L"\"tab\there\""},
        {L"line\nfeed", L"\"line\nfeed\""},
        {L"vertical\vtab", L"\"vertical\vtab\""},
        {LR"(back\slash inside)", LR"("back\slash inside")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quote_windows_argument(c.argument), std::wstring(c.expected));
}

}  // namespace KV_TEST_FILE
