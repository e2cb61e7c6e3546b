/*
 * Turns UTF-8 text into full-width Shift-JIS codes. The three converters step through their text
 * with sjis_utf8_next, which yields a code point and its byte length, and hand ordinary characters
 * to sjis_full_width, which folds them to ASCII for the lookup in fw_sjis_for_ascii. They differ
 * in byte order, in their treatment of line breaks and in whether the result has a fixed length.
 */
#include "mods/sjis_transcode.h"

u32 sjis_utf8_next(std::string_view text, size_t at, u32* code_point)
{
    const auto byte = [&](size_t i) { return static_cast<u32>(static_cast<unsigned char>(text[i])); };
    const u32 b = byte(at);
    // `at` must lie inside the text: at its end this subtraction would wrap and the length checks
    // below would pass.
    const size_t left = text.size() - at - 1;
    if (b < 0x80) {
        *code_point = b;
        return 1;
    }
    if ((b & 0xE0) == 0xC0 && left >= 1) {
        *code_point = ((b & 0x1F) << 6) | (byte(at + 1) & 0x3F);
        return 2;
    }
    if ((b & 0xF0) == 0xE0 && left >= 2) {
        *code_point = ((b & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        return 3;
    }
    *code_point = 0x20;
    // One byte is consumed, so a four-byte form comes out as four blanks, one for each of its
    // bytes.
    return 1;
}

u16 fw_sjis_for_ascii(u32 c)
{
    if (c >= '0' && c <= '9')
        return static_cast<u16>(c + 0x821F);
    if (c >= 'A' && c <= 'Z')
        return static_cast<u16>(c + 0x821F);
    // 'A' (0x41) gives 0x8260 and 'a' (0x61) gives 0x8281, so small letters need an offset one
    // higher.
    if (c >= 'a' && c <= 'z')
        return static_cast<u16>(c + 0x8220);
    switch (c) {
    case '!':
        return 0x8149;
    case '"':
        return 0x8168;
    case '$':
        return 0x8190;
    case '%':
        return 0x8193;
    case '&':
        return 0x8195;
    case '\'':
        return 0x8166;
    case '(':
        return 0x8169;
    case ')':
        return 0x816A;
    case '*':
        return 0x8196;
    case '+':
        return 0x817B;
    case ',':
        return 0x8143;
    case '-':
        return 0x817C;
    case '.':
        return 0x8144;
    case '/':
        return 0x815E;
    case ':':
        return 0x8146;
    case ';':
        return 0x8147;
    case '<':
        return 0x8183;
    case '=':
        return 0x8181;
    case '>':
        return 0x8184;
    case '?':
        return 0x8148;
    case '@':
        return 0x8197;
    case '[':
        return 0x816D;
    case ']':
        return 0x816E;
    case '_':
        return 0x8151;
    default:
        return 0x8140;
    }
}

u16 sjis_full_width(u32 c)
{
    // Below 0xFF01 the unsigned subtraction wraps to a huge value, so one comparison covers 0xFF01
    // to 0xFF5E. 0xFF21 becomes 0x41 here; the 0x7F test has to come later, or it would blank
    // these forms.
    if (c - 0xFF01u < 0x5Eu)
        c -= 0xFEE0;
    if (c == 0x3000)
        c = 0x20;
    if (c >= 0x7F)
        c = 0x20;
    return fw_sjis_for_ascii(c);
}

std::vector<u8> sj_transcode(std::string_view text, bool low_first)
{
    std::vector<u8> out;
    out.reserve(text.size() * 2);
    for (size_t at = 0; at < text.size();) {
        u32 c;
        at += sjis_utf8_next(text, at, &c);
        // No byte of a full-width code is below 0x40, so replacement_text can find these three by
        // scanning the result byte by byte.
        if (c == 13 || c == 12 || c == 10) {
            out.push_back(static_cast<u8>(c));
            continue;
        }
        const u16 code = sjis_full_width(c);
        const u8 hi = static_cast<u8>(code >> 8), lo = static_cast<u8>(code);
        out.push_back(low_first ? lo : hi);
        out.push_back(low_first ? hi : lo);
    }
    return out;
}

namespace {

void push_low_first(std::vector<u8>& out, u16 code)
{
    out.push_back(static_cast<u8>(code));
    out.push_back(static_cast<u8>(code >> 8));
}

}  // namespace

std::vector<u8> sjis_label(std::string_view text, u32 capacity)
{
    capacity &= ~1u;
    std::vector<u8> out;
    out.reserve(capacity);
    // Capacity 8 with "OK" gives two codes here and two blanks below; a longer text is cut after
    // four codes.
    for (size_t at = 0; at < text.size() && out.size() + 2 <= capacity;) {
        u32 c;
        at += sjis_utf8_next(text, at, &c);
        push_low_first(out, sjis_full_width(c));
    }
    while (out.size() + 2 <= capacity)
        push_low_first(out, 0x8140);
    return out;
}

std::vector<u8> sjis_message(std::string_view text)
{
    std::vector<u8> out;
    out.reserve(text.size() * 2);
    for (size_t at = 0; at < text.size();) {
        u32 c;
        at += sjis_utf8_next(text, at, &c);
        if (c == 13)
            push_low_first(out, 0xFC10);
        else if (c == 12)
            push_low_first(out, 0xFC30);
        else if (c == 10)
            push_low_first(out, 0xFFFE);
        else
            push_low_first(out, sjis_full_width(c));
    }
    return out;
}
