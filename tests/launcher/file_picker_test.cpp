// The launcher's pickers over the desktop dialog: the filter check, the buffer rules, what the dialog is
// given and the self-test. A recording program named zenity (or kdialog) first on PATH stands in for the
// user's click; with neither there the pickers must return at once so the launcher's own browser opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/file_picker.h"
#include "support/dialog_recorder.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

using Args = std::vector<std::string>;

// Compares whole arguments, never substrings, so a title that reached the dialog split in two, or
// with text added, would not be found.
bool contains(const Args& args, const std::string& word)
{
    for (const std::string& a : args)
        if (a == word)
            return true;
    return false;
}

TEST(LauncherPickerFilter, APathMatchesByTheExtensionOfItsLastComponent)
{
    // Lower-case patterns set against "X.CUE" and "x.Bin" show that letter case is ignored.
    const char* discs[] = {"*.cue", "*.bin"};
    const char* any[] = {"*"};
    const char* any_dotted[] = {"*.*"};
    // Here ".cue" equals the extension and "disc.cue" the whole name of one path below, so neither
    // kind of equality may count as a match.
    const char* no_star[] = {"cue", ".cue", "x.cue", "disc.cue"};
    // The null and empty entries come before the real pattern: they must be skipped, not end the
    // search, or "/games/x.cue" would be refused.
    const char* holes[] = {nullptr, "", "*.cue"};
    struct Case {
        const char* path;
        const char* const* patterns;
        int count;
        bool allowed;
    };
    // In the last row the pattern array is still passed but the count is 0. The count alone
    // decides whether there is a check, so "/games/x.bin" is allowed there.
    const Case cases[] = {
        {"/games/X.CUE", discs, 2, true},
        {"/games/x.Bin", discs, 2, true},
        {"/games/x.cue.txt", discs, 2, false},
        {"/games/noext", discs, 2, false},
        {"C:\\games\\disc.cue", discs, 2, true},
        {"/games.cue/noext", discs, 2, false},  // only the last component counts
        {"/games/x.cu", discs, 2, false},       // the whole extension must match
        {"/games/x.cuex", discs, 2, false},
        {"/games/x.", discs, 2, false},
        {"/games/noext", any, 1, true},
        {"/games/x.anything", any, 1, true},
        {"/games/noext", any_dotted, 1, true},
        {"/games/x.cue", no_star, 4, false},  // a pattern without '*' never matches
        {"/games/disc.cue", no_star, 4, false},
        {"/games/x.cue", holes, 3, true},
        {"/games/x.bin", holes, 3, false},
        {"/games/x.bin", discs, 0, true},  // no patterns: no check
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_picker_file_allowed(c.path, c.patterns, c.count), c.allowed) << c.path;
}

TEST(LauncherPickers, ABadBufferGivesMinusOneWithoutADialog)
{
    DialogRecorder recorder("zenity");
    // "/x.cue" takes 7 bytes with its terminator and would fit the 8 of `buf`, so a dialog opened
    // by mistake would visibly replace "keep".
    recorder.reply("/x.cue");
    const char* discs[] = {"*.cue"};
    char buf[8] = "keep";
    // Both ways a buffer can be unusable are tried: size 0 with a valid pointer, and a null
    // pointer with size 8. The answer is -1, not the 0 that a cancel gives, so a caller can tell
    // the two apart.
    EXPECT_EQ(launcher_try_pick_folder("t", buf, 0), -1);
    EXPECT_EQ(launcher_try_pick_folder_in("t", "/", nullptr, 8), -1);
    EXPECT_EQ(launcher_try_pick_file("t", discs, 1, "d", buf, 0), -1);
    EXPECT_EQ(launcher_try_pick_save_file("t", discs, 1, "d", nullptr, 8), -1);
    // This picker returns a bool and has no room for -1, so a bad buffer reads as plain failure.
    EXPECT_FALSE(launcher_pick_rom(buf, 0));
    EXPECT_STREQ(buf, "keep");
    EXPECT_TRUE(recorder.runs().empty()) << "no dialog may open for a buffer that cannot take its answer";
}

TEST(LauncherPickers, TheDialogGetsTitleFolderAndPatternsVerbatimAndItsPathIsReturned)
{
    // In a shell, `;` would end the command and `$(x)` and the backquotes would run something. The
    // title must arrive as one unchanged argument.
    const std::string title = "Disc; rm -rf ~ $(x) `y`";
    const char* discs[] = {"*.cue", "*.bin"};
    // The recorder lives for one pass, so the run count starts from nothing for each program.
    for (const char* program : {"zenity", "kdialog"}) {
        DialogRecorder recorder(program);
        ASSERT_TRUE(launcher_native_file_picker_available());
        // The upper-case extension has to pass "*.cue", and the space must not cut the path.
        recorder.reply("/home/u/disc 1.CUE");
        char buf[512] = "old";
        EXPECT_EQ(launcher_try_pick_file(title.c_str(), discs, 2, "PS1 discs", buf, sizeof buf), 1) << program;
        EXPECT_STREQ(buf, "/home/u/disc 1.CUE");

        // A "$HOME" in the answer is part of the folder's name and comes back unexpanded.
        recorder.reply("/srv/My $HOME");
        EXPECT_EQ(launcher_try_pick_folder_in(title.c_str(), "/srv", buf, sizeof buf), 1);
        EXPECT_STREQ(buf, "/srv/My $HOME");

        recorder.reply("/home/u/save.mcd");
        // With no title the default "Save file" is used. With no description the joined patterns
        // take its place, which is why they appear twice in the expected filter.
        EXPECT_TRUE(launcher_pick_save_file(nullptr, discs, 2, nullptr, buf, sizeof buf));
        EXPECT_STREQ(buf, "/home/u/save.mcd");

        const auto runs = recorder.runs();
        ASSERT_EQ(runs.size(), 3u);
        if (std::string(program) == "zenity") {
            EXPECT_EQ(runs[0], (Args{"--file-selection", "--title=" + title, "--file-filter=PS1 discs | *.cue *.bin"}));
            // For zenity the start folder "/srv" gains a closing slash, so that it names a folder
            // to open in and not a file called "srv". kdialog gets it unchanged.
            EXPECT_EQ(runs[1], (Args{"--file-selection", "--title=" + title, "--directory", "--filename=/srv/"}));
            EXPECT_EQ(runs[2], (Args{"--file-selection", "--title=Save file", "--save", "--confirm-overwrite",
                                     "--file-filter=*.cue *.bin | *.cue *.bin"}));
        } else {
            // kdialog takes its start folder by position, before the filter, so "." fills the
            // place when none is given. Its filter also runs patterns first and description last,
            // the reverse of zenity's.
            EXPECT_EQ(runs[0], (Args{"--title", title, "--getopenfilename", ".", "*.cue *.bin|PS1 discs"}));
            EXPECT_EQ(runs[1], (Args{"--title", title, "--getexistingdirectory", "/srv"}));
            EXPECT_EQ(runs[2], (Args{"--title", "Save file", "--getsavefilename", ".", "*.cue *.bin|*.cue *.bin"}));
        }
    }
}

TEST(LauncherPickers, DefaultTitlesAndNoFilterWithoutPatterns)
{
    DialogRecorder recorder("zenity");
    // One reply serves all three picks. "/a" has no extension, so it is returned only if no
    // pattern is checked.
    recorder.reply("/a");
    char buf[64];
    const char* discs[] = {"*.cue"};
    EXPECT_TRUE(launcher_pick_rom(buf, sizeof buf));
    // An empty title gets the default, as a null one does.
    EXPECT_TRUE(launcher_pick_folder("", buf, sizeof buf));
    // With a count of 0 the description is dropped along with the patterns, and "/a" is accepted
    // although it does not match "*.cue".
    EXPECT_EQ(launcher_try_pick_file(nullptr, discs, 0, "ignored", buf, sizeof buf), 1);
    const auto runs = recorder.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], (Args{"--file-selection", "--title=Select game file"}));
    EXPECT_EQ(runs[1], (Args{"--file-selection", "--title=Select folder", "--directory"}));
    EXPECT_EQ(runs[2], (Args{"--file-selection", "--title=Select file"}))
        << "patterns go to the dialog only when the count is above 0";
}

TEST(LauncherPickers, ARefusedFileEmptiesTheBufferAndSaysWhyInAWarningBox)
{
    DialogRecorder recorder("zenity");
    const char* discs[] = {"*.cue", "*.bin"};
    // The recorder answers with this path whatever filter it was given, so the refusal must come
    // from the picker's own check after the dialog closes.
    recorder.reply("/games/x.cue.txt");
    char buf[64] = "old";
    EXPECT_EQ(launcher_try_pick_file("Pick a disc", discs, 2, "Discs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(launcher_pick_file(nullptr, discs, 2, "Discs", buf, sizeof buf));
    const auto runs = recorder.runs();
    // Two picks make four runs: 0 and 2 are the file dialogs, 1 and 3 the warnings that follow
    // them.
    ASSERT_EQ(runs.size(), 4u);
    const std::string text = "--text=That file type is not allowed for this picker.\nPlease choose a file matching "
                             "the filter (for PlayStation discs, select the .cue sheet).";
    EXPECT_EQ(runs[1], (Args{"--warning", "--no-markup", "--title=Pick a disc", text}));
    // The warning carries the title of the picker that refused, or that picker's default when the
    // title was null.
    EXPECT_EQ(runs[3], (Args{"--warning", "--no-markup", "--title=Select file", text}));
}

TEST(LauncherPickers, ACancelOrAPathTooLongForTheBufferGivesNothing)
{
    DialogRecorder recorder("kdialog");
    char buf[16] = "old";
    // An empty answer paired with 1 plays the cancel.
    recorder.reply("", 1);
    EXPECT_EQ(launcher_try_pick_folder(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // Cut to 15 bytes the path would name another file.
    recorder.reply("/a/very/long/path/x.cue");
    // A path that is too long gives 0 and an empty buffer, exactly like a cancel. The message on
    // stderr is what tells them apart, so it is captured around this one call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof buf), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(buf, "");
    EXPECT_NE(err.find("too long"), std::string::npos) << err;
    // These 11 characters fit the 16 bytes, and the failures before leave nothing behind that
    // would stop the pick.
    recorder.reply("/fits/x.cue");
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/fits/x.cue");
}

TEST(LauncherPickers, WithoutADesktopDialogEveryPickerReturnsAtOnce)
{
    DialogRecorder none(nullptr);
    EXPECT_FALSE(launcher_native_file_picker_available());
    const char* discs[] = {"*.cue"};
    char buf[64] = "old";
    // A missing dialog also gives 0, so a caller who must tell it from a cancel has to ask
    // launcher_native_file_picker_available().
    EXPECT_EQ(launcher_try_pick_file("t", discs, 1, "d", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(launcher_try_pick_folder_in("t", "/", buf, sizeof buf), 0);
    EXPECT_EQ(launcher_try_pick_save_file("t", discs, 1, "d", buf, sizeof buf), 0);
    EXPECT_FALSE(launcher_pick_rom(buf, sizeof buf));
}

TEST(LauncherPickerSelftest, ItRunsForAnyValueButEmptyZeroOrFalseAndTellsTheTruth)
{
    struct Case {
        // Null leaves the variable unset.
        const char* value;
        const char* program;
        const char* reply;
        const char* want;  // null: the self-test does not run
    };
    // "no" does run the self-test, since only an unset or empty value, "0" and "false" turn it
    // off. The kdialog row is a cancel: result=0, yet builtin_fallback=no, because the fallback
    // follows whether a dialog exists and not what the user answered.
    const Case cases[] = {
        {nullptr, "zenity", "/x.cue", nullptr},
        {"", "zenity", "/x.cue", nullptr},
        {"0", "zenity", "/x.cue", nullptr},
        {"false", "zenity", "/x.cue", nullptr},
        {"no", "zenity", "/games/a.cue",
         "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/games/a.cue]\n"
         "[picker-selftest] builtin_fallback=no\n"},
        {"1", "kdialog", "",
         "[picker-selftest] native_available=1\n[picker-selftest] result=0 path=[]\n"
         "[picker-selftest] builtin_fallback=no\n"},
        {"1", nullptr, "",
         "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
         "[picker-selftest] builtin_fallback=yes\n"},
    };
    for (const Case& c : cases) {
        DialogRecorder recorder(c.program);
        recorder.reply(c.reply, c.reply[0] ? 0 : 1);
        ScopedEnv env("TRENLO_UI_PICKER_SELFTEST", c.value);
        testing::internal::CaptureStdout();
        const bool ran = launcher_file_picker_selftest();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ran, c.want != nullptr) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(out, c.want ? c.want : "") << (c.value ? c.value : "(unset)");
        // Where the self-test is off a dialog program is still present, so the empty record shows
        // that it was left alone.
        if (c.want && c.program) {
            ASSERT_EQ(recorder.runs().size(), 1u);
            // zenity gets the title inside one "--title=" argument, kdialog as a separate word.
            EXPECT_TRUE(contains(recorder.runs()[0],
                                 std::string(c.program) == "zenity" ? "--title=Select game file" : "Select game file"));
        } else {
            EXPECT_TRUE(recorder.runs().empty());
        }
    }
}

}  // namespace KV_TEST_FILE
