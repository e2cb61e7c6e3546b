// The checks a TOML text from outside must pass before the TOML library parses it: the parser is not safe
// on text that is not UTF-8, nor on brackets, braces or dotted keys nested without bound (it recurses once
// per level).
#pragma once

#include <cstddef>
#include <string>

// True when the text is valid UTF-8 and nests brackets, braces or the parts of a dotted key at most
// `max_nesting` deep outside strings and comments. False otherwise, with what is wrong and its byte offset
// in `fault` ("invalid UTF-8 at byte 12", "nesting deeper than 64 levels at byte 80").
bool platform_toml_text_check(const unsigned char* bytes, size_t size, size_t max_nesting, std::string* fault);

// A TOML basic string that reads back as `text`: quotes, backslashes and every control character are
// escaped, so no value can end its string and add keys. TOML holds only UTF-8; a byte that is not part of
// a valid sequence is written as U+FFFD, so one odd text never makes the whole file unreadable (a writer
// that must not change a text checks it first with platform_utf8_invalid_offset of platform/utf8.h).
std::string platform_toml_quote(const std::string& text);
