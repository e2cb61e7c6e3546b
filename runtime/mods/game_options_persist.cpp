// Stand-in until the mod runtime's game options land: see game_options_persist.h.
#include "mods/game_options_persist.h"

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
