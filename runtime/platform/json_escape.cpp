#include "platform/json_escape.h"

#include <cstdio>
#include <cstring>

namespace {

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0 when it is not one:
// overlong forms, surrogates and values above U+10FFFF are invalid.
size_t utf8_sequence(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    size_t n = 0;
    unsigned min = 0;
    unsigned value = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
        value = c & 0x07;
    } else {
        return 0;
    }
    if (n > left)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return n;
}

void append_u_escape(std::string* out, unsigned value)
{
    char piece[8];
    std::snprintf(piece, sizeof piece, "\\u%04x", value);
    out->append(piece);
}

}  // namespace

void json_escape_append(std::string* out, const char* text, size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out->append("\\n");
        } else if (c == '\t') {
            out->append("\\t");
        } else if (c == '\r') {
            out->append("\\r");
        } else if (c < 0x20 || c == 0x7F) {
            append_u_escape(out, c);
        } else if (c >= 0x80) {
            const size_t n = utf8_sequence(p + i, length - i);
            if (n == 0) {
                append_u_escape(out, c);
            } else {
                out->append(text + i, n);
                i += n;
                continue;
            }
        } else {
            out->push_back(static_cast<char>(c));
        }
        ++i;
    }
}

std::string json_escape(const char* text)
{
    std::string out;
    if (text)
        json_escape_append(&out, text, std::strlen(text));
    return out;
}
