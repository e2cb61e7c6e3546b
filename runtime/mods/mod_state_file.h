// The text form of state.toml, the file that keeps the user's mod selection between runs.
#pragma once

#include <string>

namespace KivrelV4 {

// A TOML basic string: backslash, double quote and every control byte (U+0000 to U+001F, U+007F)
// escaped, so that whatever a value holds the next start reads it back. The state file refuses a text
// that is not UTF-8 before it quotes it.
std::string quote_toml(const std::string& text);

}  // namespace KivrelV4
