// Colour emoji in launcher text: user-supplied names and texts are turned into their display form before they
// are drawn, so that each emoji shows as a picture.
#pragma once

#include <cstddef>

// Writes the display form of `src` into `dst` (`capacity` bytes with the terminator); a null `src` gives "".
void emoji_display(const char* src, char* dst, size_t capacity);
