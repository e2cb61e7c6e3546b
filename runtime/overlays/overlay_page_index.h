// A list of items per 4 KiB page of the 8 MiB RAM window, over a fixed pool of links, for the look-ups
// that ask which functions cover an address: the candidate index and the lazy index each keep one.
#pragma once

#include "psx_memory_map.h"
#include "psx_types.h"

template <i32 Links>
struct OverlayPageIndex {
    static constexpr u32 kPages = PSX_RAM_BUFFER_SIZE >> 12;
    struct Link {
        i32 item, next;
    };
    i32 head[kPages], tail[kPages];
    Link links[Links];
    i32 count;

    // Empty from the start: a look-up before the first build finds no links (a zero-filled head would
    // name link 0, whose zero-filled next names itself).
    OverlayPageIndex() { clear(); }

    void clear()
    {
        for (u32 p = 0; p < kPages; p++)
            head[p] = tail[p] = -1;
        count = 0;
    }

    // Links the item once to every page its ranges cover (physical or KSEG0 starts; ranges end at the
    // window's last page); false when the pool ran out, with the links made so far kept.
    bool link(i32 item, const u32* starts, const u32* lengths, i32 ranges)
    {
        bool linked[kPages] = {};
        for (i32 r = 0; r < ranges; r++) {
            const u32 start = starts[r] & 0x1FFFFFFFu;
            if (start >= PSX_RAM_BUFFER_SIZE || lengths[r] == 0)
                continue;
            u32 last = static_cast<u32>((static_cast<u64>(start) + lengths[r] - 1) >> 12);
            if (last >= kPages)
                last = kPages - 1;
            for (u32 page = start >> 12; page <= last; page++) {
                if (linked[page])
                    continue;
                if (count >= Links)
                    return false;
                linked[page] = true;
                links[count] = {item, -1};
                if (tail[page] < 0)
                    head[page] = count;
                else
                    links[tail[page]].next = count;
                tail[page] = count++;
            }
        }
        return true;
    }
};
