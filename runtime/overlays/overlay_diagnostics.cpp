/*
 * Gives callers a view of the overlay loader's state, as single counters or as JSON text in a
 * buffer they supply. The dump functions share one pattern: an opening text, records while a
 * reserve of room remains, then the closing text, so a long list is cut short between records.
 * Candidate and manifest dumps compute checksums over RAM at the time of the call and print them
 * beside the compiled ones. Apart from overlay_loader_set_irq_suppress, which stores settings and
 * resets counters, the functions here only report.
 */
#include "overlays/overlay_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/service_overlays.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_callbacks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_dump.h"
#include "overlays/overlay_lazy.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_state.h"
#include "platform/json_escape.h"
#include "psx_memory_map.h"

namespace {

void copy_cut(char* out, size_t size, const char* text)
{
    // A null or zero-sized buffer is skipped, so callers can leave a text out; `text` itself must
    // be a terminated string.
    if (!out || size == 0)
        return;
    // Leaves one byte for the terminator: "abcdef" into a buffer of 4 becomes "abc".
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The CRC RAM holds over the candidate's ranges now (0 when a range lies outside RAM or there is none),
// and whether it equals the compiled one.
u32 live_crc(const OverlayCandidate& c, int* match)
{
    // Stays false for a candidate without ranges, which then reports 0 and no match. A CRC can
    // itself be 0, so `match` is what tells the cases apart.
    bool in_ram = false;
    const u32 live = c.count > 0 ? overlay_ranges_crc(c.starts, c.lengths, c.count, &in_ram) : 0;
    *match = c.count > 0 && in_ram && live == c.crc ? 1 : 0;
    return in_ram ? live : 0;
}

}  // namespace

void overlay_loader_get_load_timing(u64* total_us, u64* max_us, u64* last_us)
{
    overlay_loader_load_times(total_us, max_us, last_us);
}

// This and the getters below read the loader's live counters, so values fetched by separate calls
// may belong to different moments.
u64 overlay_loader_gen_fastpath() { return g_overlay_loader.counters.gen_fast_paths; }
u64 overlay_loader_candidate_overflow() { return g_overlay_loader.counters.candidate_overflow; }
u64 overlay_loader_pair_aliases() { return g_overlay_loader.counters.pair_aliases; }
u64 overlay_loader_segment_alias_interp() { return g_overlay_loader.counters.seg_alias_interpreted; }
u64 overlay_loader_segment_native() { return g_overlay_loader.counters.seg_alias_native; }
i32 overlay_loader_lazy_manifest_count() { return overlay_lazy_count(); }
int overlay_loader_lazy_manifest_overflow() { return overlay_lazy_overflow(); }
int overlay_loader_lazy_index_built() { return overlay_lazy_built() ? 1 : 0; }

void overlay_loader_get_status(OverlayLoaderStatus* status, char* root, size_t root_size, char* game, size_t game_size,
                               u32* regions, i32 capacity, i32* copied)
{
    const OverlayLoaderState& s = g_overlay_loader;
    // Serves as the count in the status and as the bound of the region list, so a caller can
    // compare it with `copied` to see whether the list was cut.
    const i32 recovered = overlay_lazy_checked_count();
    if (status)
        *status = {s.active ? 1 : 0, s.counters.valid_count, recovered, s.last_crc, overlay_lazy_found_file()};
    copy_cut(root, root_size, s.root);
    copy_cut(game, game_size, s.game);
    i32 n = 0;
    // With 6 regions and a capacity of 4, four are copied and `copied` is 4. Without an array
    // `copied` is 0, while the status still carries the full count.
    if (regions)
        for (; n < recovered && n < capacity; n++)
            regions[n] = overlay_lazy_checked_region(n);
    if (copied)
        *copied = n;
}

int overlay_loader_set_irq_suppress(int on, u32 rate_limit)
{
    // Any nonzero value is stored as 1, and that stored value is returned.
    g_overlay_loader.irq_suppress = on ? 1 : 0;
    g_overlay_loader.irq_rate_limit = rate_limit;
    // Reset after the new settings are stored, so that the count starts over with them. This
    // happens on every call, even one that changes nothing.
    overlay_irq_counters_reset();
    return g_overlay_loader.irq_suppress;
}

void overlay_loader_get_irq_suppress(int* on, u32* rate_limit, u64* suppressed)
{
    // Each output is optional; a null pointer skips it.
    if (on)
        *on = g_overlay_loader.irq_suppress;
    if (rate_limit)
        *rate_limit = g_overlay_loader.irq_rate_limit;
    if (suppressed)
        *suppressed = overlay_irq_suppressed_count();
}

i32 overlay_loader_call_unit_depth() { return g_call_unit_depth; }

size_t overlay_loader_dump_candidates(char* buffer, size_t size)
{
    constexpr size_t kReserve = 160;
    DumpBuffer dump(buffer, size);
    if (!dump.put("[", 2))
        return 0;
    // Stops while there is still room for the closing bracket, so a full buffer shortens the list
    // by whole records.
    for (i32 i = 0; i < g_overlay_cand_n && dump.room() >= kReserve; i++) {
        const OverlayCandidate& c = g_overlay_cand[i];
        int match = 0;
        // Computed anew for each candidate, so the cost of a dump grows with the RAM the
        // candidates cover.
        const u32 live = live_crc(c, &match);
        char record[240];
        // "val_gen" is the sum stored in the candidate and "gen" the sum over the same ranges now,
        // so a reader can compare them.
        std::snprintf(record, sizeof record,
                      "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                      "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
                      i ? "," : "", c.address, c.state, c.count, c.crc, live, match, c.sum,
                      overlay_ranges_sum(c.starts, c.lengths, c.count), c.owner, c.shadow_passes);
        if (!dump.put(record, 2))
            break;
    }
    dump.put("]", 1);
    return dump.length;
}

size_t overlay_loader_dump_native_ring(char* buffer, size_t size)
{
    constexpr size_t kReserve = 140;
    // Upper bound on the records of one dump, whatever the size of the buffer.
    constexpr u32 kMostRecords = 16383;
    const OverlayLoaderState& s = g_overlay_loader;
    DumpBuffer dump(buffer, size);
    if (!dump.putf(
            3, "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
            s.native_exec, static_cast<unsigned long long>(s.counters.native_calls),
            static_cast<unsigned long long>(s.counters.would_run_native), overlay_loader_native_inprogress()))
        return dump.length;
    // Bounded by what the ring holds, not by a sequence of 0: the first call ever made has that number.
    OverlayNativeRingRecord r;
    // The room is tested before the ring is read. Records are never skipped, only the loop ended,
    // so `back` being 0 marks the first one and decides the comma.
    for (u32 back = 0; back < kMostRecords && dump.room() >= kReserve && overlay_native_ring_recent(back, &r); back++)
        if (!dump.putf(3, "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
                       back ? "," : "", r.address, r.crc, r.frame, static_cast<unsigned long long>(r.sequence),
                       r.returned))
            break;
    dump.put("]}", 1);
    return dump.length;
}

size_t overlay_loader_dump_candidates_at(u32 address, char* buffer, size_t size)
{
    constexpr size_t kReserve = 180;
    DumpBuffer dump(buffer, size);
    if (!dump.put("[", 2))
        return 0;
    // The indexes along a chain need not begin at 0, so the comma depends on a flag and not on `i`
    // as in the full dump.
    bool first = true;
    // The address is masked first, so a location named through different segments leads to the
    // same chain; a negative index ends it.
    for (i32 i = overlay_cand_first_at(address & PSX_PHYS_MASK); i >= 0 && dump.room() >= kReserve;
         i = g_overlay_cand[i].next) {
        const OverlayCandidate& c = g_overlay_cand[i];
        int match = 0;
        const u32 live = live_crc(c, &match);
        // Beyond the fields of the full dump, a record here has its index, its segment and
        // never_native, printed as "device_touch".
        if (!dump.putf(2,
                       "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,"
                       "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,"
                       "\"diff_passes\":%u,\"device_touch\":%d}",
                       first ? "" : ",", i, c.address, c.segment, c.state, c.count, c.crc, live, match, c.sum,
                       overlay_ranges_sum(c.starts, c.lengths, c.count), c.owner, c.shadow_passes, c.never_native))
            break;
        first = false;
    }
    dump.put("]", 1);
    return dump.length;
}

u32 overlay_loader_get_reload_debug(u64* valid_count, u64* self_mods, i32* candidates, i32* dlls_loaded, u32* last_crc,
                                    u64* rehashes, u64* rehash_misses, u32* last_crc_again)
{
    const OverlayLoaderState& s = g_overlay_loader;
    if (valid_count)
        *valid_count = s.counters.valid_count;
    if (self_mods)
        *self_mods = s.counters.self_mods;
    if (candidates)
        *candidates = g_overlay_cand_n;
    if (dlls_loaded)
        *dlls_loaded = g_overlay_ndlls;
    if (last_crc)
        *last_crc = s.last_crc;
    if (rehashes)
        *rehashes = s.counters.rehashes;
    if (rehash_misses)
        *rehash_misses = s.counters.rehash_misses;
    // The same field goes out through both pointers and as the return value, so a caller may pass
    // null for both and still get it.
    if (last_crc_again)
        *last_crc_again = s.last_crc;
    return s.last_crc;
}

i32 overlay_loader_range_link_count() { return overlay_range_links_in_use(); }

size_t overlay_loader_dump_lazy_at(u32 address, char* buffer, size_t size)
{
    constexpr size_t kReserve = 320;
    const u32 phys = address & PSX_PHYS_MASK;
    DumpBuffer dump(buffer, size);
    if (!dump.putf(3, "{\"recovered_region\":\"0x%08X\",\"entries\":[", overlay_lazy_recover_region(phys)))
        return dump.length;
    bool first = true;
    // The chain is looked up with the address as given, while the rows are compared by physical
    // address below.
    for (i32 i = overlay_lazy_chain_head(address); i >= 0 && dump.room() >= kReserve; i = overlay_lazy_chain_next(i)) {
        const LazyManifestEntry& l = overlay_lazy_row(i);
        const OverlayManifestFunction& f = l.function;
        // The index is checked before it is used on the cache table. Rows passed over here leave
        // `first` alone, so no comma appears without a record before it.
        if ((f.entry & PSX_PHYS_MASK) != phys || l.cache_index < 0 || l.cache_index >= g_overlay_cache_idx_count)
            continue;
        const OverlayCacheEntry& row = g_overlay_cache_idx[l.cache_index];
        // Only the file name is printed; a path without a slash is printed whole.
        const char* slash = std::strrchr(row.path, '/');
        bool in_ram = false;
        const u32 live = f.count > 0 ? overlay_ranges_crc(f.starts, f.lengths, f.count, &in_ram) : 0;
        // The first test wants the full address, segment bits included; otherwise the ranges
        // decide.
        int contains = f.entry == address ? 1 : 0;
        // The comparison comes before the subtraction so that the unsigned difference cannot wrap.
        // For a range at 0x10000 of length 0x20, 0x1001C is inside (0x1C < 0x20) and 0x10020 is
        // not.
        for (i32 r = 0; r < f.count && !contains; r++)
            contains = phys >= (f.starts[r] & PSX_PHYS_MASK) && phys - (f.starts[r] & PSX_PHYS_MASK) < f.lengths[r];
        if (!dump.putf(3,
                       "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":%s,\"funcs\":%d,"
                       "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
                       "\"contains\":%d}",
                       first ? "" : ",", i, l.cache_index, row.region, f.entry,
                       json_quoted(slash ? slash + 1 : row.path).c_str(), row.functions, row.indexed,
                       overlay_loader_path_loaded(row.path), f.crc, in_ram ? live : 0u,
                       f.count > 0 && in_ram && live == f.crc ? 1 : 0, contains))
            break;
        // Cleared only once a record has been put.
        first = false;
    }
    dump.put("]}", 1);
    return dump.length;
}
