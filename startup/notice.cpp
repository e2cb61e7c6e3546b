#include "startup/notice.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "startup/entry_state.h"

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
    if (g_headless || g_hidden_window)
        return;
    Uint32 flags = kind == NoticeKind::Information ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING;
    // The box is as wide as the text's longest line: wrapped, a long message fits any screen.
    // Without a display the box cannot be shown; the line above has said it all.
    SDL_ShowSimpleMessageBox(flags, title.c_str(), notice_wrapped(text, kNoticeColumns).c_str(), nullptr);
}

bool startup_display_available()
{
    for (const char* value : {std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("SDL_VIDEODRIVER")})
        if (value && value[0])
            return true;
    return false;
}
