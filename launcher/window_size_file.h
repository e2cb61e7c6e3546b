// launcher-window.ini: the launcher window's last logical size, kept beside config.ini so that the next
// launcher opens as large as the user left it.
#pragma once

#include <cstddef>
#include <string>

#include "psx_types.h"

inline constexpr i32 k_launcher_default_width = 1100;
inline constexpr i32 k_launcher_default_height = 880;

// Whether a logical width or height may be used or stored: 200..16384.
bool launcher_window_size_valid(i32 value);

// The file beside `config_path` (its folder part up to the last '/' or '\\', then "launcher-window.ini";
// the bare name when it has no folder part). False, with `out` empty, when there is no configuration path
// or its folder part is longer than 1,004 bytes: such a run reads and writes no size file.
bool launcher_window_size_path(const char* config_path, std::string* out);

// The size in `text`: "logical_width=" and "logical_height=" lines, each a decimal number in range
// followed only by blanks; a later line for a key replaces an earlier one and an invalid one resets it.
// Both must end valid, otherwise the default 1100 x 880. True when the file's size was used.
bool launcher_window_size_parse(const char* text, size_t size, i32* width, i32* height);

// The file's three lines for a size.
std::string launcher_window_size_format(i32 width, i32 height);

// Reads the file at `path` (the default size when it is absent, unreadable or not a regular file).
void launcher_window_size_read(const std::string& path, i32* width, i32* height);
// Writes the file atomically when both values are in range; a failed write is ignored (the next run opens
// at the default size).
bool launcher_window_size_write(const std::string& path, i32 width, i32 height);
