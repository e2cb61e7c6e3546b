#include "core/code_tracking.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bios_image.h"
#include "core/env.h"
#include "core/execution_hooks.h"
#include "core/service_overlays.h"
#include "platform/process.h"
#include "platform/zero_pages.h"
#include "psx_memory_map.h"

u32 g_dirty_ram_code_gen = 0;
u32 g_text_image_lo = 0x10000;
u32 g_overlay_region_floor = 0x98000;
u64 g_text_native_blocked = 0;
u32 g_text_diverged_pages = 0;
u32 g_text_ref_lo = 0, g_text_ref_hi = 0;
u32 g_text_check_epoch = 0;
u32 g_psx_kernel_bless_epoch = 0;
u64 g_psx_kernel_bless_hits = 0;
u32 g_overlay_watch_bitmap[64];
// Before any run, overlay watch or text reference, the kernel's 16 pages and page 0x79.
constexpr PsxStoreWatchPages store_watch_at_start()
{
    PsxStoreWatchPages w{};
    for (u32 page = 0; page < 0x10; page++)
        w.watched[page] = kPsxStoreWatchOther;
    w.watched[0x79] = kPsxStoreWatchOther;
    return w;
}
PsxStoreWatchPages g_psx_store_watch_pages = store_watch_at_start();
u32 g_dirty_ram_exec_page_bitmap[64];
u32 g_text_guard_blocks[PSX_RAM_BUFFER_SIZE >> 11];
u32 g_dirty_ram_exec_pc_bitmap[2048 * 32];
u32 g_dirty_ram_dispatch_pc_bitmap[2048 * 32];
u32 g_dirty_ram_dispatch_seg_bitmap[3][2048 * 32];

namespace {

constexpr u32 kPageShift = 12;
constexpr u32 kBitmapWords = 64;
constexpr u32 kMaxPages = 2048;
constexpr u32 kMaxBodies = 4096;

u32 dirty_ram_bitmap[kBitmapWords];
u32 text_modified_bitmap[kBitmapWords];
// The same at 64-byte blocks: a page the game keeps data in is modified, but the code beside that data
// is not, and a range with no modified block needs no compare.
constexpr u32 kBlockShift = 6;
u32 text_modified_blocks[(PSX_RAM_BUFFER_SIZE >> kBlockShift) / 32];
u32 text_covered_blocks[(PSX_RAM_BUFFER_SIZE >> kBlockShift) / 32];
bool s_text_cover_all = true;
u32 text_diverged_bitmap[kBitmapWords];
// Per 64-byte block, one bit a byte: the first differing byte of each text found to differ from the
// reference whose refusal callers keep. Only a store that writes the reference's value there can make that
// text equal again without the code generation moving, so such a store moves it.
u64 text_witness_bytes[PSX_RAM_BUFFER_SIZE >> kBlockShift];
bool s_text_witnesses = false;  // some byte is watched: most stores then test nothing more
u32 overlay_page_gen[kMaxPages];
// Per 64-byte block, the differing stores into it that moved the text epoch; and the other moves of the
// epoch (a new reference or cover, a bless, a restore, a reset). Together they say whether the text of a
// range can have changed since an answer was found, without comparing its bytes again. Zero pages until
// written: only the text's blocks are.
u32 text_block_gen[PSX_RAM_BUFFER_SIZE >> kBlockShift];
u32 s_text_epoch_others = 0;

const u8* text_ref_image = nullptr;

u64 g_text_exact_mismatches = 0;
TextExactMismatch s_text_exact_last = {};

int s_force_interp = -1;
int s_shellwin_interp = -1;

int kbless_enabled = -1;
u32 s_kb_lo = 0, s_kb_span = 0, s_kb_rom_off = 0;
const PsxBiosPatchRange* s_kb_pr = nullptr;
u32 s_kb_pr_n = 0;
u8 kbless_state[kMaxBodies];
u64 kbless_verifies = 0, kbless_mismatches = 0, kbless_invalidations = 0, kbless_patch_skips = 0;

// A move of the code generation, which the direct-call sites' epoch moves with (psx_dispatch.h).
inline void code_gen_move()
{
    g_dirty_ram_code_gen++;
    psx_direct_epoch_bump();
}

// A move of the text epoch that no store made.
inline void text_epoch_move()
{
    g_text_check_epoch++;
    psx_direct_epoch_bump();
    s_text_epoch_others++;
}

inline bool bit_test(const u32* bm, u32 page) { return (bm[page >> 5] >> (page & 31)) & 1; }
inline void bit_set(u32* bm, u32 page) { bm[page >> 5] |= 1u << (page & 31); }
inline void bit_clear(u32* bm, u32 page) { bm[page >> 5] &= ~(1u << (page & 31)); }

// The reference's block that holds `b`'s bytes in part or whole.
inline bool block_in_reference(u32 b)
{
    return (b << kBlockShift) < g_text_ref_hi && ((b + 1) << kBlockShift) > g_text_ref_lo;
}

// Every block of the reference guarded again, none quiet: each is found again at its next differing store.
void guard_blocks_reset()
{
    std::memset(g_text_guard_blocks, 0, sizeof g_text_guard_blocks);
    if (g_text_ref_hi > g_text_ref_lo)
        for (u32 b = g_text_ref_lo >> kBlockShift; b <= (g_text_ref_hi - 1) >> kBlockShift; b++)
            bit_set(g_text_guard_blocks, b);
}

// Clears a page's 32 words of a word map. A store into a page that has run clears five of them, and code
// that keeps its data beside it does so about once every 130 instructions (the CRC, sort and matrix
// workload): eight sixteen-byte stores written out cost a fraction of five calls of the library's memset,
// which the compiler would make of a loop.
inline void clear_page_words(u32* words)
{
    typedef u32 Quad __attribute__((vector_size(16), aligned(4), may_alias));
    Quad* const q = reinterpret_cast<Quad*>(words);
    const Quad zero{};
    q[0] = q[1] = q[2] = q[3] = q[4] = q[5] = q[6] = q[7] = zero;
}

}  // namespace

void store_watch_refresh(u32 first, u32 last)
{
    for (u32 page = first; page <= last && page < kMaxPages; page++) {
        const u32 lo = page << kPageShift, hi = lo + (1u << kPageShift);
        const bool text = g_text_ref_hi > g_text_ref_lo && lo < g_text_ref_hi && hi > g_text_ref_lo;
        u8& watched = g_psx_store_watch_pages.watched[page];
        const bool other = page < 0x10 || page == 0x79 || text || bit_test(g_overlay_watch_bitmap, page);
        watched = static_cast<u8>((watched & kPsxStoreWatchRun) | (other ? kPsxStoreWatchOther : 0));
    }
}

void dirty_ram_forget_page_runs(u32 first, u32 last)
{
    for (u32 page = first; page <= last && page < kMaxPages; page++) {
        bit_clear(g_dirty_ram_exec_page_bitmap, page);
        g_psx_store_watch_pages.watched[page] &= static_cast<u8>(~kPsxStoreWatchRun);
    }
}

namespace {

bool force_interp()
{
    if (s_force_interp < 0)
        s_force_interp = psx_env_on("PSX_FORCE_INTERP") ? 1 : 0;
    return s_force_interp != 0;
}

bool shellwin_interp()
{
    if (s_shellwin_interp < 0)
        s_shellwin_interp = psx_env_on("PSX_SHELLWIN_INTERP") ? 1 : 0;
    return s_shellwin_interp != 0;
}

// The page span [first, last] of a range, clipped to the last RAM page. False for an empty range or
// one that starts past RAM.
bool page_span(u32 a, u32 len, u32* first, u32* last)
{
    if (len == 0 || a >= g_psx_ram_size)
        return false;
    u32 e = a + len - 1;
    if (e < a || e >= g_psx_ram_size)
        e = g_psx_ram_size - 1;
    *first = a >> kPageShift;
    *last = e >> kPageShift;
    return true;
}

void clear_all_verdicts_counting()
{
    g_psx_kernel_bless_epoch++;
    for (u32 i = 0; i < kMaxBodies; i++)
        if (kbless_state[i]) {
            kbless_state[i] = 0;
            kbless_invalidations++;
        }
}

bool ranges_overlap(u32 a, u32 len, u32 lo, u32 span) { return len && span && a < lo + span && lo < a + len; }

void kbless_configure()
{
    kbless_enabled = (psx_env_on_or("PSX_KERNEL_BLESS", true) && psx_bios_kernel_body_count <= kMaxBodies) ? 1 : 0;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    s_kb_pr = psx_bios_kernel_patch_ranges;
    s_kb_pr_n = psx_bios_kernel_patch_range_count;
    if (psx_env_begins_with("PSX_KERNEL_PATCH_RANGES", '0')) {
        s_kb_pr = nullptr;
        s_kb_pr_n = 0;
    }
    if (psx_bios_image.kbless_ram_hi <= psx_bios_image.kbless_ram_lo)
        kbless_enabled = 0;
    if (static_cast<u64>(s_kb_rom_off) + s_kb_span > PSX_BIOS_ROM_SIZE) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_kb_rom_off,
                     s_kb_span, static_cast<unsigned>(PSX_BIOS_ROM_SIZE));
        platform_exit(1);
    }
}

bool kbless_on()
{
    if (kbless_enabled < 0)
        kbless_configure();
    return kbless_enabled == 1;
}

// Whether [lo, lo + len) equals the reference, with the first differing byte found otherwise. The whole
// range is compared by the library first, which takes wide words: a function's text is a few hundred
// bytes, compared at every dispatch into it while its pages are dirty.
bool text_range_matches(u32 lo, u32 len, u32* mismatch)
{
    const u8* const ref = text_ref_image + (lo - g_text_ref_lo);
    if (std::memcmp(ram + lo, ref, len) == 0)
        return true;
    u32 i = 0;
    while (ram[lo + i] == ref[i])
        i++;
    *mismatch = lo + i;
    return false;
}

// Some byte of [lo, hi) lies in a block a store has changed. Tested a map word (32 blocks) at a time:
// a function's range spans a few dozen blocks and is tested at every dispatch into it.
bool text_blocks_modified(u32 lo, u32 hi)
{
    const u32 last = (hi - 1) >> kBlockShift;
    for (u32 b = lo >> kBlockShift; b <= last;) {
        const u32 shift = b & 31, count = last - b + 1;
        u32 bits = text_modified_blocks[b >> 5] >> shift;
        if (count < 32 - shift)
            bits &= (1u << count) - 1;
        if (bits)
            return true;
        b += 32 - shift;
    }
    return false;
}

}  // namespace

namespace {

int dirty_answer(u32 a)
{
    u32 p = a & PSX_PHYS_MASK;
    u32 q = p < PSX_RAM_BUFFER_SIZE ? (p & g_psx_ram_mask) : p;
    if (q >= g_psx_ram_size)
        return 0;
    if (force_interp() && q > 0xFFFF)
        return 1;
    if (shellwin_interp() && q >= 0x30000 && q < 0x5B000)
        return 1;
    if (q < g_overlay_region_floor && (q < 0x10000 || q >= g_text_image_lo))
        return bit_test(dirty_ram_bitmap, q >> kPageShift) ? 1 : 0;
    return 1;
}

}  // namespace

DirtyPageAnswer g_dirty_page_last = {~0u, 0, 0, 0, 0, 0, 0};

int dirty_ram_is_dirty_worked_out(u32 a)
{
    DirtyPageAnswer& m = g_dirty_page_last;
    const u32 page = a & 0x1FFFF000u;
    const int answer = dirty_answer(a);
    const u32 lo = page & g_psx_ram_mask;
    auto inside = [lo](u32 bound) { return bound > lo && bound < lo + 0x1000; };
    if (page < PSX_RAM_BUFFER_SIZE && (inside(g_overlay_region_floor) || inside(g_text_image_lo)))
        return answer;
    m = {page, g_dirty_ram_code_gen, g_overlay_region_floor, g_text_image_lo, g_psx_ram_size, g_psx_ram_mask, answer};
    return answer;
}

void dirty_ram_mark_executable_range(u32 a, u32 len)
{
    u32 first, last;
    if (!page_span(a, len, &first, &last))
        return;
    if (kbless_on() && ranges_overlap(a, len, s_kb_lo, s_kb_span))
        clear_all_verdicts_counting();
    for (u32 page = first; page <= last; page++)
        bit_set(dirty_ram_bitmap, page);
    code_gen_move();
}

void dirty_ram_clear_image_baseline()
{
    if (g_overlay_region_floor <= 0x10000)
        return;
    u32 lo = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
    u32 hi = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor : g_psx_ram_size;
    if (lo >= hi)
        return;
    for (u32 page = lo >> kPageShift; page <= (hi - 1) >> kPageShift; page++)
        bit_clear(dirty_ram_bitmap, page);
    code_gen_move();
}

const u32* dirty_ram_get_bitmap() { return dirty_ram_bitmap; }
u32 dirty_ram_get_bitmap_word(u32 i) { return i < kBitmapWords ? dirty_ram_bitmap[i] : 0; }
u32 dirty_ram_get_bitmap_word_count() { return ((g_psx_ram_size >> kPageShift) + 31) >> 5; }

void dirty_ram_set_bitmap_words(const u32* words, u32 n)
{
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    u32 in_use = dirty_ram_get_bitmap_word_count();
    if (words)
        std::memcpy(dirty_ram_bitmap, words, (n < in_use ? n : in_use) * sizeof(u32));
    code_gen_move();
}

void dirty_ram_reset_for_boot()
{
    // A boot's RAM starts zeroed, so the last boot's text reference would describe words that are not
    // there: start-up registers this boot's own once the text is loaded.
    text_ref_image = nullptr;
    g_text_ref_lo = g_text_ref_hi = 0;
    platform_zero_pages(dirty_ram_bitmap, sizeof dirty_ram_bitmap);
    platform_zero_pages(text_modified_bitmap, sizeof text_modified_bitmap);
    platform_zero_pages(text_modified_blocks, sizeof text_modified_blocks);
    platform_zero_pages(text_diverged_bitmap, sizeof text_diverged_bitmap);
    platform_zero_pages(text_witness_bytes, sizeof text_witness_bytes);
    s_text_witnesses = false;
    guard_blocks_reset();
    g_text_diverged_pages = 0;
    platform_zero_pages(g_overlay_watch_bitmap, sizeof g_overlay_watch_bitmap);
    platform_zero_pages(overlay_page_gen, sizeof overlay_page_gen);
    dirty_ram_forget_page_runs(0, kMaxPages - 1);
    store_watch_refresh(0, kMaxPages - 1);
    platform_zero_pages(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    platform_zero_pages(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap);
    platform_zero_pages(g_dirty_ram_dispatch_seg_bitmap, sizeof g_dirty_ram_dispatch_seg_bitmap);
    code_gen_move();
    text_epoch_move();
}

void dirty_ram_register_text_image(u32 ram_offset, const u8* image, u32 size)
{
    if (!image || size == 0 || ram_offset >= g_psx_ram_size)
        return;
    text_ref_image = image;
    g_text_ref_lo = ram_offset;
    u32 room = g_psx_ram_size - ram_offset;
    g_text_ref_hi = ram_offset + (size < room ? size : room);
    store_watch_refresh(0, kMaxPages - 1);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_modified_blocks, 0, sizeof text_modified_blocks);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    g_text_native_blocked = 0;
    g_text_exact_mismatches = 0;
    s_text_exact_last = {};
    platform_zero_pages(text_witness_bytes, sizeof text_witness_bytes);
    s_text_witnesses = false;
    guard_blocks_reset();
    text_epoch_move();
    code_gen_move();
}

int dirty_ram_text_image_registered() { return text_ref_image ? 1 : 0; }

int dirty_ram_text_native_ok(u32 p)
{
    p &= PSX_PHYS_MASK;
    if (force_interp() && p > 0xFFFF)
        return 0;
    if (!text_ref_image || p < g_text_ref_lo || p >= g_text_ref_hi)
        return dirty_ram_is_dirty(p) ? 0 : 1;
    u32 page = p >> kPageShift;
    if (bit_test(text_diverged_bitmap, page)) {
        g_text_native_blocked++;
        return 0;
    }
    if (!bit_test(text_modified_bitmap, page) && !dirty_ram_is_dirty(p))
        return 1;
    u32 n = g_text_ref_hi - p < 256 ? g_text_ref_hi - p : 256;
    if (std::memcmp(ram + p, text_ref_image + (p - g_text_ref_lo), n) == 0)
        return 1;
    bit_set(text_diverged_bitmap, page);
    g_text_diverged_pages++;
    g_text_native_blocked++;
    return 0;
}

namespace {

// How the text of {start, length} pairs stands against the reference.
enum RangesVerdict { kRangesIntact, kRangesRefused, kRangesDiffer };

// The exact check of the pairs, counting nothing: a difference fills `found`.
RangesVerdict ranges_verdict(const u32* ranges, u32 count, TextExactMismatch* found)
{
    if (!ranges || count == 0 || !text_ref_image || force_interp())
        return kRangesRefused;
    for (u32 i = 0; i < count; i++) {
        u32 start = ranges[2 * i] & PSX_PHYS_MASK;
        u32 len = ranges[2 * i + 1];
        if (len == 0 || start < g_text_ref_lo || start >= g_text_ref_hi || g_text_ref_hi - start < len)
            return kRangesRefused;
        for (u32 page = start >> kPageShift; page <= (start + len - 1) >> kPageShift; page++) {
            if (!bit_test(text_modified_bitmap, page) && !dirty_ram_is_dirty(page << kPageShift))
                continue;
            // Only other blocks of a modified page were changed: this part of the range is intact.
            const u32 lo = std::max(start, page << kPageShift), hi = std::min(start + len, (page + 1) << kPageShift);
            if (!dirty_ram_is_dirty(page << kPageShift) && !text_blocks_modified(lo, hi))
                continue;
            u32 where = 0;
            if (text_range_matches(start, len, &where))
                break;
            *found = {start, len, where, ram[where], text_ref_image[where - g_text_ref_lo]};
            return kRangesDiffer;
        }
    }
    return kRangesIntact;
}

}  // namespace

int dirty_ram_text_native_ok_ranges_from(const u32* ranges, u32 count)
{
    TextExactMismatch found;
    switch (ranges_verdict(ranges, count, &found)) {
    case kRangesIntact:
        return 1;
    case kRangesDiffer:
        g_text_exact_mismatches++;
        s_text_exact_last = found;
        break;
    case kRangesRefused:
        break;
    }
    g_text_native_blocked++;
    return 0;
}

int dirty_ram_text_ranges_refused_kept(const u32* ranges, u32 count)
{
    TextExactMismatch found;
    switch (ranges_verdict(ranges, count, &found)) {
    case kRangesIntact:
        return 0;
    case kRangesDiffer:
        // While the generation and the region bounds stay, the check compares no less on a later call (the
        // marks only grow, the dirty pages stay), so the difference ends only with a store to the byte
        // found, in this block.
        text_witness_bytes[found.mismatch_addr >> kBlockShift] |= u64{1} << (found.mismatch_addr & 63);
        s_text_witnesses = true;
        bit_set(g_text_guard_blocks, found.mismatch_addr >> kBlockShift);
        return 1;
    case kRangesRefused:
        break;
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges(const u32* ranges, u32 count)
{
    return dirty_ram_text_native_ok_ranges_from(ranges, count);
}

void dirty_ram_text_exact_mismatch_stats(u64* count, TextExactMismatch* last)
{
    if (count)
        *count = g_text_exact_mismatches;
    if (last)
        *last = s_text_exact_last;
}

void dirty_ram_text_bless(u32 a, const u8* bytes, u32 len)
{
    if (!text_ref_image || !bytes || len == 0)
        return;
    a &= PSX_PHYS_MASK;
    u32 lo = a > g_text_ref_lo ? a : g_text_ref_lo;
    u64 end = static_cast<u64>(a) + len;
    u32 hi = end < g_text_ref_hi ? static_cast<u32>(end) : g_text_ref_hi;
    if (lo >= hi)
        return;
    // The reference image is the caller's copy; it stays the caller's but now holds the patch.
    u8* image = const_cast<u8*>(text_ref_image);
    if (std::memcmp(image + (lo - g_text_ref_lo), bytes + (lo - a), hi - lo) == 0)
        return;
    std::memcpy(image + (lo - g_text_ref_lo), bytes + (lo - a), hi - lo);
    guard_blocks_reset();
    for (u32 page = lo >> kPageShift; page <= (hi - 1) >> kPageShift; page++)
        bit_clear(text_diverged_bitmap, page);
    text_epoch_move();
    code_gen_move();  // a kept refusal may not stand against the new reference
}

u64 dirty_ram_text_native_blocked() { return g_text_native_blocked; }
u32 dirty_ram_text_diverged_pages() { return g_text_diverged_pages; }
u32 dirty_ram_text_modified_bitmap_word(u32 i) { return i < kBitmapWords ? text_modified_bitmap[i] : 0; }
u32 dirty_ram_text_diverged_bitmap_word(u32 i) { return i < kBitmapWords ? text_diverged_bitmap[i] : 0; }

void dirty_ram_text_guard_resync_after_restore()
{
    text_epoch_move();
    // The RAM came back past the bus: a kept refusal may no longer stand.
    code_gen_move();
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_modified_blocks, 0, sizeof text_modified_blocks);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    guard_blocks_reset();
    g_text_diverged_pages = 0;
    if (!text_ref_image)
        return;
    u32 hi = g_text_ref_hi < g_psx_ram_size ? g_text_ref_hi : g_psx_ram_size;
    for (u32 lo = g_text_ref_lo; lo < hi;) {
        u32 page_end = ((lo >> kPageShift) + 1) << kPageShift;
        u32 end = page_end < hi ? page_end : hi;
        if (std::memcmp(ram + lo, text_ref_image + (lo - g_text_ref_lo), end - lo) != 0) {
            bit_set(text_modified_bitmap, lo >> kPageShift);
            for (u32 b = lo >> kBlockShift; b <= (end - 1) >> kBlockShift; b++)
                bit_set(text_modified_blocks, b);
        }
        lo = end;
    }
}

void overlay_watch_set_range(u32 a, u32 len)
{
    u32 first, last;
    if (page_span(a, len, &first, &last))
        for (u32 page = first; page <= last; page++) {
            bit_set(g_overlay_watch_bitmap, page);
            g_psx_store_watch_pages.watched[page] |= kPsxStoreWatchOther;
        }
}

void overlay_watch_clear_range(u32 a, u32 len)
{
    u32 first, last;
    if (page_span(a, len, &first, &last))
        for (u32 page = first; page <= last; page++)
            bit_clear(g_overlay_watch_bitmap, page);
    if (page_span(a, len, &first, &last))
        store_watch_refresh(first, last);
}

u32 overlay_watch_pagegen_sum(u32 a, u32 len)
{
    u32 first, last, sum = 0;
    if (page_span(a, len, &first, &last))
        for (u32 page = first; page <= last; page++)
            sum += overlay_page_gen[page];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore()
{
    for (u32 page = 0; page < kMaxPages; page++)
        overlay_page_gen[page]++;
    core_service_overlay_note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    std::memset(kbless_state, 0, sizeof kbless_state);
    g_psx_kernel_bless_epoch++;
    core_service_overlay_resync_validation_after_restore();
}

void dirty_ram_mark_kernel_write(u32 offset)
{
    if (offset > 0xFFFF)
        return;
    if (offset < g_psx_ram_size) {
        u32 page = offset >> kPageShift;
        if (!bit_test(dirty_ram_bitmap, page)) {
            bit_set(dirty_ram_bitmap, page);
            code_gen_move();
        }
    }
    if (kbless_enabled == 1 && offset >= s_kb_lo && offset - s_kb_lo < s_kb_span && psx_bios_kernel_body_count >= 1 &&
        psx_bios_kernel_body_count <= kMaxBodies) {
        for (u32 i = 0; i < psx_bios_kernel_body_count; i++) {
            const PsxBiosKernelBody& b = psx_bios_kernel_bodies[i];
            if (offset >= b.body_start && offset < b.body_end && kbless_state[i]) {
                kbless_state[i] = 0;
                g_psx_kernel_bless_epoch++;
                kbless_invalidations++;
            }
        }
    }
}

namespace {

// What a store whose bytes `differs` from the reference's (low byte first) does to the guard: a store that
// writes back what the text holds changes nothing. `Witnessed`: some byte is watched, and no block is
// found quiet while one is.
template <unsigned W, bool Witnessed = false>
[[gnu::always_inline]] inline void guard_differs(u32 offset, u32 differs)
{
    if (differs) {
        const u32 first = offset >> kBlockShift, last = (offset + W - 1) >> kBlockShift;
        // A store of a word or less lies in one block unless it is misaligned.
        if (s_text_cover_all || bit_test(text_covered_blocks, first) ||
            (first != last && bit_test(text_covered_blocks, last))) {
            g_text_check_epoch++;
            psx_direct_epoch_bump();
            text_block_gen[first]++;
            if (W > 1 && last != first)
                text_block_gen[last]++;
        } else if (!Witnessed && first == last) {
            // Marked below, with no code and no witness: a later store here has nothing to note.
            bit_clear(g_text_guard_blocks, first);
        }
        bit_set(text_modified_bitmap, offset >> kPageShift);
        bit_set(text_modified_blocks, first);
        if (W > 1 && last != first)
            bit_set(text_modified_blocks, last);
    }
}

// guard_differs while some byte is watched: the store's bytes that now hold the reference's value are
// tested against the witnesses of its block first. Out of line, so that the guard's common path calls
// nothing and keeps no register across a call.
template <unsigned W>
[[gnu::noinline]] void guard_differs_witnessed(u32 offset, u32 differs)
{
    if (u64& witnesses = text_witness_bytes[offset >> kBlockShift]) {
        u64 equal = 0;
        for (u32 i = 0; i < W; i++)
            if (((differs >> (8 * i)) & 0xFF) == 0)
                equal |= u64{1} << ((offset + i) & 63);
        if (witnesses & equal) {
            // A kept refusal's differing byte now holds the reference's value: every kept answer is worked
            // out again, and watches its byte again where it still stands.
            witnesses = 0;
            code_gen_move();
        }
    }
    guard_differs<W, true>(offset, differs);
}

// The guard of a store of W bytes at `offset`, which lies in the reference with all its bytes.
template <unsigned W>
[[gnu::always_inline]] inline void guard_store(u32 offset, u32 value)
{
    const u8* ref = text_ref_image + (offset - g_text_ref_lo);
    u32 differs;
    if constexpr (W == 4)
        differs = psx_load_le32(ref) ^ value;
    else if constexpr (W == 2)
        differs = static_cast<u32>(psx_load_le16(ref)) ^ (value & 0xFFFFu);
    else
        differs = static_cast<u32>(ref[0]) ^ (value & 0xFFu);
    // The witnesses are tested only while some byte is watched, as is nearly never the case.
    if (s_text_witnesses) [[unlikely]]
        guard_differs_witnessed<W>(offset, differs);
    else
        guard_differs<W>(offset, differs);
}

}  // namespace

template <unsigned W>
void text_guard_note_store(u32 offset, u32 value)
{
    // An empty reference has no offset inside it.
    if (offset - g_text_ref_lo >= g_text_ref_hi - g_text_ref_lo || g_text_ref_hi - offset < W || !text_ref_image)
        return;
    guard_store<W>(offset, value);
}
template void text_guard_note_store<1>(u32, u32);
template void text_guard_note_store<2>(u32, u32);
template void text_guard_note_store<4>(u32, u32);

void text_guard_note_write(u32 offset, u32 value, u32 len)
{
    if (len == 4)
        text_guard_note_store<4>(offset, value);
    else if (len == 2)
        text_guard_note_store<2>(offset, value);
    else if (len == 1)
        text_guard_note_store<1>(offset, value);
}

void text_guard_cover_all()
{
    s_text_cover_all = true;
    guard_blocks_reset();
}

u32 text_guard_ranges_stamp(const u32* ranges, u32 count)
{
    u32 stamp = s_text_epoch_others;
    for (u32 i = 0; i < count; i++) {
        const u32 start = ranges[2 * i] & PSX_PHYS_MASK, len = ranges[2 * i + 1];
        if (len == 0 || start >= PSX_RAM_BUFFER_SIZE)
            continue;
        const u32 last = PSX_RAM_BUFFER_SIZE - start < len ? PSX_RAM_BUFFER_SIZE - 1 : start + len - 1;
        for (u32 b = start >> kBlockShift; b <= last >> kBlockShift; b++)
            stamp += text_block_gen[b];
    }
    return stamp;
}

void text_guard_cover_clear()
{
    std::memset(text_covered_blocks, 0, sizeof text_covered_blocks);
    s_text_cover_all = false;
    text_epoch_move();
}

void text_guard_cover_range(u32 a, u32 len)
{
    a &= PSX_PHYS_MASK;
    if (len == 0 || a >= PSX_RAM_BUFFER_SIZE)
        return;
    const u32 last = PSX_RAM_BUFFER_SIZE - a < len ? PSX_RAM_BUFFER_SIZE - 1 : a + len - 1;
    for (u32 b = a >> kBlockShift; b <= last >> kBlockShift; b++) {
        bit_set(text_covered_blocks, b);
        if (block_in_reference(b))
            bit_set(g_text_guard_blocks, b);
    }
}

void overlay_watch_note_write(u32 offset, u32 len)
{
    if (offset >= g_psx_ram_size)
        return;
    u32 page = offset >> kPageShift;
    if (bit_test(g_dirty_ram_exec_page_bitmap, page)) {
        clear_page_words(&g_dirty_ram_exec_pc_bitmap[page * 32]);
        clear_page_words(&g_dirty_ram_dispatch_pc_bitmap[page * 32]);
        for (auto& plane : g_dirty_ram_dispatch_seg_bitmap)
            clear_page_words(&plane[page * 32]);
        dirty_ram_forget_page_runs(page, page);
    }
    if (bit_test(g_overlay_watch_bitmap, page)) {
        overlay_page_gen[page]++;
        core_service_overlay_note_code_write();
        core_service_overlay_active_write_check(offset, len);
    }
}

namespace {

// The body found last for an entry, by the entry's word address: the dispatcher asks at every dispatch
// into the kernel, and the bodies stay as long as the BIOS image does.
struct BlessBodyIndex {
    u32 entry, index, count;
    const PsxBiosKernelBody* bodies;
};
BlessBodyIndex s_bless_index[256];

// The index of the body entered at `a`, or the body count when none is.
u32 bless_body_index(u32 a)
{
    const u32 count = psx_bios_kernel_body_count;
    BlessBodyIndex& kept = s_bless_index[(a >> 2) & 255];
    if (kept.entry == a && kept.count == count && kept.bodies == psx_bios_kernel_bodies && kept.index < count)
        return kept.index;
    u32 lo = 0, hi = count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (psx_bios_kernel_bodies[mid].entry < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= count || psx_bios_kernel_bodies[lo].entry != a)
        return count;
    kept = {a, lo, count, psx_bios_kernel_bodies};
    return lo;
}

}  // namespace

int psx_kernel_bless_dispatchable(u32 a)
{
    if (!kbless_on() || a < s_kb_lo || a - s_kb_lo >= s_kb_span)
        return 0;
    const u32 lo = bless_body_index(a);
    if (lo >= psx_bios_kernel_body_count)
        return 0;
    u8& verdict = kbless_state[lo];
    if (verdict == 2)
        return 0;
    if (verdict == 0) {
        kbless_verifies++;
        const PsxBiosKernelBody& b = psx_bios_kernel_bodies[lo];
        if (psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, ram, bios_rom, s_kb_lo, s_kb_rom_off, b.body_start, b.body_end,
                                 &kbless_patch_skips)) {
            verdict = 2;
            kbless_mismatches++;
            return 0;
        }
        verdict = 1;
    }
    g_psx_kernel_bless_hits++;
    return 1;
}

void psx_kernel_bless_note_range(u32 a, u32 len)
{
    if (kbless_enabled == 1 && ranges_overlap(a, len, s_kb_lo, s_kb_span))
        clear_all_verdicts_counting();
}

void psx_kernel_bless_stats(PsxKernelBlessStats* out)
{
    if (!out)
        return;
    *out = {};
    out->entries = psx_bios_kernel_body_count;
    u32 n = psx_bios_kernel_body_count < kMaxBodies ? psx_bios_kernel_body_count : kMaxBodies;
    for (u32 i = 0; i < n; i++) {
        out->clean += kbless_state[i] == 1;
        out->mismatch += kbless_state[i] == 2;
    }
    out->native_hits = g_psx_kernel_bless_hits;
    out->verifies = kbless_verifies;
    out->invalidations = kbless_invalidations;
    out->patch_ranges = s_kb_pr_n;
    out->patch_skips = kbless_patch_skips;
}

void psx_kernel_bless_resync_after_restore()
{
    std::memset(kbless_state, 0, sizeof kbless_state);
    g_psx_kernel_bless_epoch++;
}

void psx_kernel_bless_reset_for_boot()
{
    g_psx_kernel_bless_epoch++;
    kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, u32 n, const u8* ram_bytes, const u8* rom, u32 ram_lo,
                         u32 rom_off, u32 start, u32 end, u64* skips)
{
    auto differs = [&](u32 from, u32 to) {
        for (u32 off = from; off < to; off++) {
            u64 rom_at = static_cast<u64>(rom_off) + (off - ram_lo);
            if (off >= PSX_RAM_BUFFER_SIZE || rom_at >= PSX_BIOS_ROM_SIZE || ram_bytes[off] != rom[rom_at])
                return true;
        }
        return false;
    };
    u32 pos = start;
    for (u32 i = 0; i < n && pos < end; i++) {
        const PsxBiosPatchRange& r = ranges[i];
        if (r.end <= pos)
            continue;
        if (r.start >= end)
            break;
        if (pos < r.start && differs(pos, r.start))
            return 1;
        if (skips)
            (*skips)++;
        pos = r.end < end ? r.end : end;
    }
    return pos < end && differs(pos, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const PsxBiosPatchRange* ranges, u32 n, u32 v)
{
    for (u32 i = 0; i < n; i++)
        if (ranges[i].end == v)
            return 1;
    return 0;
}

int psx_kernel_patch_range_ends_at(u32 v)
{
    // The ranges come with the verdicts' configuration, which the first kernel dispatch may not have made.
    if (kbless_enabled < 0)
        kbless_configure();
    return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, v);
}
