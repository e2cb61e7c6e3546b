#include "launcher/open_url.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

namespace {

bool sdl_open_url(const char* url)
{
    if (SDL_OpenURL(url) == 0)
        return true;
    std::fprintf(stderr, "kivrel: launcher: could not open %s: %s\n", url, SDL_GetError());
    return false;
}

LauncherUrlOpener s_opener = sdl_open_url;

// `text` starts with the lower-case `prefix`, ASCII letters of `text` in any case.
bool starts_with_ci(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *prefix)
            return false;
    }
    return true;
}

}  // namespace

bool launcher_url_openable(const char* url)
{
    if (!url)
        return false;
    size_t scheme = 0;
    if (starts_with_ci(url, "https://"))
        scheme = 8;
    else if (starts_with_ci(url, "http://"))
        scheme = 7;
    return scheme && url[scheme] != '\0' && url[scheme] != '/';
}

bool launcher_open_url(const char* url)
{
    if (!launcher_url_openable(url)) {
        std::fprintf(stderr, "kivrel: launcher: not opening \"%s\": only http: and https: addresses open\n",
                     url ? url : "");
        return false;
    }
    return s_opener(url);
}

LauncherUrlOpener launcher_set_url_opener(LauncherUrlOpener opener)
{
    LauncherUrlOpener old = s_opener;
    s_opener = opener ? opener : sdl_open_url;
    return old;
}

bool launcher_open_folder_url(const char* url)
{
    // Only addresses launcher_directory_url built for an existing folder come here; opening it is the point.
    if (!url || std::strncmp(url, "file:", 5) != 0)
        return false;
    return s_opener(url);
}
