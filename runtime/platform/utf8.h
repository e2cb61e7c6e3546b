// UTF-8 as the text formats the system reads and writes require it.
#pragma once

#include <cstddef>

// The length of the UTF-8 sequence at `p` (at most `left` bytes, at least 1), or 0 when it is not a valid
// one: overlong forms, surrogates and code points above U+10FFFF are refused as the format requires.
size_t platform_utf8_sequence_length(const unsigned char* p, size_t left);

// The offset of the first byte that does not begin a valid UTF-8 sequence, or `size` when all of it is
// valid. Writers of TOML text check what they quote with it: the format holds UTF-8 only.
size_t platform_utf8_invalid_offset(const unsigned char* bytes, size_t size);
