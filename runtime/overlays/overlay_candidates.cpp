/*
 * Keeps the table of native functions registered for guest code and decides, at each use, whether
 * the guest memory they were built from still holds the same bytes. cand_register adds a row and
 * enters it in three lookups: a hash of entry addresses, a bitmap of entry words and an index of
 * the pages its ranges touch. A lookup by range validates what it finds, comparing a cheap sum of
 * page generations first and computing the CRC only when that sum moved. Rows are only added until
 * overlay_candidates_reset, so the lookups can store plain row numbers.
 */
#include "overlays/overlay_candidates.h"

#include <cstring>

#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/memory.h"
#include "overlays/overlay_page_index.h"
#include "overlays/overlay_state.h"
#include "psx_memory_map.h"

OverlayCandidate g_overlay_cand[OVERLAY_CAND_CAP];
i32 g_overlay_cand_n = 0;

namespace {

// Both table sizes are powers of two, because slots are picked with a mask of size minus one.
constexpr u32 kIndexSlots = 65536;
constexpr u32 kRangeCacheSlots = 16384;

// The head of the chain of candidates that share an entry address; the rest follow through
// OverlayCandidate::next.
struct IndexSlot {
    u32 address;  // 0: empty
    i32 first;
};
// One remembered answer of overlay_find_by_range. It counts only while its generation is the
// current one; that number is never 0, so a zeroed entry cannot match.
struct RangeCacheEntry {
    u32 key, generation;
    i32 result;
};

IndexSlot s_idx[kIndexSlots];
// One bit for each 4-byte word of RAM, so one element covers 128 bytes.
u32 s_exact_entry_bitmap[PSX_RAM_BUFFER_SIZE / 4 / 32];
OverlayPageIndex<OVERLAY_RANGE_LINK_CAP> s_range_pages;
int s_range_index_overflow = 0;
RangeCacheEntry s_range_pc_cache[kRangeCacheSlots];
u32 s_range_candidate_generation = 1;

// The multiplier is odd, so addresses that differ in their low 16 bits get different home slots.
// Those that share them collide: 0x10000 and 0x20000 both start at slot 0.
u32 home_slot(u32 address) { return (address * 31153u) & (kIndexSlots - 1); }

// The slot that holds the address, or the first empty one of its probe sequence when `empty_ok`; -1.
i32 find_slot(u32 address, bool empty_ok)
{
    u32 at = home_slot(address);
    for (u32 n = 0; n < kIndexSlots; n++, at = (at + 1) & (kIndexSlots - 1)) {
        if (s_idx[at].address == address)
            return static_cast<i32>(at);
        // Addresses are not removed one by one, so the first empty slot proves that the address is
        // absent.
        if (s_idx[at].address == 0)
            return empty_ok ? static_cast<i32>(at) : -1;
    }
    return -1;
}

// Compares the length with the room left instead of adding it to the start, which could overflow.
// With 0x200000 bytes of RAM and a mask of 0x1FFFFF, a range at 0x1FFFF0 may have at most 16
// bytes. An empty range is refused.
bool cand_range_in_ram(u32 start, u32 length)
{
    const u32 phys = start & PSX_PHYS_MASK;
    return phys <= PSX_RAM_BUFFER_SIZE - 1 && length != 0 && length <= g_psx_ram_size - (phys & g_psx_ram_mask);
}

// Keeps each chain in falling tier order, the newest first among equals, so the head is the
// preferred candidate. Adding a tier 1 row to tiers 2, 2, 1 puts it after the second 2; a tier 2
// row becomes the head.
void chain_insert(i32 row, u32 address, u8 tier)
{
    const i32 slot = find_slot(address, true);
    if (slot < 0)
        return;  // the index is full: the candidate is found by range only
    IndexSlot& s = s_idx[slot];
    if (s.address == address && s.first >= 0 && tier < g_overlay_cand[s.first].tier) {
        i32 at = s.first;
        while (g_overlay_cand[at].next >= 0 && g_overlay_cand[g_overlay_cand[at].next].tier > tier)
            at = g_overlay_cand[at].next;
        g_overlay_cand[row].next = g_overlay_cand[at].next;
        g_overlay_cand[at].next = row;
        return;
    }
    g_overlay_cand[row].next = s.address == address ? s.first : -1;
    s.address = address;
    s.first = row;
}

// Visits the candidates whose ranges touch the address's page: those linked to it, or every one once
// the page links ran out.
template <typename Visit>
void for_each_on_page(u32 physical_address, Visit visit)
{
    if (s_range_index_overflow) {
        for (i32 i = 0; i < g_overlay_cand_n; i++)
            visit(i);
        return;
    }
    for (i32 link = s_range_pages.head[physical_address >> 12]; link >= 0; link = s_range_pages.links[link].next)
        visit(s_range_pages.links[link].item);
}

// The CRC and delay-slot check behind a changed sum, with its counts; true when the bytes match.
bool recheck(OverlayCandidate& c, u32 sum)
{
    OverlayLoaderCounters& k = g_overlay_loader.counters;
    k.rehashes++;
    bool in_ram = false;
    const u32 crc = overlay_ranges_crc(c.starts, c.lengths, c.count, &in_ram);
    g_overlay_loader.last_crc = crc;
    // Stored whatever the CRC says, so a mismatch is not hashed again until the sum changes once
    // more.
    c.sum = sum;
    if (in_ram && crc == c.crc && ranges_delay_slots_hashed(c.starts, c.lengths, c.count)) {
        // The valid count moves only when the state really changes; a candidate that stays valid
        // must not be counted twice.
        if (c.state != OVERLAY_CAND_VALID) {
            k.revalidations++;
            k.valid_count++;
        }
        c.state = OVERLAY_CAND_VALID;
        return true;
    }
    k.rehash_misses++;
    if (c.state == OVERLAY_CAND_VALID) {
        k.invalidations++;
        overlay_lower_valid_count();
    }
    c.state = OVERLAY_CAND_STALE;
    k.stale_blocked++;
    return false;
}

}  // namespace

// Ranges outside RAM add nothing. An equal sum is taken to mean untouched bytes; a different one
// only calls for the CRC.
u32 overlay_ranges_sum(const u32* starts, const u32* lengths, i32 count)
{
    u32 sum = 0;
    for (i32 r = 0; r < count; r++)
        if (cand_range_in_ram(starts[r], lengths[r]))
            sum += overlay_watch_pagegen_sum(starts[r] & PSX_PHYS_MASK & g_psx_ram_mask, lengths[r]);
    return sum;
}

// One CRC-32 over all ranges in their listed order, as if they were a single run of bytes. When
// RAM is absent or a range lies outside it, the result is 0 and in_ram is false; callers must test
// in_ram, since 0 can also be a real CRC.
u32 overlay_ranges_crc(const u32* starts, const u32* lengths, i32 count, bool* in_ram)
{
    const u8* base = memory_get_ram_ptr();
    *in_ram = base != nullptr;
    u32 crc = 0xFFFFFFFFu;
    for (i32 r = 0; r < count && *in_ram; r++) {
        if (!cand_range_in_ram(starts[r], lengths[r])) {
            *in_ram = false;
            break;
        }
        crc = crc32_update(crc, base + (starts[r] & PSX_PHYS_MASK & g_psx_ram_mask), lengths[r]);
    }
    return *in_ram ? ~crc : 0;
}

void overlay_candidates_reset()
{
    g_overlay_cand_n = 0;
    std::memset(s_idx, 0, sizeof s_idx);
    std::memset(s_exact_entry_bitmap, 0, sizeof s_exact_entry_bitmap);
    s_range_pages.clear();
    s_range_index_overflow = 0;
    // The cache is wiped together with the generation's return to 1; otherwise old entries of
    // generation 1 would match again and name rows that are gone.
    std::memset(s_range_pc_cache, 0, sizeof s_range_pc_cache);
    s_range_candidate_generation = 1;
}

// Returns 1 when the row was added and 0 when the table is full or the record is malformed. A
// function whose bytes do not match now is still added, as stale, and can become valid later.
int cand_register(u32 physical_address, void (*function)(CPUState*), const OverlayManifestFunction* record, i32 owner,
                  u8 tier)
{
    if (g_overlay_cand_n >= OVERLAY_CAND_CAP) {
        g_overlay_loader.counters.candidate_overflow++;
        return 0;
    }
    if (!man_structurally_valid(record))
        return 0;
    const i32 row = g_overlay_cand_n;
    OverlayCandidate& c = g_overlay_cand[row];
    c = {};
    c.address = physical_address & PSX_PHYS_MASK;
    // The top three address bits are kept apart from the physical address: an entry at 0x80012340
    // has segment 0x80000000.
    c.segment = record->entry & 0xE0000000u;
    c.function = function;
    c.owner = owner;
    c.tier = tier;
    c.count = record->count;
    c.crc = record->crc;
    c.next = -1;
    for (i32 r = 0; r < c.count; r++) {
        c.starts[r] = record->starts[r] & PSX_PHYS_MASK;
        c.lengths[r] = record->lengths[r];
        if (cand_range_in_ram(c.starts[r], c.lengths[r]))
            overlay_watch_set_range(c.starts[r] & g_psx_ram_mask, c.lengths[r]);
    }
    c.sum = overlay_ranges_sum(c.starts, c.lengths, c.count);
    bool in_ram = false;
    const u32 crc = overlay_ranges_crc(c.starts, c.lengths, c.count, &in_ram);
    c.state = in_ram && crc == c.crc && ranges_delay_slots_hashed(c.starts, c.lengths, c.count) ? OVERLAY_CAND_VALID
                                                                                                : OVERLAY_CAND_STALE;
    g_overlay_cand_n++;
    chain_insert(row, c.address, tier);
    overlay_exact_bitmap_set(c.address);
    // Once a link fails the page index is incomplete, so range lookups walk the whole table until
    // the reset.
    if (!s_range_index_overflow && !s_range_pages.link(row, c.starts, c.lengths, c.count))
        s_range_index_overflow = 1;
    // The new row may be a better answer than a remembered one, so all cached range results expire
    // here. Zero is skipped on wrap-around because wiped entries carry it.
    if (++s_range_candidate_generation == 0)
        s_range_candidate_generation = 1;
    if (c.state == OVERLAY_CAND_VALID)
        g_overlay_loader.counters.valid_count++;
    return 1;
}

i32 overlay_range_links_in_use() { return s_range_pages.count; }

i32 overlay_cand_first_at(u32 physical_address)
{
    // Address 0 marks an empty slot, so looking it up would take an empty slot for a hit and
    // return row 0.
    if (physical_address == 0)
        return -1;
    const i32 slot = find_slot(physical_address, false);
    return slot < 0 ? -1 : s_idx[slot].first;
}

void overlay_lower_valid_count()
{
    if (g_overlay_loader.counters.valid_count > 0)
        g_overlay_loader.counters.valid_count--;
}

// A blacklisted candidate is refused for good, and an unchanged sum repeats the last verdict
// without hashing. Only a changed sum leads to recheck, which can turn the state either way.
bool overlay_cand_validate(OverlayCandidate& c)
{
    const u32 sum = overlay_ranges_sum(c.starts, c.lengths, c.count);
    if (c.state == OVERLAY_CAND_BLACKLISTED)
        return false;
    if (sum == c.sum && c.state == OVERLAY_CAND_VALID) {
        g_overlay_loader.counters.gen_fast_paths++;
        return true;
    }
    if (sum == c.sum && c.state == OVERLAY_CAND_STALE)
        return false;
    return recheck(c, sum);
}

int range_candidate_matches(i32 candidate, u32 segment, u32 physical_address)
{
    if (candidate < 0 || candidate >= g_overlay_cand_n)
        return 0;
    OverlayCandidate& c = g_overlay_cand[candidate];
    if (c.state == OVERLAY_CAND_BLACKLISTED || c.segment != segment || c.count < 1)
        return 0;
    bool inside = false;
    u32 lowest = c.starts[0];
    for (i32 r = 0; r < c.count; r++) {
        // Subtracting after the comparison avoids an overflowing end address: for start 0x10000
        // and length 0x20, 0x1001C is inside and 0x10020 is not.
        if (physical_address >= c.starts[r] && physical_address - c.starts[r] < c.lengths[r])
            inside = true;
        if (c.starts[r] < lowest)
            lowest = c.starts[r];
    }
    // Resume points lie in the function's own body; a range below its entry belongs to code it calls
    // into, and a resume token there is none of its own.
    if (!inside || lowest != c.address)
        return 0;
    // Comes last because it may hash memory and change the state and counters; the cheap tests
    // spare unrelated candidates that.
    return overlay_cand_validate(c) ? 1 : 0;
}

i32 overlay_find_by_range(u32 segment, u32 physical_address)
{
    if (!g_overlay_loader.active || physical_address > PSX_RAM_BUFFER_SIZE - 1)
        return -1;
    const u32 key = segment | physical_address;
    RangeCacheEntry& cached = s_range_pc_cache[(key * 14769u) & (kRangeCacheSlots - 1)];
    // A remembered row is validated again, as its bytes may have changed since. A remembered -1 is
    // not reused, because a stale candidate can become valid without a new registration.
    if (cached.key == key && cached.generation == s_range_candidate_generation && cached.result >= 0 &&
        range_candidate_matches(cached.result, segment, physical_address))
        return cached.result;
    i32 best = -1;
    auto consider = [&](i32 i) {
        if (!range_candidate_matches(i, segment, physical_address))
            return;
        // The higher tier wins; within a tier the later row does.
        if (best < 0 || g_overlay_cand[i].tier > g_overlay_cand[best].tier ||
            (g_overlay_cand[i].tier == g_overlay_cand[best].tier && i > best))
            best = i;
    };
    for_each_on_page(physical_address, consider);
    cached = {key, s_range_candidate_generation, best};
    return best;
}

int overlay_loader_is_candidate(u32 guest_address)
{
    const u32 phys = guest_address & PSX_PHYS_MASK;
    if (!g_overlay_loader.active || phys > PSX_RAM_BUFFER_SIZE - 1 || (guest_address & 3))
        return 0;
    // For 0x10084 this reads bit 1 of element 0x201. A set bit says nothing about the candidate's
    // state or segment.
    return (s_exact_entry_bitmap[phys >> 7] >> ((phys >> 2) & 31)) & 1;
}

int overlay_loader_range_index_overflow() { return s_range_index_overflow; }

void overlay_loader_resync_validation_after_restore()
{
    for (i32 i = 0; i < g_overlay_cand_n; i++) {
        // Shifts the stored sum by half its range, so the next validation sees a change and hashes
        // the bytes even if the page generations add up as before. The state is left alone until
        // then.
        g_overlay_cand[i].sum += 0x80000000u;
        g_overlay_cand[i].resident_known = false;
    }
}

void overlay_candidates_watch_all()
{
    for (i32 i = 0; i < g_overlay_cand_n; i++) {
        const OverlayCandidate& c = g_overlay_cand[i];
        for (i32 r = 0; r < c.count; r++)
            if (cand_range_in_ram(c.starts[r], c.lengths[r]))
                overlay_watch_set_range(c.starts[r] & g_psx_ram_mask, c.lengths[r]);
    }
    // Sums stored earlier cannot vouch for writes made before the ranges were watched again, so
    // each candidate must be hashed anew.
    overlay_loader_resync_validation_after_restore();
}

u32 overlay_cand_resident_crc(u32 physical_address, int* found)
{
    *found = 0;
    if (!g_overlay_cand_n || physical_address > PSX_RAM_BUFFER_SIZE - 1)
        return 0;
    i32 best = -1;
    auto consider = [&](i32 i) {
        const OverlayCandidate& c = g_overlay_cand[i];
        bool inside = false;
        for (i32 r = 0; r < c.count && !inside; r++)
            inside = physical_address >= c.starts[r] && physical_address - c.starts[r] < c.lengths[r];
        // Takes candidates of any state and segment, since the question is which bytes lie there
        // and not whether they match. On equal tiers the first one visited stays.
        if (inside && (best < 0 || c.tier > g_overlay_cand[best].tier))
            best = i;
    };
    for_each_on_page(physical_address, consider);
    if (best < 0)
        return 0;
    OverlayCandidate& c = g_overlay_cand[best];
    const u32 sum = overlay_ranges_sum(c.starts, c.lengths, c.count);
    // The CRC is kept with the sum it was computed under and reused while that sum holds. It has
    // its own fields, so validation's sum and state are not disturbed.
    if (!c.resident_known || c.resident_sum != sum) {
        bool in_ram = false;
        c.resident_crc = overlay_ranges_crc(c.starts, c.lengths, c.count, &in_ram);
        c.resident_sum = sum;
        c.resident_known = true;
    }
    *found = 1;
    return c.resident_crc;
}

void overlay_exact_bitmap_clear() { std::memset(s_exact_entry_bitmap, 0, sizeof s_exact_entry_bitmap); }

void overlay_exact_bitmap_set(u32 physical_address)
{
    if (physical_address < PSX_RAM_BUFFER_SIZE && !(physical_address & 3))
        s_exact_entry_bitmap[physical_address >> 7] |= 1u << ((physical_address >> 2) & 31);
}

// Puts back the bits of registered candidates after a clear; without it
// overlay_loader_is_candidate would answer 0 for them.
void overlay_exact_bitmap_mark_candidates()
{
    for (i32 i = 0; i < g_overlay_cand_n; i++)
        overlay_exact_bitmap_set(g_overlay_cand[i].address);
}
