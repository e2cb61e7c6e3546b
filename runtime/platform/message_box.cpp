#include "platform/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/crash_signals.h"
#include "platform/display_probe.h"
#include "platform/process.h"

extern char** environ;

namespace {

std::string s_own_path, s_own_option;

const char* kind_word(MessageBoxKind kind) { return kind == MessageBoxKind::information ? "information" : "warning"; }

bool set(const char* value) { return value && value[0]; }

// The platform's own variables, read where the box's way is chosen.
bool x_display_named() { return set(std::getenv("DISPLAY")); }
bool wayland_display_named() { return set(std::getenv("WAYLAND_DISPLAY")); }

std::vector<std::string> this_environment()
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++)
        env.emplace_back(*e);
    return env;
}

}  // namespace

void platform_message_box_set_own_program(const std::string& path, const std::string& option)
{
    s_own_path = path;
    s_own_option = option;
}

MessageBoxWay platform_message_box_way()
{
    if (!x_display_named() && !wayland_display_named())
        return MessageBoxWay::none;
    if (!platform_find_program("zenity").empty())
        return MessageBoxWay::zenity;
    if (!platform_find_program("kdialog").empty())
        return MessageBoxWay::kdialog;
    // SDL's own box speaks X11 only.
    if (!s_own_path.empty() && x_display_named())
        return MessageBoxWay::own;
    return MessageBoxWay::none;
}

const char* platform_message_box_way_name(MessageBoxWay way)
{
    switch (way) {
    case MessageBoxWay::zenity:
        return "zenity";
    case MessageBoxWay::kdialog:
        return "kdialog";
    case MessageBoxWay::own:
        return "own";
    case MessageBoxWay::none:
        break;
    }
    return "none";
}

std::vector<std::string> platform_dialog_box_arguments(const char* program, MessageBoxKind kind,
                                                       const std::string& title, const std::string& text)
{
    const bool info = kind == MessageBoxKind::information;
    if (program && std::strcmp(program, "kdialog") == 0)
        return {"--title", title, info ? "--msgbox" : "--sorry", text};
    return {info ? "--info" : "--warning", "--no-markup", "--title=" + title, "--text=" + text};
}

std::vector<std::string> platform_message_box_argv(MessageBoxWay way, MessageBoxKind kind, const std::string& title,
                                                   const std::string& text)
{
    std::vector<std::string> argv;
    switch (way) {
    case MessageBoxWay::zenity:
    case MessageBoxWay::kdialog: {
        const char* program = way == MessageBoxWay::zenity ? "zenity" : "kdialog";
        argv.push_back(platform_find_program(program));
        for (std::string& a : platform_dialog_box_arguments(program, kind, title, text))
            argv.push_back(std::move(a));
        break;
    }
    case MessageBoxWay::own:
        argv = {s_own_path, s_own_option, kind_word(kind), title, text};
        break;
    case MessageBoxWay::none:
        break;
    }
    return argv;
}

MessageBoxEnd platform_message_box_show(MessageBoxKind kind, const std::string& title, const std::string& text,
                                        std::string* display)
{
    const MessageBoxWay way = platform_message_box_way();
    const std::vector<std::string> argv = platform_message_box_argv(way, kind, title, text);
    if (argv.empty() || argv[0].empty())
        return MessageBoxEnd::not_shown;
    if (platform_soft_exit_pending())
        return MessageBoxEnd::signalled;
    PlatformChild child;
    std::string error;
    if (!platform_spawn_child(argv[0], argv, this_environment(), "", true, &child, &error)) {
        std::fprintf(stderr, "kivrel: cannot show the message box: %s\n", error.c_str());
        return MessageBoxEnd::not_shown;
    }
    // The wait kills the box's group when this program is asked to end, so nothing of it stays.
    std::string said;
    const int status = platform_child_wait_draining(&child, -1, &said, 4096);
    platform_child_close(&child);
    if (status == -2 && platform_soft_exit_pending())
        return MessageBoxEnd::signalled;
    // A dialog ends as a closed one does when its display goes away: the display tells the two apart.
    const char* name = std::getenv("DISPLAY");
    if (name && name[0] && !platform_display_answers(name, nullptr)) {
        if (display)
            *display = name;
        return MessageBoxEnd::display_lost;
    }
    if (way == MessageBoxWay::own)
        std::fputs(said.c_str(), stderr);
    // Both dialogs end with 1 when closed without their button; the own program has said why it could
    // not show its box.
    const bool own = way == MessageBoxWay::own;
    if (status == 0 || (!own && status == 1))
        return MessageBoxEnd::closed;
    if (!own || status != kMessageBoxOwnNotShown)
        std::fprintf(stderr, "kivrel: cannot show the message box: %s ended with status %d\n",
                     argv[0].substr(argv[0].rfind('/') + 1).c_str(), status);
    return MessageBoxEnd::not_shown;
}
