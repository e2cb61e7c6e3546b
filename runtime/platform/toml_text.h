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
