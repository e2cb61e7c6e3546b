/*
 * Spots screen-bounds tests in guest MIPS code and moves backdrop positions and bounds to suit a
 * wider picture. The detectors match raw instruction words against two tables of immediates; these
 * and the backdrop address list can be replaced at run time, and both setters end in
 * ws_hooks_refresh. Backdrop values pass through unchanged while gpu_ws_present_native_43 returns
 * non-zero. Adjusted bounds and callers' notes share one ring of records, which the JSON writer
 * reads oldest first.
 */
#include "widescreen/ws_auto_cull.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"

// One-shot mark: psx_ws_backdrop_value clears it once past its early return, and a non-zero value
// keeps that call out of the ring.
i32 g_ws_bd_from_interp = 0;

namespace {

constexpr u32 kCodeMask = 0x1FFFFFFF;
constexpr int kImmCap = 8, kBackdropCap = 16, kRingSize = 512;

u32 ws_cull_w_imms[kImmCap] = {320, 321};
int s_w_n = 2;
u32 ws_cull_h_imms[kImmCap] = {224, 241};
int s_h_n = 2;

// Held with the top three address bits masked off, so 0x80012340 and 0xA0012340 both match as
// 0x00012340.
u32 ws_backdrop_sites[kBackdropCap] = {};
int ws_backdrop_site_n = 0;

// Both writers fill this by position, so the field order matters. Signed values are stored as u32
// and cast back when printed.
struct BackdropRecord {
    u32 f, pc, o, fin, base, dl, k, wc, ext, cam, cnt;
};
static_assert(sizeof(BackdropRecord) == 44);
BackdropRecord s_bd_ring[kRingSize];
u32 s_bd_ring_seq = 0;

bool listed(const u32* list, int n, u32 value) { return std::find(list, list + n, value) != list + n; }

// SLTI or SLTIU, with its immediate read without sign.
inline bool is_compare(u32 w) { return (w >> 26) == 0x0A || (w >> 26) == 0x0B; }
inline bool is_width_compare(u32 w) { return is_compare(w) && listed(ws_cull_w_imms, s_w_n, w & 0xFFFF); }

}  // namespace

void gpu_ws_set_cull_imms(const u32* widths, int width_count, const u32* heights, int height_count)
{
    if (widths && width_count > 0) {
        // A new list replaces the old one; entries past the eighth are dropped.
        s_w_n = std::min(width_count, kImmCap);
        std::copy(widths, widths + s_w_n, ws_cull_w_imms);
    }
    if (heights && height_count > 0) {
        s_h_n = std::min(height_count, kImmCap);
        std::copy(heights, heights + s_h_n, ws_cull_h_imms);
    }
    // The interpreter keeps which words no detector may take, with the width immediates among what it asks.
    ws_hooks_refresh();
}

int psx_ws_is_cull_w_imm(u32 value) { return listed(ws_cull_w_imms, s_w_n, value) ? 1 : 0; }
int psx_ws_auto_cull_on() { return ws_auto_cull_on_cfg; }

int psx_ws_func_has_screen_cull(const u32* words, int count)
{
    bool width = false, height = false;
    for (int i = 0; i < count; ++i) {
        if (!is_compare(words[i]))
            continue;
        const u32 imm = words[i] & 0xFFFF;
        // A value in both tables counts as a width only, so one compare cannot satisfy both tests.
        if (listed(ws_cull_w_imms, s_w_n, imm))
            width = true;
        else if (listed(ws_cull_h_imms, s_h_n, imm))
            height = true;
        if (width && height)
            return 1;
    }
    return 0;
}

// Accepts a BLTZ at word n in two shapes: a width compare in its delay slot, or an ADDU just
// before it that sets the tested register, followed by a SUBU of the same operands and then a
// width compare. The second is the pair x + r < 0 and x - r < 320.
int psx_ws_cull_bltz_at(const u32* words, int count, int n)
{
    if (n < 0 || n >= count || (words[n] & 0xFC1F0000) != 0x04000000)
        return 0;
    if (n + 1 < count && is_width_compare(words[n + 1]))
        return 1;
    if (n == 0)
        return 0;
    const u32 p = words[n - 1];
    if ((p & 0xFC00003F) != 0x21 || ((p >> 11) & 31) != ((words[n] >> 21) & 31) || n + 1 >= count)
        return 0;
    for (int i = n + 1; i <= n + 4 && i < count; ++i) {
        const u32 w = words[i];
        // Equal upper halves mean the same source registers in the same order; the destination is
        // free.
        if ((w & 0xFC00003F) != 0x23 || (w >> 16) != (p >> 16) || i + 1 >= count)
            continue;
        if (is_width_compare(words[i + 1]) || (i + 2 < count && is_width_compare(words[i + 2])))
            return 1;
    }
    return 0;
}

void psx_ws_set_backdrop_sites(const u32* addresses, int count)
{
    const int n = addresses ? std::clamp(count, 0, kBackdropCap) : 0;
    // The count stays 0 until the entries are rewritten, so no lookup matches a half-filled list.
    ws_backdrop_site_n = 0;
    for (int i = 0; i < n; ++i)
        ws_backdrop_sites[i] = addresses[i] & kCodeMask;
    ws_backdrop_site_n = n;
    ws_hooks_refresh();
}

int psx_ws_is_backdrop_site(u32 address) { return listed(ws_backdrop_sites, ws_backdrop_site_n, address & kCodeMask); }
int psx_ws_backdrop_sites_configured() { return ws_backdrop_site_n > 0 ? 1 : 0; }

u32 psx_ws_backdrop_x(u32 x)
{
    const s32 x16 = static_cast<s16>(x & 0xFFFF);
    const bool native = gpu_ws_present_native_43() != 0;
    i32 base = 0, half = 0;
    const bool layout = ws_local_viewport_layout(&base, &half, nullptr, nullptr) != 0;
    const s32 w = layout ? half : gpu_ws_display_width();
    if (!layout)
        base = 0;
    const s32 centre = base + w / 2, d = x16 - centre;
    if (ws_mode == 2 && !native) {
        const s64 o = ws_nw_configured_offset();
        // Scales the distance from the centre by (w + 2o) / w, rounding halves away from zero.
        // With base 0, w = 320 and o = 53, x = 0 has d = -160, which becomes -213, giving -53.
        const s64 n = static_cast<s64>(d) * (w + 2 * o) + (d >= 0 ? w / 2 : -(w / 2));
        return static_cast<u32>(centre + n / w);
    }
    if (ws_xnum != ws_xden && !native) {
        const s64 n = static_cast<s64>(d) * ws_xnum + (d >= 0 ? ws_xden / 2 : -(ws_xden / 2));
        return static_cast<u32>(centre + n / ws_xden);
    }
    return static_cast<u32>(x16);
}

int psx_ws_backdrop_preload() { return ws_auto_backdrop_on_cfg && ws_mode == 2 && !gpu_ws_present_native_43() ? 1 : 0; }

u32 psx_ws_backdrop_value(u32 value, int right, s32 extent)
{
    if (!ws_auto_backdrop_on_cfg || ws_mode != 2 || gpu_ws_present_native_43())
        return value;
    // Widened before negation, since the lowest s32 has no positive s32 counterpart.
    const u32 mag = static_cast<u32>(extent < 0 ? -static_cast<s64>(extent) : extent);
    s64 result;
    const bool from_interp = g_ws_bd_from_interp != 0;
    g_ws_bd_from_interp = 0;
    if (g_ws_bd_margin == -2) {
        const s64 m = psx_ws_x_margin(), w = gpu_ws_display_width();
        u64 shift = 0;
        // Rounds margin * extent / width up: 53 * 1024 / 320 gives 170. The tests before it also
        // keep a zero width out of the division.
        if (extent != 0 && m >= 1 && w >= 1)
            shift = std::min<u64>((static_cast<u64>(m) * mag + static_cast<u64>(w) - 1) / static_cast<u64>(w), 0x3FFF);
        result = std::clamp<s64>(static_cast<s32>(value) + (right ? static_cast<s64>(shift) : -static_cast<s64>(shift)),
                                 0, 0x7FFF);
    } else if (g_ws_bd_margin < 0) {
        // Other negative margins open the bound fully, whatever the value was.
        result = right ? 0x7FFF : 0;
    } else if (g_ws_bd_margin == 0) {
        result = static_cast<s32>(value);
    } else {
        // Unlike the proportional case this is not clamped, so a left bound can go below zero.
        result = static_cast<s64>(static_cast<s32>(value)) + (right ? g_ws_bd_margin : -g_ws_bd_margin);
    }
    const u32 out = static_cast<u32>(result);
    if (from_interp)
        return out;
    // Here k is 1 for left and 2 for right, and the extent's magnitude goes in wc, leaving ext 0.
    s_bd_ring[s_bd_ring_seq % kRingSize] = {ws_frame(), 0, value, out, 0, 0, right ? 2u : 1u, mag, 0, 0, 0};
    ++s_bd_ring_seq;
    return out;
}

void psx_ws_backdrop_ring_note(u32 pc, u32 kind, u32 width, u32 original, u32 final_value, u32 extent, u32 camera,
                               u32 count, u32 base, u32 display_list)
{
    s_bd_ring[s_bd_ring_seq % kRingSize] = {ws_frame(), pc,    original, final_value, base, display_list,
                                            kind,       width, extent,   camera,      count};
    ++s_bd_ring_seq;
}

// Writes a fragment without outer braces and returns its length without the terminator. The n it
// prints counts the records held, so a small buffer can list fewer.
int psx_ws_backdrop_ring_json(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    const u32 n = std::min<u32>(s_bd_ring_seq, kRingSize);
    int len = std::snprintf(buffer, size, "\"seq\":%u,\"n\":%d,\"ents\":[", s_bd_ring_seq, static_cast<int>(n));
    len = std::clamp(len, 0, static_cast<int>(size) - 1);
    for (u32 i = 0; i < n; ++i) {
        // An entry takes less than 200 bytes even with its longest numbers, so none is cut short.
        if (static_cast<size_t>(len) + 200 >= size)
            break;
        // After 600 records n is 512, so the walk starts at record 88, the oldest still held.
        const BackdropRecord& r = s_bd_ring[(s_bd_ring_seq - n + i) % kRingSize];
        const int w =
            std::snprintf(buffer + len, size - static_cast<size_t>(len),
                          "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,"
                          "\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                          i ? "," : "", r.f, r.pc, static_cast<int>(r.k), static_cast<int>(r.wc),
                          static_cast<int>(static_cast<s16>(r.o)), static_cast<int>(static_cast<s16>(r.fin)),
                          static_cast<int>(r.ext), static_cast<int>(r.cam), static_cast<int>(r.cnt), r.base, r.dl);
        len = std::min(len + std::max(w, 0), static_cast<int>(size) - 1);
    }
    if (static_cast<size_t>(len) + 1 < size) {
        buffer[len++] = ']';
        buffer[len] = '\0';
    }
    return len;
}
