// game_options.toml: options of the game itself, each a one- or two-byte variable at a fixed guest address.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4 {

struct GameOption {
    std::string name;        // as written; may be empty
    u32 addr = 0;            // guest address of the variable
    i32 size = 1;            // 1 or 2 bytes
    u32 init_store_pc = 0;   // guest code address from the file, 0 when none
    bool has_range = false;  // set when the file gives max
    s64 min = 0;             // min <= max when has_range
    s64 max = 0;
    bool operator==(const GameOption&) const = default;
};

struct GameOptions {
    std::vector<GameOption> options;  // file order; duplicates kept
};

// Reads the options at `path`. An empty path or a missing file gives no options and no message. Any fault
// throws: std::runtime_error with the option's name in the message, or the TOML library's own syntax,
// type and lookup errors; no option of a faulty file is returned.
GameOptions load_game_options(const std::filesystem::path& path);

}  // namespace KivrelV4
