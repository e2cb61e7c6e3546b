/*
 * Indexes the functions named in the manifests of cached modules, and loads a module on demand
 * once RAM holds its code. overlay_lazy_index_build makes a row for each function and links it
 * into a chain by hashed entry, a chain by module and an index by page. try_load_region finds rows
 * through the entry chain and then the page index, has lazy_man_matches compare them with RAM, and
 * loads the best module. Rows name their module by its position in g_overlay_cache_idx, so the
 * index must be rebuilt when that table changes.
 */
#include "overlays/overlay_lazy.h"
#include "overlays/overlay_service_calls.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/netplay_queries.h"
#include "debug/host_timeline.h"
#include "execution/dirty_ram.h"
#include "execution/verified_library.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_page_index.h"
#include "overlays/overlay_state.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kEntryHeads = 65536;

LazyManifestEntry s_lazy_man[OVERLAY_LAZY_CAP];
i32 s_lazy_man_n = 0;
int s_lazy_man_overflow = 0;
i32 s_lazy_entry_head[kEntryHeads];
i32 s_lazy_bundle_head[OVERLAY_CACHE_IDX_CAP];
OverlayPageIndex<OVERLAY_LAZY_LINK_CAP> s_lazy_pages;
// The distinct regions that load attempts recovered, up to the cap. It is a record only: a listed
// region is still tried again.
u32 s_checked[OVERLAY_CHECKED_CAP];
i32 s_nchecked = 0;
bool s_lazy_found = false;  // a lazy load has found a module since the reset
bool s_lazy_built = false;

// The multiplier is odd, so two entries share a chain exactly when their low 16 bits agree:
// 0x80010000 and 0x80020000 both hash to 0. Whoever walks a chain must therefore compare the whole
// entry.
u32 entry_hash(u32 entry) { return (entry * 31153u) & (kEntryHeads - 1); }

// A chain's rows, newest first. Rows are only ever put in front of a chain, so every row's successor is
// an older row: a link to the row itself or a newer one (or a head past the rows made) was never written
// by the build, and the walk stops there rather than going round (an index never built is zero-filled,
// its row 0 naming itself).
i32 chain_start(i32 head) { return head < s_lazy_man_n ? head : -1; }
i32 chain_after(i32 row, i32 next) { return next < row ? next : -1; }

void clear_index()
{
    s_lazy_man_n = 0;
    s_lazy_man_overflow = 0;
    for (i32& head : s_lazy_entry_head)
        head = -1;
    for (i32& head : s_lazy_bundle_head)
        head = -1;
    s_lazy_pages.clear();
}

// Asks for the path again only when the number of loaded paths differs from the one at the last
// answer, which keeps repeated walks over the rows cheap.
bool row_loaded(OverlayCacheEntry& e)
{
    const i32 count = overlay_loaded_path_count();
    if (e.loaded_at != count) {
        e.loaded_snapshot = overlay_loader_path_loaded(e.path);
        e.loaded_at = count;
    }
    return e.loaded_snapshot != 0;
}

bool row_usable(i32 row)
{
    if (row < 0 || row >= g_overlay_cache_idx_count)
        return false;
    OverlayCacheEntry& e = g_overlay_cache_idx[row];
    return !e.failed && !e.suppressed && !row_loaded(e);
}

// Every function of the row's module passes the structural check and matches RAM now.
bool bundle_matches(i32 row)
{
    const OverlayCacheEntry& e = g_overlay_cache_idx[row];
    // indexed falls short of functions when the build skipped a function or ran out of room; such
    // a module can never be shown to match as a whole.
    if (e.functions <= 0 || e.indexed != e.functions)
        return false;
    i32 matching = 0;
    for (i32 i = chain_start(s_lazy_bundle_head[row]); i >= 0; i = chain_after(i, s_lazy_man[i].next_in_bundle)) {
        if (!lazy_man_matches(i))
            return false;
        matching++;
    }
    return matching == e.functions;
}

// Higher tier, then the newer file, then the greater path.
bool better(i32 row, i32 than)
{
    if (than < 0)
        return true;
    const OverlayCacheEntry &a = g_overlay_cache_idx[row], &b = g_overlay_cache_idx[than];
    if (a.tier != b.tier)
        return a.tier > b.tier;
    if (a.mtime != b.mtime)
        return a.mtime > b.mtime;
    // The path settles a tie, so the choice does not hang on the order of the rows.
    return std::strcmp(a.path, b.path) > 0;
}

// Subtracting the start first avoids a start plus length that could wrap. A range at 0x1000 of
// length 0x10 holds 0x100F but not 0x1010.
bool lazy_in_ranges(const OverlayManifestFunction& f, u32 phys)
{
    for (i32 r = 0; r < f.count; r++) {
        const u32 start = f.starts[r] & PSX_PHYS_MASK;
        if (phys >= start && phys - start < f.lengths[r])
            return true;
    }
    return false;
}

// The start of the region the address's code was loaded into: back over the dirty pages before it, not
// below the kernel's area, the overlay floor or the end of the kernel's pages.
u32 recover_region(u32 phys)
{
    // Below 0x10000 the walk may go down to page 0, at or above the overlay floor no lower than
    // that floor, and in between no lower than page 16. With the floor above it, 0x12345 with
    // pages 0x11 and 0x10 dirty gives 0x10000. The address's own page is not tested.
    const u32 floor_page = phys < 0x10000 ? 0 : phys >= g_overlay_region_floor ? g_overlay_region_floor >> 12 : 16;
    u32 page = phys >> 12;
    while (page > floor_page) {
        const u32 prev = page - 1;
        // The bitmap holds one bit a page, 32 pages a word; the first page not dirty ends the run.
        if (!((dirty_ram_get_bitmap_word(prev >> 5) >> (prev & 31)) & 1))
            break;
        page = prev;
    }
    return page << 12;
}

}  // namespace

void overlay_lazy_reset()
{
    clear_index();
    s_nchecked = 0;
    s_lazy_found = false;
    s_lazy_built = false;
}

bool overlay_lazy_built() { return s_lazy_built; }

i32 overlay_lazy_count() { return s_lazy_man_n; }
int overlay_lazy_overflow() { return s_lazy_man_overflow; }

// Starts from an empty index and goes through the cache rows in order. A module whose manifest is
// absent, unverified, unreadable or for another segment adds no rows, and the build goes on with
// the next one.
void overlay_lazy_index_build()
{
    clear_index();
    overlay_exact_bitmap_clear();
    for (i32 row = 0; row < g_overlay_cache_idx_count; row++) {
        OverlayCacheEntry& e = g_overlay_cache_idx[row];
        e.functions = 0;
        e.indexed = 0;
        e.manifest_ok = 0;
        // After an overflow the loop runs on only to zero the counts of the remaining rows, which
        // would otherwise keep those of an earlier build.
        if (s_lazy_man_overflow)
            continue;
        const std::string manifest = overlay_manifest_path_of(e.path);
        // Only a manifest the runtime recorded says which bytes a module may run on; one that differs
        // from its record is set aside, aloud, and its module is never tried.
        std::string why;
        struct stat st;
        if (stat(manifest.c_str(), &st) != 0)
            continue;  // no manifest: nothing of the module is indexed, and nothing to say
        std::vector<unsigned char> bytes;
        // The bytes checked here are the very ones parsed below; the file is not read a second
        // time in between.
        if (!verified_file_matches_record(manifest, &why, &bytes)) {
            const bool differs = why.find("does not match") != std::string::npos;
            overlay_refuse_module(e.path, "its manifest " + overlay_record_problem(why) +
                                              (differs ? overlay_discard_module(e.path) : ""));
            // row_usable turns a failed row away, so no lazy load tries this module again.
            e.failed = 1;
            continue;
        }
        OverlayManifest m;
        if (!parse_manifest_bytes(bytes, &m))
            continue;
        if (m.segment != e.segment) {
            loader_log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                       manifest.c_str(), m.segment, e.segment);
            continue;
        }
        e.manifest_ok = 1;
        // Counts the functions the next loop skips as well, so that a partly indexed module shows
        // as indexed below functions.
        e.functions = static_cast<i32>(m.functions.size());
        for (const OverlayManifestFunction& f : m.functions) {
            if (!f.present || f.count < 1)
                continue;
            if (s_lazy_man_n >= OVERLAY_LAZY_CAP) {
                s_lazy_man_overflow = 1;
                break;
            }
            overlay_exact_bitmap_set(f.entry & PSX_PHYS_MASK);
            const i32 i = s_lazy_man_n;
            // Linked by page before the row is made: if the links run out, s_lazy_man_n has not
            // moved and no entry or module chain names a half-made row.
            if (!s_lazy_pages.link(i, f.starts, f.lengths, f.count)) {
                s_lazy_man_overflow = 1;
                break;
            }
            LazyManifestEntry& l = s_lazy_man[i];
            l.cache_index = row;
            l.function = f;
            l.sum = 0;
            l.state = 255;
            const u32 h = entry_hash(f.entry);
            // Put in front of both chains, so each successor is an older row, as chain_after
            // requires.
            l.next_by_entry = s_lazy_entry_head[h];
            s_lazy_entry_head[h] = i;
            l.next_in_bundle = s_lazy_bundle_head[row];
            s_lazy_bundle_head[row] = i;
            s_lazy_man_n++;
            e.indexed++;
            for (i32 r = 0; r < f.count; r++) {
                const u32 start = f.starts[r] & PSX_PHYS_MASK;
                // The length is held against the room left after start, so the sum cannot wrap;
                // empty ranges and those running past the buffer are not watched.
                if (start < PSX_RAM_BUFFER_SIZE && f.lengths[r] && f.lengths[r] <= PSX_RAM_BUFFER_SIZE - start)
                    overlay_watch_set_range(start & g_psx_ram_mask, f.lengths[r]);
            }
        }
    }
    overlay_exact_bitmap_mark_candidates();
    // The live flag depends on the number of lazy rows, which has just changed.
    overlay_loader_refresh_live();
    s_lazy_built = true;
}

void overlay_lazy_watch_all()
{
    for (i32 i = 0; i < s_lazy_man_n; i++) {
        const OverlayManifestFunction& f = s_lazy_man[i].function;
        for (i32 r = 0; r < f.count; r++) {
            const u32 start = f.starts[r] & PSX_PHYS_MASK;
            if (start < PSX_RAM_BUFFER_SIZE && f.lengths[r] && f.lengths[r] <= PSX_RAM_BUFFER_SIZE - start)
                overlay_watch_set_range(start & g_psx_ram_mask, f.lengths[r]);
        }
        s_lazy_man[i].state = 255;  // RAM was cleared with the watches: match it again
    }
}

// Gives the verdict on one row, computing the CRC only when the pages under its ranges have
// changed since the last one. An index outside the rows is no match.
int lazy_man_matches(i32 lazy_entry)
{
    if (lazy_entry < 0 || lazy_entry >= s_lazy_man_n)
        return 0;
    LazyManifestEntry& l = s_lazy_man[lazy_entry];
    const OverlayManifestFunction& f = l.function;
    if (!man_structurally_valid(&f)) {
        l.state = 1;
        return 0;
    }
    const u32 sum = overlay_ranges_sum(f.starts, f.lengths, f.count);
    // An unchanged sum lets the last verdict stand, a mismatch as much as a match, so a row that
    // does not fit costs one CRC until its pages change. State 255 forces the CRC whatever the
    // sum.
    if (l.state != 255 && sum == l.sum)
        return l.state == 0 ? 1 : 0;
    bool in_ram = false;
    const u32 crc = overlay_ranges_crc(f.starts, f.lengths, f.count, &in_ram);
    l.sum = sum;
    // Set only when a CRC is computed; an answer from the kept verdict leaves the earlier value.
    g_overlay_loader.last_crc = crc;
    // Three things must hold: the ranges lie in RAM, their CRC is the manifest's, and the
    // delay-slot check passes.
    l.state = in_ram && crc == f.crc && ranges_delay_slots_hashed(f.starts, f.lengths, f.count) ? 0 : 1;
    return l.state == 0 ? 1 : 0;
}

i32 overlay_lazy_chain_head(u32 guest_address) { return chain_start(s_lazy_entry_head[entry_hash(guest_address)]); }

// The index is not checked here: pass only a row that overlay_lazy_chain_head or this function
// returned, and not -1.
i32 overlay_lazy_chain_next(i32 index) { return chain_after(index, s_lazy_man[index].next_by_entry); }

const LazyManifestEntry& overlay_lazy_row(i32 index) { return s_lazy_man[index]; }

u32 overlay_lazy_recover_region(u32 physical_address) { return recover_region(physical_address & PSX_PHYS_MASK); }

// Several modules may have a function at one address; the row indexed last is found first. Nothing
// is compared with RAM here.
i32 overlay_lazy_find_exact(u32 guest_address)
{
    for (i32 i = overlay_lazy_chain_head(guest_address); i >= 0; i = overlay_lazy_chain_next(i))
        if (s_lazy_man[i].function.entry == guest_address)
            return i;
    return -1;
}

namespace {

int try_load_region_timed(u32 segment, u32 physical_address);

}  // namespace

// A span of the host timeline around each lazy load, with the address it was for.
int try_load_region(u32 segment, u32 physical_address)
{
    const u64 span = g_overlay_service_calls.host_span_begin();
    const int result = try_load_region_timed(segment, physical_address);
    // Stays set until overlay_lazy_reset; a later miss does not clear it.
    if (result)
        s_lazy_found = true;
    g_overlay_service_calls.host_span_end(6, span, static_cast<int>(physical_address));
    return result;
}

namespace {

int try_load_region_timed(u32 segment, u32 physical_address)
{
    // Returns before the counter below, so a refused call is not counted as an attempt.
    if (g_overlay_loader.load_freeze || netplay_query_is_resimulating())
        return 0;
    g_overlay_loader.counters.lazy_load_attempts++;
    const u32 region = recover_region(physical_address);
    bool listed = false;
    for (i32 i = 0; i < s_nchecked && !listed; i++)
        listed = s_checked[i] == region;
    if (!listed && s_nchecked < OVERLAY_CHECKED_CAP)
        s_checked[s_nchecked++] = region;
    // A module that fails to load is marked failed, and the next round picks the best of the rest:
    // if the two best fail, the third round tries the third. The number of rows bounds the rounds,
    // as each one either returns or rules a row out.
    for (i32 round = 0; round < g_overlay_cache_idx_count; round++) {
        i32 region_pick = -1, bundle_pick = -1;
        // Offers one row's module for both picks. The region pick needs only this function to
        // match, but its module must belong to the recovered region; the bundle pick may come from
        // another region, but all its functions must match. better is asked before bundle_matches
        // because that one walks the whole module.
        auto weigh = [&](i32 lazy) {
            const i32 row = s_lazy_man[lazy].cache_index;
            if (!lazy_man_matches(lazy))
                return;
            if ((g_overlay_cache_idx[row].region & PSX_PHYS_MASK) == region && better(row, region_pick))
                region_pick = row;
            if (better(row, bundle_pick) && bundle_matches(row))
                bundle_pick = row;
        };
        // Exact pass: functions that begin at the address, in the segment asked for.
        const u32 entry = segment | physical_address;
        for (i32 i = overlay_lazy_chain_head(entry); i >= 0; i = overlay_lazy_chain_next(i))
            if (s_lazy_man[i].function.entry == entry && row_usable(s_lazy_man[i].cache_index))
                weigh(i);
        // Range pass: functions of the recovered region whose ranges hold the address.
        if (region_pick < 0 && physical_address < PSX_RAM_BUFFER_SIZE) {
            for (i32 link = s_lazy_pages.head[physical_address >> 12]; link >= 0;
                 link = s_lazy_pages.links[link].next) {
                const i32 i = s_lazy_pages.links[link].item;
                if (i >= s_lazy_man_n)
                    continue;  // linked before the index ran out, its row never made
                const LazyManifestEntry& l = s_lazy_man[i];
                // Functions that begin at the address belong to the exact pass. The top three bits
                // of an entry are its segment: 0x80012340 is in 0x80000000.
                if ((l.function.entry & PSX_PHYS_MASK) == physical_address ||
                    (g_overlay_cache_idx[l.cache_index].region & PSX_PHYS_MASK) != region ||
                    !row_usable(l.cache_index) || (l.function.entry & 0xE0000000u) != segment ||
                    !lazy_in_ranges(l.function, physical_address))
                    continue;
                weigh(i);
            }
        }
        // A module that matches whole wins unless the region pick has a strictly higher tier:
        // bundle tier 1 against region tier 2 gives the region pick, 2 against 2 the bundle.
        i32 chosen = bundle_pick;
        if (chosen < 0 ||
            (region_pick >= 0 && g_overlay_cache_idx[region_pick].tier > g_overlay_cache_idx[chosen].tier))
            chosen = region_pick;
        if (chosen < 0 || chosen >= OVERLAY_CACHE_IDX_CAP)
            return 0;
        OverlayCacheEntry& e = g_overlay_cache_idx[chosen];
        if (!row_usable(chosen) || e.functions <= 0)
            return 0;
        // The claim is held across the load and given back on success and failure alike.
        overlay_image_warm_claim(chosen);
        const int got = load_one_dll(e.path);
        if (got < 1)
            e.failed = 1;
        overlay_image_warm_release(chosen);
        if (got > 0)
            return 1;
    }
    return 0;
}

}  // namespace

// Computes each CRC afresh instead of calling lazy_man_matches, so the rows' kept verdicts and
// last_crc stay as they are. A module already loaded still counts; a failed or partly indexed one
// does not.
int overlay_loader_has_cached_crc(u32 region, u32 crc)
{
    for (i32 row = 0; row < g_overlay_cache_idx_count; row++) {
        const OverlayCacheEntry& e = g_overlay_cache_idx[row];
        if (!e.manifest_ok || e.failed || e.region != region || e.crc != crc || e.functions <= 0 ||
            e.indexed != e.functions)
            continue;
        bool all = true;
        for (i32 i = chain_start(s_lazy_bundle_head[row]); i >= 0 && all;
             i = chain_after(i, s_lazy_man[i].next_in_bundle)) {
            const OverlayManifestFunction& f = s_lazy_man[i].function;
            bool in_ram = false;
            const u32 got = overlay_ranges_crc(f.starts, f.lengths, f.count, &in_ram);
            all = in_ram && got == f.crc && ranges_delay_slots_hashed(f.starts, f.lengths, f.count);
        }
        if (all)
            return 1;
    }
    return 0;
}

void overlay_lazy_clear_checked() { s_nchecked = 0; }
i32 overlay_lazy_checked_count() { return s_nchecked; }
u32 overlay_lazy_checked_region(i32 index) { return index >= 0 && index < s_nchecked ? s_checked[index] : 0; }
int overlay_lazy_found_file() { return s_lazy_found ? 1 : 0; }
