// Text placed inside a JSON string. Every text that comes from outside (a table, a path, bytes of guest
// memory) goes through here before it reaches a JSON reply, so that no text can end the string early or
// break the reply's framing.
#pragma once

#include <string>
#include <string_view>

// Appends `text` escaped, without the surrounding quotes: the quote and the backslash get a backslash,
// control bytes their short form (\n, \t, ...) or \u00XX, and every byte that is not part of a valid
// UTF-8 sequence becomes \u00XX (its value as a code point), so the result is valid UTF-8 and valid JSON.
void json_escape_append(std::string* out, std::string_view text);
// The same into a new text, with the quotes.
std::string json_quoted(std::string_view text);
