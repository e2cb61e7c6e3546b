// Start-up notices: one line "title: text" on standard error, then a simple message box with the same
// title and text unless the run is headless or has a hidden window.
#pragma once

#include <string>

enum class NoticeKind { Warning, Information };

void startup_notice(NoticeKind kind, const std::string& title, const std::string& text);
// The text broken into lines of at most `columns` characters (UTF-8 sequences count as one), after the
// last space that fits or, in a longer word, at the columns; its own line ends stay. Message boxes show
// it so: their width is the longest line's.
std::string notice_wrapped(const std::string& text, size_t columns);
constexpr size_t kNoticeColumns = 80;
// The message box alone, for a caller that has written its line already. It is shown by a child the
// program owns (platform/message_box.h) and returns once it is closed or could not be shown; a SIGINT or
// SIGTERM while it is open ends the run at once with exit code 0, the loss of its display with
// kMessageBoxDisplayLostFormat's line and exit code 1.
void startup_message_box(NoticeKind kind, const std::string& title, const std::string& text);

// The program started again as the child that shows SDL's own box for the others (see
// platform_message_box_set_own_program): `Kelvarion --message-box-child warning|information title text`.
// Its exit status is 0 once the box is closed, kMessageBoxOwnNotShown when it could not be shown.
constexpr const char* kMessageBoxChildOption = "--message-box-child";
bool startup_is_message_box_child(int argc, char** argv);
int startup_message_box_child(int argc, char** argv);
// Lets this executable show the program's boxes in the own way, started again as that child.
void startup_show_own_message_boxes();

// Whether a window can be opened at all: a display to open it on (DISPLAY or WAYLAND_DISPLAY) or a video
// driver SDL was asked for (SDL_VIDEODRIVER, the offscreen one among them).
bool startup_display_available();
// The same, and an X server answers at DISPLAY (unless SDL_VIDEODRIVER names a driver, or a Wayland display
// is there too); false after the one line that says what is missing. From here on SDL opens only the
// display's own drivers, never one that shows nothing in its place.
bool startup_display_usable();
// The one line a run that needs a window and has none prints, before it ends with exit code 1.
constexpr const char* kNoDisplayLine =
    "kivrel: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); run with --headless "
    "to play without a window, or under xvfb-run for a virtual display";
// The same for a DISPLAY where no X server answers: the display's name and the reason in its "%s".
constexpr const char* kDisplayDeadFormat =
    "kivrel: the display %s cannot be opened (no X server answers: %s); run with --headless to play without a "
    "window, or under xvfb-run for a virtual display\n";
// The same for a window that could not be opened for another reason, the reason in its "%s".
constexpr const char* kNoWindowFormat =
    "kivrel: the game window could not be opened (%s); run with --headless to play without a window, or "
    "under xvfb-run for a virtual display\n";
