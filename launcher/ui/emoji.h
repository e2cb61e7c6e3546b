// Colour emoji in launcher text: user-supplied names and texts are turned into their display form before they
// are drawn, so that each emoji shows as a picture.
#pragma once

#include <cstddef>

// Writes the display form of `src` into `dst` (`capacity` bytes with the terminator); a null `src` gives "".
void emoji_display(const char* src, char* dst, size_t capacity);

// The first emoji run in the `len` bytes of `text` from `start` on (an emoji with its presentation
// selector, skin tone, tag run or keycap, and the emoji that U+200D joins to it): 1 with its offset from
// `text` and its length in bytes, 0 when there is none. Bytes that are no UTF-8 are passed over.
int trenlo_emoji_scan(const char* text, size_t len, size_t start, size_t* out_offset, size_t* out_length);
