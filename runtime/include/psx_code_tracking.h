// The counters of code tracking that a kept answer is stamped with: the dirty-code generation and the
// text epoch. While neither moves, an answer found about compiled code still stands.
#pragma once

#include "psx_memory_map.h"
#include "psx_types.h"

extern u32 g_dirty_ram_code_gen;  // bumped whenever dirty state changes

// Bumped whenever a compiled row's range may stop matching the text reference: a store into one of its
// blocks that differs from the reference, a new or changed reference, a resync, a new cover. With
// g_dirty_ram_code_gen unchanged, a row's range found intact is still intact.
extern u32 g_text_check_epoch;

// The pages whose every store the bus must see (psx_ram_store.h), one byte a page of the RAM buffer: the
// executed pages (kPsxStoreWatchRun), and the overlay-watched pages, the kernel's low 64 KiB, the page of
// the word the debugger rings and every page that holds part of the text reference (kPsxStoreWatchOther).
// Kept with each of those, so that the RAM store fast path tests one byte where it would test each of
// them; the run has a bit of its own, so that the page's run is marked and forgotten without the others'
// tests.
enum : u8 { kPsxStoreWatchOther = 1, kPsxStoreWatchRun = 2 };
struct PsxStoreWatchPages {
    u8 watched[PSX_RAM_BUFFER_SIZE >> 12];
};
extern PsxStoreWatchPages g_psx_store_watch_pages;
