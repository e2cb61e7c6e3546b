/*
 * Turns a values file into checked numbers and current cell values back into file text. Reading
 * goes line by line, matches each key to a declared cell and keeps a number only if it lies in
 * that cell's range; writing produces the same name=value form, so saved text can be read again.
 */
#include "mods/game_options_values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

GameOptionValues game_options_read_values(const std::string& path, const GameOptionCell* cells, int count)
{
    GameOptionValues out;
    if (count > kGameOptionCapacity)
        count = kGameOptionCapacity;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return out;
    out.opened = true;
    int matched = 0;
    // Lines are read in pieces of at most 255 bytes; a longer line's later pieces are read as lines.
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#')
            continue;
        char* equals = std::strchr(line, '=');
        if (!equals)
            continue;
        *equals = '\0';
        // "0x10" gives 16 and "010" gives 8. Text that is no number gives 0, which then faces the
        // range check like any other value.
        const s64 value = std::strtoll(equals + 1, nullptr, 0);
        if (std::strcmp(line, "format_version") == 0) {
            if (value > kGameOptionsFormatVersion) {
                // A newer build's file: nothing of it is used, so no half-understood value reaches the game.
                out.version_rejected = true;
                std::fclose(f);
                // The matched count is still 0 here even if earlier lines were accepted, because
                // it is copied out only at the end.
                return out;
            }
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(line, cells[i].name) != 0)
                continue;
            if (value < cells[i].minimum || value > cells[i].maximum) {
                out.rejected++;
            } else {
                // A repeated name overwrites the earlier value and counts again, while an
                // out-of-range repeat leaves the earlier one in place.
                out.loaded[i] = value;
                out.valid[i] = true;
                matched++;
            }
            break;
        }
    }
    std::fclose(f);
    out.matched = matched;
    return out;
}

std::string game_options_values_text(const GameOptionCell* cells, const u32* current, int count)
{
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += "format_version=" + std::to_string(kGameOptionsFormatVersion) + "\n";
    for (int i = 0; i < count && i < kGameOptionCapacity; ++i)
        text += std::string(cells[i].name) + "=" + std::to_string(current[i]) + "\n";
    return text;
}
