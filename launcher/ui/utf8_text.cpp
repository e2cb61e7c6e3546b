/*
 * Fills fixed buffers with whole UTF-8 characters, in one copy that takes text as it is and one
 * that filters it; both write nothing when the buffer is null or has no room.
 */
#include "launcher/ui/utf8_text.h"

#include <cstring>

void ui_copy_utf8(char* out, size_t capacity, const char* text)
{
    if (!out || !capacity)
        return;
    size_t n = text ? std::strlen(text) : 0;
    if (n >= capacity) {
        // Byte n is the first one dropped: "abcé" (5 bytes) in a buffer of 5 steps n from 4 back
        // to 3, so é goes whole.
        n = capacity - 1;
        while (n > 0 && ui_utf8_continuation(text[n]))
            --n;
    }
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

void ui_copy_plain(char* out, size_t capacity, const char* text, size_t field)
{
    if (!out || !capacity)
        return;
    size_t n = 0;
    const char* end = text ? static_cast<const char*>(std::memchr(text, '\0', field)) : nullptr;
    if (text && !end)
        end = text + field;
    for (const char* p = text; p && p < end;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            ++p;
            continue;
        }
        const char* next = ui_utf8_next(p, end);
        const size_t len = static_cast<size_t>(next - p);
        // Equality stops too, which keeps a byte for the terminator.
        if (n + len >= capacity)
            break;
        std::memcpy(out + n, p, len);
        n += len;
        p = next;
    }
    out[n] = '\0';
}
