// The present-image ring as the tests of the presents read it: a held thumbnail by present sequence, the
// newest sequence, and a picture as the ring itself reduces it, to compare with what a present handed over.
#pragma once

#include <cstdlib>
#include <vector>

#include "framegen/present_image_ring.h"

// The thumbnail of present sequence `sequence` as RGB rows, or empty; its frame goes to *frame.
inline std::vector<u8> present_ring_thumbnail(u32 sequence, u32* frame = nullptr)
{
    u8* rgb = nullptr;
    int w = 0, h = 0;
    u32 f = 0;
    if (!present_image_ring_get_sequence_rgb(static_cast<int>(sequence), &rgb, &w, &h, &f))
        return {};
    std::vector<u8> out(rgb, rgb + static_cast<size_t>(w) * h * 3);
    std::free(rgb);
    if (frame)
        *frame = f;
    return out;
}

inline u32 present_ring_newest_sequence()
{
    u32 oldest = 0, newest = 0;
    present_image_ring_sequence_span(&oldest, &newest);
    return newest;
}

// A picture of RGB rows, top row first, as the ring reduces it: handed to the ring as a push of its own
// (frame -1) and read back.
inline std::vector<u8> present_ring_reduced(const std::vector<u8>& rgb, int w, int h)
{
    std::vector<u32> argb(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] =
            0xFF000000u | static_cast<u32>(rgb[3 * i]) << 16 | static_cast<u32>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    present_image_ring_push_argb(-1, argb.data(), w, h, w);
    return present_ring_thumbnail(present_ring_newest_sequence());
}
