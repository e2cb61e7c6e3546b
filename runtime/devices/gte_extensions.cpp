// GTE projection extensions: the changes RTPS and RTPT make to the console's picture (field of view,
// widescreen squeeze and dome expansion, render pose, projective mapping), the projection published for
// post-processing, the precise vertex handed to PGXP and the geometry-correction table.
#include "devices/gte_extensions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "core/netplay_queries.h"
#include "devices/device_ports.h"
#include "devices/gte.h"
#include "devices/gte_nclip_precise.h"
#include "devices/gte_precision.h"
#include "devices/pgxp.h"

using Kivrel::GTE::GTEState;

// The field of view as a fraction applied to H; equal parts mean unscaled, which gte_scaled_h
// tests first.
static u32 s_h_scale_num = 1, s_h_scale_den = 1;
// Horizontal squeeze as a reduced fraction, 1/1 for 4:3. gte_projection_screen multiplies x by the
// numerator before dividing, so small offsets keep their precision.
static u32 s_ws_xnum = 1, s_ws_xden = 1;
static int s_ws_suppress = 0;
static int s_ws_far_threshold = 900;
// Depth statistics since the last gte_ws_get_sz_stats call. The minimum starts at the largest int
// so that the first depth noted replaces it.
static int s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0, s_ws_sz_n = 0, s_ws_sz_far = 0;
static int s_ws_dome_on = 0;
static u32 s_ws_dome_num = 1, s_ws_dome_den = 1;
static u32 s_ws_dome_call_sites[32];
static int s_ws_dome_call_sites_n = 0;
// Nothing sets the call site that keys the dome sites and the probe yet, so it stays 0.
static u32 s_current_call_site = 0;

// One slot of the dome probe. A count of 0 marks the slot as free, whatever the other fields hold.
struct DomeProbeRecord {
    u32 site, count, max_sz3;
};
static int s_dome_probe_on = 0;
static int s_dome_probe_thr = 4000;
static DomeProbeRecord s_dome_probe[48];

static GteRenderPose s_render_pose = {};
// Derived from s_render_pose by gte_render_pose_set: nonzero only when the pose has a size and its
// rotation differs from identity. It decides whether the view offset is added before or after the
// rotation.
static u8 s_render_rotate = 0;
static i32 s_render_view[3] = {};

// A sequence lock around H, OFX and OFY. The writer makes the sequence odd while it stores and
// even again afterwards, so a reader can detect a torn set of values. The plain last_ fields
// belong to the writer alone and let it skip unchanged projections.
struct PostfxPublication {
    std::atomic<u32> state{0};  // bit 0 publishing on; every change adds 2
    std::atomic<u32> sequence{0};
    std::atomic<u32> published_state{0};
    std::atomic<i32> h{0}, ofx{0}, ofy{0};
    u32 last_state = 0;
    i32 last_h = 0, last_ofx = 0, last_ofy = 0;
    bool any = false;
};
static PostfxPublication s_postfx_projection;

static int s_geom_enabled = 0;
static GeometryCorrectionCell* s_geom_cache = nullptr;
// The stamp a table cell must carry to count as recorded. It starts at 1 because zeroed cells hold
// generation 0 and must read as unrecorded.
static u32 s_geom_generation = 1;
static u32 s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;
// One cell for each native screen position, -1024..1023 on both axes.
static constexpr u32 kGeomCells = 2048u * 2048u;
int g_gte_geometry_test_fail_allocation = 0;

// ---- settings ----

int gte_set_display_aspect(int w, int h)
{
    // A non-positive size turns the squeeze off; the result then only tells whether the width was
    // positive.
    if (w <= 0 || h <= 0) {
        s_ws_xnum = s_ws_xden = 1;
        return w > 0;
    }
    // The factor is (4/3) / (w/h) = 4h / 3w. For 16:9 that is 36/48, reduced by the gcd of 12 to
    // 3/4, and the function returns 4. For 4:3 it is 12/12, reduced to 1/1, which disables the
    // squeeze.
    const u32 a = 4u * static_cast<u32>(h), b = 3u * static_cast<u32>(w);
    const u32 g = std::gcd(a, b);
    s_ws_xnum = a / g;
    s_ws_xden = b / g;
    return static_cast<int>(s_ws_xden);
}

void gte_ws_squeeze(u32* num, u32* den)
{
    if (num)
        *num = s_ws_xnum;
    if (den)
        *den = s_ws_xden;
}

int gte_set_fov_scale(int num, int den)
{
    if (num <= 0 || den <= 0) {
        s_h_scale_num = s_h_scale_den = 1;
    } else {
        s_h_scale_num = static_cast<u32>(num);
        s_h_scale_den = static_cast<u32>(den);
    }
    return 1;
}

// H after the field-of-view scale, for example 256 at 3/4 gives 192. rtp_vertex divides by this
// value and gte_projection_screen calls here again for the precise paths, so both must get the
// same answer within one vertex.
u32 gte_scaled_h(u32 h)
{
    if (s_h_scale_num == s_h_scale_den)
        return h;
    // Zero stays zero; without this test the lower limit of 1 below would turn it into a nonzero
    // H.
    if (h == 0)
        return 0;
    // The scale changes the quotient and so the register results, so it is dropped during netplay
    // and the console's H is used. The warning is printed once per process.
    if (netplay_query_active()) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            std::fprintf(stderr, "kivrel: fov_scale ignored while netplay is active\n");
        }
        return h;
    }
    const u64 p = static_cast<u64>(h) * s_h_scale_num;
    // A nonzero H never scales down to 0, and the upper end stays within the 16 bits of the
    // register.
    if (p < s_h_scale_den)
        return 1;
    return static_cast<u32>(std::min<u64>(p / s_h_scale_den, 0xFFFF));
}

int gte_ws_set_suppress(int flag)
{
    s_ws_suppress = flag != 0;
    return s_ws_suppress;
}

void gte_ws_set_far_threshold(int threshold) { s_ws_far_threshold = threshold; }
int gte_ws_get_far_threshold() { return s_ws_far_threshold; }

// Reading resets the statistics, so each call covers only the vertices since the previous one.
// With no vertex noted the minimum is reported as 0 rather than as its starting value.
void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far)
{
    if (min)
        *min = s_ws_sz_n == 0 ? 0 : s_ws_sz_min;
    if (max)
        *max = s_ws_sz_max;
    if (count)
        *count = s_ws_sz_n;
    if (far)
        *far = s_ws_sz_far;
    s_ws_sz_min = 0x7FFFFFFF;
    s_ws_sz_max = s_ws_sz_n = s_ws_sz_far = 0;
}

int gte_ws_set_dome_expand(int on, int a, int b)
{
    s_ws_dome_on = on != 0;
    // Only an aspect wider than 4:3 expands. For 16:9, 48 > 36 gives 48/36, left unreduced, and
    // the function returns 48; 4:3 or narrower gives 1/1. The comparison is made in 64 bits so
    // that large sizes cannot overflow it.
    if (a > 0 && b > 0 && 3ll * a > 4ll * b) {
        s_ws_dome_num = 3u * static_cast<u32>(a);
        s_ws_dome_den = 4u * static_cast<u32>(b);
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
    return static_cast<int>(s_ws_dome_num);
}

// The return value is the on switch alone; it can be 1 while the ratio is 1/1 and nothing expands.
int gte_ws_dome_expand(u32* num, u32* den)
{
    if (num)
        *num = s_ws_dome_num;
    if (den)
        *den = s_ws_dome_den;
    return s_ws_dome_on ? 1 : 0;
}

void gte_ws_configure_dome_sites(const u32* sites, int count)
{
    // A null list or a count of zero or less clears the sites, and entries past 32 are ignored.
    // The top three address bits are masked off here and in gte_projection_screen, so both sides
    // compare in the same form.
    s_ws_dome_call_sites_n = sites ? std::clamp(count, 0, 32) : 0;
    for (int i = 0; i < s_ws_dome_call_sites_n; ++i)
        s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFF;
}

void gte_dome_probe(int on, int threshold)
{
    s_dome_probe_on = on != 0;
    if (threshold > 0)
        s_dome_probe_thr = threshold;
    // Switching the probe on starts from an empty table; switching it off keeps the records so
    // that they can still be dumped.
    if (s_dome_probe_on)
        std::memset(s_dome_probe, 0, sizeof s_dome_probe);
}

// Copies the used slots without gaps and returns how many were written, at most the capacity. Any
// of the output arrays may be null.
int gte_dome_probe_dump(u32* sites, u32* counts, u32* max_depths, int capacity)
{
    int n = 0;
    for (const DomeProbeRecord& r : s_dome_probe) {
        if (n >= capacity)
            break;
        if (r.count == 0)
            continue;
        if (sites)
            sites[n] = r.site;
        if (counts)
            counts[n] = r.count;
        if (max_depths)
            max_depths[n] = r.max_sz3;
        ++n;
    }
    return n;
}

// ---- pose and publication ----

void gte_render_pose_set(const GteRenderPose* pose)
{
    // A null pose leaves the current one in force; it does not reset it.
    if (!pose)
        return;
    std::memcpy(&s_render_pose, pose, sizeof s_render_pose);
    bool identity = true;
    // Indices 0, 4 and 8 are the diagonal, and 4096 is 1.0 with 12 fraction bits. An identity
    // rotation is left out so that rtp_vertex keeps its plain path with the offset added to the
    // translation.
    for (int i = 0; i < 9; ++i)
        identity = identity && s_render_pose.rotation[i] == ((i % 4 == 0) ? 4096 : 0);
    s_render_rotate = s_render_pose.size != 0 && !identity;
    std::memcpy(s_render_view, s_render_pose.view, sizeof s_render_view);
}

void gte_render_pose_get(GteRenderPose* out)
{
    if (out)
        std::memcpy(out, &s_render_pose, sizeof s_render_pose);
}

void gte_render_view_set(i32 x, i32 y, i32 z)
{
    // The view lives both in the pose and in its working copy; writing both keeps the two getters
    // in agreement.
    s_render_pose.view[0] = s_render_view[0] = x;
    s_render_pose.view[1] = s_render_view[1] = y;
    s_render_pose.view[2] = s_render_view[2] = z;
}

void gte_render_view_get(i32 out[3])
{
    if (out)
        std::memcpy(out, s_render_view, sizeof s_render_view);
}

// Reports the pose's own setting only; pose_projective also asks the GPU port.
int gte_render_pose_projective() { return s_render_pose.projective != 0; }

u32 gte_postfx_projection_enable(int on)
{
    PostfxPublication& p = s_postfx_projection;
    const u32 bit = on != 0;
    u32 old = p.state.load();
    // Asking for the present setting changes nothing, so a projection already published stays
    // readable.
    if ((old & 1) == bit)
        return old;
    // Bit 0 takes the new setting and the upper bits count the changes: from 0, on gives 3, then
    // off gives 4. A projection published before the change therefore no longer matches the state.
    // The caller gets the old word.
    p.state.exchange(((old & ~1u) | bit) + 2);
    return old;
}

int gte_postfx_projection_read(GtePostfxProjection* out)
{
    PostfxPublication& p = s_postfx_projection;
    if (!out || !(p.state.load() & 1))
        return 0;
    // Three tries, then 0 with the output untouched, so a reader never waits on the writer.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const u32 seq = p.sequence.load();
        if (seq & 1)
            continue;
        const u32 state = p.published_state.load();
        const i32 h = p.h.load(), ofx = p.ofx.load(), ofy = p.ofy.load();
        // Accepted only if no write began or ended in between and the values were published under
        // the current state; otherwise values from before a switch off and on could pass as new.
        if (p.sequence.load() == seq && state == p.state.load()) {
            *out = {h, ofx, ofy};
            return 1;
        }
    }
    return 0;
}

static void publish_projection(const GTEState& g)
{
    PostfxPublication& p = s_postfx_projection;
    const u32 state = p.state.load();
    if (!(state & 1))
        return;
    // Publishes the console's H, without the field-of-view scale.
    const i32 h = g.H;
    // This runs for every projected vertex outside the sandbox, so an unchanged projection costs
    // only comparisons. The state is compared too, which forces a fresh publication after each
    // enable.
    if (p.any && p.last_state == state && p.last_h == h && p.last_ofx == g.OFX && p.last_ofy == g.OFY)
        return;
    p.sequence.fetch_add(1);
    p.h.exchange(h);
    p.ofx.exchange(g.OFX);
    p.ofy.exchange(g.OFY);
    p.published_state.exchange(state);
    p.sequence.fetch_add(1);
    p.any = true;
    p.last_state = state;
    p.last_h = h;
    p.last_ofx = g.OFX;
    p.last_ofy = g.OFY;
}

// ---- geometry correction ----

void gte_geometry_advance_generation()
{
    gte_nclip_records_clear();
    // Raising the number makes every recorded cell stale at once, without touching the four
    // million cells.
    const u32 old = s_geom_generation++;
    // On wrap-around the counter would reach 0, the stamp of an empty cell, and old stamps would
    // start to match again. The table is cleared and counting restarts at 1.
    if (old == 0xFFFFFFFFu) {
        if (s_geom_cache)
            std::memset(s_geom_cache, 0, sizeof(GeometryCorrectionCell) * kGeomCells);
        s_geom_generation = 1;
    }
}

// Each call, on or off, zeroes the counters and starts a new generation. The table is allocated on
// first use and kept when the correction is switched off.
void gte_geometry_correction_set(int on)
{
    s_geom_enabled = on != 0;
    s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
    if (s_geom_enabled && !s_geom_cache) {
        // Zeroed once; generations invalidate from then on.
        if (!g_gte_geometry_test_fail_allocation)
            s_geom_cache =
                static_cast<GeometryCorrectionCell*>(std::calloc(kGeomCells, sizeof(GeometryCorrectionCell)));
        // Without a table the correction stays off. The GPU port is told only after this, once the
        // setting is final.
        if (!s_geom_cache)
            s_geom_enabled = 0;
    }
    gte_geometry_advance_generation();
    g_device_ports.gpu.pgxp_rederive_enable();
}

int gte_geometry_correction_enabled() { return s_geom_enabled; }
u32 gte_geometry_correction_hits() { return s_geom_hits; }

void gte_geometry_correction_stats(u32* lookups, u32* hits, u32* unrecorded, u32* ambiguous)
{
    if (lookups)
        *lookups = s_geom_lookups;
    if (hits)
        *hits = s_geom_hits;
    if (unrecorded)
        *unrecorded = s_geom_miss_unrec;
    if (ambiguous)
        *ambiguous = s_geom_miss_ambig;
}

// Row by row from (-1024, -1024) = 0 to (1023, 1023) = 4194303, the last cell. The caller checks
// the range first.
static u32 cell_index(i32 sx, i32 sy) { return static_cast<u32>(sy + 1024) * 2048u + static_cast<u32>(sx + 1024); }

// Finds the 16.16 position recorded for a native SXY word. Positions outside the table or a
// disabled table return before the counters; each counted lookup after that ends as exactly one of
// unrecorded, ambiguous or hit.
static int geometry_lookup(u32 sxy, i32* x16, i32* y16, bool count)
{
    const i32 sx = static_cast<s16>(sxy & 0xFFFF), sy = static_cast<s16>(sxy >> 16);
    if (!s_geom_cache || !s_geom_enabled || gte_precision_speculative_active() || sx < -1024 || sx > 1023 ||
        sy < -1024 || sy > 1023)
        return 0;
    const GeometryCorrectionCell& c = s_geom_cache[cell_index(sx, sy)];
    if (count)
        ++s_geom_lookups;
    // The generation is tested before the ambiguous mark, because a stale cell's mark belongs to
    // an earlier generation.
    if (c.generation != s_geom_generation) {
        if (count)
            ++s_geom_miss_unrec;
        return 0;
    }
    if (c.ambiguous) {
        if (count)
            ++s_geom_miss_ambig;
        return 0;
    }
    if (count)
        ++s_geom_hits;
    if (x16)
        *x16 = c.x;
    if (y16)
        *y16 = c.y;
    return 1;
}

int gte_geometry_correction_lookup(u32 sxy, i32* x16, i32* y16) { return geometry_lookup(sxy, x16, y16, true); }
int gte_geometry_correction_lookup_probe(u32 sxy, i32* x16, i32* y16) { return geometry_lookup(sxy, x16, y16, false); }
GeometryCorrectionCell* gte_geometry_correction_table() { return s_geom_cache; }
u32 gte_geometry_generation() { return s_geom_generation; }
// Cells stamped with the given number become valid again; nothing is cleared here.
void gte_geometry_set_generation(u32 generation) { s_geom_generation = generation; }

// ---- the projection steps ----

static bool pose_projective()
{
    return s_render_pose.projective != 0 && g_device_ports.gpu.render_projective_enabled() != 0;
}

static bool pose_transforms() { return s_render_pose.transform_on != 0 && pose_projective(); }

// Gives rtp_vertex an offset to add to TRX..TRZ before the matrix sums. With a rotation or
// transform active it declines, as gte_projection_pose then applies the movement after turning the
// point; doing both would move it twice.
bool gte_projection_view_offset(i32 view[3])
{
    if (s_render_rotate || pose_transforms())
        return false;
    std::memcpy(view, s_render_view, sizeof s_render_view);
    return view[0] != 0 || view[1] != 0 || view[2] != 0;
}

bool gte_projection_pose(s64 sums[3])
{
    // Every output row needs all three original sums, so they are copied before the first is
    // overwritten.
    const s64 a[3] = {sums[0], sums[1], sums[2]};
    if (pose_transforms()) {
        for (int i = 0; i < 3; ++i) {
            const double* m = &s_render_pose.transform[3 * i];
            // The sums carry 12 fraction bits, so the translation is multiplied by 4096 to match.
            // The transform replaces both the rotation and the view offset.
            double v = m[0] * static_cast<double>(a[0]) + s_render_pose.translation[i] * 4096.0;
            v += m[1] * static_cast<double>(a[1]);
            v += m[2] * static_cast<double>(a[2]);
            sums[i] = std::llround(v);
        }
        return true;
    }
    if (!s_render_rotate)
        return false;
    const i32* r = s_render_pose.rotation;
    // The product of two values with 12 fraction bits is shifted back by 12. A view offset of 100
    // adds 409600, which is 100 again after the caller's shift. Returning true makes rtp_vertex
    // repeat the 44-bit overflow test on the new sums.
    for (int i = 0; i < 3; ++i)
        sums[i] = ((r[3 * i] * a[0] + r[3 * i + 1] * a[1] + r[3 * i + 2] * a[2]) >> 12) +
                  static_cast<s64>(s_render_view[i]) * 4096;
    return true;
}

static void note_depth(int sz3)
{
    s_ws_sz_min = std::min(s_ws_sz_min, sz3);
    s_ws_sz_max = std::max(s_ws_sz_max, sz3);
    ++s_ws_sz_n;
}

// Computes the 16.16 screen position before clamping and stores in st the ratio applied to x,
// which gte_projection_after needs to repeat it precisely. It reads SZ3 and IR1..IR2, so
// rtp_vertex must have set them for this vertex. Inside the replay sandbox the statistics, the
// probe and the publication are left alone.
void gte_projection_screen(const GTEState& g, const GteProjectionInput& in, u32 n, GteProjectionState* st)
{
    const bool sandbox = gte_replay_sandbox_active();
    st->hs = gte_scaled_h(g.H);
    st->num = st->den = 1;
    st->projective = false;
    s64 x = static_cast<s64>(n) * g.IR1;
    s64 y = static_cast<s64>(n) * g.IR2;
    const int sz3 = g.SZ3;

    // Horizontal offset: the widescreen squeeze, or the dome expansion of far geometry.
    const bool wide_off = (s_ws_xnum != s_ws_xden || s_ws_dome_on) ? g_device_ports.gpu.present_native_43() != 0 : true;
    const bool ws = s_ws_xnum != s_ws_xden && !wide_off;
    const bool dome = s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !wide_off;
    auto squeeze = [&]() {
        // At 3/4, an offset of 100 pixels (6553600) becomes 75 pixels (4915200).
        x = x * s_ws_xnum / s_ws_xden;
        st->num = s_ws_xnum;
        st->den = s_ws_xden;
    };
    // Pass false when the caller has already noted this depth, or it would be counted twice.
    auto dome_rule = [&](bool record) {
        if (!dome)
            return;
        if (record && !sandbox)
            note_depth(sz3);
        if (sz3 >= s_ws_far_threshold) {
            x = x * s_ws_dome_num / s_ws_dome_den;
            st->num = s_ws_dome_num;
            st->den = s_ws_dome_den;
            if (!sandbox)
                ++s_ws_sz_far;
        }
    };
    bool at_dome_site = false;
    if (s_ws_dome_call_sites_n > 0) {
        const u32 site = (s_current_call_site - 8) & 0x1FFFFFFF;
        for (int i = 0; i < s_ws_dome_call_sites_n && !at_dome_site; ++i)
            at_dome_site = s_ws_dome_call_sites[i] == site;
    }
    // A listed dome site takes the dome rule in place of the squeeze, even when the dome is off
    // and the rule does nothing.
    if (at_dome_site) {
        dome_rule(true);
    } else if (s_ws_suppress && ws) {
        if (!sandbox)
            note_depth(sz3);
        // With suppression on, only near geometry is squeezed: at the default threshold of 900,
        // depth 899 is squeezed and 900 keeps its full width.
        if (sz3 < s_ws_far_threshold) {
            squeeze();
        } else {
            if (!sandbox)
                ++s_ws_sz_far;
            dome_rule(false);
        }
    } else if (ws) {
        squeeze();
    } else {
        dome_rule(true);
    }

    if (!sandbox) {
        if (s_dome_probe_on && sz3 >= s_dome_probe_thr) {
            DomeProbeRecord* rec = nullptr;
            for (DomeProbeRecord& r : s_dome_probe) {
                // A slot already holding this site wins; otherwise the first free slot is taken.
                // When all 48 are used by other sites, the vertex is not recorded.
                if (r.count != 0 && r.site == s_current_call_site) {
                    rec = &r;
                    break;
                }
                if (!rec && r.count == 0)
                    rec = &r;
            }
            if (rec) {
                if (rec->count == 0)
                    rec->site = s_current_call_site;
                ++rec->count;
                rec->max_sz3 = std::max(rec->max_sz3, static_cast<u32>(sz3));
            }
        }
        publish_projection(g);
    }

    // Screen position: the pose's projective mapping, or its float projection.
    s64 off_x = 0, off_y = 0;
    const GteRenderPose& p = s_render_pose;
    // The pose's mapping replaces the quotient and any squeeze or expansion of x computed above.
    // Depth 0 is excluded because it is the divisor. A reference_h of 0 means that H does not
    // scale the result.
    if (p.projective && sz3 != 0) {
        x = static_cast<s64>(g.IR1) * p.proj_scale_x / sz3;
        y = static_cast<s64>(g.IR2) * p.proj_scale_y / sz3;
        if (p.reference_h != 0) {
            x = x * st->hs / p.reference_h;
            y = y * st->hs / p.reference_h;
        }
        off_x = p.proj_offset_x;
        off_y = p.proj_offset_y;
        st->projective = true;
    }
    // Repeats the mapping from the unshifted sums, which keep the fraction bits and are not
    // saturated to 16 bits. The 12 fraction bits cancel in the division. The last test demands a
    // depth of at least 1, which keeps the divisor positive.
    if (!in.lm && in.shift == 12 && pose_projective() && in.sums[2] >= 0x1000) {
        const double k = p.reference_h ? static_cast<double>(st->hs) / p.reference_h : 1.0;
        const double s3 = static_cast<double>(in.sums[2]);
        x = std::llround(p.proj_scale_x * static_cast<double>(in.sums[0]) / s3 * k);
        y = std::llround(p.proj_scale_y * static_cast<double>(in.sums[1]) / s3 * k);
        off_x = p.proj_offset_x;
        off_y = p.proj_offset_y;
    }
    st->x = x + off_x + g.OFX;
    st->y = y + off_y + g.OFY;
}

// The precise projection from the unshifted sums: 0 none, 1 in range, 2 from a saturated result.
static int precise_projection(const GTEState& g, const GteProjectionInput& in, const GteProjectionState& st, s64* xp,
                              s64* yp)
{
    const s64 s1 = in.sums[0], s2 = in.sums[1], s3 = in.sums[2];
    if (in.shift != 12 || st.den <= 0 || s3 < 0x1000)
        return 0;
    int r;
    // The ordinary case: IR1 and IR2 equal the shifted sums, so nothing saturated, and the depth
    // is below 65536 and fits SZ3.
    if ((s2 >> 12) == g.IR2 && (s1 >> 12) == g.IR1 && s3 < 0x10000000) {
        if (g.SZ3 != (s3 >> 12))
            return 0;
        r = 1;
    } else {
        constexpr s64 lo = -0x80000000000LL, hi = 0x7FFFFFFFFFFLL;
        const bool inside = s1 >= lo && s1 <= hi && s2 >= lo && s2 <= hi && s3 >= lo && s3 <= hi;
        // Some register saturated. The sums are still usable if they fit 44 bits and the registers
        // hold exactly their clamped values, for example 40000 stored as 32767.
        if (!inside || !pgxp_preserve_projection() || g.IR1 != std::clamp<s64>(s1 >> 12, -0x8000, 0x7FFF) ||
            g.IR2 != std::clamp<s64>(s2 >> 12, -0x8000, 0x7FFF) || g.SZ3 != std::min<s64>(s3 >> 12, 0xFFFF))
            return 0;
        r = 2;
    }
    // The same limit at which rtp_vertex gives up dividing and uses its fixed quotient, but tested
    // on the true depth rather than the saturated SZ3.
    if (static_cast<s64>(st.hs) >= 2 * (s3 >> 12))
        return 0;
    // H over depth in 16.16 per unit of a sum. For x = 100, depth 200 and H 256 the offset is
    // 8388608, which is 128 pixels.
    const double v = static_cast<double>(st.hs) * 65536.0 / static_cast<double>(s3);
    // Limited to 4096 pixels either way while still a double, so the conversion to an integer is
    // always in range. Rounding down matches the arithmetic shift that yields whole pixels.
    auto fit = [](double d) { return static_cast<s64>(std::min(std::max(std::floor(d), -268435456.0), 268435455.0)); };
    *xp = fit(static_cast<double>(s1) * v * static_cast<double>(st.num) / static_cast<double>(st.den) + g.OFX);
    *yp = fit(static_cast<double>(s2) * v + g.OFY);
    return r;
}

// Whether a precise axis stays with its native half (the r = 1 case).
static bool precise_axis_accepted(s64 precise, u32 half)
{
    const i32 native = static_cast<s16>(half);
    const u32 bits = (half >> 11) & 3;
    const bool bits_match = native < 0 ? bits == 3 : bits == 0;
    // The strict test wants the same whole pixel. It also covers the outermost positions, where
    // the native value may be the result of rtp_vertex's clamp.
    if (!pgxp_preserve_projection() || native < -1023 || native > 1022 || !bits_match)
        return (precise >> 16) == native;
    // The loose test allows less than 4 pixels below and less than 5 above: native 100 accepts
    // from just over 96 to just under 105.
    const s64 d = precise - static_cast<s64>(native) * 65536;
    return d >= -0x3FFFF && d <= 0x4FFFF;
}

// Hands the vertex to PGXP and records it in the correction table. It must run after SXY2 holds
// the new position, because that word is the key for both.
void gte_projection_after(const GTEState& g, const GteProjectionInput& in, const GteProjectionState& st)
{
    if (gte_replay_sandbox_active())
        return;
    const u32 word = g.SXY2;
    const s64 x28 = std::clamp<s64>(st.x, -0x10000000, 0x0FFFFFFF);
    const s64 y28 = std::clamp<s64>(st.y, -0x10000000, 0x0FFFFFFF);
    const GteRenderPose& p = s_render_pose;
    const bool tracked = !in.lm && in.shift == 12 && pgxp_projection_tracking();
    if (pgxp_active()) {
        // A projective pose has already produced the final position, and the plain precise
        // projection would ignore its mapping.
        if (st.projective) {
            pgxp_gte_push_sxy(static_cast<i32>(x28), static_cast<i32>(y28), g.SZ3, word);
        } else {
            s64 xp = 0, yp = 0;
            const int r = pgxp_preserve_projection() ? precise_projection(g, in, st, &xp, &yp) : 0;
            // The native position came from saturated registers, so it is not used to judge the
            // precise one. The true depth goes along, as SZ3 may be clamped.
            if (r == 2) {
                pgxp_gte_push_sxy(static_cast<i32>(xp), static_cast<i32>(yp), g.SZ3, word);
                pgxp_gte_mark_unclamped(static_cast<i32>(in.sums[2] >> 12));
            } else if (r == 1) {
                // Both axes must pass; if one fails, both fall back, so a vertex never mixes a
                // precise and a native coordinate.
                const bool ok = precise_axis_accepted(xp, word & 0xFFFF) && precise_axis_accepted(yp, word >> 16);
                pgxp_note_precise_projection(ok);
                pgxp_gte_push_sxy(static_cast<i32>(ok ? xp : x28), static_cast<i32>(ok ? yp : y28), g.SZ3, word);
            } else {
                pgxp_gte_push_sxy(static_cast<i32>(x28), static_cast<i32>(y28), g.SZ3, word);
            }
            if (tracked) {
                const double d = static_cast<double>(in.sums[2] >> 12);
                const double hs = st.hs;
                double ratio = static_cast<double>(st.num) / static_cast<double>(st.den);
                // Homogeneous form: x and y are multiplied by the depth, so dividing by the third
                // value gives pixels. The fourth, half of H, is the depth at or below which
                // rtp_vertex stops dividing.
                const PgxpProjection proj = {static_cast<float>(d * g.OFX / 65536.0 + g.MAC1 * hs * ratio),
                                             static_cast<float>(d * g.OFY / 65536.0 + g.MAC2 * hs),
                                             static_cast<float>(d), static_cast<float>(hs * 0.5)};
                pgxp_gte_set_projection(&proj);
            }
        }
    }

    // The correction table maps this native position to its precise one.
    const i32 sx = static_cast<s16>(word & 0xFFFF), sy = static_cast<s16>(word >> 16);
    // The border positions are left out, because clamping sends many different vertices to them.
    if (!gte_precision_speculative_active() && s_geom_enabled && s_geom_cache && pgxp_position_fallback() &&
        sx >= -1023 && sx <= 1022 && sy >= -1023 && sy <= 1022) {
        const u32 index = cell_index(sx, sy);
        GeometryCorrectionCell& c = s_geom_cache[index];
        // Called before the cell is written, while it still holds its old contents.
        gte_geometry_checkpoint_note(&c, index);
        const i32 x = static_cast<i32>(st.x), y = static_cast<i32>(st.y);
        // The first vertex of a generation claims the cell and clears an old ambiguous mark. A
        // later one with the same position changes nothing.
        if (c.generation != s_geom_generation) {
            c = {x, y, s_geom_generation, 0};
        } else if (c.x != x || c.y != y) {
            // Two precise positions share this pixel, so lookups refuse the cell until the
            // generation changes.
            c.ambiguous = 1;
        }
    }

    // Outside the PGXP test above, and last, so that the pose's projection replaces one set
    // earlier for the same vertex. Dividing the sums by 4096 keeps their fractions.
    if (p.projective && pose_projective() && tracked) {
        const double k = p.reference_h ? static_cast<double>(st.hs) / p.reference_h : 1.0;
        const double s1 = in.sums[0] / 4096.0, s2 = in.sums[1] / 4096.0, s3 = in.sums[2] / 4096.0;
        const PgxpProjection proj = {
            static_cast<float>(s1 * k * p.proj_scale_x / 65536.0 + s3 * (g.OFX + p.proj_offset_x) / 65536.0),
            static_cast<float>(s2 * k * p.proj_scale_y / 65536.0 + s3 * (g.OFY + p.proj_offset_y) / 65536.0),
            static_cast<float>(s3), 1.0f};
        pgxp_gte_set_projection(&proj);
    }
}
