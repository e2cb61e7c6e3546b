// Whole UTF-8 characters in the launcher's fixed text buffers: a cut or a step never splits a multibyte
// character, so what is drawn stays valid text.
#pragma once

#include <cstddef>
#include <string>

inline bool ui_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of the character that starts at `p` (before `end`).
inline const char* ui_utf8_next(const char* p, const char* end)
{
    ++p;
    while (p < end && ui_utf8_continuation(*p))
        ++p;
    return p;
}

// Copies `text` (null: "") into `out` of `capacity` bytes, cut before the first character that does not fit.
void ui_copy_utf8(char* out, size_t capacity, const char* text);
// Copies text that came from outside (a lobby server's names, chat and codes) into `out`: at most `field`
// bytes of `text` (its record's field; stops earlier at a terminator), control characters left out, cut
// before the first character that does not fit.
void ui_copy_plain(char* out, size_t capacity, const char* text, size_t field);

// The searches' case rule: ASCII letters in lower case, every other byte (a multibyte character's too) as it is.
inline char ui_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string ui_ascii_lowered(std::string text)
{
    for (char& c : text)
        c = ui_ascii_lower(c);
    return text;
}
