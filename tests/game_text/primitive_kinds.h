// The sixteen kinds of source primitive as the unpacker's handlers copy them, written out by hand from
// the table of kinds (one row a kind, never read from the listing), and the record each must leave
// from a source whose bytes are all distinct: the unpacker's tests and the model reader's.
#pragma once

#include <set>
#include <vector>

#include "psx_types.h"

namespace primitive_kinds {

constexpr u32 kRecordSize = 120;

// One kind as the handlers' table gives it: the source offsets of each corner's colour, vertex index and
// normal index (-1 where the kind has none), the corners with texture coordinates, the size returned.
struct Kind {
    u32 key;
    u32 text;
    int colours[4], vertices[4], normals[4];
    int textured;
    u32 size;
};
constexpr int N = -1;
inline const Kind kKinds[] = {
    {0x20000304, 0x801CC594, {4, 4, 4, N}, {10, 12, 14, N}, {8, 8, 8, N}, 0, 16},
    {0x21010304, 0x801CC5B4, {4, 4, 4, N}, {8, 10, 12, N}, {N, N, N, N}, 0, 16},
    {0x24000507, 0x801CC5A4, {N, N, N, N}, {18, 20, 22, N}, {16, 16, 16, N}, 3, 24},
    {0x25010607, 0x801CC5BC, {16, 16, 16, N}, {20, 22, 24, N}, {N, N, N, N}, 3, 28},
    {0x28000405, 0x801CC5CC, {4, 4, 4, 4}, {10, 12, 14, 16}, {8, 8, 8, 8}, 0, 20},
    {0x29010305, 0x801CC5EC, {4, 4, 4, 4}, {8, 10, 12, 14}, {N, N, N, N}, 0, 16},
    {0x2C000709, 0x801CC5DC, {N, N, N, N}, {22, 24, 26, 28}, {20, 20, 20, 20}, 4, 32},
    {0x2D010709, 0x801CC5F4, {20, 20, 20, 20}, {24, 26, 28, 30}, {N, N, N, N}, 4, 32},
    {0x30000406, 0x801CC59C, {4, 4, 4, N}, {10, 14, 18, N}, {8, 12, 16, N}, 0, 20},
    {0x31010506, 0x801CC5B8, {4, 8, 12, N}, {16, 18, 20, N}, {N, N, N, N}, 0, 24},
    {0x34000609, 0x801CC5AC, {N, N, N, N}, {18, 22, 26, N}, {16, 20, 24, N}, 3, 28},
    {0x35010809, 0x801CC5C4, {16, 20, 24, N}, {28, 30, 32, N}, {N, N, N, N}, 3, 36},
    {0x38000508, 0x801CC5D4, {4, 4, 4, 4}, {10, 14, 18, 22}, {8, 12, 16, 20}, 0, 24},
    {0x39010608, 0x801CC5F0, {4, 8, 12, 16}, {20, 22, 24, 26}, {N, N, N, N}, 0, 28},
    {0x3C00080C, 0x801CC5E4, {N, N, N, N}, {22, 26, 30, 34}, {20, 24, 28, 32}, 4, 36},
    {0x3D010A0C, 0x801CC5FC, {20, 24, 28, 32}, {36, 38, 40, 42}, {N, N, N, N}, 4, 44},
};

// The source bytes after the header word: distinct, none 0.
inline u8 source_byte(u32 i) { return static_cast<u8>(0xA0 + i); }

// The record a kind must leave: every field from the row, every other byte 0; the bytes it names.
inline std::vector<u8> expected_record(const Kind& k, u32 header, std::set<u32>* named = nullptr)
{
    std::vector<u8> r(kRecordSize, 0);
    for (u32 i = 0; i < 4; i++)
        r[i] = static_cast<u8>(header >> (8 * i));
    auto put = [&](u32 to, u32 from, u32 count) {
        for (u32 i = 0; i < count; i++) {
            r[to + i] = source_byte(from + i);
            if (named)
                named->insert(to + i);
        }
    };
    for (u32 c = 0; c < 4; c++) {
        if (k.colours[c] >= 0)
            put(4 + 4 * c, k.colours[c], 3);
        if (k.vertices[c] >= 0)
            put(104 + 2 * c, k.vertices[c], 2);
        if (k.normals[c] >= 0)
            put(112 + 2 * c, k.normals[c], 2);
        if (static_cast<int>(c) < k.textured) {
            put(24 + 2 * c, 4 + 4 * c, 1);
            put(25 + 2 * c, 5 + 4 * c, 1);
        }
    }
    if (k.textured) {
        put(20, 10, 2);
        put(22, 6, 2);
    }
    return r;
}

}  // namespace primitive_kinds
