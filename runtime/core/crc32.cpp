#include "core/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using SliceTables = std::array<std::array<u32, 256>, 8>;

// Built at compile time, so that threads hashing at start-up never race to build them.
constexpr SliceTables make_tables()
{
    SliceTables t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t[0][i] = c;
    }
    for (u32 i = 0; i < 256; i++)
        for (int s = 1; s < 8; s++)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr SliceTables s_tables = make_tables();

u32 crc32_sliced(u32 crc, const u8* p, size_t length)
{
    while (length >= 8) {
        u32 lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;
        crc = s_tables[7][lo & 0xFF] ^ s_tables[6][(lo >> 8) & 0xFF] ^ s_tables[5][(lo >> 16) & 0xFF] ^
              s_tables[4][lo >> 24] ^ s_tables[3][hi & 0xFF] ^ s_tables[2][(hi >> 8) & 0xFF] ^
              s_tables[1][(hi >> 16) & 0xFF] ^ s_tables[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--)
        crc = (crc >> 8) ^ s_tables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#if defined(__x86_64__)
[[gnu::target("pclmul,sse4.1")]] inline __m128i load(const u8* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// a times k (each half by its own) added to b: lane a folded forward over the distance k stands for.
[[gnu::target("pclmul,sse4.1")]] inline __m128i fold(__m128i a, __m128i k, __m128i b)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), b);
}

// The CRC of whole 16-byte blocks (`blocks` of them, at least 4) by carry-less multiplication: four lanes
// of 128 bits are folded forward 64 bytes at a time, then into one lane, which is reduced to 32 bits
// (Barrett). Save states, netplay's checks and the tests' frame digests hash megabytes of RAM and VRAM,
// several times as fast this way as with the tables. The constants are the fold distances' powers of x
// modulo the polynomial, bit-reflected, and the polynomial with its Barrett quotient.
[[gnu::target("pclmul,sse4.1")]] u32 crc32_folded(u32 crc, const u8* p, size_t blocks)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    blocks -= 4;
    for (; blocks >= 4; blocks -= 4, p += 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; blocks > 0; blocks--, p += 16)
        x1 = fold(x1, k3k4, load(p));
    // 128 bits to 64, then to the 32-bit remainder.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<u32>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

// Until it is set (a static initialiser of another file hashing first), the tables serve.
const bool s_folding = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();
#endif

}  // namespace

u32 crc32_update(u32 crc, const void* data, size_t length)
{
    const u8* p = static_cast<const u8*>(data);
#if defined(__x86_64__)
    if (s_folding && length >= 64) {
        const size_t blocks = length / 16;
        crc = crc32_folded(crc, p, blocks);
        p += blocks * 16;
        length -= blocks * 16;
    }
#endif
    return crc32_sliced(crc, p, length);
}

u32 crc32_compute(const void* data, size_t length) { return ~crc32_update(0xFFFFFFFFu, data, length); }
