// The program's message boxes: which way a box is shown (the machine's dialogs on PATH, the display, the
// program's own box), the argument vector of each way, and how a box's end is told: closed, never shown,
// or gone with its display. A recording program first on PATH stands in for the dialog and its user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display_probe.h"
#include "platform/message_box.h"
#include "support/dialog_recorder.h"
#include "support/scoped_env.h"

namespace KV_TEST_FILE {

using Args = std::vector<std::string>;

// A display number that no X server answers on.
std::string dead_display()
{
    for (int number = 900;; number++)
        if (!platform_display_answers(":" + std::to_string(number), nullptr))
            return ":" + std::to_string(number);
}

TEST(MessageBox, TheWayIsTheFirstThereOfTheDialogsAndTheProgramsOwnBox)
{
    struct Case {
        const char* installed;  // the dialog programs on PATH
        bool own;               // the program can show its own box
        const char* display;
        const char* wayland;
        MessageBoxWay want;
    };
    const Case cases[] = {
        {"zenity kdialog", true, ":5", nullptr, MessageBoxWay::zenity},
        {"kdialog", true, ":5", nullptr, MessageBoxWay::kdialog},
        {"", true, ":5", nullptr, MessageBoxWay::own},
        {"", false, ":5", nullptr, MessageBoxWay::none},
        // SDL's own box needs X; the desktop's dialogs also show on Wayland alone.
        {"", true, nullptr, "wayland-0", MessageBoxWay::none},
        {"zenity", true, nullptr, "wayland-0", MessageBoxWay::zenity},
        {"zenity", true, nullptr, nullptr, MessageBoxWay::none},
    };
    for (const Case& c : cases) {
        DialogRecorder dialog(nullptr);
        for (const char* program : {"zenity", "kdialog"})
            if (std::string(c.installed).find(program) != std::string::npos)
                dialog.install(program);
        ScopedEnv env("DISPLAY", c.display);
        env.set("WAYLAND_DISPLAY", c.wayland);
        platform_message_box_set_own_program(c.own ? "/opt/kelvarion/Kelvarion" : "", "--box");
        EXPECT_EQ(platform_message_box_way(), c.want)
            << c.installed << " own=" << c.own << ": " << platform_message_box_way_name(platform_message_box_way());
    }
    platform_message_box_set_own_program("", "");
}

TEST(MessageBox, EachWayGetsItsArgumentsOneWordAnArgument)
{
    const std::string title = "Disc; rm -rf $(x)", text = "Line one\n\"two\" `three`";
    DialogRecorder dialog("zenity");
    dialog.install("kdialog");
    platform_message_box_set_own_program("/opt/kelvarion/Kelvarion", "--box");
    struct Case {
        MessageBoxWay way;
        MessageBoxKind kind;
        Args want;  // argv[0] left out
    };
    const Case cases[] = {
        {MessageBoxWay::zenity,
         MessageBoxKind::warning,
         {"--warning", "--no-markup", "--title=" + title, "--text=" + text}},
        {MessageBoxWay::zenity,
         MessageBoxKind::information,
         {"--info", "--no-markup", "--title=" + title, "--text=" + text}},
        {MessageBoxWay::kdialog, MessageBoxKind::warning, {"--title", title, "--sorry", text}},
        {MessageBoxWay::kdialog, MessageBoxKind::information, {"--title", title, "--msgbox", text}},
        {MessageBoxWay::own, MessageBoxKind::warning, {"--box", "warning", title, text}},
        {MessageBoxWay::own, MessageBoxKind::information, {"--box", "information", title, text}},
    };
    for (const Case& c : cases) {
        const Args argv = platform_message_box_argv(c.way, c.kind, title, text);
        ASSERT_FALSE(argv.empty()) << platform_message_box_way_name(c.way);
        EXPECT_EQ(Args(argv.begin() + 1, argv.end()), c.want) << platform_message_box_way_name(c.way);
    }
    EXPECT_EQ(platform_message_box_argv(MessageBoxWay::own, MessageBoxKind::warning, "t", "x")[0],
              "/opt/kelvarion/Kelvarion");
    EXPECT_TRUE(platform_message_box_argv(MessageBoxWay::none, MessageBoxKind::warning, "t", "x").empty());
    platform_message_box_set_own_program("", "");
}

// The dialog's status is the user's answer; one that could not run never showed its box; a dialog that
// ended because its display went away is told from a closed one by the display.
TEST(MessageBox, ABoxEndsClosedNotShownOrWithItsDisplay)
{
    struct Case {
        const char* what;
        int status;
        bool runnable;
        bool display_dead;
        MessageBoxEnd want;
    };
    const Case cases[] = {
        {"OK", 0, true, false, MessageBoxEnd::closed},
        {"closed without the button", 1, true, false, MessageBoxEnd::closed},
        {"a dialog that failed", 255, true, false, MessageBoxEnd::not_shown},
        {"a dialog that cannot start", 0, false, false, MessageBoxEnd::not_shown},
        {"a dialog whose display went away", 1, true, true, MessageBoxEnd::display_lost},
    };
    // Without DISPLAY (a Wayland display in its place) no X server is asked after the box.
    for (const Case& c : cases) {
        DialogRecorder dialog(nullptr);
        if (c.runnable)
            dialog.install("zenity");
        else
            dialog.install_unrunnable("zenity");
        dialog.reply("", c.status);
        const std::string display = c.display_dead ? dead_display() : "";
        ScopedEnv env("DISPLAY", c.display_dead ? display.c_str() : nullptr);
        env.set("WAYLAND_DISPLAY", c.display_dead ? nullptr : "wayland-test");
        std::string lost;
        EXPECT_EQ(platform_message_box_show(MessageBoxKind::warning, "Title", "Text", &lost), c.want) << c.what;
        if (c.runnable) {
            ASSERT_EQ(dialog.runs().size(), 1u) << c.what;
            EXPECT_EQ(dialog.runs()[0], (Args{"--warning", "--no-markup", "--title=Title", "--text=Text"})) << c.what;
        }
        EXPECT_EQ(lost, c.display_dead ? display : "") << c.what;
    }
    // No display, no box: nothing runs.
    DialogRecorder dialog("zenity");
    ScopedEnv env("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(platform_message_box_show(MessageBoxKind::warning, "Title", "Text"), MessageBoxEnd::not_shown);
    EXPECT_TRUE(dialog.runs().empty());
}

}  // namespace KV_TEST_FILE
