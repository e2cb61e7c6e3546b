#include "startup/notice.h"

#include <SDL.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/crash_signals.h"
#include "platform/display_probe.h"
#include "platform/message_box.h"
#include "startup/entry_state.h"
#include "startup/session.h"

void startup_notice(NoticeKind kind, const std::string& title, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    startup_message_box(kind, title, text);
}

namespace {

// A UTF-8 sequence's length from its first byte (a stray continuation byte counts alone).
size_t sequence_length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

}  // namespace

std::string notice_wrapped(const std::string& text, size_t columns)
{
    if (columns == 0)
        return text;
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // One line of the text: broken at the last space that keeps a piece within the columns, or, in a
        // word longer than that (a path), at the columns themselves. `after` counts the characters of the
        // piece after its last space.
        size_t piece = start, count = 0, space = std::string::npos, after = 0;
        for (size_t i = start; i < end;) {
            if (count == columns) {
                const bool here = text[i] == ' ';
                const bool at_space = here || (space != std::string::npos && space > piece);
                const size_t stop = here ? i : at_space ? space : i;
                out.append(text, piece, stop - piece);
                out += '\n';
                piece = at_space ? stop + 1 : i;
                count = here || !at_space ? 0 : after;
                space = std::string::npos;
                if (here)
                    i++;
                continue;
            }
            if (text[i] == ' ') {
                space = i;
                after = 0;
            } else {
                after++;
            }
            count++;
            i += std::min(sequence_length(static_cast<unsigned char>(text[i])), end - i);
        }
        out.append(text, piece, end - piece);
        if (end == text.size())
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

void startup_message_box(NoticeKind kind, const std::string& title, const std::string& text)
{
    if (g_session_video.headless || g_hidden_window)
        return;
    // Without a display the box cannot be shown; the line above has said it all.
    std::string display;
    const MessageBoxKind box = kind == NoticeKind::Information ? MessageBoxKind::information : MessageBoxKind::warning;
    switch (platform_message_box_show(box, title, text, &display)) {
    case MessageBoxEnd::closed:
    case MessageBoxEnd::not_shown:
        return;
    case MessageBoxEnd::signalled:
        // Start-up cannot unwind from every box to its end: the run ends here, in order, as it does after
        // a signal that came while the launcher was open.
        std::fprintf(stderr, "kivrel: %s while a message box was open; exiting.\n",
                     platform_soft_exit_pending() == SIGINT ? "SIGINT" : "SIGTERM");
        platform_end_now(0);
    case MessageBoxEnd::display_lost:
        std::fprintf(stderr, kMessageBoxDisplayLostFormat, display.c_str());
        platform_end_now(1);
    }
}

int startup_message_box_child(int argc, char** argv)
{
    if (argc < 5)
        return kMessageBoxOwnNotShown;
    const Uint32 flags = std::strcmp(argv[2], "information") == 0 ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING;
    // The box is as wide as the text's longest line: wrapped, a long message fits any screen.
    int status = 0;
    if (SDL_ShowSimpleMessageBox(flags, argv[3], notice_wrapped(argv[4], kNoticeColumns).c_str(), nullptr) != 0) {
        std::fprintf(stderr, "kivrel: cannot show the message box: %s\n", SDL_GetError());
        status = kMessageBoxOwnNotShown;
    }
    // The child holds nothing to flush or free but what the display's libraries keep for their life:
    // its status alone goes back, as SDL's own box child does.
    std::fflush(stderr);
    std::_Exit(status);
}

bool startup_is_message_box_child(int argc, char** argv)
{
    return argc >= 2 && std::strcmp(argv[1], kMessageBoxChildOption) == 0;
}

void startup_show_own_message_boxes()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        platform_message_box_set_own_program(self.string(), kMessageBoxChildOption);
}

namespace {

// SDL's video drivers when a display is named: without this SDL falls back to its offscreen driver where
// the display cannot be opened, and a run would go on with a window nobody sees.
void keep_sdl_to_the_display()
{
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
}

}  // namespace

bool startup_display_available()
{
    for (const char* value : {std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("SDL_VIDEODRIVER")})
        if (value && value[0])
            return true;
    return false;
}

bool startup_display_usable()
{
    if (!startup_display_available()) {
        std::fprintf(stderr, "%s\n", kNoDisplayLine);
        return false;
    }
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A video driver asked for by name is SDL's to open; a Wayland display may stand in for a dead X one.
    if ((driver && driver[0]) || !display || !display[0])
        return true;
    keep_sdl_to_the_display();
    std::string why;
    if (platform_display_answers(display, &why) || (wayland && wayland[0]))
        return true;
    std::fprintf(stderr, kDisplayDeadFormat, display, why.c_str());
    return false;
}
