// The lazy index: every function of every cached module, known from its manifest at the scan, so that a
// module loads the first time guest code reaches one of its functions while RAM holds its bytes. Also
// the look-up that asks whether a cached module fits the bytes in RAM now.
#pragma once

#include "overlays/overlay_manifest.h"
#include "psx_types.h"

enum : i32 { OVERLAY_LAZY_CAP = 65536, OVERLAY_LAZY_LINK_CAP = 524288, OVERLAY_CHECKED_CAP = 256 };

struct LazyManifestEntry {
    i32 cache_index;
    OverlayManifestFunction function;
    u32 sum;   // page-generation sum at the last match
    u8 state;  // 255 not yet matched, 0 matches, 1 does not
    i32 next_by_entry;
    i32 next_in_bundle;
};

// Rebuilds the lazy index over every row of the cache index (the scan's last step).
void overlay_lazy_index_build();
// Watches the pages of every indexed function again (after the console's boot reset cleared the watches).
void overlay_lazy_watch_all();
void overlay_lazy_reset();
// Whether overlay_lazy_index_build has run since the last reset (before it, every chain is empty).
bool overlay_lazy_built();
i32 overlay_lazy_count();
int overlay_lazy_overflow();
// 1 when the entry's ranges in RAM match its CRC and delay-slot check.
int lazy_man_matches(i32 lazy_entry);
// The first row of the entry chain the guest address hashes to (-1 when empty), the row after a row on
// its chain (-1 at the end), and a row (an index below overlay_lazy_count).
i32 overlay_lazy_chain_head(u32 guest_address);
i32 overlay_lazy_chain_next(i32 index);
const LazyManifestEntry& overlay_lazy_row(i32 index);
// The region a lazy load would recover for the address: the start of the run of dirty pages it lies in.
u32 overlay_lazy_recover_region(u32 physical_address);
// The first lazy entry whose entry is exactly the guest address, or -1.
i32 overlay_lazy_find_exact(u32 guest_address);
// Picks the best cached module for the address and loads it: 1 when one was loaded.
int try_load_region(u32 segment, u32 physical_address);
// 1 when a fully indexed cached module named by this pair matches RAM in every function now.
int overlay_loader_has_cached_crc(u32 region, u32 crc);
// Forgets the recovered regions.
void overlay_lazy_clear_checked();
i32 overlay_lazy_checked_count();
u32 overlay_lazy_checked_region(i32 index);  // 0 outside the count
// 1 when a lazy load has found and loaded a module since the reset.
int overlay_lazy_found_file();
