// The pixel rules every primitive of the software rasteriser shares: the texel fetch through texture
// window, page and CLUT; bilinear filtering; the four semi-transparency modes; the mask test and the
// mask-bit rule. Fill and copy are block operations with rules of their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gpu/vram_dirty.h"
#include "renderer_sw/sw_renderer.h"

// Per 5-bit channel, B the destination and F the new colour: mode 0 (B + F) / 2, 1 B + F, 2 B - F,
// 3 B + F / 4, saturating at 0 and 31. Bit 15 of the result is clear. Any other mode returns F.
inline u16 blend_pixels(u16 back, u16 front, int mode)
{
    int br = back & 31, bg = (back >> 5) & 31, bb = (back >> 10) & 31;
    int fr = front & 31, fg = (front >> 5) & 31, fb = (front >> 10) & 31;
    int r, g, b;
    switch (mode) {
    case 0:
        r = (br + fr) >> 1, g = (bg + fg) >> 1, b = (bb + fb) >> 1;
        break;
    case 1:
        r = std::min(br + fr, 31), g = std::min(bg + fg, 31), b = std::min(bb + fb, 31);
        break;
    case 2:
        r = std::max(br - fr, 0), g = std::max(bg - fg, 0), b = std::max(bb - fb, 0);
        break;
    case 3:
        r = std::min(br + (fr >> 2), 31), g = std::min(bg + (fg >> 2), 31), b = std::min(bb + (fb >> 2), 31);
        break;
    default:
        return front & 0x7FFF;
    }
    return static_cast<u16>(r | g << 5 | b << 10);
}

// The texels of one row v of a texture page (bits 0-3 x / 64, bit 4 y / 256, bits 7-8 depth) with its
// CLUT at (clut x, clut y) for the 4- and 8-bit depths, through the texture window: what a row's texels
// have in common worked out once, for the loops that walk a row.
struct TexelRow {
    const u16* row;   // the page's VRAM row for v
    const u16* clut;  // the CLUT's VRAM row
    int page_x, depth, clut_x;
    int keep_u, set_u;  // the texture window on u: (u & keep_u) | set_u

    TexelRow(int v, int page, int clut_x_, int clut_y)
    {
        keep_u = ~(g_tw_mask_x * 8);
        set_u = (g_tw_off_x & g_tw_mask_x) * 8;
        v = (v & ~(g_tw_mask_y * 8)) | ((g_tw_off_y & g_tw_mask_y) * 8);
        page_x = (page & 0xF) * 64;
        const int page_y = (page & 0x10) ? 256 : 0;
        row = g_vram + ((page_y + v) & 511) * 1024;
        depth = (page >> 7) & 3;
        clut = g_vram + (clut_y & 511) * 1024;
        clut_x = clut_x_;
    }

    // The texel at u, 0-255. 0x0000 is transparent.
    u16 at(int u) const
    {
        u = (u & keep_u) | set_u;
        int index;
        switch (depth) {
        case 0:
            index = (row[(page_x + u / 4) & 1023] >> ((u & 3) * 4)) & 0xF;
            break;
        case 1:
            index = (row[(page_x + u / 2) & 1023] >> ((u & 1) * 8)) & 0xFF;
            break;
        default:
            return row[(page_x + u) & 1023];
        }
        return clut[(clut_x + index) & 1023];
    }
};

// The texel at (u, v), both 0-255, of a texture page with its CLUT, as TexelRow gives it.
inline u16 texel_fetch(int u, int v, int page, int clut_x, int clut_y)
{
    return TexelRow(v, page, clut_x, clut_y).at(u);
}

// Four texels around (u, v) blended by distance from their centres (a fraction of 0.5 is a centre).
// Without a texture window the coordinates stay inside g_uv_lim. A transparent base texel gives 0x0000;
// transparent neighbours drop out of the weights.
u16 texel_fetch_bilinear(float u, float v, int page, int clut_x, int clut_y);

// Where a filtered pixel of a target at `scale` samples its texel: half a target pixel in, less a 64th
// (0.484375 at scale 1), so that interpolation that lands exactly on a texel edge stays in that texel.
inline float sw_filter_offset(int scale) { return scale <= 0 ? 0.484375f : 0.5f / scale - 0.015625f; }

inline bool sw_target_holds(const RasterTarget& t, int x, int y)
{
    return x >= 0 && y >= 0 && x < t.width && y < t.height && x >= t.clip_x1 && x <= t.clip_x2 && y >= t.clip_y1 &&
           y <= t.clip_y2;
}

inline u16* sw_target_pixel(const RasterTarget& t, int x, int y)
{
    return t.pixels + static_cast<ptrdiff_t>(y) * t.width + x;
}

// A texel's colour modulated per channel: (channel * mod) >> 4, clamped to 31; 16 leaves it unchanged.
inline u16 sw_modulate_texel(u16 texel, int mod_r, int mod_g, int mod_b)
{
    int r = std::min(((texel & 31) * mod_r) >> 4, 31);
    int g = std::min((((texel >> 5) & 31) * mod_g) >> 4, 31);
    int b = std::min((((texel >> 10) & 31) * mod_b) >> 4, 31);
    return static_cast<u16>(r | g << 5 | b << 10);
}

// One textured pixel: transparent texels and masked destinations are skipped; the texel is modulated
// per channel ((channel * mod) >> 4, 16 leaves it unchanged) unless raw; it blends only when its own
// bit 15 is set; the written bit 15 is the texel's, or 1 with the set-mask bit.
inline void put_textured(const RasterTarget& t, int x, int y, u16 texel, int mod_r, int mod_g, int mod_b, int raw)
{
    if (texel == 0 || !sw_target_holds(t, x, y))
        return;
    u16* p = sw_target_pixel(t, x, y);
    if (g_mask_check_bit && (*p & 0x8000))
        return;
    u16 c;
    if (raw)
        c = texel & 0x7FFF;
    else
        c = sw_modulate_texel(texel, mod_r, mod_g, mod_b);
    if ((texel & 0x8000) && g_semi_trans_enabled)
        c = blend_pixels(*p, c, g_semi_trans_mode);
    *p = c | (g_mask_set_bit ? 0x8000 : (texel & 0x8000));
    if (t.pixels == g_vram)
        gpu_vram_dirty_mark_row(y);
}

// One untextured pixel: masked destinations are skipped; every pixel blends while semi-transparency is
// on (the blend drops the colour's bit 15); the set-mask bit forces bit 15.
inline void put_untextured(const RasterTarget& t, int x, int y, u16 colour)
{
    if (!sw_target_holds(t, x, y))
        return;
    u16* p = sw_target_pixel(t, x, y);
    if (g_mask_check_bit && (*p & 0x8000))
        return;
    u16 c = g_semi_trans_enabled ? blend_pixels(*p, colour, g_semi_trans_mode) : colour;
    *p = c | (g_mask_set_bit ? 0x8000 : 0);
    if (t.pixels == g_vram)
        gpu_vram_dirty_mark_row(y);
}

// Eight pixels in one 16-byte vector: two u64 words of four 16-bit lanes each, which the compiler keeps
// in one vector register.
typedef u64 SwPixels8 __attribute__((vector_size(16)));

inline bool sw_all_lanes_set(u64 w) { return w == ~0ull; }
inline bool sw_all_lanes_set(SwPixels8 w) { return (w[0] & w[1]) == ~0ull; }

// n pixels of one value from p on. A value of one repeated byte (black, white) is a memset; any other is
// written sixteen bytes at a time, where a plain fill of 16-bit pixels compiles to two-byte stores.
inline void sw_fill_pixels(u16* p, size_t n, u16 value)
{
    if ((value & 0xFF) == (value >> 8)) {
        std::memset(p, value & 0xFF, n * sizeof(u16));
        return;
    }
    const u64 four = value * 0x0001000100010001ull;
    const SwPixels8 eight = SwPixels8{} + four;
    for (; n >= 16; n -= 16, p += 16) {
        std::memcpy(p, &eight, sizeof eight);
        std::memcpy(p + 8, &eight, sizeof eight);
    }
    if (n >= 8) {
        std::memcpy(p, &eight, sizeof eight);
        n -= 8, p += 8;
    }
    if (n >= 4) {
        std::memcpy(p, &four, sizeof four);
        n -= 4, p += 4;
    }
    for (; n > 0; --n)
        *p++ = value;
}

// blend_pixels of several pixels at once with one front colour, for modes 0-3. Word is a u64 of four
// 16-bit lanes or a vector of such words. The channels work in their own places in two groups, red with
// blue and green alone, each channel with the bit above it (a gap bit of its group, or bit 15) as a
// guard that catches its carry or borrow, so no channel reaches into the next.
template <int Mode, class Word>
struct BlendLanes {
    Word field[2], guard[2];
    Word front[2];  // the front colour's channels of each group in every lane; a quarter of them in mode 3

    explicit BlendLanes(u16 colour)
    {
        constexpr u64 kField[2] = {0x7C1F7C1F7C1F7C1Full, 0x03E003E003E003E0ull};
        constexpr u64 kGuard[2] = {0x8020802080208020ull, 0x0400040004000400ull};
        u64 r = colour & 31u, g = (colour >> 5) & 31u, b = (colour >> 10) & 31u;
        if (Mode == 3)
            r >>= 2, g >>= 2, b >>= 2;
        const u64 groups[2] = {r | b << 10, g << 5};
        for (int k = 0; k < 2; ++k) {
            field[k] = Word{} + kField[k];
            guard[k] = Word{} + kGuard[k];
            front[k] = Word{} + groups[k] * 0x0001000100010001ull;
        }
    }

    Word group(Word back, int k) const
    {
        const Word b = back & field[k];
        if (Mode == 0)
            return ((b + front[k]) >> 1) & field[k];
        if (Mode == 2) {
            const Word t = (b | guard[k]) - front[k];
            const Word kept = t & guard[k];  // no borrow: the difference stands, else 0
            return t & (kept - (kept >> 5));
        }
        const Word t = b + front[k];
        const Word over = t & guard[k];  // a carry: the channel saturates at 31
        return (t | (over - (over >> 5))) & field[k];
    }

    Word operator()(Word back) const { return group(back, 0) | group(back, 1); }
};

// The leading whole words of a run of untextured pixels blended in mode 0-3, as put_untextured_span
// gives them; p and n move past what was drawn. Returns whether any pixel was written.
template <int Mode, class Word>
bool put_untextured_words(u16*& p_io, int& n_io, u16 colour, bool mask_check, u16 set_bit)
{
    constexpr int kLanes = sizeof(Word) / sizeof(u16);
    const BlendLanes<Mode, Word> blend(colour);
    const Word set_bits = Word{} + set_bit * 0x0001000100010001ull;
    const Word low_bits = Word{} + 0x0001000100010001ull;
    // Local copies: the pixel stores could alias what the references point at.
    u16* p = p_io;
    int n = n_io;
    bool wrote = false;
    for (; n >= kLanes; n -= kLanes, p += kLanes) {
        Word back;
        std::memcpy(&back, p, sizeof back);
        Word out = blend(back) | set_bits;
        if (mask_check) {
            Word held = (back >> 15) & low_bits;
            held = (held << 16) - held;  // 0xFFFF in each lane whose bit 15 is set
            if (sw_all_lanes_set(held))
                continue;
            out = (back & held) | (out & ~held);
        }
        std::memcpy(p, &out, sizeof out);
        wrote = true;
    }
    p_io = p;
    n_io = n;
    return wrote;
}

// A run of untextured pixels of one blending mode (0-3, or 4 for none): put_untextured of each, with the
// rules read once; the blending modes eight pixels at a time, then four.
template <int Mode>
bool put_untextured_span(u16* p, int n, u16 colour, bool mask_check, u16 set_bit)
{
    bool wrote = false;
    if constexpr (Mode >= 0 && Mode < 4) {
        wrote |= put_untextured_words<Mode, SwPixels8>(p, n, colour, mask_check, set_bit);
        wrote |= put_untextured_words<Mode, u64>(p, n, colour, mask_check, set_bit);
    }
    for (; n > 0; --n, ++p) {
        if (mask_check && (*p & 0x8000))
            continue;
        *p = (Mode < 4 ? blend_pixels(*p, colour, Mode) : colour) | set_bit;
        wrote = true;
    }
    return wrote;
}

// A run of untextured pixels [from, to) of row y, which the caller has clipped to the target. With no
// mask test and no blending every pixel takes the same value, so the run is one fill.
inline void put_untextured_run(const RasterTarget& t, int from, int to, int y, u16 colour)
{
    if (from >= to)
        return;
    u16* p = sw_target_pixel(t, from, y);
    const int n = to - from;
    const u16 set_bit = g_mask_set_bit ? 0x8000 : 0;
    bool wrote = true;
    if (!g_mask_check_bit && !g_semi_trans_enabled) {
        sw_fill_pixels(p, static_cast<size_t>(n), static_cast<u16>(colour | set_bit));
    } else {
        const bool mask_check = g_mask_check_bit != 0;
        switch (g_semi_trans_enabled ? g_semi_trans_mode : 4) {
        case 0:
            wrote = put_untextured_span<0>(p, n, colour, mask_check, set_bit);
            break;
        case 1:
            wrote = put_untextured_span<1>(p, n, colour, mask_check, set_bit);
            break;
        case 2:
            wrote = put_untextured_span<2>(p, n, colour, mask_check, set_bit);
            break;
        case 3:
            wrote = put_untextured_span<3>(p, n, colour, mask_check, set_bit);
            break;
        default:
            // Blending on with a mode outside 0-3 keeps the colour, as blend_pixels does, less bit 15.
            wrote = g_semi_trans_enabled ? put_untextured_span<-1>(p, n, colour, mask_check, set_bit)
                                         : put_untextured_span<4>(p, n, colour, mask_check, set_bit);
            break;
        }
    }
    if (wrote && t.pixels == g_vram)
        gpu_vram_dirty_mark_row(y);
}

// The 16 entries of a 4-bit texture's CLUT and their colours after modulation, worked out once for a whole
// rectangle whose pixels cannot overwrite that CLUT while it draws (sw_clut4_colours_hold).
struct Clut4Colours {
    u16 texel[16];   // the CLUT entry, 0x0000 transparent
    u16 colour[16];  // what a pixel takes before blending: the entry modulated, or raw less bit 15
    // What a pixel of each entry does, in one word: 0 for a transparent entry; else the pixel as written
    // without blending (the colour with its bit 15 rule) in bits 0-15, kClut4Draws, and kClut4Blends
    // when semi-transparency is on and the entry's bit 15 is set.
    u32 put[16];
    // For a rectangle with no mask test and no entry that blends, large enough to pay for them: the two
    // pixels of each byte of texels (two entries) in bits 0-31, and in bits 32-63 0xFFFF for each of the
    // two that is transparent and keeps what is there; else null (sw_clut4_pairs).
    const u64* pairs = nullptr;
};

constexpr u32 kClut4Draws = 1u << 16, kClut4Blends = 1u << 17;

// Whether a CLUT row can stay read once while rows [y0, y1) of the target are drawn: only a target that is
// VRAM itself can change it, and only where those rows hold that VRAM row.
inline bool sw_clut4_colours_hold(const RasterTarget& t, int y0, int y1, const TexelRow& texels)
{
    if (t.pixels != g_vram || y0 >= y1)
        return true;
    const u16* first = sw_target_pixel(t, 0, y0);
    const u16* end = sw_target_pixel(t, 0, y1);
    return texels.clut + 1024 <= first || texels.clut >= end;
}

inline Clut4Colours sw_clut4_colours(const TexelRow& texels)
{
    Clut4Colours out;
    const int mod_r = g_mod_r, mod_g = g_mod_g, mod_b = g_mod_b;
    const bool raw = g_raw_texture || (mod_r == 16 && mod_g == 16 && mod_b == 16);
    const bool set_bit = g_mask_set_bit != 0, semi = g_semi_trans_enabled != 0;
    for (int k = 0; k < 16; ++k) {
        const u16 texel = texels.clut[(texels.clut_x + k) & 1023];
        out.texel[k] = texel;
        out.colour[k] = raw ? static_cast<u16>(texel & 0x7FFF) : sw_modulate_texel(texel, mod_r, mod_g, mod_b);
        const u32 pixel = out.colour[k] | (set_bit ? 0x8000u : (texel & 0x8000u));
        out.put[k] = texel == 0 ? 0 : pixel | kClut4Draws | (semi && (texel & 0x8000) ? kClut4Blends : 0);
    }
    return out;
}

// The pair table of Clut4Colours::pairs for `clut4` into `out`, where a rectangle of `pixels` pixels can
// use it: the mask test off, no entry blending, and enough pixels that the table's 256 entries cost less
// than what they save (a few instructions a pixel). Returns whether it was built.
inline bool sw_clut4_pairs(const Clut4Colours& clut4, s64 pixels, u64 (&out)[256])
{
    constexpr s64 kPairsWorthFrom = 2048;
    if (pixels < kPairsWorthFrom || g_mask_check_bit)
        return false;
    for (u32 what : clut4.put)
        if (what & kClut4Blends)
            return false;
    for (int b = 0; b < 256; ++b) {
        const u32 lo = clut4.put[b & 0xF], hi = clut4.put[b >> 4];
        const u64 pixels2 = (lo & 0xFFFFu) | (hi & 0xFFFFu) << 16;
        const u64 keep2 = (lo == 0 ? 0xFFFFu : 0u) | (hi == 0 ? 0xFFFF0000u : 0u);
        out[b] = pixels2 | keep2 << 32;
    }
    return true;
}

// n pixels from p of a 4-bit rectangle's row at one pixel a texel, from texel column u (taken modulo 256)
// on: what put_textured_rect_row gives them, each VRAM word read once for its four texels. The texture
// window keeps or replaces only u's bits from 3 up, so it never splits a word: the texels of one word
// are the page's next ones. The pixels must not lie on the words the texels come from, which they would
// change after they are read. Returns whether any pixel was written. With kPairs (clut4.pairs set, so no
// mask test and no blending) each word's four pixels are worked out at once from its two bytes and merged
// with what they keep.
template <bool kMaskCheck, bool kSemi, bool kPairs = false>
bool put_clut4_row_one_to_one(u16* p, int n, const TexelRow& texels, int u, const Clut4Colours& clut4, int mode)
{
    const u16* row = texels.row;
    const int page_x = texels.page_x, keep_u = texels.keep_u, set_u = texels.set_u;
    bool wrote = false;
    auto word_at = [&](int column) { return row[(page_x + ((((column & 0xFF) & keep_u) | set_u) >> 2)) & 1023]; };
    auto put = [&](u16* q, int index) {
        const u32 what = clut4.put[index];
        if (what == 0 || (kMaskCheck && (*q & 0x8000)))
            return;
        if (kSemi && (what & kClut4Blends))
            *q = static_cast<u16>(blend_pixels(*q, static_cast<u16>(what & 0x7FFF), mode) | 0x8000);
        else
            *q = static_cast<u16>(what);
        wrote = true;
    };
    u64 kept_all = ~0ull;            // the keep lanes of every word kPairs merged, and-ed: ~0 while none drew
    const u64* pairs = clut4.pairs;  // held: a pixel store could alias the table's pointer
    auto put_word = [&](u16* q, u16 word) {
        if constexpr (kPairs) {
            const u64 a = pairs[word & 0xFF], b = pairs[word >> 8];
            const u64 pixels4 = (a & 0xFFFFFFFFu) | b << 32, keep4 = a >> 32 | (b & 0xFFFFFFFF00000000ull);
            u64 back;
            std::memcpy(&back, q, sizeof back);
            const u64 out = (back & keep4) | pixels4;
            std::memcpy(q, &out, sizeof out);
            kept_all &= keep4;
            return;
        }
        put(q, word & 0xF);
        put(q + 1, (word >> 4) & 0xF);
        put(q + 2, (word >> 8) & 0xF);
        put(q + 3, word >> 12);
    };
    for (; n > 0 && (u & 3) != 0; --n, ++p, ++u)
        put(p, (word_at(u) >> ((u & 3) * 4)) & 0xF);
    if (keep_u == -1 && set_u == 0) {
        // Without a window the page's words lie side by side in the row, up to its texel column 255 (a
        // page starts at most 64 words before the row's end).
        while (n >= 4) {
            const int column = u & 0xFF;
            const u16* words = row + page_x + column / 4;
            const int count = std::min(n / 4, (256 - column) / 4);
            for (int k = 0; k < count; ++k, p += 4)
                put_word(p, words[k]);
            n -= 4 * count, u += 4 * count;
        }
    } else {
        for (; n >= 4; n -= 4, p += 4, u += 4)
            put_word(p, word_at(u));
    }
    for (; n > 0; --n, ++p, ++u)
        put(p, (word_at(u) >> ((u & 3) * 4)) & 0xF);
    return wrote || kept_all != ~0ull;
}

// A row [from, to) of a textured rectangle without filtering, which the caller has clipped to the target:
// texel column u0 (taken modulo 256) at `from`, `in_texel` pixels into it, each texel covering sc pixels.
// put_textured of each pixel, with the row's rules read once; a modulation of 16 in every channel
// leaves a texel's colour as it is, as raw texels are. With `clut4` (a 4-bit page) the texels' CLUT
// entries and colours come from there instead of VRAM. Kept in line in its one caller's row loop, which
// the compiler would otherwise leave it out of, a call a row.
[[gnu::always_inline]] inline void put_textured_rect_row(const RasterTarget& t, int from, int to, int y,
                                                         const TexelRow& texels, int u0, int in_texel, int sc,
                                                         const Clut4Colours* clut4 = nullptr)
{
    u16* p = sw_target_pixel(t, from, y);
    const bool mask_check = g_mask_check_bit != 0, semi = g_semi_trans_enabled != 0;
    const int mod_r = g_mod_r, mod_g = g_mod_g, mod_b = g_mod_b, mode = g_semi_trans_mode;
    const bool raw = g_raw_texture || (mod_r == 16 && mod_g == 16 && mod_b == 16);
    const bool set_bit = g_mask_set_bit != 0;
    bool wrote = false;
    int u = u0;
    // A row drawn over the words its texels come from (the page's 64 words of this VRAM row) reads each
    // texel after the pixels before it are written: it keeps the pixel-by-pixel way.
    const bool over_own_texels =
        t.pixels == g_vram && texels.row == sw_target_pixel(t, 0, y) && from < texels.page_x + 64 && to > texels.page_x;
    if (clut4 && texels.depth == 0 && sc == 1 && !over_own_texels) {
        const int n = to - from;
        if (clut4->pairs)
            wrote = put_clut4_row_one_to_one<false, false, true>(p, n, texels, u, *clut4, mode);
        else if (mask_check)
            wrote = semi ? put_clut4_row_one_to_one<true, true>(p, n, texels, u, *clut4, mode)
                         : put_clut4_row_one_to_one<true, false>(p, n, texels, u, *clut4, mode);
        else
            wrote = semi ? put_clut4_row_one_to_one<false, true>(p, n, texels, u, *clut4, mode)
                         : put_clut4_row_one_to_one<false, false>(p, n, texels, u, *clut4, mode);
    } else if (clut4 && texels.depth == 0) {
        const u16* row = texels.row;
        const int page_x = texels.page_x, keep_u = texels.keep_u, set_u = texels.set_u;
        for (int x = from; x < to; ++x, ++p) {
            const int tu = ((u & 0xFF) & keep_u) | set_u;
            const int index = (row[(page_x + tu / 4) & 1023] >> ((tu & 3) * 4)) & 0xF;
            if (++in_texel == sc) {
                in_texel = 0;
                ++u;
            }
            const u16 texel = clut4->texel[index];
            if (texel == 0 || (mask_check && (*p & 0x8000)))
                continue;
            u16 c = clut4->colour[index];
            if ((texel & 0x8000) && semi)
                c = blend_pixels(*p, c, mode);
            *p = static_cast<u16>(c | (set_bit ? 0x8000 : (texel & 0x8000)));
            wrote = true;
        }
    } else {
        for (int x = from; x < to; ++x, ++p) {
            const u16 texel = texels.at(u & 0xFF);
            if (++in_texel == sc) {
                in_texel = 0;
                ++u;
            }
            if (texel == 0 || (mask_check && (*p & 0x8000)))
                continue;
            u16 c = raw ? static_cast<u16>(texel & 0x7FFF) : sw_modulate_texel(texel, mod_r, mod_g, mod_b);
            if ((texel & 0x8000) && semi)
                c = blend_pixels(*p, c, mode);
            *p = static_cast<u16>(c | (set_bit ? 0x8000 : (texel & 0x8000)));
            wrote = true;
        }
    }
    if (wrote && t.pixels == g_vram)
        gpu_vram_dirty_mark_row(y);
}
