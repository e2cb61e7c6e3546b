/*
 * Recognises dispatches that named code through another address segment than the known one, and
 * keeps two records of them. The home lookup strips the segment bits and puts the other forms of
 * the address to the caller's is_entry test; a hit goes to the recorder. The recorder writes each
 * miss into a ring that overwrites its oldest entries, and counts nonzero addresses in a fixed
 * hash table. The summary ranks that table, while the reset clears both records and their
 * counters.
 */
#include "execution/segment_miss.h"

#include <cstring>

namespace {

constexpr u32 kUniqueSlots = 1024;

struct UniqueEntry {
    u32 address, home, kind;
    u64 count;
};

PsxSegmentMiss s_ring[kSegmentMissRingEntries];
u64 s_seq = 0;
UniqueEntry s_unique[kUniqueSlots];
u32 s_unique_count = 0;

void count_unique(u32 address, u32 home, u32 kind)
{
    // Probing goes by pairs of slots and wraps around, so the 512 steps visit all 1024 slots.
    // Address 0x80010004 starts at slot 1, then tries 2, 3, 4 and so on. Entries are not removed
    // singly, so meeting an empty slot proves the address is new. Once other addresses hold every
    // slot, a new one goes uncounted and appears in the ring only.
    u32 slot = (address >> 2) & (kUniqueSlots - 1);
    for (u32 step = 0; step < kUniqueSlots / 2; step++, slot = (slot + 2) & (kUniqueSlots - 1)) {
        for (u32 k = 0; k < 2; k++) {
            UniqueEntry& e = s_unique[(slot + k) & (kUniqueSlots - 1)];
            if (e.address == address) {
                e.count++;
                return;
            }
            // Address 0 marks a free slot, which is why the recorder keeps a miss at address 0 out
            // of this table. Home and kind stay as first seen.
            if (e.address == 0) {
                e = {address, home, kind, 1};
                s_unique_count++;
                return;
            }
        }
    }
}

// Sorts before: a larger count, or the same count and a smaller address.
bool ranks_before(const UniqueEntry& a, const UniqueEntry& b)
{
    return a.count > b.count || (a.count == b.count && a.address < b.address);
}

}  // namespace

u32 psx_segment_miss_home(u32 address, int (*is_entry)(u32))
{
    if (!is_entry || is_entry(address))
        return 0;
    const u32 phys = address & 0x1FFFFFFF;
    // A physical address of 0 is not tried, since a result of 0 means that there is no home.
    if (address != phys && phys != 0 && is_entry(phys))
        return phys;
    // The comparison skips the form that was already refused as the address itself. For 0xA0010000
    // the order is 0x00010000, then 0x80010000.
    if (phys + 0x80000000 != address && is_entry(phys + 0x80000000))
        return phys + 0x80000000;
    if (phys + 0xA0000000 != address && is_entry(phys + 0xA0000000))
        return phys + 0xA0000000;
    return 0;
}

u32 psx_segment_miss_note(u32 address, int (*is_entry)(u32), u32 ra, u32 sp, u32 frame)
{
    const u32 home = psx_segment_miss_home(address, is_entry);
    if (home)
        psx_segment_miss_record_kind(address, home, ra, sp, frame, 0);
    return home;
}

void psx_segment_miss_record_kind(u32 address, u32 home, u32 ra, u32 sp, u32 frame, u32 kind)
{
    const u64 seq = s_seq++;
    // The mask picks the slot only because the ring size is a power of two; sequence number 4096
    // lands in slot 0 again.
    s_ring[seq & (kSegmentMissRingEntries - 1)] = {seq, address, home, ra, sp, frame, kind};
    if (address != 0)
        count_unique(address, home, kind);
}

void psx_segment_miss_record(u32 address, u32 home, u32 ra, u32 sp, u32 frame)
{
    psx_segment_miss_record_kind(address, home, ra, sp, frame, 0);
}

u64 psx_segment_miss_total() { return s_seq; }
u32 psx_segment_miss_unique() { return s_unique_count; }

void psx_segment_miss_get(PsxSegmentMiss* out, u32 index)
{
    if (out)
        *out = s_ring[index & (kSegmentMissRingEntries - 1)];
}

const char* psx_segment_miss_kind_name(u32 kind) { return kind == 1 ? "bios" : "game"; }

void psx_segment_miss_reset()
{
    std::memset(s_ring, 0, sizeof s_ring);
    std::memset(s_unique, 0, sizeof s_unique);
    s_seq = 0;
    s_unique_count = 0;
}

u32 psx_segment_miss_summary(u32* addresses, u32* homes, u64* counts, u32* kinds, u32 max)
{
    const UniqueEntry* previous = nullptr;
    u32 n = 0;
    for (; n < max; n++) {
        const UniqueEntry* pick = nullptr;
        for (const UniqueEntry& e : s_unique) {
            // Each pass takes the best entry ranking strictly after the previous pick. Addresses
            // in the table are distinct, so no two entries tie, and none is skipped or returned
            // twice.
            if (e.address == 0 || (previous && !ranks_before(*previous, e)))
                continue;
            if (!pick || ranks_before(e, *pick))
                pick = &e;
        }
        if (!pick)
            break;
        if (addresses)
            addresses[n] = pick->address;
        if (homes)
            homes[n] = pick->home;
        if (counts)
            counts[n] = pick->count;
        if (kinds)
            kinds[n] = pick->kind;
        previous = pick;
    }
    return n;
}
