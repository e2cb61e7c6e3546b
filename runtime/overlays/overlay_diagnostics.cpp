#include "overlays/overlay_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/service_hooks.h"
#include "overlays/overlay_callbacks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_lazy.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_state.h"

namespace {

void copy_cut(char* out, size_t size, const char* text)
{
    if (!out || size == 0)
        return;
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Builds a JSON document in a caller's buffer: the text always ends in a NUL inside it, and a piece
// that does not fit whole is left out, so the document never ends inside a record.
struct DumpBuffer {
    char* out;
    size_t size, length;

    size_t room() const { return size > length ? size - length : 0; }
    // Appends the piece when it fits with `keep` bytes to spare (the closing text and the NUL).
    bool put(const char* piece, size_t keep)
    {
        const size_t n = std::strlen(piece);
        if (!out || n + keep > room())
            return false;
        std::memcpy(out + length, piece, n);
        length += n;
        out[length] = '\0';
        return true;
    }
};

}  // namespace

void overlay_loader_get_load_timing(u64* total_us, u64* max_us, u64* last_us)
{
    overlay_loader_load_times(total_us, max_us, last_us);
}

u64 overlay_loader_gen_fastpath() { return g_overlay_loader.counters.gen_fast_paths; }
u64 overlay_loader_candidate_overflow() { return g_overlay_loader.counters.candidate_overflow; }
u64 overlay_loader_pair_aliases() { return g_overlay_loader.counters.pair_aliases; }
u64 overlay_loader_segment_alias_interp() { return g_overlay_loader.counters.seg_alias_interpreted; }
u64 overlay_loader_segment_native() { return g_overlay_loader.counters.seg_alias_native; }
i32 overlay_loader_lazy_manifest_count() { return overlay_lazy_count(); }
int overlay_loader_lazy_manifest_overflow() { return overlay_lazy_overflow(); }

void overlay_loader_get_status(OverlayLoaderStatus* status, char* root, size_t root_size, char* game, size_t game_size,
                               u32* regions, i32 capacity, i32* copied)
{
    const OverlayLoaderState& s = g_overlay_loader;
    const i32 recovered = overlay_lazy_checked_count();
    if (status)
        *status = {s.active ? 1 : 0, s.counters.valid_count, recovered, s.last_crc, overlay_lazy_found_file()};
    copy_cut(root, root_size, s.root);
    copy_cut(game, game_size, s.game);
    i32 n = 0;
    if (regions)
        for (; n < recovered && n < capacity; n++)
            regions[n] = overlay_lazy_checked_region(n);
    if (copied)
        *copied = n;
}

int overlay_loader_set_irq_suppress(int on, u32 rate_limit)
{
    g_overlay_loader.irq_suppress = on ? 1 : 0;
    g_overlay_loader.irq_rate_limit = rate_limit;
    overlay_irq_counters_reset();
    return g_overlay_loader.irq_suppress;
}

void overlay_loader_get_irq_suppress(int* on, u32* rate_limit, u64* suppressed)
{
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
    DumpBuffer dump = {buffer, size, 0};
    if (buffer && size)
        buffer[0] = '\0';
    if (!dump.put("[", 2))
        return 0;
    for (i32 i = 0; i < g_overlay_cand_n && dump.room() >= kReserve; i++) {
        const OverlayCandidate& c = g_overlay_cand[i];
        bool in_ram = false;
        const u32 live = c.count > 0 ? overlay_ranges_crc(c.starts, c.lengths, c.count, &in_ram) : 0;
        const int match = c.count > 0 && in_ram && live == c.crc ? 1 : 0;
        char record[240];
        std::snprintf(record, sizeof record,
                      "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                      "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
                      i ? "," : "", c.address, c.state, c.count, c.crc, in_ram ? live : 0u, match, c.sum,
                      overlay_ranges_sum(c.starts, c.lengths, c.count), c.owner, c.shadow_passes);
        if (!dump.put(record, 2))
            break;
    }
    dump.put("]", 1);
    return dump.length;
}
