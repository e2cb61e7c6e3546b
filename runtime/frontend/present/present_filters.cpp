#include "frontend/present/present_filters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "frontend/present/video_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

Smooth60State g_smooth_60_state;

namespace {

constexpr u64 kHashBasis = 0x14650FB0739D0383ull;
constexpr u64 kHashPrime = 0x100000001B3ull;
constexpr u32 kHashSamples = 4096;
constexpr u32 kBlendMax = 0x50000;  // 327,680 pixels

u32 average(u32 a, u32 b) { return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u; }

u32 channel_distance(u32 a, u32 b)
{
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return static_cast<u32>(d);
}

void store_frame(Smooth60State& s, const u32* pixels, size_t n, u64 h)
{
    s.frame.assign(pixels, pixels + n);
    s.hash = h;
}

u32 s_prev_buf[kBlendMax];
u32 s_prev_px = 0;

}  // namespace

void smooth_60_reset()
{
    Smooth60State& s = g_smooth_60_state;
    s.frame.clear();
    s.hash = 0;
    s.width = s.height = 0;
    s.valid = 0;
    s.repeat = 0;
}

void smooth_60_restart()
{
    // The stored frame and its size stay; the detection starts over, so the next frame is not taken
    // for a repeat or blended with a picture from before the reset.
    g_smooth_60_state.hash = 0;
    g_smooth_60_state.valid = 0;
    g_smooth_60_state.repeat = 0;
}

void smooth_60_present(u32* pixels, u32 width, u32 height, bool enable)
{
    Smooth60State& s = g_smooth_60_state;
    const size_t n = static_cast<size_t>(width) * height;
    if (!enable || !pixels || !video_state().smooth_60fps || n == 0) {
        if (s.valid || n == 0)
            smooth_60_reset();
        return;
    }
    size_t stride = n / kHashSamples;
    if (stride < 1)
        stride = 1;
    u64 h = kHashBasis;
    for (size_t i = 0; i < n; i += stride)
        h = (h ^ pixels[i]) * kHashPrime;
    h = (h ^ n) * kHashPrime;

    if (!s.valid || s.width != width || s.height != height) {
        store_frame(s, pixels, n, h);
        s.width = width;
        s.height = height;
        s.valid = 1;
        s.repeat = 0;
        return;
    }
    if (h == s.hash && std::memcmp(pixels, s.frame.data(), n * sizeof(u32)) == 0) {
        s.repeat = 1;
        return;
    }
    if (!s.repeat) {
        store_frame(s, pixels, n, h);
        return;
    }
    u64 sum = 0, k = 0, far = 0;
    for (size_t i = 0; i < n; i += stride) {
        u32 d = channel_distance(pixels[i], s.frame[i]);
        sum += d;
        ++k;
        if (d > 320)
            ++far;
    }
    s.repeat = 0;
    if (k > 0 && 4 * far > 3 * k && sum > 360 * k) {  // a scene cut: shown as it is
        store_frame(s, pixels, n, h);
        return;
    }
    s.hash = h;
    if (!s.announced) {
        s.announced = 1;
        std::printf("kivrel: 60 FPS smoothing active (guest timing preserved)\n");
    }
    for (size_t i = 0; i < n; ++i) {
        u32 now = pixels[i];
        pixels[i] = average(now, s.frame[i]);
        s.frame[i] = now;
    }
}

bool frame_blend_enabled()
{
    static int cfg = -1;
    if (cfg < 0)
        cfg = psx_env_begins_with("PSX_FRAME_BLEND", '1') ? 1 : 0;
    return cfg == 1;
}

void frame_blend_present(u32* pixels, u32 count)
{
    if (!pixels || count > kBlendMax)
        return;
    if (count == s_prev_px) {
        for (u32 i = 0; i < count; ++i) {
            u32 p = pixels[i];
            u32 q = s_prev_buf[i];
            s_prev_buf[i] = p;
            pixels[i] = average(p, q);
        }
    } else {
        std::memcpy(s_prev_buf, pixels, count * sizeof(u32));
    }
    s_prev_px = count;
}

namespace {

s64 floor_div(s64 a, s64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

}  // namespace

void fit_rows_linear(const u32* pixels, int width, int rows, u32 below, u32* out, int out_rows)
{
    fit_rows_linear_range(pixels, width, rows, below, out, out_rows, 0, out_rows);
}

void fit_rows_reading(int rows, int out_rows, int row0, int row1, int* first, int* last)
{
    *first = *last = 0;
    if (rows <= 0 || out_rows <= 0 || row1 <= row0)
        return;
    // Output row y reads picture rows floor(c) and floor(c) + 1 about its centre c = (y + 1/2) * rows /
    // out_rows - 1/2, so it reads row k only while k - 1 <= c < k + 1: from y > (k - 1/2) * out_rows / rows
    // - 1/2 - out_rows / rows to y < (k + 3/2) * out_rows / rows - 1/2. One row more on each side covers the
    // rounding of the weights.
    const s64 lo = floor_div((2 * static_cast<s64>(row0) - 3) * out_rows - rows, 2 * static_cast<s64>(rows)) - 1;
    const s64 hi = floor_div((2 * static_cast<s64>(row1) + 1) * out_rows - rows, 2 * static_cast<s64>(rows)) + 2;
    *first = static_cast<int>(lo < 0 ? 0 : lo > out_rows ? out_rows : lo);
    *last = static_cast<int>(hi < 0 ? 0 : hi > out_rows ? out_rows : hi);
}

void fit_rows_linear_range(const u32* pixels, int width, int rows, u32 below, u32* out, int out_rows, int first,
                           int last)
{
    if (!pixels || !out || width <= 0 || rows <= 0 || out_rows <= 0)
        return;
    first = first < 0 ? 0 : first;
    last = last > out_rows ? out_rows : last;
    static std::vector<u32> below_row;
    below_row.assign(static_cast<size_t>(width), below);
    const size_t n = static_cast<size_t>(width);
    auto row = [&](s64 k) -> const u32* {
        if (k >= rows)
            return below_row.data();
        return pixels + static_cast<size_t>(k < 0 ? 0 : k) * n;
    };
    for (int y = first; y < last; ++y) {
        // The centre of output row y in picture rows is (y + 1/2) * rows / out_rows - 1/2; in 256ths of a row,
        // rounded, that is (256 * ((2y + 1) * rows - out_rows) + out_rows) / (2 * out_rows), floored.
        const s64 fixed = floor_div(256 * ((2 * static_cast<s64>(y) + 1) * rows - out_rows) + out_rows,
                                    2 * static_cast<s64>(out_rows));
        const s64 top = floor_div(fixed, 256);
        const u32 wb = static_cast<u32>(fixed - top * 256), wa = 256 - wb;
        const u32* a = row(top);
        const u32* b = row(top + 1);
        u32* o = out + static_cast<size_t>(y) * n;
        if (wb == 0) {
            std::memcpy(o, a, n * sizeof(u32));
            continue;
        }
        // A channel's blend with its rounding, 255 * 256 + 128 at most, fits sixteen bits: eight channels a
        // step in the vector lanes, and two at a time in the halves of a word for the rest.
        size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
        const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
        const __m128i va = _mm_set1_epi16(static_cast<short>(wa)), vb = _mm_set1_epi16(static_cast<short>(wb));
        for (; i + 4 <= n; i += 4) {
            const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const __m128i lo =
                _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), va),
                                                           _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), vb)),
                                             round),
                               8);
            const __m128i hi =
                _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), va),
                                                           _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), vb)),
                                             round),
                               8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; i < n; ++i) {
            const u32 pa = a[i], pb = b[i];
            const u32 even = ((pa & 0x00FF00FFu) * wa + (pb & 0x00FF00FFu) * wb + 0x00800080u) >> 8 & 0x00FF00FFu;
            const u32 odd = ((pa >> 8 & 0x00FF00FFu) * wa + (pb >> 8 & 0x00FF00FFu) * wb + 0x00800080u) & 0xFF00FF00u;
            o[i] = even | odd;
        }
    }
}
