// Finding emoji in UTF-8 text: one element is an emoji with what belongs to it (a presentation
// selector, a skin tone, a tag run, a keycap, a second regional indicator); a run is elements joined by
// U+200D, as a family or a profession is written.
#include "launcher/ui/emoji.h"

#include "psx_types.h"

// Anything that is not a whole sequence is U+FFFD of one byte, so a scan always moves on; overlong forms and
// surrogates are taken as they are.
u32 utf8_decode(const u8* p, size_t left, size_t* length)
{
    const auto cont = [](u8 c) { return (c & 0xC0) == 0x80; };
    *length = 0;
    if (left == 0)
        return 0;
    const u8 b = p[0];
    *length = 1;
    if (b < 0x80)
        return b;
    if (b >= 0xC0 && b <= 0xDF && left >= 2 && cont(p[1])) {
        *length = 2;
        return (b & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    }
    if (b >= 0xE0 && b <= 0xEF && left >= 3 && cont(p[1]) && cont(p[2])) {
        *length = 3;
        return (b & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    }
    if (b >= 0xF0 && b <= 0xF7 && left >= 4 && cont(p[1]) && cont(p[2]) && cont(p[3])) {
        *length = 4;
        return (b & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    }
    return 0xFFFD;
}

namespace {

struct Range {
    u32 first, last;
};

// Emoji on their own (default emoji presentation).
constexpr Range k_emoji[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Emoji only when U+FE0F follows them (text presentation by default).
constexpr Range k_text_default[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},   {0x2139, 0x2139},
    {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF},   {0x23F1, 0x23F2},
    {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},
    {0x2600, 0x2604}, {0x260E, 0x260E}, {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623}, {0x2626, 0x2626}, {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x265F, 0x2660}, {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},   {0x267B, 0x267B},
    {0x267E, 0x267E}, {0x2692, 0x2697}, {0x2699, 0x2699},   {0x269B, 0x269C},   {0x26A0, 0x26A7},   {0x26B0, 0x26B1},
    {0x26C8, 0x26CF}, {0x26D1, 0x26D1}, {0x26D3, 0x26D3},   {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},
    {0x2702, 0x2704}, {0x2708, 0x2709}, {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},
    {0x2716, 0x2716}, {0x271D, 0x271D}, {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764}, {0x27A1, 0x27A1}, {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

constexpr u32 k_zero_width_joiner = 0x200D, k_emoji_selector = 0xFE0F, k_keycap = 0x20E3;
constexpr u32 k_cancel_tag = 0xE007F;

template <size_t N>
bool in(const Range (&set)[N], u32 cp)
{
    for (const Range& r : set)
        if (cp >= r.first && cp <= r.last)
            return true;
    return false;
}

bool is_emoji_text_default(u32 cp) { return in(k_text_default, cp); }
bool is_regional_indicator(u32 cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_skin_tone(u32 cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool is_tag(u32 cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

// The code point at `at` of the `left` bytes from `p` (0 with length 0 past the end).
u32 decode_at(const u8* p, size_t left, size_t at, size_t* length)
{
    return at < left ? utf8_decode(p + at, left - at, length) : (*length = 0, 0u);
}

// The length in bytes of the emoji element that starts at `p`, 0 when none does.
size_t scan_element(const u8* p, size_t left)
{
    size_t n = 0, next = 0;
    const u32 base = utf8_decode(p, left, &n);
    if (n == 0)
        return 0;
    if (is_regional_indicator(base)) {
        const u32 second = decode_at(p, left, n, &next);
        return next > 0 && is_regional_indicator(second) ? n + next : n;
    }
    if (base == '#' || base == '*' || (base >= '0' && base <= '9')) {
        size_t at = n;
        if (decode_at(p, left, at, &next) == k_emoji_selector)
            at += next;
        return decode_at(p, left, at, &next) == k_keycap ? at + next : 0;
    }
    const bool emoji = in(k_emoji, base);
    if (!emoji && !is_emoji_text_default(base))
        return 0;
    size_t at = n;
    if (decode_at(p, left, at, &next) == k_emoji_selector)
        at += next;
    else if (!emoji)
        return 0;
    if (!is_skin_tone(base) && is_skin_tone(decode_at(p, left, at, &next)))
        at += next;
    if (emoji) {
        // A tag run (a subdivision flag's letters) counts only when the cancel tag ends it.
        size_t tags = at;
        while (is_tag(decode_at(p, left, tags, &next)))
            tags += next;
        if (tags > at && decode_at(p, left, tags, &next) == k_cancel_tag)
            at = tags + next;
    }
    return at;
}

}  // namespace

int trenlo_emoji_scan(const char* text, size_t len, size_t start, size_t* out_offset, size_t* out_length)
{
    if (!text || !out_offset || !out_length)
        return 0;
    const u8* p = reinterpret_cast<const u8*>(text);
    for (size_t at = start; at < len;) {
        size_t run = scan_element(p + at, len - at);
        if (run == 0) {
            size_t n = 0;
            utf8_decode(p + at, len - at, &n);
            at += n > 0 ? n : 1;
            continue;
        }
        for (;;) {
            size_t joiner = 0;
            if (decode_at(p + at, len - at, run, &joiner) != k_zero_width_joiner)
                break;
            const size_t joined =
                at + run + joiner < len ? scan_element(p + at + run + joiner, len - at - run - joiner) : 0;
            if (joined == 0)
                break;
            run += joiner + joined;
        }
        *out_offset = at;
        *out_length = run;
        return 1;
    }
    return 0;
}
