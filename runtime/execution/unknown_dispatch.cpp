/*
 * Each record goes to two places: a ring indexed by the low 16 bits of a running sequence number,
 * and a hash table of hits per normalised address. The ring overwrites its oldest entry once full,
 * while the table keeps counts for overwritten records until the recount rebuilds it from the
 * ring.
 */
#include "execution/unknown_dispatch.h"

#include "core/frame_count.h"

namespace {

constexpr u32 kUniqueSlots = 1024;

struct UniqueSlot {
    u32 physical;
    u64 hits;
};

PsxUnknownDispatchRecord s_unknown_ring[65536];
u64 s_unknown_seq = 0;
UniqueSlot s_unknown_unique[kUniqueSlots];
u32 s_unknown_unique_count = 0;

// Counts the address in an open-addressed table probed from its hash; a full table leaves it uncounted.
// A free slot reads as address 0 with no hits, so address 0 takes the first free slot it probes.
void count_unique(u32 physical)
{
    for (u32 i = 0; i < kUniqueSlots; ++i) {
        // Dropping the two low bits spreads word-aligned addresses over neighbouring slots:
        // 0x00010004 >> 2 is 0x4001, which the mask turns into slot 1. The mask acts as a modulo
        // only while kUniqueSlots is a power of two.
        UniqueSlot& s = s_unknown_unique[((physical >> 2) + i) & (kUniqueSlots - 1)];
        if (s.hits && s.physical == physical) {
            ++s.hits;
            return;
        }
        if (!s.hits) {
            s.physical = physical;
            s.hits = 1;
            ++s_unknown_unique_count;
            return;
        }
    }
}

}  // namespace

void psx_unknown_dispatch_record(u32 address, u32 normalised, u32 ra, u32 a0, u32 a1)
{
    PsxUnknownDispatchRecord& r = s_unknown_ring[s_unknown_seq & 0xFFFF];
    r = {s_unknown_seq, address, normalised, ra, a0, a1, static_cast<u32>(s_frame_count)};
    s_unknown_seq++;
    count_unique(normalised);
}

void crash_trace_unknown_get(PsxUnknownDispatchRecord* out, u64 seq)
{
    if (out)
        *out = s_unknown_ring[seq & 0xFFFF];
}

u32 crash_trace_unknown_unique_count() { return s_unknown_unique_count; }

bool crash_trace_unknown_unique_get(u32 slot, u32* physical, u64* hits)
{
    if (slot >= kUniqueSlots)
        return false;
    if (physical)
        *physical = s_unknown_unique[slot].physical;
    if (hits)
        *hits = s_unknown_unique[slot].hits;
    return true;
}

u64 crash_trace_unknown_seq_get() { return s_unknown_seq; }

int psx_unknown_dispatch_get(u64 seq, PsxUnknownDispatchRecord* out)
{
    // After 70,000 records the oldest one held is 4,464. Testing seq >= s_unknown_seq first keeps
    // the unsigned subtraction from wrapping.
    if (!out || seq >= s_unknown_seq || s_unknown_seq - seq > 65536)
        return 0;
    *out = s_unknown_ring[seq & 0xFFFF];
    return 1;
}

void psx_unknown_dispatch_recount()
{
    for (UniqueSlot& s : s_unknown_unique)
        s = UniqueSlot{0, 0};
    s_unknown_unique_count = 0;
    const u64 held = s_unknown_seq < 65536 ? s_unknown_seq : 65536;
    for (u64 seq = s_unknown_seq - held; seq < s_unknown_seq; ++seq)
        count_unique(s_unknown_ring[seq & 0xFFFF].normalised);
}
