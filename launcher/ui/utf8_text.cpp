#include "launcher/ui/utf8_text.h"

#include <cstring>

void ui_copy_utf8(char* out, size_t capacity, const char* text)
{
    if (!out || !capacity)
        return;
    size_t n = text ? std::strlen(text) : 0;
    if (n >= capacity) {
        n = capacity - 1;
        while (n > 0 && ui_utf8_continuation(text[n]))
            --n;
    }
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}
