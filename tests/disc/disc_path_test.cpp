/*
 * Checks resolve_disc_path, which turns a requested path into the path to mount, the path of its
 * data and an optional message for the user. The answer depends on which sheets and bins lie side
 * by side, so the tests build small folders in a TempDir and compare the fields of the returned
 * DiscPathResolution. A bin leads to the sheet whose FILE line names it, a broken sheet leads to a
 * bin of the same stem or to an explanation, and other kinds pass through as absolute paths.
 * Messages are compared word for word, so a new wording has to be changed here too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disc/disc_path.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using KivrelV4::resolve_disc_path;
namespace fs = std::filesystem;
namespace fx = disc_fixture;

namespace {

// The sheet's characters as bytes for TempDir::write, without a terminating zero that would end up
// in the file.
std::vector<unsigned char> text(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(DiscPath, ABareTrackBinMountsTheSheetThatOwnsIt)
{
    TempDir dir;
    const std::string cue = fx::write_cue_bin(dir, "game");
    KivrelV4::DiscPathResolution r = resolve_disc_path(dir.file("game (Track 1).bin"));
    EXPECT_EQ(r.mount_path, fs::path(cue));
    EXPECT_EQ(r.data_path, fs::path(dir.file("game (Track 1).bin")));
    EXPECT_TRUE(r.mounts_cue);
    EXPECT_TRUE(r.owning_cue);
    EXPECT_FALSE(r.cue_fallback);
    EXPECT_EQ(r.message, "Mounting \"game.cue\" instead of \"game (Track 1).bin\" so the disc's 3 tracks (including "
                         "CD audio) are available.");

    // A one-track sheet of the same stem is mounted without a word.
    fx::write_bin(dir, "solo.bin");
    dir.write("solo.cue", text("FILE \"solo.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"));
    KivrelV4::DiscPathResolution solo = resolve_disc_path(dir.file("solo.bin"));
    EXPECT_EQ(solo.mount_path, fs::path(dir.file("solo.cue")));
    EXPECT_TRUE(solo.owning_cue);
    EXPECT_TRUE(solo.message.empty());
}

TEST(DiscPath, AnotherSheetInTheFolderCanOwnTheBin)
{
    TempDir dir;
    fx::write_bin(dir, "x.bin");
    fx::write_bin(dir, "y.bin");
    // x.cue shares the bin's stem but names y.bin, so a choice by stem alone would mount the wrong
    // disc. The FILE line decides: other.cue names x.bin and wins.
    dir.write("x.cue", text("FILE \"y.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"));
    dir.write("other.cue", text("FILE \"x.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"));
    KivrelV4::DiscPathResolution r = resolve_disc_path(dir.file("x.bin"));
    EXPECT_EQ(r.mount_path, fs::path(dir.file("other.cue")));
    EXPECT_TRUE(r.owning_cue);
    // A bin no sheet owns stays as it is.
    dir.write("x.cue", text("FILE \"nothing.bin\" BINARY\n"));
    // With x.cue rewritten and other.cue gone, no FILE line names x.bin any more, though a sheet
    // of its stem still lies beside it.
    fs::remove(dir.file("other.cue"));
    KivrelV4::DiscPathResolution alone = resolve_disc_path(dir.file("x.bin"));
    EXPECT_EQ(alone.mount_path, fs::path(dir.file("x.bin")));
    EXPECT_FALSE(alone.mounts_cue);
}

TEST(DiscPath, UnusableSheetsFallBackOrExplainWhy)
{
    TempDir dir;
    fx::write_bin(dir, "dump.bin");
    // renamed.bin is never written, so the sheet has no payload, while dump.bin shares its stem
    // and can stand in.
    dir.write("dump.cue", text("FILE \"renamed.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"));
    KivrelV4::DiscPathResolution r = resolve_disc_path(dir.file("dump.cue"));
    EXPECT_TRUE(r.cue_fallback);
    EXPECT_FALSE(r.mounts_cue);
    EXPECT_EQ(r.mount_path, fs::path(dir.file("dump.bin")));
    EXPECT_EQ(r.data_path, r.mount_path);
    EXPECT_EQ(r.message, "The cue sheet \"dump.cue\" does not resolve to a usable BINARY payload; falling back to "
                         "\"dump.bin\". CD audio tracks described by the cue will not be available.");

    struct Case {
        const char* sheet;
        const char* ending;
    };
    // No lonely.bin exists, so there is no bin to fall back to: the picked sheet stays as
    // mount_path and the message carries the reason. The last sheet checks that both missing names
    // are listed, in order and quoted.
    const Case cases[] = {
        {"FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be "
         "mounted."},
        {"REM no files\n", " names no FILE."},
        {"FILE \"one.bin\" BINARY\nFILE \"two words.bin\" BINARY\n",
         " references files that are not next to it: \"one.bin\", \"two words.bin\"."},
    };
    for (const Case& c : cases) {
        dir.write("lonely.cue", text(c.sheet));
        KivrelV4::DiscPathResolution bad = resolve_disc_path(dir.file("lonely.cue"));
        EXPECT_FALSE(bad.cue_fallback);
        EXPECT_EQ(bad.mount_path, fs::path(dir.file("lonely.cue")));
        EXPECT_EQ(bad.message, std::string("The cue sheet \"lonely.cue\"") + c.ending);
    }
    // A sheet that cannot be read says why.
    const std::string fifo = dir.file("fifo.cue");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so
    // the test ends only if the resolver learns the file's type without such a wait.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.cue"));
    // unreadable.cue is never created, which gives the system's own error text; the other two
    // exist but are not regular files.
    const std::pair<const char*, const char*> unreadable[] = {{"unreadable.cue", "No such file or directory"},
                                                              {"fifo.cue", "not a regular file (a FIFO)"},
                                                              {"folder.cue", "not a regular file (a folder)"}};
    for (const auto& [name, why] : unreadable)
        EXPECT_EQ(resolve_disc_path(dir.file(name)).message,
                  std::string("The cue sheet \"") + name + "\" could not be read: " + why + ".");
}

TEST(DiscPath, OtherKindsStayAsPickedButAbsolute)
{
    TempDir dir;
    const std::string cue = fx::write_cue_bin(dir);
    KivrelV4::DiscPathResolution usable = resolve_disc_path(cue);
    EXPECT_TRUE(usable.mounts_cue);
    // owning_cue is for a sheet found in place of a picked bin; here the sheet itself was picked,
    // so it stays false although mounts_cue is true.
    EXPECT_FALSE(usable.owning_cue);
    EXPECT_EQ(usable.data_path, fs::path(dir.file("disc (Track 1).bin")));
    EXPECT_TRUE(usable.message.empty());

    // Neither file is written to the folder: these kinds are passed on by name, without a check
    // that they exist.
    for (const char* name : {"disc.chd", "disc.zip"}) {
        KivrelV4::DiscPathResolution r = resolve_disc_path(dir.file(name));
        EXPECT_EQ(r.requested, fs::path(dir.file(name)));
        EXPECT_EQ(r.mount_path, r.requested);
        EXPECT_EQ(r.data_path, r.requested);
        EXPECT_TRUE(r.message.empty());
    }
    KivrelV4::DiscPathResolution rel = resolve_disc_path("relative/disc.iso");
    EXPECT_TRUE(rel.requested.is_absolute());
    // An empty path stays empty; made absolute, it could turn into the working directory and look
    // like a real choice.
    EXPECT_TRUE(resolve_disc_path("").requested.empty());
}

}  // namespace KV_TEST_FILE
