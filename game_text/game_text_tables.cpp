// Stand-in until the game text is compiled: the tables hold no compiled functions, so every lookup misses.
#include "psx_game_text.h"

// The window of the game's compiled text: 0x801C83D8 up to its last row at 0x801E0668.
constexpr u32 k_psx_game_text_lo = 0x801C83D8;
constexpr u32 k_psx_game_text_span = 98960;
constexpr u32 k_psx_game_dispatch_index_count = 24744;

const u16 k_psx_game_dispatch_index[k_psx_game_dispatch_index_count] = {};

const PsxGameTextTables k_psx_game_text = {
    k_psx_game_text_lo, k_psx_game_text_span,
    nullptr, 0,  // k_psx_game_dispatch
    k_psx_game_dispatch_index, k_psx_game_dispatch_index_count,
    nullptr, 0,  // k_psx_game_code_ranges
    nullptr, 0, 0, 0, "",  // no text compiled in
};
