// Stand-in until colour emoji land: the display form is the text itself, cut at a whole UTF-8 character so
// that what is drawn stays valid text.
#include <cstring>

#include "launcher/ui/emoji.h"

void emoji_display(const char* src, char* dst, size_t capacity)
{
    if (!dst || capacity == 0)
        return;
    dst[0] = '\0';
    if (!src)
        return;
    size_t n = std::strlen(src);
    if (n >= capacity) {
        n = capacity - 1;
        // Step back over continuation bytes so that a multibyte character is never split.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}
