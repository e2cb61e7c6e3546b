// Precise NCLIP: with widescreen squeezing and precise vertices the integer screen coordinates can give
// the wrong winding for thin or distant triangles, so the same cross product is taken from the precise
// screen shadows and its sign kept for the game's back-face tests.
#include "devices/gte_nclip_precise.h"

#include <cstring>

#include "core/frame_count.h"
#include "devices/device_ports.h"
#include "devices/gte.h"
#include "devices/gte_extensions.h"
#include "devices/gte_precision.h"
#include "devices/pgxp.h"
#include "psx_guest_position.h"

using Kivrel::GTE::GTEState;

// Rechecks the winding of NCLIP results against precise vertex positions and remembers the outcome
// for later back-face tests. gte_nclip_extend does the work: it may correct the native value,
// moves s_last into s_previous, fills s_last and returns the value for MAC0. The sign queries find
// those two records by native value, so they have to run before newer NCLIPs push the wanted
// record out. g_gte_nclip_zero_safe belongs to s_last and is dropped with it. Sandboxed replays
// and speculative passes leave the counters alone, but an NCLIP inside one invalidates both
// records.
u8 g_gte_nclip_zero_safe = 0;

namespace {

// generation is written only together with a precise sign, so it means something only while
// precise_valid is set.
struct NclipRecord {
    s32 native = 0;
    s8 precise_sign = 0;
    u8 precise_valid = 0;
    u8 horizontal_saturated = 0;
    u32 generation = 0;
};

int s_nclip_exact_enabled = 1;
NclipRecord s_last, s_previous;
u64 s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;
// Key 0 marks an empty slot in both tables. By function, a counts sign disagreements and b
// vertices on the screen limit; by site, a counts decisions the precise sign changed and b queries
// it could not answer.
GteNclipStat s_nclip_func[256], s_nclip_site[256];
u32 s_nclip_func_dropped = 0, s_nclip_site_dropped = 0;

int sign_of(s64 v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
bool quiet() { return gte_replay_sandbox_active() || gte_precision_speculative_active(); }

// Open addressing: the top 8 bits of the product pick the first slot and the probe wraps from 255
// to 0. Entries are never removed singly, so reaching an empty slot proves the key is absent and
// the slot is claimed. When the table is full, a new key only raises *dropped and yields null,
// which callers must test.
GteNclipStat* stat_slot(GteNclipStat* table, u32* dropped, u32 key)
{
    u32 slot = (key * 0x9E3779B1u) >> 24;
    for (int i = 0; i < 256; ++i, slot = (slot + 1) & 255) {
        if (table[slot].key == key)
            return &table[slot];
        if (table[slot].key == 0) {
            table[slot] = {key, 0, 0, 0, 0};
            return &table[slot];
        }
    }
    ++*dropped;
    return nullptr;
}

// Entries come out in slot order, not by count, and those beyond capacity are left out silently.
int copy_stats(const GteNclipStat* table, GteNclipStat* out, int capacity)
{
    int n = 0;
    for (int i = 0; i < 256 && n < capacity; ++i)
        if (table[i].key != 0)
            out[n++] = table[i];
    return n;
}

bool record_current(const NclipRecord& r)
{
    return r.precise_valid && r.horizontal_saturated && r.generation == gte_geometry_generation() && !quiet();
}

}  // namespace

s32 gte_nclip_extend(const GTEState& g, s32 e)
{
    const u32 words[3] = {g.SXY0, g.SXY1, g.SXY2};
    // Precise culling may turn a wrong native winding round.
    if (gte_geometry_correction_enabled() && !quiet()) {
        s64 u;
        if (pgxp_gte_nclip_precise(words[0], words[1], words[2], &u) && u != 0 && sign_of(u) != sign_of(e)) {
            const bool culling = pgxp_culling() != 0;
            if (culling) {
                // u has 32 fraction bits and is rounded to whole units: -0x180000000, or -1.5,
                // gives -2. The minimum of 1 keeps a tiny area from becoming zero and losing its
                // sign; the maximum keeps the result within s32.
                const u64 mag = static_cast<u64>(u < 0 ? -u : u);
                u64 m = (mag + 0x80000000u) >> 32;
                if (m < 1)
                    m = 1;
                if (m > 0x7FFFFFFF)
                    m = 0x7FFFFFFF;
                e = static_cast<s32>(sign_of(u) * static_cast<s64>(m));
            }
            pgxp_note_nclip(1, culling);
        }
    }

    const bool sandboxed = quiet();
    s_previous = s_last;
    if (sandboxed)
        s_previous.precise_valid = 0;
    // Queries compare against this value, which includes the culling correction above but not the
    // projective one at the end.
    s_last.native = e;
    s_last.precise_valid = 0;
    s_last.horizontal_saturated = 0;
    g_gte_nclip_zero_safe = 0;

    if (g_device_ports.gpu.precise_nclip_enabled() && !sandboxed) {
        i32 x[3], y[3];
        bool all = true;
        // One vertex without a precise position ends the attempt, leaves the record invalid and
        // counts as a fallback.
        for (int i = 0; i < 3 && all; ++i)
            all = pgxp_get_gte_sxy_checked(i, words[i], 1, &x[i], &y[i]) != 0;
        if (all) {
            ++s_nclip_precise_hits;
            // The differences are widened to s64 before subtracting, as two 16.16 values can
            // differ by more than an i32 holds. Corners (0,0), (1,0), (0,1) in pixels give 65536 *
            // 65536, a positive sign.
            const s64 u = static_cast<s64>(x[1] - static_cast<s64>(x[0])) * (static_cast<s64>(y[2]) - y[0]) -
                          (static_cast<s64>(x[2]) - x[0]) * (static_cast<s64>(y[1]) - y[0]);
            s_last.precise_sign = static_cast<s8>(sign_of(u));
            s_last.precise_valid = 1;
            s_last.generation = gte_geometry_generation();
            const u16 sz[3] = {g.SZ1, g.SZ2, g.SZ3};
            const u32 hs = gte_scaled_h(g.H);
            bool exact = true, inside = true, saturated = false, on_limit = false;
            for (int i = 0; i < 3; ++i) {
                const i32 px = x[i] >> 16, py = y[i] >> 16;
                const i32 sx = static_cast<s16>(words[i] & 0xFFFF), sy = static_cast<s16>(words[i] >> 16);
                on_limit = on_limit || sx == -1024 || sx == 1023 || sy == -1024 || sy == 1023;
                // What each vertex must meet whatever its X: enough depth, equal whole Y and a
                // bounded precise X. Starting from exact lets one failing vertex spoil the whole
                // triangle.
                const bool exact_i = exact && sz[i] >= hs / 2 && sz[i] != 0 && py == sy && px >= -4095 && px <= 4095;
                if (sx < -1023 || sx > 1022) {
                    inside = false;
                    // Native X sits on the limit while the precise X lies beyond it, as with 1300
                    // held at 1023. The two cannot be equal then, so this case skips the X
                    // comparison that the other branches make.
                    if ((sx == 1023 && px >= 1024) || (sx == -1024 && px < -1024)) {
                        saturated = true;
                        exact = exact_i;
                    } else {
                        exact = exact_i && px == sx;
                    }
                } else if (sy < -1023 || sy > 1022) {
                    inside = false;
                    exact = exact_i && px == sx;
                } else {
                    // Stricter than the depth test above: with hs = 320 a depth of 160 still
                    // counts as exact, but 2 * 160 is not above 320, so the triangle is not
                    // inside.
                    inside = inside && 2u * sz[i] > hs;
                    exact = exact_i && px == sx;
                }
            }
            s_last.horizontal_saturated = exact && saturated;
            // A zero result qualifies only if all three vertices lie off the screen limits and
            // match their precise positions in whole pixels.
            g_gte_nclip_zero_safe = exact && inside && !saturated && e == 0;
            // A native zero against a non-zero precise sign counts as a disagreement; a precise
            // zero never does.
            const bool disagree = (u < 0 && e >= 0) || (u > 0 && e <= 0);
            if (disagree)
                ++s_nclip_disagreements;
            // 1 replaces a zero address because key 0 would look like an empty slot.
            const u32 key = g_debug_last_store_pc ? g_debug_last_store_pc : 1;
            if (GteNclipStat* st = stat_slot(s_nclip_func, &s_nclip_func_dropped, key)) {
                ++st->count;
                st->a += disagree;
                st->b += on_limit;
                st->last_frame = static_cast<u32>(s_frame_count);
            }
        } else {
            ++s_nclip_fallbacks;
        }
    }

    if (gte_render_pose_projective() && g_device_ports.gpu.render_projective_enabled()) {
        PgxpProjection p[3];
        bool all = true;
        for (int i = 0; i < 3 && all; ++i)
            all = pgxp_get_gte_projection(i, words[i], &p[i]) != 0;
        if (all) {
            // The determinant of the three undivided positions gives the winding without a
            // perspective divide. (0,0,1), (1,0,1), (0,1,1) yield 1, the same orientation as the
            // cross product above.
            const double d = static_cast<double>(p[0].x) *
                                 (static_cast<double>(p[1].y) * p[2].z - static_cast<double>(p[1].z) * p[2].y) -
                             static_cast<double>(p[0].y) *
                                 (static_cast<double>(p[1].x) * p[2].z - static_cast<double>(p[1].z) * p[2].x) +
                             static_cast<double>(p[0].z) *
                                 (static_cast<double>(p[1].x) * p[2].y - static_cast<double>(p[1].y) * p[2].x);
            const int sd = d < 0 ? -1 : d > 0 ? 1 : 0;
            // Only the sign matters here, so MAC0 becomes 1 or -1 and the native magnitude is
            // lost.
            if (sd != 0 && sd != sign_of(e))
                e = sd;
        }
    }
    return e;
}

void gte_nclip_forget_zero_safe() { g_gte_nclip_zero_safe = 0; }

// Clearing the valid marks is enough, since every query tests precise_valid before it uses a sign.
void gte_nclip_records_clear()
{
    s_last.precise_valid = 0;
    s_previous.precise_valid = 0;
    g_gte_nclip_zero_safe = 0;
}

// Switches off gte_nclip_exact_sign's precise answer and gte_nclip_zero_positive; recording and
// the two wide queries go on.
void gte_nclip_exact_set_enabled(int on) { s_nclip_exact_enabled = on != 0; }
int gte_nclip_exact_enabled() { return s_nclip_exact_enabled; }

// A matching record may answer 0 even for a non-zero native value. Inside a replay the answer is
// the same but goes uncounted.
int gte_nclip_exact_sign(s32 native, u32 site)
{
    int r = sign_of(native);
    bool matched = false;
    if (s_nclip_exact_enabled && s_last.precise_valid) {
        matched = native == s_last.native;
        if (matched)
            r = s_last.precise_sign;
    }
    if (quiet())
        return r;
    if (GteNclipStat* st = stat_slot(s_nclip_site, &s_nclip_site_dropped, site)) {
        ++st->count;
        st->b += !matched;
        st->a += matched && r != sign_of(native);
        st->last_frame = static_cast<u32>(s_frame_count);
    }
    return r;
}

int gte_nclip_native_wide_sign(s32 native, int* sign)
{
    if (!record_current(s_last) || s_last.native != native)
        return 0;
    if (sign)
        *sign = s_last.precise_sign;
    return 1;
}

// Reaches back exactly one NCLIP: a second newer one overwrites s_previous and the query returns
// 0.
int gte_nclip_native_wide_previous_sign(s32 native, int* sign)
{
    if (!record_current(s_previous) || s_previous.native != native)
        return 0;
    if (sign)
        *sign = s_previous.precise_sign;
    return 1;
}

// The precise sign decides only when the last result was zero, its record is current and the
// zero-safe mark still stands. A non-zero skip refuses outright but is still counted in b.
int gte_nclip_zero_positive(int skip, u32 site)
{
    const bool q = quiet();
    const bool trusted = skip == 0 && s_last.native == 0 && s_nclip_exact_enabled &&
                         g_device_ports.gpu.precise_nclip_enabled() && s_last.precise_valid && g_gte_nclip_zero_safe &&
                         s_last.generation == gte_geometry_generation() && !q;
    if (!q) {
        if (GteNclipStat* st = stat_slot(s_nclip_site, &s_nclip_site_dropped, site)) {
            ++st->count;
            st->a += trusted && s_last.precise_sign > 0;
            st->b += !trusted;
            st->last_frame = static_cast<u32>(s_frame_count);
        }
    }
    return trusted && s_last.precise_sign > 0;
}

void gte_nclip_precise_stats(u64* hits, u64* fallbacks, u64* disagreements)
{
    if (hits)
        *hits = s_nclip_precise_hits;
    if (fallbacks)
        *fallbacks = s_nclip_fallbacks;
    if (disagreements)
        *disagreements = s_nclip_disagreements;
}

int gte_nclip_func_stats(GteNclipStat* out, int capacity) { return out ? copy_stats(s_nclip_func, out, capacity) : 0; }
int gte_nclip_site_stats(GteNclipStat* out, int capacity) { return out ? copy_stats(s_nclip_site, out, capacity) : 0; }

// Clears the two tables and their dropped counts; the hit, fallback and disagreement totals keep
// running.
void gte_nclip_stats_reset()
{
    std::memset(s_nclip_func, 0, sizeof s_nclip_func);
    std::memset(s_nclip_site, 0, sizeof s_nclip_site);
    s_nclip_func_dropped = s_nclip_site_dropped = 0;
}
