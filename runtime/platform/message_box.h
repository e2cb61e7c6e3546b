// Message boxes that the program shows and owns. A box is a child process in a process group of its own
// that dies with this program: the desktop's dialog program (zenity when it is on PATH, else kdialog) or,
// where neither is, this executable started again to show SDL's own box (the executable says it can,
// with platform_message_box_set_own_program). SDL's box drawn in this process would fork a child that
// blocks SIGINT and SIGTERM and outlives the program; a box of our own is ended with the program: by a
// SIGINT or SIGTERM, by the loss of its display, and by this process's end, however it comes.
#pragma once

#include <string>
#include <vector>

enum class MessageBoxKind { warning, information };

// How a box is shown: the program's own choice, from PATH and the display, made when a box is asked for.
enum class MessageBoxWay { none, zenity, kdialog, own };

// The executable that shows SDL's box when started as `path` `option` kind title text (kind "warning" or
// "information"); the program's main names itself here. Without it there is no own way (a test program).
void platform_message_box_set_own_program(const std::string& path, const std::string& option);
// The own program's exit status for a box it could not show, after its line saying why; 0 once closed.
constexpr int kMessageBoxOwnNotShown = 2;
// The way a box would be shown now: none without a display (neither DISPLAY nor WAYLAND_DISPLAY set),
// else zenity, kdialog or the own program, the first that is there.
MessageBoxWay platform_message_box_way();
// Its name as the program says it ("zenity", "kdialog", "own", "none").
const char* platform_message_box_way_name(MessageBoxWay way);
// The argument vector (argv[0] the program's path or name) that shows the box in `way`.
std::vector<std::string> platform_message_box_argv(MessageBoxWay way, MessageBoxKind kind, const std::string& title,
                                                   const std::string& text);
// The arguments (argv[0] left out) of a warning or information box of the desktop's dialog `program`
// ("zenity" or "kdialog"), which the file dialog's warning shares.
std::vector<std::string> platform_dialog_box_arguments(const char* program, MessageBoxKind kind,
                                                       const std::string& title, const std::string& text);

// How a box ended: closed by the user; never shown (no way, or its program could not show it: then it
// ended at once); ended because this program got SIGINT or SIGTERM (`platform_soft_exit_pending`); or
// ended because its display went away (no server answers there any more, platform/display_probe.h).
enum class MessageBoxEnd { closed, not_shown, signalled, display_lost };

// Shows the box and waits until it ends; the display's name (DISPLAY) is kept in `display` when it is
// lost. A box that is still open when this program gets SIGINT or SIGTERM has its group killed before
// this returns. What the own program says on standard error reaches this process's; the desktop
// dialog's own chatter is dropped.
// The program's one line for a display that went away while a box was open on it (its name in the "%s"),
// after which the run ends with exit code 1.
constexpr const char* kMessageBoxDisplayLostFormat =
    "kivrel: the display %s went away while a message box was open; run with --headless to play without a "
    "window, or under xvfb-run for a virtual display\n";
MessageBoxEnd platform_message_box_show(MessageBoxKind kind, const std::string& title, const std::string& text,
                                        std::string* display = nullptr);
