// The launcher's digests. CRC-32 and SHA-256 are the program's own single implementations (the CRC
// tables are constants built at compile time, so two first uses at once cannot race); SHA-1 is needed
// only here.
#include "launcher/checksums.h"

#include <cstring>

#include "core/crc32.h"
#include "core/sha256.h"

namespace {

u32 rotl(u32 v, int n) { return (v << n) | (v >> (32 - n)); }

u32 load_be32(const u8* p)
{
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

}  // namespace

u32 trenloui_crc32_compute(const void* data, size_t length) { return length ? crc32_compute(data, length) : 0; }

void trenloui_sha256_compute(const void* data, size_t length, u8 out[32])
{
    psx_sha256_compute(length ? data : "", length, out);
}

void sha1_block(u32 state[5], const u8 block[64])
{
    u32 w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        u32 f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const u32 t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void trenloui_sha1_compute(const void* data, size_t length, u8 out[20])
{
    u32 state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const u8* p = static_cast<const u8*>(data);
    size_t left = length;
    for (; left >= 64; left -= 64, p += 64)
        sha1_block(state, p);
    // The tail, the 0x80 marker and the bit length: one final block, or two when fewer than 9 bytes are free.
    u8 tail[128] = {};
    if (left)
        std::memcpy(tail, p, left);
    tail[left] = 0x80;
    const size_t blocks = left + 9 <= 64 ? 1 : 2;
    const u64 bits = static_cast<u64>(length) * 8;
    for (int i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - i] = static_cast<u8>(bits >> (8 * i));
    for (size_t i = 0; i < blocks; ++i)
        sha1_block(state, tail + 64 * i);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<u8>(state[i] >> (24 - 8 * j));
}

void trenloui_sha1_hex(const u8 digest[20], char out[41])
{
    static const char k_digits[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = k_digits[digest[i] >> 4];
        out[2 * i + 1] = k_digits[digest[i] & 0xF];
    }
    out[40] = '\0';
}
