// A `--disc` the program cannot play is handled one way in a window and headless: a message that names
// the disc, then the run's end with exit code 1. In a window the message is a box the player closes (a
// stand-in dialog that answers at once); headless it is the line alone. A disc the BIOS cannot boot ends
// in the BIOS's fatal stop, and the box names the disc and the guest's last line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "support/child_env.h"
#include "support/child_run.h"
#include "support/copied_installation.h"
#include "support/dialog_recorder.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace KV_TEST_FILE {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The last line the guest wrote before the run's own: the "tty: " line before `before`.
std::string guest_line_before(const std::string& said, const std::string& before)
{
    const size_t at = said.find(before);
    if (at == std::string::npos)
        return "";
    const size_t tty = said.rfind("tty: ", at);
    if (tty == std::string::npos)
        return "";
    return said.substr(tty + 5, said.find('\n', tty) - tty - 5);
}

TEST(UnusableDiscRun, ADiscThatCannotPlayIsSaidThenTheRunEndsWithOneInAWindowAndHeadless)
{
    if (platform_find_program("Xvfb").empty())
        GTEST_SKIP() << "Xvfb is not installed";
    const Installation install;
    const std::string program = install.program();
    TempDir dir;
    const std::string text = "This is a letter, not a disc.\n";
    struct Case {
        const char* what;
        std::string disc;
        const char* title;  // the message's title: its box's, and its line's start headless
        const char* headless_line;
    };
    const Case cases[] = {
        {"a text file named .iso", dir.write("letter.iso", std::vector<u8>(text.begin(), text.end())),
         "Disc Cannot Boot", "Disc Cannot Boot: "},
        {"an empty .iso", dir.write("empty.iso", {}), "Disc Could Not Be Mounted", "Disc Could Not Be Mounted: "},
        // Its SYSTEM.CNF names a file that is no program: the BIOS ends in its fatal stop.
        {"a disc the BIOS cannot boot", disc_fixture::write_listed_iso(dir, "noboot.iso"), "The Game Stopped",
         "kivrel: the guest stopped in the BIOS's fatal stop; the headless run ends\n"},
    };
    TestXServer x(false);
    ASSERT_GE(x.display(), 0) << "the X server did not start";
    DialogRecorder dialog("zenity");
    dialog.reply("", 0);  // the player presses OK at once
    auto run = [&](const std::string& disc, bool headless) {
        std::vector<std::string> args = {program, "--no-launcher", "--disc", disc, "--memcard-dir", dir.path()};
        if (headless)
            args.push_back("--headless");
        const std::vector<std::string> env = {std::string("PATH=") + std::getenv("PATH"),
                                              std::string("KV_DIALOG_RECORD=") + std::getenv("KV_DIALOG_RECORD"),
                                              std::string("KV_DIALOG_STATUS=") + std::getenv("KV_DIALOG_STATUS"),
                                              "HOME=" + dir.path(),
                                              "XDG_DATA_HOME=" + dir.path(),
                                              "DISPLAY=" + x.name(),
                                              "SDL_AUDIODRIVER=dummy"};
        PlatformChild child;
        std::string error;
        ChildResult r;
        if (!platform_spawn_child(program, args, test_child_environment(env), dir.path(), true, &child, &error)) {
            r.err = error;
            return r;
        }
        // Bounded: a run that shows a still picture for ever is killed after two minutes and fails here.
        r.exit_code = platform_child_wait_draining(&child, 120000L * kSanitizedWaitScale, &r.err, 1 << 20);
        platform_child_close(&child);
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t asked_before = dialog.runs().size();
        const ChildResult headless = run(c.disc, true);
        EXPECT_EQ(headless.exit_code, 1) << headless.err;
        EXPECT_TRUE(contains(headless.err, c.headless_line)) << headless.err;
        EXPECT_EQ(dialog.runs().size(), asked_before) << "a headless run shows no box";

        const ChildResult windowed = run(c.disc, false);
        EXPECT_EQ(windowed.exit_code, 1) << "the run ends once the box is closed\n" << windowed.err;
        const std::vector<std::vector<std::string>> runs = dialog.runs();
        ASSERT_GT(runs.size(), asked_before) << windowed.err;
        const std::vector<std::string>& box = runs.back();
        EXPECT_EQ(box.at(2), std::string("--title=") + c.title) << "the last box the run showed";
        EXPECT_TRUE(contains(box.at(3), c.disc)) << "it names the disc: " << box.at(3);
        if (std::string(c.title) == "The Game Stopped") {
            EXPECT_TRUE(contains(windowed.err, "kivrel: the guest stopped in the BIOS's fatal stop; the run ends\n"))
                << windowed.err;
            const std::string last = guest_line_before(windowed.err, "kivrel: the guest stopped");
            EXPECT_FALSE(last.empty()) << windowed.err;
            EXPECT_EQ(last, guest_line_before(headless.err, "kivrel: the guest stopped")) << "the same stop";
            EXPECT_TRUE(contains(box.at(3), "The console's last line:\n" + last + "\n")) << box.at(3);
        } else {
            EXPECT_TRUE(contains(windowed.err, std::string(c.title) + ": ")) << windowed.err;
        }
    }
}

}  // namespace KV_TEST_FILE
