// Small value conversions that every configuration reader shares: the project root of a configuration
// file, hex values, output stems, pad modes and aspect-ratio texts.
#pragma once

#include <filesystem>
#include <string>

#include "psx_types.h"

namespace KivrelV4 {

// The folder taken as the project root of `file`: the file's own folder when it holds
// licenses/kivrel-LICENSE (an installed game); else the nearest of that folder and its seven ancestors
// that holds ".gitignore", ".git" or "CMakeLists.txt" (a source tree); else the file's own folder.
std::filesystem::path find_project_root(const std::filesystem::path& file);

// The text with its ASCII letters lower-cased; other bytes stay.
std::string ascii_lower(std::string text);

// Every hex value of a configuration file is a TOML string in base 16: leading blanks, a sign and "0x"
// are allowed, and reading stops at the first character that is not a hex digit. Throws
// std::runtime_error naming `context` (the dotted key, e.g. "game.load_address") when there is no digit or
// the value does not fit in 32 bits.
u32 parse_hex(const std::string& text, const std::string& context);
// The same for a value that places the program in memory, where a misread digit moves it: the whole text,
// blanks around it aside, must be the number ("80ZZ" is refused, not read as 0x80), with no sign.
u32 parse_hex_whole(const std::string& text, const std::string& context);

// The output stem of an executable's file name: a final ".bin" or ".exe" (any case) dropped.
std::string derive_out_stem(const std::string& file_name);

constexpr int kPadModeAnalog = 1;
constexpr int kPadModeDigital = 2;

// "analog" or "digital" in any case; any other text gives `fallback`. "hybrid" is refused with a message,
// because it is a policy of the game's mods and no game.toml value.
int pad_mode_from_string(const std::string& text, int fallback);
// As pad_mode_from_string, except that "hybrid" reads as analog (older settings files hold it).
int pad_mode_from_settings_string(const std::string& text, int fallback);
// "digital" for kPadModeDigital, "analog" for any other value.
const char* pad_mode_to_string(int mode);

// Parses "W:H" with each side 1..99, from 4:3 up to 32:9, kept unreduced. On failure writes nothing and
// returns false; never throws.
bool parse_aspect_ratio(const std::string& text, i32& width, i32& height);

}  // namespace KivrelV4
