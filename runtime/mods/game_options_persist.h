// Persistence of the game's own options: each option is a one- or two-byte guest RAM cell declared in
// game_options.toml, whose value is kept in a "<name>.options" file between runs. Start-up configures
// the options (which loads the file) and saves at exit; the declared initialising store of each option
// hands the game the loaded value (psx_game_option_store, runtime/include/psx_game_options.h).
#pragma once

#include <string>

#include "psx_types.h"

// Replaces every earlier option with the first 32 given and reads the values file at `file`.
// `minimums` and `maximums` may be null (no bound); `store_sites` may be null or hold 0 for an option
// without a declared store site.
void game_options_configure(const std::string& file, const u32* addresses, const u8* sizes, const std::string* names,
                            const s64* minimums, const s64* maximums, const u32* store_sites, int count);
// Writes the cells' current values to the file, replacing it whole. Nothing is written while every cell
// is zero and no file was loaded, nor over a file whose format this build refused.
void game_options_save_now();
int game_options_armed_count();
const std::string& game_options_file();
// The state as JSON for the debug server; returns the full text's length (the copy is cut to capacity).
int game_options_debug_json(char* buffer, int capacity);
