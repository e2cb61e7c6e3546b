// The desktop's file dialog as a child process: which program runs, the argument vector each gets in its
// documented options, and what a reply or a cancel gives. A recording program first on PATH stands in
// for the user's click.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "support/dialog_recorder.h"

namespace KV_TEST_FILE {

using Args = std::vector<std::string>;

// Every request carries the same title and filters, so the expected vectors differ only by
// program, kind and start folder. The title holds a semicolon, `$( )`, backquotes and double
// quotes, each of which a shell would act on; it must come through unchanged as part of one
// argument.
FileDialogRequest disc_request(FileDialogKind kind, const std::string& start = "")
{
    FileDialogRequest r;
    r.kind = kind;
    r.title = "Pick; rm -rf $(x) `y` \"z\"";
    r.start_folder = start;
    // The "*.*" pattern is expected to reach both programs as a bare "*", since "*.*" taken as a
    // glob would hide names without a dot.
    r.filters = {{"Discs", {"*.cue", "*.bin"}}, {"All Files", {"*.*"}}};
    return r;
}

TEST(FileDialog, EachProgramGetsItsDocumentedOptionsOneWordAnArgument)
{
    // `want` starts at the first option; the program's own name is not part of the vector.
    struct Case {
        const char* program;
        FileDialogKind kind;
        const char* start;
        Args want;
    };
    const std::string title = "Pick; rm -rf $(x) `y` \"z\"";
    // The start folder differs by program. For zenity an empty one adds no option, "/tmp/a b"
    // gains a closing slash to mark it as a folder, and "/srv/" does not gain a second. For
    // kdialog it is a positional word, so an empty one becomes "." to keep the filter list in its
    // place.
    const Case cases[] = {
        {"zenity",
         FileDialogKind::open_file,
         "",
         {"--file-selection", "--title=" + title, "--file-filter=Discs | *.cue *.bin", "--file-filter=All Files | *"}},
        {"zenity",
         FileDialogKind::save_file,
         "/tmp/a b",
         {"--file-selection", "--title=" + title, "--save", "--confirm-overwrite", "--filename=/tmp/a b/",
          "--file-filter=Discs | *.cue *.bin", "--file-filter=All Files | *"}},
        {"zenity",
         FileDialogKind::folder,
         "/srv/",
         {"--file-selection", "--title=" + title, "--directory", "--filename=/srv/",
          "--file-filter=Discs | *.cue *.bin", "--file-filter=All Files | *"}},
        {"kdialog",
         FileDialogKind::open_file,
         "",
         {"--title", title, "--getopenfilename", ".", "*.cue *.bin|Discs\n*|All Files"}},
        {"kdialog",
         FileDialogKind::save_file,
         "/tmp/a b",
         {"--title", title, "--getsavefilename", "/tmp/a b", "*.cue *.bin|Discs\n*|All Files"}},
        // A folder that starts with '-' would read as an option; the filter list has no place here.
        {"kdialog", FileDialogKind::folder, "-rf", {"--title", title, "--getexistingdirectory", "./-rf"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_dialog_arguments(c.program, disc_request(c.kind, c.start)), c.want) << c.program;
}

TEST(FileDialog, TheRecordedProgramGetsTheWordsVerbatimAndItsLineIsTheChoice)
{
    for (const char* program : {"zenity", "kdialog"}) {
        DialogRecorder recorder(program);
        // Fatal on a mismatch, so the test stops before it could launch some other program.
        ASSERT_STREQ(file_dialog_program(), program);
        recorder.reply("/home/u/My Games/disc 1.cue");
        std::string chosen = "untouched";
        EXPECT_EQ(file_dialog_run(disc_request(FileDialogKind::open_file), &chosen), 1);
        EXPECT_EQ(chosen, "/home/u/My Games/disc 1.cue");
        const auto runs = recorder.runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], file_dialog_arguments(program, disc_request(FileDialogKind::open_file)))
            << "no shell split or expanded a word";

        // A cancel: status 1 and nothing printed; an empty line counts as a cancel too.
        for (int status : {1, 0}) {
            recorder.reply("", status);
            // The run before may have left a path here, so the marker is set again before each
            // cancel.
            chosen = "untouched";
            EXPECT_EQ(file_dialog_run(disc_request(FileDialogKind::open_file), &chosen), 0);
            EXPECT_EQ(chosen, "untouched");
        }
    }
}

TEST(FileDialog, ADialogThatCannotRunIsNoCancel)
{
    // A `signal` of 0 means the program exits by itself with `status`. In `want`, 0 is the user's
    // cancel and -2 a dialog that was found but failed.
    struct Case {
        const char* what;
        bool unrunnable;
        int signal;
        int status;
        int want;
    };
    const Case cases[] = {
        {"a cancel", false, 0, 1, 0},         {"killed", false, SIGKILL, 0, -2},  {"terminated", false, SIGTERM, 0, -2},
        {"an error status", false, 0, 5, -2}, {"no interpreter", true, 0, 0, -2},
    };
    for (const Case& c : cases) {
        DialogRecorder recorder("zenity");
        if (c.unrunnable)
            recorder.install_unrunnable("zenity");
        // A path is set as the reply even for the failing cases, so an untouched `chosen` shows
        // that output counts only with a successful exit.
        recorder.reply("/home/u/x.cue", c.status);
        recorder.die_by(c.signal);
        std::string chosen = "untouched";
        EXPECT_EQ(file_dialog_run(disc_request(FileDialogKind::open_file), &chosen), c.want) << c.what;
        EXPECT_EQ(chosen, "untouched") << c.what;
    }
}

TEST(FileDialog, ZenityComesFirstAndWithoutEitherNothingRuns)
{
    {
        DialogRecorder none(nullptr);
        EXPECT_EQ(file_dialog_program(), nullptr);
        std::string chosen = "untouched";
        // -1 means no program was found, distinct from the -2 of one that was found and failed.
        EXPECT_EQ(file_dialog_run(disc_request(FileDialogKind::open_file), &chosen), -1);
        EXPECT_EQ(chosen, "untouched");
        EXPECT_FALSE(file_dialog_warning("t", "x"));
    }
    DialogRecorder both("kdialog");
    EXPECT_STREQ(file_dialog_program(), "kdialog");
    // Adding zenity second shows that the preference does not follow install order, and that the
    // lookup is made afresh: an answer remembered from the line above would still be kdialog.
    both.install("zenity");
    EXPECT_STREQ(file_dialog_program(), "zenity");
    both.reply("/x.cue");
    // The caller may pass null for the path and still learn that a choice was made.
    EXPECT_EQ(file_dialog_run(disc_request(FileDialogKind::open_file), nullptr), 1);
    ASSERT_EQ(both.runs().size(), 1u);
    EXPECT_EQ(both.runs()[0][0], "--file-selection") << "zenity ran, not kdialog";
}

TEST(FileDialog, AWarningUsesEachProgramsMessageBox)
{
    // The angle brackets and ampersand would be read as markup by zenity, hence its `--no-markup`;
    // the text itself is expected unescaped, line break included.
    const std::string text = "Line one.\nLine <two> & more";
    {
        DialogRecorder recorder("zenity");
        EXPECT_TRUE(file_dialog_warning("Select file", text));
        ASSERT_EQ(recorder.runs().size(), 1u);
        EXPECT_EQ(recorder.runs()[0], (Args{"--warning", "--no-markup", "--title=Select file", "--text=" + text}));
    }
    // Built after the zenity recorder's scope has closed, because zenity would be picked first if
    // both were found.
    DialogRecorder recorder("kdialog");
    EXPECT_TRUE(file_dialog_warning("Select file", text));
    ASSERT_EQ(recorder.runs().size(), 1u);
    EXPECT_EQ(recorder.runs()[0], (Args{"--title", "Select file", "--sorry", text}));
}

}  // namespace KV_TEST_FILE
