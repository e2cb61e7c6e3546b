#include "startup/notice.h"

#include <SDL.h>

#include <cstdio>

#include "startup/entry_state.h"

void startup_notice(NoticeKind kind, const std::string& title, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    startup_message_box(kind, title, text);
}

void startup_message_box(NoticeKind kind, const std::string& title, const std::string& text)
{
    if (g_headless || g_hidden_window)
        return;
    Uint32 flags = kind == NoticeKind::Information ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING;
    // Without a display the box cannot be shown; the line above has said it all.
    SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr);
}
