// Byte ranges of sound RAM that a stretch of output frames will read or write, worked out before the
// stretch runs: the mixer renders a stretch over whole arrays only when neither the IRQ address nor one
// part's reads lie where another part writes, and these ranges are how it tells.
#pragma once

#include "psx_types.h"

struct SpuSpans {
    static constexpr u32 kMost = 64;
    u32 lo[kMost], hi[kMost];  // bytes [lo, hi)
    u32 count = 0;
    // A KiB of sound RAM a bit (and one bit more for a range that ends past its top): a voice asks about
    // every block it changes to, and most of them lie in no page of any range.
    static constexpr u32 kPages = 9 * 64;
    u64 pages[kPages / 64] = {};

    void add(u32 from, u32 to)
    {
        if (from >= to)
            return;
        if (count == kMost) {
            // Only a caller that sized the list too small gets here: one range over everything stays true.
            count = 0;
            from = 0;
            to = 0x80000 + 16;
        }
        lo[count] = from;
        hi[count] = to;
        count++;
        const u32 last = (to - 1) >> 10 < kPages - 1 ? (to - 1) >> 10 : kPages - 1;
        for (u32 p = from >> 10; p <= last; p++)
            pages[p >> 6] |= 1ull << (p & 63);
    }
    // `bytes` bytes from `start` in the ring [ring_lo, ring_hi), wrapping from its top to its bottom.
    void add_ring(u32 start, u32 bytes, u32 ring_lo, u32 ring_hi)
    {
        if (bytes >= ring_hi - ring_lo) {
            add(ring_lo, ring_hi);
        } else if (start + bytes <= ring_hi) {
            add(start, start + bytes);
        } else {
            add(start, ring_hi);
            add(ring_lo, ring_lo + (start + bytes - ring_hi));
        }
    }
    void add(const SpuSpans& other)
    {
        for (u32 i = 0; i < other.count; i++)
            add(other.lo[i], other.hi[i]);
    }
    // Whether any of the bytes [from, to) lies in a range.
    bool touches(u32 from, u32 to) const
    {
        if (to - from <= 1024) {
            const u32 a = from >> 10, b = (to - 1) >> 10;
            if (a >= kPages || (!(pages[a >> 6] >> (a & 63) & 1) && (b >= kPages || !(pages[b >> 6] >> (b & 63) & 1))))
                return false;
        }
        for (u32 i = 0; i < count; i++)
            if (from < hi[i] && lo[i] < to)
                return true;
        return false;
    }
    bool touches(const SpuSpans& other) const
    {
        for (u32 i = 0; i < other.count; i++)
            if (touches(other.lo[i], other.hi[i]))
                return true;
        return false;
    }
};
