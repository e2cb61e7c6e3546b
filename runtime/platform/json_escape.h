// Text copied into a JSON string: the quote, the backslash and every control byte are escaped, and each
// byte that is no part of a valid UTF-8 sequence is written as a \u escape of its value, so that any
// text (a label, a path, a translation) leaves the JSON it lands in well formed.
#pragma once

#include <cstddef>
#include <string>

// Appends the escaped form of `length` bytes of `text` (without the surrounding quotes).
void json_escape_append(std::string* out, const char* text, size_t length);
// The escaped form of a NUL-terminated text; null gives an empty text.
std::string json_escape(const char* text);
