// Code-coherence tracking: the evidence the dispatchers use to decide whether compiled code may run at
// an address. Pages are 4 KiB; page bitmaps are 64 u32 words (8 MiB of RAM). All ranges are RAM offsets.
#pragma once

#include "psx_code_tracking.h"
#include "psx_memory_map.h"
#include "psx_types.h"

// The interpreter's per-page maps (one bit per word, 128 bytes a page); code tracking clears them.
extern u32 g_dirty_ram_exec_page_bitmap[64];
extern u32 g_dirty_ram_exec_pc_bitmap[2048 * 32];
extern u32 g_dirty_ram_dispatch_pc_bitmap[2048 * 32];
extern u32 g_dirty_ram_dispatch_seg_bitmap[3][2048 * 32];  // KUSEG, KSEG0, KSEG1

extern u32 g_text_image_lo;         // start of the game text image
extern u32 g_overlay_region_floor;  // end of the game text, where overlays begin
extern u64 g_text_native_blocked;
extern u32 g_text_diverged_pages;
extern u32 g_text_ref_lo, g_text_ref_hi;  // the text reference's RAM range, empty until one is registered
// The 64-byte blocks the compiled rows' code ranges cover: only a differing store into one of them can
// change whether a row's text is intact, so a store elsewhere in the reference leaves the epoch alone.
// Every block counts as covered until a cover is made and again after text_guard_cover_all. Clearing
// starts a new cover and moves the epoch: answers found under the old one were not watched for stores
// into the blocks only the new one covers.
void text_guard_cover_all();
void text_guard_cover_clear();
void text_guard_cover_range(u32 a, u32 len);
// A stamp of what can have changed the text of the {start, length} pairs since: it moves with every store
// that moved the text epoch in one of their 64-byte blocks, and with every move of the epoch no store made. While
// it stands (and the code generation does), an answer found for the pairs' text stands, however often
// stores elsewhere moved the epoch.
u32 text_guard_ranges_stamp(const u32* ranges, u32 count);
extern u32 g_overlay_watch_bitmap[64];  // pages the overlay loader watches
// The store watch (g_psx_store_watch_pages) of pages first..last for all but their runs, worked out again
// from what it stands for, wherever one of those may have left a page.
void store_watch_refresh(u32 first, u32 last);
// Marks the page of RAM offset `off` as run: its executed-page bit and its store watch. The bit is set only
// when clear: the same pages run again and again, and a store into a word already set costs more than the
// test.
inline void dirty_ram_mark_page_run(u32 off)
{
    u32& word = g_dirty_ram_exec_page_bitmap[off >> 17];
    const u32 bit = 1u << ((off >> 12) & 31);
    if (!(word & bit)) {
        word |= bit;
        g_psx_store_watch_pages.watched[off >> 12] |= kPsxStoreWatchRun;
    }
}
// The runs of pages first..last forgotten: their executed-page bits and their store watch's.
void dirty_ram_forget_page_runs(u32 first, u32 last);
// The 64-byte blocks that hold bytes of the text reference, less the quiet ones, where the guard has
// nothing left to note: no compiled row's code lies in them, they differ from the reference already and
// no byte there is watched (a counter or a flag the game keeps beside its code). A store into a block
// not set here takes the RAM store fast path for all the guard would do. The guard finds a block quiet at
// its first differing store; every block is guarded again wherever the reference, the marks or the
// witnesses change, and a block again as it is covered or watched.
extern u32 g_text_guard_blocks[PSX_RAM_BUFFER_SIZE >> 11];

// The last page asked about, with its answer and what the answer was worked out from: the dispatchers ask
// about the page a run is in several times per run. Every change of the dirty map bumps the code
// generation; a page that holds the text image's start or the overlay floor answers word by word and is
// never kept. Until the first answer the page is one no address folds to.
struct DirtyPageAnswer {
    u32 page, gen, floor, text_lo, size, mask;
    int answer;
};
extern DirtyPageAnswer g_dirty_page_last;
int dirty_ram_is_dirty_worked_out(u32 a);

// Dirty pages: code there may not run natively. The memo's test stays with the caller; only a new answer
// is worked out out of line.
inline int dirty_ram_is_dirty(u32 a)
{
    const DirtyPageAnswer& m = g_dirty_page_last;
    if (m.page == (a & 0x1FFFF000u) && m.gen == g_dirty_ram_code_gen && m.floor == g_overlay_region_floor &&
        m.text_lo == g_text_image_lo && m.size == g_psx_ram_size && m.mask == g_psx_ram_mask)
        return m.answer;
    return dirty_ram_is_dirty_worked_out(a);
}
void dirty_ram_mark_executable_range(u32 a, u32 len);
void dirty_ram_clear_image_baseline();
const u32* dirty_ram_get_bitmap();
u32 dirty_ram_get_bitmap_word(u32 i);
u32 dirty_ram_get_bitmap_word_count();
void dirty_ram_set_bitmap_words(const u32* words, u32 n);
// Clears the dirty, text and overlay-watch state (the text reference too) and the interpreter's maps; bumps
// the generation.
void dirty_ram_reset_for_boot();

// The game text reference: the image the compiled text was generated from.
void dirty_ram_register_text_image(u32 ram_offset, const u8* image, u32 size);
int dirty_ram_text_image_registered();
int dirty_ram_text_native_ok(u32 p);
// Exact check of {start, length} pairs.
int dirty_ram_text_native_ok_ranges_from(const u32* ranges, u32 count);
int dirty_ram_text_native_ok_ranges(const u32* ranges, u32 count);
// 1 when the pairs' compiled code may not run (the exact check above refuses them, counting nothing). The
// answer may be kept while the code generation, the two region bounds above and the RAM size stay: a store
// that could end the difference moves the generation.
int dirty_ram_text_ranges_refused_kept(const u32* ranges, u32 count);
struct TextExactMismatch {
    u32 range_lo;
    u32 range_len;
    u32 mismatch_addr;
    u8 live;
    u8 ref;
};
void dirty_ram_text_exact_mismatch_stats(u64* count, TextExactMismatch* last);
// Makes patched text count as intact.
void dirty_ram_text_bless(u32 a, const u8* bytes, u32 len);
u64 dirty_ram_text_native_blocked();
u32 dirty_ram_text_diverged_pages();
u32 dirty_ram_text_modified_bitmap_word(u32 i);
u32 dirty_ram_text_diverged_bitmap_word(u32 i);
void dirty_ram_text_guard_resync_after_restore();

// Overlay watch: write generations of pages the overlay loader watches.
void overlay_watch_set_range(u32 a, u32 len);
void overlay_watch_clear_range(u32 a, u32 len);
u32 overlay_watch_pagegen_sum(u32 a, u32 len);
void overlay_watch_invalidate_after_ram_restore();

// Store notes from the bus.
void dirty_ram_mark_kernel_write(u32 offset);
void text_guard_note_write(u32 offset, u32 value, u32 len);
// text_guard_note_write for a store of W bytes (1, 2 or 4), for a caller that knows the width.
template <unsigned W>
void text_guard_note_store(u32 offset, u32 value);
void overlay_watch_note_write(u32 offset, u32 len);

// Kernel blessing: a compiled kernel body may run while its RAM copy still equals the ROM.
struct PsxKernelBlessStats {
    u64 entries, clean, mismatch, native_hits, verifies, invalidations, patch_ranges, patch_skips;
};
int psx_kernel_bless_dispatchable(u32 a);
// Moves whenever a body's verdict may have been forgotten (a store into it, a write over the kernel's
// window, a state load, a boot, the setting read anew): a caller that found a body dispatchable may take it
// again without asking while this stands, counting the hit in g_psx_kernel_bless_hits as the ask would.
extern u32 g_psx_kernel_bless_epoch;
extern u64 g_psx_kernel_bless_hits;
void psx_kernel_bless_note_range(u32 a, u32 len);
void psx_kernel_bless_stats(PsxKernelBlessStats* out);
void psx_kernel_bless_resync_after_restore();
void psx_kernel_bless_reset_for_boot();
struct PsxBiosPatchRange;
int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, u32 n, const u8* ram, const u8* rom, u32 ram_lo, u32 rom_off,
                         u32 start, u32 end, u64* skips);
int psx_kernel_patch_ends_at(const PsxBiosPatchRange* ranges, u32 n, u32 v);
int psx_kernel_patch_range_ends_at(u32 v);
