// The code-generation configuration hash: the members of game.toml that change the code the generator
// writes for captured overlays, reduced to one value. The overlay cache folder names carry it
// ("gc<8 hex digits>"), so modules generated for another configuration are never loaded; the generator
// derives the same value, so it is reproduced bit for bit.
#pragma once

#include "psx_types.h"

namespace KivrelV4 {

struct GameConfig;

// Pure: reads the record (sorting copies of its lists) and returns the value.
u32 overlay_codegen_config_hash(const GameConfig& config);

}  // namespace KivrelV4
