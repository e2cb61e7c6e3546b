// CD-ROM sector parity (the P and Q Reed-Solomon product code over GF(2^8), polynomial 0x11D). CHD's CD
// codecs drop the sync pattern and parity of sectors whose parity checks out, and the reader rebuilds them.
#include <array>
#include <cstring>

#include "disc/chd_reader.h"

namespace {

struct EccTables {
    std::array<u8, 256> f{};
    std::array<u8, 256> b{};
};

constexpr EccTables make_tables()
{
    EccTables t{};
    for (u32 i = 0; i < 256; i++) {
        u32 j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t.f[i] = static_cast<u8>(j);
        t.b[i ^ j] = static_cast<u8>(i);
    }
    return t;
}

constexpr EccTables s_ecc = make_tables();

constexpr u32 kEccPOffset = 0x81C;  // 172 bytes of P parity
constexpr u32 kEccQOffset = 0x8C8;  // 104 bytes of Q parity

// One parity set over `source` (the sector from byte 12 on), written to `ecc`.
void compute_block(const u8* source, u32 major_count, u32 minor_count, u32 major_mult, u32 minor_inc, u8* ecc)
{
    const u32 size = major_count * minor_count;
    for (u32 major = 0; major < major_count; major++) {
        u32 index = (major >> 1) * major_mult + (major & 1);
        u8 a = 0, b = 0;
        for (u32 minor = 0; minor < minor_count; minor++) {
            const u8 v = source[index];
            index += minor_inc;
            if (index >= size)
                index -= size;
            a ^= v;
            b ^= v;
            a = s_ecc.f[a];
        }
        a = s_ecc.b[s_ecc.f[a] ^ b];
        ecc[major] = a;
        ecc[major + major_count] = static_cast<u8>(a ^ b);
    }
}

// P and Q of a sector; a Mode 2 sector's parity is computed with its 4 header bytes taken as zero.
void compute_parity(const u8* sector, u8 p[172], u8 q[104])
{
    u8 source[2340];  // bytes 12..2351
    std::memcpy(source, sector + 12, sizeof source);
    if (sector[15] == 2)
        std::memset(source, 0, 4);
    compute_block(source, 86, 24, 2, 86, p);
    std::memcpy(source + (kEccPOffset - 12), p, 172);
    compute_block(source, 52, 43, 86, 88, q);
}

}  // namespace

void cd_ecc_generate(u8* sector)
{
    u8 p[172], q[104];
    compute_parity(sector, p, q);
    std::memcpy(sector + kEccPOffset, p, sizeof p);
    std::memcpy(sector + kEccQOffset, q, sizeof q);
}

bool cd_ecc_verify(const u8* sector)
{
    u8 p[172], q[104];
    compute_parity(sector, p, q);
    return std::memcmp(sector + kEccPOffset, p, sizeof p) == 0 && std::memcmp(sector + kEccQOffset, q, sizeof q) == 0;
}
