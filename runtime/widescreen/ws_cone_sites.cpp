/*
 * Decides again, for objects the game's own cone test rejected, whether they fall inside a cone
 * widened for the current margin. psx_ws_aspect_cone_site matches an address to a configured site,
 * takes the object and its coordinates from that site's registers, and hands them to
 * psx_ws_aspect_cone_result. That function reads the forward vector from guest memory, runs the
 * geometric test with growing margins, and updates the object memory and the counters.
 * Configuration must come first: with no sites the guest's result passes through unchanged.
 */
#include "widescreen/ws_cone_sites.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"

namespace {

// Drops the top three address bits, so 0x80012340 and 0x00012340 name the same site.
constexpr u32 kCodeMask = 0x1FFFFFFF;
constexpr int kSlots = 512, kProbes = 8;
constexpr u32 kStaleFrames = 121;

// Each call counts kCalls and exactly one of the other kinds, so those seven add up to the calls.
enum Counter { kCalls, kIdentity, kVanillaKeep, kVisibleKeep, kGuardKeep, kHysteresisKeep, kOutside, kQueue };

struct ConeSite {
    u32 address, expected;
    s32 cosine;
    u8 object_reg, x_reg, z_reg, y_reg, queue_guard;
    u64 counters[8];
};

// One remembered pair of site and object. An object of 0 marks a free slot, so object 0 never
// matches an earlier entry and gets no hysteresis.
struct ConeSlot {
    u32 site, object, frame;
    u8 visible;
};

ConeSite ws_aspect_cone_sites[WS_CONE_SITE_CAP];
int s_site_n = 0;
u32 ws_aspect_cone_forward_addr = 0;
u32 ws_aspect_cone_forward_offsets[3] = {0, 2, 4};
u32 ws_aspect_cone_object_type_offset = 0;
u32 ws_aspect_cone_hysteresis_pixels = 0, ws_aspect_cone_queue_reserve = 0;
u32 ws_aspect_cone_queue_count_addrs[3] = {}, ws_aspect_cone_queue_capacities[3] = {},
    ws_aspect_cone_queue_type_masks[3] = {};
ConeSlot ws_aspect_cone_state[kSlots];
u8 ws_aspect_cone_wide_latched = 0;
u64 s_counters[8] = {};
u32 s_queue_high[3] = {};

void count(ConeSite& site, Counter c)
{
    ++s_counters[c];
    ++site.counters[c];
}

ConeSite* site_at(u32 address)
{
    const u32 a = address & kCodeMask;
    for (int i = 0; i < s_site_n; ++i)
        if (ws_aspect_cone_sites[i].address == a)
            return &ws_aspect_cone_sites[i];
    return nullptr;
}

// Finds or claims the memory of a pair by probing up to eight neighbouring slots, wrapping at the
// table's end. A claimed slot starts as not visible; a found one keeps its visible flag and has
// its frame renewed.
ConeSlot& slot_for(u32 site, u32 object, u32 frame)
{
    const u32 h = ((object >> 2) * 433u ^ (site >> 2) * 119u) & (kSlots - 1);
    ConeSlot* oldest = nullptr;
    for (int i = 0; i < kProbes; ++i) {
        ConeSlot& s = ws_aspect_cone_state[(h + i) & (kSlots - 1)];
        if (s.site == site && s.object == object && s.object != 0) {
            s.frame = frame;
            return s;
        }
        // The unsigned difference stays right when the frame number wraps. A slot last used at
        // frame 100 can be taken over from frame 221 on.
        if (s.object == 0 || frame - s.frame >= kStaleFrames) {
            s = {site, object, frame, 0};
            return s;
        }
        // With all eight probes busy, the entry with the lowest frame number is evicted, so a
        // lookup always yields a slot.
        if (!oldest || s.frame < oldest->frame)
            oldest = &s;
    }
    *oldest = {site, object, frame, 0};
    return *oldest;
}

// The queue guard of a widened keep: true keeps the object.
bool queue_allows(const ConeSite& site, u32 object)
{
    if (!site.queue_guard)
        return true;
    if (object == 0)
        return false;
    const u32 type = ws_guest_read8(object + ws_aspect_cone_object_type_offset);
    // The masks have 32 bits, and shifting by more than 31 would be undefined; such types belong
    // to no queue and are kept.
    if (type > 31)
        return true;
    for (int q = 0; q < 3; ++q) {
        if (!(ws_aspect_cone_queue_type_masks[q] & (1u << type)))
            continue;
        const u32 capacity = ws_aspect_cone_queue_capacities[q], addr = ws_aspect_cone_queue_count_addrs[q];
        if (capacity == 0 || addr == 0)
            return true;
        // Capacity 40 with a reserve of 8 gives a limit of 32: a count of 31 still admits the
        // object, 32 does not. A reserve above the capacity gives 0, which admits nothing, instead
        // of wrapping to a huge limit.
        const u32 limit = ws_aspect_cone_queue_reserve > capacity ? 0 : capacity - ws_aspect_cone_queue_reserve;
        return ws_guest_read16(addr) < limit;
    }
    return true;
}

}  // namespace

void gpu_ws_set_aspect_cone(const u32* addresses, const u32* expected, const s32* cosine_thresholds,
                            const u32* object_regs, const u32* x_regs, const u32* z_regs, const u32* y_regs,
                            const u32* queue_guards, int count, u32 forward_addr, const u32* forward_offsets,
                            u32 object_type_offset, u32 hysteresis_pixels, u32 queue_reserve,
                            const u32* queue_count_addrs, const u32* queue_capacities, const u32* queue_type_masks)
{
    const int n = std::clamp(count, 0, static_cast<int>(WS_CONE_SITE_CAP));
    // The count stays 0 until every field is filled in, and it must be set before
    // ws_hooks_refresh, which asks whether any site is configured.
    s_site_n = 0;
    std::memset(ws_aspect_cone_sites, 0, sizeof ws_aspect_cone_sites);
    auto field = [](const u32* list, int i) { return list ? list[i] : 0u; };
    for (int i = 0; i < n; ++i) {
        ConeSite& s = ws_aspect_cone_sites[i];
        s.address = field(addresses, i) & kCodeMask;
        s.expected = field(expected, i);
        s.cosine = cosine_thresholds ? cosine_thresholds[i] : 0;
        s.object_reg = static_cast<u8>(field(object_regs, i) & 31);
        s.x_reg = static_cast<u8>(field(x_regs, i) & 31);
        s.z_reg = static_cast<u8>(field(z_regs, i) & 31);
        s.y_reg = static_cast<u8>(field(y_regs, i) & 31);
        s.queue_guard = queue_guards ? (queue_guards[i] ? 1 : 0) : 1;
    }
    ws_aspect_cone_forward_addr = forward_addr;
    for (int k = 0; k < 3; ++k) {
        ws_aspect_cone_forward_offsets[k] = forward_offsets ? forward_offsets[k] : static_cast<u32>(2 * k);
        ws_aspect_cone_queue_count_addrs[k] = field(queue_count_addrs, k);
        ws_aspect_cone_queue_capacities[k] = field(queue_capacities, k);
        ws_aspect_cone_queue_type_masks[k] = field(queue_type_masks, k);
    }
    ws_aspect_cone_object_type_offset = object_type_offset;
    ws_aspect_cone_hysteresis_pixels = hysteresis_pixels;
    ws_aspect_cone_queue_reserve = queue_reserve;
    s_site_n = n;
    std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state);
    ws_aspect_cone_wide_latched = 0;
    std::memset(s_counters, 0, sizeof s_counters);
    std::memset(s_queue_high, 0, sizeof s_queue_high);
    ws_hooks_refresh();
}

int ws_aspect_cone_configured() { return s_site_n > 0 ? 1 : 0; }
int ws_aspect_cone_site_count() { return s_site_n; }
u32 ws_aspect_cone_site_address(int i) { return i >= 0 && i < s_site_n ? ws_aspect_cone_sites[i].address : 0; }

// Splits the object's offset into depth along the forward vector (scaled so that 4096 is 1), a
// vertical part and a lateral part. Only the lateral limit grows with the margin.
int psx_ws_aspect_cone_contains(s32 x, s32 z, s32 y, s32 fx, s32 fz, s32 fy, s32 threshold, int margin)
{
    // A threshold of 0 would divide by zero below, and 1024 would leave a cone of no width.
    if (threshold < 1 || threshold > 1023 || margin < 0)
        return 0;
    const double o = std::hypot(static_cast<double>(fx), static_cast<double>(fz));
    // Looking straight up or down leaves no horizontal direction to measure the lateral part
    // against, and both later formulas divide by this length.
    if (o < 1)
        return 0;
    const double depth =
        (static_cast<double>(x) * fx + static_cast<double>(z) * fz + static_cast<double>(y) * fy) / 4096.0;
    if (depth <= 0)
        return 0;
    const double c = threshold / 1024.0;
    // This is depth times the tangent of the cone's half angle. A threshold of 512 is a cosine of
    // 0.5, so at depth 1000 the spread is about 1732.
    const double spread = depth * std::sqrt((1 - c * c) / (c * c));
    const double vertical =
        (static_cast<double>(fy) * fz * z + static_cast<double>(fx) * fy * x - o * o * y) / (4096.0 * o);
    if (std::fabs(vertical) > spread)
        return 0;
    const double lateral = (static_cast<double>(x) * fz - static_cast<double>(z) * fx) / o;
    // 160 is half of a 320-pixel screen, so a margin of 40 widens the limit by 1.25, here from
    // 1732 to about 2165.
    return std::fabs(lateral) <= spread * (margin + 160) / 160.0 ? 1 : 0;
}

u32 psx_ws_aspect_cone_result(u32 address, u32 guest_result, u32 object, s32 x, s32 z, s32 y)
{
    ConeSite* site = site_at(address);
    if (!site)
        return guest_result;
    count(*site, kCalls);
    const int m = psx_ws_x_margin_320();
    if (m <= 0) {
        count(*site, kIdentity);
        // Visibility remembered under a wide view must not feed the hysteresis of the next one.
        // The latch makes this clearing happen once, not on every call without a margin.
        if (ws_aspect_cone_wide_latched) {
            std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state);
            ws_aspect_cone_wide_latched = 0;
        }
        return guest_result;
    }
    ws_aspect_cone_wide_latched = 1;
    for (int q = 0; q < 3; ++q)
        if (ws_aspect_cone_queue_count_addrs[q])
            s_queue_high[q] = std::max<u32>(s_queue_high[q], ws_guest_read16(ws_aspect_cone_queue_count_addrs[q]));

    ConeSlot& slot = slot_for(site->address, object, ws_frame());
    // 0 means the game itself keeps the object; that is never overruled, and it arms the
    // hysteresis.
    if (guest_result == 0) {
        slot.visible = 1;
        count(*site, kVanillaKeep);
        return 0;
    }
    const int g = psx_ws_pixels_to_320(ws_cull_guard_pixels);
    // The margin without its guard band: 61 with a guard of 8 gives 53. Keeps inside this part
    // skip the queue guard, since it is consulted only for the guard and hysteresis bands below.
    const int inner = g < m ? m - g : 0;
    const u32 f = ws_aspect_cone_forward_addr;
    const s32 fx = static_cast<s16>(ws_guest_read16(f + ws_aspect_cone_forward_offsets[0]));
    const s32 fz = static_cast<s16>(ws_guest_read16(f + ws_aspect_cone_forward_offsets[1]));
    const s32 fy = static_cast<s16>(ws_guest_read16(f + ws_aspect_cone_forward_offsets[2]));
    auto inside = [&](int margin) { return psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site->cosine, margin); };

    if (inside(inner)) {
        slot.visible = 1;
        count(*site, kVisibleKeep);
        return 0;
    }
    Counter keep_kind;
    if (inside(m)) {
        // Hysteresis needs a remembered keep: an object that was out must come within the plain
        // margin before the extra pixels help it.
        keep_kind = kGuardKeep;
    } else if (slot.visible && inside(m + psx_ws_pixels_to_320(static_cast<int>(ws_aspect_cone_hysteresis_pixels)))) {
        keep_kind = kHysteresisKeep;
    } else {
        slot.visible = 0;
        count(*site, kOutside);
        return 1;
    }
    if (queue_allows(*site, object)) {
        slot.visible = 1;
        count(*site, keep_kind);
        return 0;
    }
    slot.visible = 0;
    count(*site, kQueue);
    return 1;
}

int psx_ws_aspect_cone_site(const CPUState* cpu, u32 address, u32 expected, u32 guest_result, u32* out)
{
    const u32 a = address & kCodeMask;
    const ConeSite* site = nullptr;
    for (int i = 0; i < s_site_n && !site; ++i)
        if (ws_aspect_cone_sites[i].address == a && (expected == 0 || ws_aspect_cone_sites[i].expected == expected))
            site = &ws_aspect_cone_sites[i];
    if (!site)
        return 0;
    const u32 result = psx_ws_aspect_cone_result(
        address, guest_result, cpu->gpr[site->object_reg], static_cast<s16>(cpu->gpr[site->x_reg]),
        static_cast<s16>(cpu->gpr[site->z_reg]), static_cast<s16>(cpu->gpr[site->y_reg]));
    if (out)
        *out = result;
    return 1;
}

int gpu_ws_get_aspect_cone_site_debug(u32 address, u32* out)
{
    const ConeSite* site = site_at(address);
    if (!site || !out)
        return 0;
    out[0] = site->address | 0x80000000u;
    // Eight u64 counters fill 16 words, so the caller's buffer must hold 18.
    std::memcpy(out + 2, site->counters, sizeof site->counters);
    return 1;
}

void ws_aspect_cone_counters(u64 out[8], u32 queue_high[3])
{
    std::memcpy(out, s_counters, sizeof s_counters);
    std::memcpy(queue_high, s_queue_high, sizeof s_queue_high);
}
