// The patterns of the texture-pack tests' 4x replacement images: 256 x 256 texels that no upscaled
// 64 x 64 texture can look like, each channel a multiple of 8 so that a 15-bit picture holds it exactly.
#pragma once

#include <vector>

#include "psx_types.h"
#include "support/gpu_scene.h"

// Pattern 0 or 1 at texel (x, y) of the image, as a 15-bit colour.
inline u16 hd_test_pattern(int which, int x, int y)
{
    return which == 0 ? rgb555((x * 7 + y) & 31, (x ^ y) & 31, (y * 3 + (x >> 2)) & 31)
                      : rgb555((x + 3 * y) & 31, (x * y) & 31, (x >> 3) + 5);
}

// The whole image as opaque RGBA8 rows.
inline std::vector<u8> hd_test_pattern_rgba(int which)
{
    std::vector<u8> rgba(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const u16 c = hd_test_pattern(which, x, y);
            u8* p = &rgba[(static_cast<size_t>(y) * 256 + x) * 4];
            p[0] = static_cast<u8>((c & 31) << 3);
            p[1] = static_cast<u8>(((c >> 5) & 31) << 3);
            p[2] = static_cast<u8>(((c >> 10) & 31) << 3);
            p[3] = 255;
        }
    return rgba;
}
