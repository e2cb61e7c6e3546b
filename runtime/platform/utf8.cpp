/*
 * Finds the length of one UTF-8 sequence from its lead byte and the ranges its other bytes must
 * keep, and scans a text by stepping from sequence to sequence.
 */
#include "platform/utf8.h"

size_t platform_utf8_sequence_length(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t n;
    // The range of the second byte, narrowed below for four lead bytes: E0 and F0 raise its start
    // against overlong forms, ED lowers its end against surrogates, F4 against values above
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    // The length is tested first, so p[1] is read only when it exists.
    if (left < n || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < n; i++)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return n;
}

size_t platform_utf8_invalid_offset(const unsigned char* p, size_t size)
{
    for (size_t i = 0; i < size;) {
        const size_t n = platform_utf8_sequence_length(p + i, size - i);
        if (n == 0)
            return i;
        i += n;
    }
    return size;
}
