// Persistence of the game's own options (game_options.toml): each option is a one- or two-byte guest
// RAM cell whose value is kept in a file between runs.
// Stand-in until the mod runtime's game options land: the armed options are remembered, and nothing is
// read from or written to the guest or the file yet.
#pragma once

#include <string>

#include "psx_types.h"

void game_options_configure(const std::string& file, const u32* addresses, const u8* sizes, const std::string* names,
                            const s64* minimums, const s64* maximums, int count);
void game_options_save_now();
int game_options_armed_count();
const std::string& game_options_file();
// The debug server's view as one JSON object into `buf` (cut to `size`, always terminated): the armed
// options' count and file; nothing is loaded, so no file was opened and "fields" is empty. Returns the
// length of the whole text.
int game_options_debug_json(char* buf, int size);
