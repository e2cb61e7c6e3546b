// The "<name>.options" values file of the game's own options: one "name=value" line per option after a
// comment and the format line. Reading needs no guest, so the fuzz target runs it alone.
#pragma once

#include <string>

#include "psx_types.h"

inline constexpr int kGameOptionCapacity = 32;
inline constexpr int kGameOptionNameBytes = 31;
inline constexpr int kGameOptionsFormatVersion = 1;

// One declared option: a one- or two-byte guest RAM cell and the range a loaded value must lie in.
struct GameOptionCell {
    u32 address = 0;
    u8 size = 1;
    char name[kGameOptionNameBytes + 1] = {};
    s64 minimum = 0, maximum = 0;
};

// What reading a values file gave, option by option.
struct GameOptionValues {
    bool opened = false;            // the file could be opened
    bool version_rejected = false;  // it declared a format this build does not read: nothing of it is used
    int matched = 0;                // accepted values
    int rejected = 0;               // values outside their option's range
    s64 loaded[kGameOptionCapacity] = {};
    bool valid[kGameOptionCapacity] = {};
};

// Reads `path` against the first `count` cells (at most kGameOptionCapacity). A missing file leaves
// `opened` false; a key is the text before the first '=' exactly as written, the first option of that
// name decides, and a value is a C integer (decimal, "0x" hex or leading-0 octal).
GameOptionValues game_options_read_values(const std::string& path, const GameOptionCell* cells, int count);
// The file's text for the cells' current values, in configuration order.
std::string game_options_values_text(const GameOptionCell* cells, const u32* current, int count);
