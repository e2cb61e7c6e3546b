// The candidate index: every function of a loaded overlay module, a host function ready to run, keyed
// by its physical entry (chains ordered by tier) and by the RAM pages its ranges cover. The dispatcher
// looks candidates up here; each is checked against the bytes in RAM before it runs.
#pragma once

#include "overlays/overlay_manifest.h"
#include "psx_types.h"

struct CPUState;

enum : i32 {
    OVERLAY_CAND_CAP = 32768,
    OVERLAY_RANGE_LINK_CAP = 262144,
    OVERLAY_OWNER_NONE = 4096,  // an owner index of no module (no cycle flush)
};
enum : i32 { OVERLAY_CAND_VALID = 0, OVERLAY_CAND_STALE = 1, OVERLAY_CAND_BLACKLISTED = 2 };

struct OverlayCandidate {
    u32 address;  // physical entry (low 29 bits)
    u32 segment;  // top three bits of the manifest's entry
    void (*function)(CPUState*);
    u32 starts[OVERLAY_MANIFEST_MAX_RANGES];  // physical
    u32 lengths[OVERLAY_MANIFEST_MAX_RANGES];
    i32 count;
    u32 crc;
    u32 sum;    // page-write generation sum at the last validation
    i32 state;  // OVERLAY_CAND_*; blacklisted is final
    i32 owner;
    u8 tier;   // 2 gcc, 1 tcc, 0 other
    i32 next;  // the next candidate at the same address, -1 at the end
    u32 shadow_passes;
    i32 never_native;
    u32 resident_crc, resident_sum;  // the CRC RAM held over the ranges at that page-generation sum
    bool resident_known;
};
extern OverlayCandidate g_overlay_cand[OVERLAY_CAND_CAP];
extern i32 g_overlay_cand_n;

// Empties the table and every index over it.
void overlay_candidates_reset();
// Registers one function of a loaded module: 1 when registered; 0 when the table is full (counted) or
// the record fails the structural check.
int cand_register(u32 physical_address, void (*function)(CPUState*), const OverlayManifestFunction* record, i32 owner,
                  u8 tier);
// The first candidate at the physical entry, in chain order (highest tier first), or -1.
i32 overlay_cand_first_at(u32 physical_address);
// Whether the candidate's ranges hold the bytes it was compiled from, as the exact path asks: the saved
// page-generation sum answers while it stands; else the CRC and the delay-slot check, counted.
bool overlay_cand_validate(OverlayCandidate& c);
// Counts one candidate fewer in the valid state, never below zero.
void overlay_lower_valid_count();
// The best valid candidate whose ranges contain the address and whose entry is its lowest range start,
// or -1. Used where a module resumes inside a function.
i32 overlay_find_by_range(u32 segment, u32 physical_address);
// 1 when the candidate may run at the address now (revalidating it as needed).
int range_candidate_matches(i32 candidate, u32 segment, u32 physical_address);
// The entry bit of a registered candidate or a lazily indexed function; the console's quick filter.
int overlay_loader_is_candidate(u32 guest_address);
// Page links of candidate ranges in use (at most OVERLAY_RANGE_LINK_CAP).
i32 overlay_range_links_in_use();
// 1 once the page links ran out; range look-ups then scan every candidate.
int overlay_loader_range_index_overflow();
// The CRC-32 RAM holds now over the ranges of the highest-tier candidate whose ranges contain the
// physical address, worked out again only when one of its pages was written; 0 (and *found 0) when none
// does. The interpreter asks at every block it enters.
u32 overlay_cand_resident_crc(u32 physical_address, int* found);
// After RAM was restored no saved sum may stand: every candidate is checked by CRC at its next use.
void overlay_loader_resync_validation_after_restore();
// Watches the pages of every candidate again (after the console's boot reset cleared the watches).
void overlay_candidates_watch_all();

// The exact-entry bitmap that candidates and lazily indexed functions share.
void overlay_exact_bitmap_clear();
void overlay_exact_bitmap_set(u32 physical_address);
// Sets the bit of every registered candidate again (after the lazy index cleared the map).
void overlay_exact_bitmap_mark_candidates();

// The sum of the page-write generations over the ranges that lie in RAM, and the CRC-32 of the ranges'
// bytes as one stream (0, with *in_ram false, when one lies outside RAM). Starts are physical or KSEG0.
u32 overlay_ranges_sum(const u32* starts, const u32* lengths, i32 count);
u32 overlay_ranges_crc(const u32* starts, const u32* lengths, i32 count, bool* in_ram);
