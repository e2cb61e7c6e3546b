// Stand-in until the mod runtime's game options land: see game_options_persist.h.
#include "mods/game_options_persist.h"

#include <algorithm>
#include <cstdio>

#include "platform/json_escape.h"

static std::string s_file;
static int s_count = 0;

void game_options_configure(const std::string& file, const u32*, const u8*, const std::string*, const s64*, const s64*,
                            int count)
{
    s_file = file;
    s_count = count > 0 ? count : 0;
}

void game_options_save_now() {}
int game_options_armed_count() { return s_count; }
const std::string& game_options_file() { return s_file; }

int game_options_debug_json(char* buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    std::string path = s_file;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string escaped;
    json_escape_append(&escaped, path);
    const int n = std::snprintf(buf, static_cast<size_t>(size),
                                "{\"count\":%d,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,"
                                "\"version_rejected\":0,\"format_version\":0,\"path\":\"%s\",\"fields\":[]}",
                                s_count, escaped.c_str());
    return n < 0 ? 0 : n;
}
