/*
 * Keeps recent present decisions in a fixed array indexed by a running total, so record n sits in
 * slot n modulo the ring size. The writer fills the slot and then raises the total; a reader loads
 * the total, checks its sequence number against it and copies the slot.
 */
#include "frontend/present/present_ring.h"

#include <atomic>
#include <cstdint>

#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"

namespace {

PresentRingRecord s_pres_ring[PRESENT_RING_RECORDS];
std::atomic<u64> s_pres_ring_total{0};

u16 saturate16(s64 v) { return static_cast<u16>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

}  // namespace

PresentRingRecord* present_ring_commit(u8 kind, int width, int height, int presented_width)
{
    GpuWsDebug ws;
    gpu_ws_get_debug(&ws);
    const u64 total = s_pres_ring_total.load(std::memory_order_relaxed);
    PresentRingRecord& r = s_pres_ring[total % PRESENT_RING_RECORDS];
    r = PresentRingRecord{};
    r.frame = static_cast<u32>(ws.frame);
    r.display_width = saturate16(width);
    r.presented_height = saturate16(height);
    r.presented_width = kind == PRESENT_BLANK ? 0 : saturate16(presented_width);
    r.margin = saturate16(ws.margin);
    r.kind = kind;
    r.ws_game_mode = static_cast<u8>(ws_game_mode());
    r.ws_native_43 = ws.native_43 ? 1 : 0;
    const s64 since = static_cast<s64>(r.frame) - ws_last_tag_stamp;
    r.since_tag = since < INT32_MIN || since > INT32_MAX ? 0x7FFFFFFF : static_cast<i32>(since);
    r.gte_prev_verts = saturate16(ws_gte_prev_verts);
    r.ovh_prev = saturate16(ws_ovh_prev);
    r.saw_3d = ws.last_3d_frame != 0 ? 1 : 0;
    // Pairs with the acquire load in present_ring_total: a reader that sees the new total also
    // sees the fields written above.
    s_pres_ring_total.store(total + 1, std::memory_order_release);
    return &r;
}

u64 present_ring_total() { return s_pres_ring_total.load(std::memory_order_acquire); }

int present_ring_get(u64 seq, PresentRingRecord* out)
{
    const u64 total = present_ring_total();
    // With a total of 5000, sequences 904 to 4999 are served; 903 shares its slot with 4999.
    if (!out || seq >= total || total - seq > PRESENT_RING_RECORDS)
        return 0;
    *out = s_pres_ring[seq % PRESENT_RING_RECORDS];
    return 1;
}
